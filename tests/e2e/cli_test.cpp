// The built program, run as a user runs it, on small fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/cli_fixture.h"

namespace scrivlet {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunResult;
using testing::WriteFile;

// One captured row as the output file holds it.
std::string Row(const std::string& text) {
  return text + std::string(79 - text.size(), ' ') + "\r\n";
}

const std::string Usage =
    "\r\n"
    "This utility filters Ansi escape codes from \"captured\" text files. \r\n"
    "\r\n"
    "Input and output filenames must be specified.\r\n"
    "Scrivlet also requires that Ansi.sys or an equivalent is installed.\r\n"
    "\r\n"
    "Usage:  Scrivlet InputFile OutputFile\r\n"
    "\r\n";

using Cli = scrivlet::testing::CliFixture;

TEST_F(Cli, FewerThanTwoNamesShowTheUsageScreen) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"in.txt"}, {"", "in.txt", ""}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, Usage);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Cli, OptionsBeforeTheNamesAreAnsweredWithoutTheScreen) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // all of standard output, or its start for --help
    std::string err;
  };
  const Case cases[] = {
      {{"--version"}, 0, "scrivlet " SCRIVLET_VERSION "\n", ""},
      {{"--help", "in.txt", "out.txt"},
       0,
       "Usage: scrivlet [OPTION]... InputFile OutputFile\n",
       ""},
      {{"--x"}, 2, "", "scrivlet: unknown option '--x'\nTry 'scrivlet --help'.\n"},
      {{"-in.txt", "out.txt"}, 2, "", "scrivlet: unknown option '-i'\nTry 'scrivlet --help'.\n"},
      {{"--\x1b[2J"}, 2, "", "scrivlet: unknown option '--\\x1b[2J'\nTry 'scrivlet --help'.\n"},
      // A name ends the options: the program takes "--help" as the output's name.
      {{"nofile.txt", "--help"},
       1,
       "nofile.txt not found.\r\n",
       "scrivlet: nofile.txt: not found\n"},
      {{"--", "--help"}, 0, Usage, ""},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitStatus, c.status) << c.args[0];
    if (c.args[0] == "--help")
      EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    else
      EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(Cli, ANameThatBeginsWithADashFollowsTheDoubleDash) {
  WriteFile(Path("-in.txt"), "x\r\n");
  ASSERT_EQ(Run({"--", "-in.txt", "-out.txt"}).exitStatus, 0);
  EXPECT_EQ(ReadFile(Path("-out.txt")), Row("x"));
}

// Standard output is a pipe here, so standard error repeats the console's
// not-found line; a name that is not a file gets its reason.
TEST_F(Cli, MissingInputIsReportedAndNoOutputIsCreated) {
  fs::create_directory(Path("folder"));
  const std::string tooLong(300, 'x');
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {"nofile.txt", "not found"}, {"folder", "Is a directory"}, {tooLong, "File name too long"}};
  for (const auto& c : cases) {
    const RunResult r = Run({c.name, "out.txt"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, c.name + " not found.\r\n");
    EXPECT_EQ(r.err, "scrivlet: " + c.name + ": " + c.reason + "\n");
    EXPECT_FALSE(fs::exists(Path("out.txt")));
  }
}

TEST_F(Cli, ConvertsEveryLineToSeventyNineColumnsAndEchoesItsBytes) {
  // CR ends a line, alone or with an LF after it.
  const std::string input =
      "plain\r\n"
      "\x1b[1;31mred\x1b[0m and \x1b[38;5;202morange\x1b[m\r\n"
      "abc\x1b[2Ddef\r\n"
      "hello world\r"
      "\x1b[Kbye\r\n"
      "\x1b[Aup over bye\r\n"
      "a\tb\bc\r"
      "last, no terminator";
  WriteFile(Path("in.txt"), input);
  const RunResult r = Run({"in.txt", "out.txt", "ignored.txt"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(Path("out.txt")), Row("plain") + Row("red and orange") + Row("adef") +
                                           Row("hello world") + Row("bye") + Row("up over bye") +
                                           Row("a       c") + Row("last, no terminator"));
  EXPECT_FALSE(fs::exists(Path("ignored.txt")));
  // Standard output is not a terminal, so it receives the echo unchanged.
  EXPECT_EQ(r.out,
            "plain\r\n\x1b[1;31mred\x1b[0m and \x1b[38;5;202morange\x1b[m\r\nabc\x1b[2Ddef\r\n"
            "hello world\r\n\x1b[Kbye\r\n\x1b[Aup over bye\r\na\tb\bc\r\nlast, no terminator\r\n");
}

TEST_F(Cli, OutputIsExactlyEightyOneBytesPerLineWithNoCtrlZ) {
  std::string input;
  for (int i = 0; i < 300; ++i) input += "line " + std::to_string(i) + "\r\n";
  WriteFile(Path("in.txt"), input);
  ASSERT_EQ(Run({"in.txt", "out.txt"}).exitStatus, 0);
  const std::string out = ReadFile(Path("out.txt"));
  ASSERT_EQ(out.size(), 300u * 81);
  EXPECT_EQ(out.substr(299 * 81), Row("line 299"));
  EXPECT_EQ(out.find('\x1a'), std::string::npos);
}

TEST_F(Cli, EmptyInputGivesAnEmptyOutput) {
  WriteFile(Path("in.txt"), "");
  const RunResult r = Run({"in.txt", "out.txt"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(Path("out.txt")));
  EXPECT_EQ(fs::file_size(Path("out.txt")), 0u);
}

TEST_F(Cli, NamesWithBlanksStayWhole) {
  WriteFile(Path("my log.txt"), "x\r\n");
  ASSERT_EQ(Run({"my log.txt", "out file.txt"}).exitStatus, 0);
  EXPECT_EQ(ReadFile(Path("out file.txt")), Row("x"));
  EXPECT_FALSE(fs::exists(Path("my")));
}

TEST_F(Cli, InputAndOutputTheSameFileIsRefusedAndTheInputKept) {
  const std::string input = "precious\r\n";
  WriteFile(Path("in.txt"), input);
  fs::create_hard_link(Path("in.txt"), Path("hard.txt"));
  fs::create_symlink("in.txt", Path("soft.txt"));
  for (const std::string output : {"in.txt", "./in.txt", "hard.txt", "soft.txt"}) {
    const RunResult r = Run({"in.txt", output});
    EXPECT_EQ(r.exitStatus, 1) << output;
    EXPECT_EQ(r.err,
              "scrivlet: " + output + ": is the input file; the output must be another file\n")
        << output;
    EXPECT_EQ(ReadFile(Path("in.txt")), input) << output;
  }
}

// Standard output into the input or the output file: refused before
// anything is read, written or cut.
TEST_F(Cli, StandardOutputIntoTheInputOrTheOutputIsRefused) {
  const std::string input = "precious\r\n";
  const struct {
    std::string output;
    std::string stdoutFile;
    std::string error;
  } cases[] = {
      {"out.txt", "in.txt",
       "scrivlet: in.txt: is standard output; the input must be another file\n"},
      {"out.txt", "out.txt",
       "scrivlet: out.txt: is standard output; the output must be another file\n"},
      {"/dev/stdout", "other.txt",
       "scrivlet: /dev/stdout: is standard output; the output must be another file\n"},
  };
  for (const auto& c : cases) {
    WriteFile(Path("in.txt"), input);
    fs::remove(Path("out.txt"));
    RunOptions options;
    options.stdoutPath = Path(c.stdoutFile).string();
    const RunResult r = Run({"in.txt", c.output}, options);
    EXPECT_EQ(r.exitStatus, 1) << c.error;
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(ReadFile(Path("in.txt")), input) << c.error;
    EXPECT_EQ(ReadFile(Path(c.stdoutFile)), c.stdoutFile == "in.txt" ? input : "") << c.error;
  }
  const RunResult null = Run({"/dev/null", "/dev/null"});
  EXPECT_EQ(null.exitStatus, 0);
  EXPECT_EQ(null.err, "");
}

TEST_F(Cli, NamesOnStandardErrorAreQuotedSoNoControlReachesTheTerminal) {
  WriteFile(Path("in.txt"), "a\r\n");
  const RunResult r = Run({"in.txt", "nowhere/\x1b]52;c;aGk=\x07\n\x9b"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err,
            "scrivlet: 'nowhere/'$'\\033'']52;c;aGk='$'\\a\\n\\233': No such file or directory\n");
}

TEST_F(Cli, OutputThatCannotBeCreatedOrWrittenFailsTheRun) {
  WriteFile(Path("in.txt"), "a\r\nb\r\n");
  const RunResult missing = Run({"in.txt", "nowhere/out.txt"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err, "scrivlet: nowhere/out.txt: No such file or directory\n");
  EXPECT_EQ(missing.out, "");  // stopped before the loop

  const RunResult full = Run({"in.txt", "/dev/full"});
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(full.err, "scrivlet: /dev/full: No space left on device\n");
}

TEST_F(Cli, InputThatCannotBeReadLeavesTheOutputUntouched) {
  fs::create_directory(Path("folder"));
  WriteFile(Path("out.txt"), "keep me");
  const RunResult r = Run({"folder", "out.txt"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(ReadFile(Path("out.txt")), "keep me");
}

TEST_F(Cli, StandardOutputClosedEarlyDoesNotStopTheConversion) {
  std::string input;
  for (int i = 0; i < 5000; ++i)
    input += "a fairly long line of text number " + std::to_string(i) + "\r\n";
  WriteFile(Path("in.txt"), input);
  RunOptions options;
  options.closeStdoutAfterFirstByte = true;
  const RunResult r = Run({"in.txt", "out.txt"}, options);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(fs::file_size(Path("out.txt")), 5000u * 81);
}

}  // namespace
}  // namespace scrivlet
