// The built program, run as a user runs it, on small fixtures.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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
       "Usage: scrivlet -u [OPTION]... [InputFile [OutputFile]]\n",
       ""},
      {{"-V"}, 0, "scrivlet " SCRIVLET_VERSION "\n", ""},
      {{"-h"}, 0, "Usage: scrivlet -u [OPTION]... [InputFile [OutputFile]]\n", ""},
      {{"--x"}, 2, "", "scrivlet: unknown option --x\nTry 'scrivlet --help'.\n"},
      {{"-in.txt", "out.txt"}, 2, "", "scrivlet: unknown option -i\nTry 'scrivlet --help'.\n"},
      // Quoted as names are: the control as a $'\NNN' escape.
      {{"--\x1b[2J"},
       2,
       "",
       "scrivlet: unknown option '--'$'\\033''[2J'\nTry 'scrivlet --help'.\n"},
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
    if (c.args[0] == "--help" || c.args[0] == "-h")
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

// A log that no terminal of known width showed (no `script` header, or an
// old one without COLUMNS) was not wrapped by anyone: it is read on the
// widest screen, so a CR goes back to the start of the line. A header's
// COLUMNS, or -w, still sets the width.
TEST_F(Cli, ALogWithoutAWidthIsNotWrappedAtEightyColumns) {
  const std::string zeros(120, '0');
  const std::string line = zeros + "\rOK\n";
  const std::string longLine = std::string(1500, 'x') + "\rOK\n";
  struct Case {
    std::string label;
    std::string input;
    std::vector<std::string> options;
    std::string out;
  };
  const Case cases[] = {
      {"no header", line, {"-u"}, "OK" + zeros.substr(2) + "\n"},
      {"a header without COLUMNS",
       "Script started on 2020-01-01 10:00:00+00:00 [TERM=\"xterm\" TTY=\"/dev/pts/1\"]\n" + line,
       {"-u"},
       "OK" + zeros.substr(2) + "\n"},
      {"a header with COLUMNS",
       "Script started on x [COLUMNS=\"80\" LINES=\"24\"]\n" + line,
       {"-u"},
       zeros.substr(0, 80) + "OK" + zeros.substr(82) + "\n"},
      {"-w", line, {"-uw", "80"}, zeros.substr(0, 80) + "OK" + zeros.substr(82) + "\n"},
      // Wider than the widest screen: wrapped there, and joined.
      {"1500 columns",
       longLine,
       {"-u"},
       std::string(1000, 'x') + "OK" + std::string(498, 'x') + "\n"},
  };
  for (const Case& c : cases) {
    WriteFile(Path("in.log"), c.input);
    std::vector<std::string> args = c.options;
    args.push_back("in.log");
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitStatus, 0) << c.label;
    EXPECT_EQ(r.out, c.out) << c.label;
    EXPECT_EQ(r.err, "") << c.label;
  }
}

// The PC mode on what looks like a Unix capture converts as it always has,
// then says once, after everything the run itself said, which mode fits.
TEST_F(Cli, APcRunOnAUnixCaptureEndsWithANote) {
  const std::string script =
      "Script started on 2026-12-16 10:00:00+00:00 [COLUMNS=\"80\" LINES=\"24\"]\n"
      "hello\r\n"
      "\nScript done on 2026-12-16 10:00:01+00:00 [COMMAND_EXIT_CODE=\"0\"]\n";
  const std::string note = "looks like a Unix capture (LF line ends); try ";
  // Bytes ahead of the first line end, so that where it falls is exact.
  const auto padded = [](std::size_t at, char end) {
    std::string text = "a\n" + std::string(at - 2, 'b');
    return text + end + "\n";
  };
  struct Case {
    std::string label;
    std::string name;
    std::string input;
    std::string output;
    std::string err;
  };
  const Case cases[] = {
      {"LF line ends", "session.log", "one\ntwo\n", "out.txt",
       "scrivlet: note: session.log " + note + "'scrivlet -u session.log'\n"},
      {"a script header", "s.log", script, "out.txt",
       "scrivlet: note: s.log looks like a Unix capture (a script header); try 'scrivlet -u "
       "s.log'\n"},
      {"a name to quote", "my log", "one\n", "out.txt",
       "scrivlet: note: 'my log' " + note + "scrivlet -u 'my log'\n"},
      {"after the run's own message", "b.log", "one\n", "/dev/full",
       "scrivlet: /dev/full: No space left on device\nscrivlet: note: b.log " + note +
           "'scrivlet -u b.log'\n"},
      {"a CR past the first 64 KiB", "c.log", padded(65536, '\r'), "out.txt",
       "scrivlet: note: c.log " + note + "'scrivlet -u c.log'\n"},
      {"a CR within the first 64 KiB", "d.log", padded(65535, '\r'), "out.txt", ""},
      {"CR LF line ends", "e.cap", "one\r\ntwo\r\n", "out.txt", ""},
      {"no line end at all", "f.cap", "one", "out.txt", ""},
      {"empty", "g.cap", "", "out.txt", ""},
  };
  for (const Case& c : cases) {
    WriteFile(Path(c.name), c.input);
    const RunResult r = Run({c.name, c.output});
    EXPECT_EQ(r.exitStatus, c.output == "/dev/full" ? 1 : 0) << c.label;
    EXPECT_EQ(r.err, c.err) << c.label;
    // The conversion itself is the PC mode's, whatever the note: rows of 79
    // characters and CR LF.
    if (c.output == "out.txt") {
      EXPECT_EQ(fs::file_size(Path("out.txt")) % 81, 0u) << c.label;
    }
  }
  // Nothing to say without an input to convert: the usage screen, a missing
  // input, a folder.
  fs::create_directory(Path("folder"));
  WriteFile(Path("in.log"), "one\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in.log"}, {"nofile.log", "out.txt"}, {"folder", "out.txt"}}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.err.find("note"), std::string::npos) << args[0];
  }
}

// A run ended by a signal ends with the signal's status and no note: here
// SIGTERM while the run waits to write its echo to a pipe nobody reads.
TEST_F(Cli, ARunEndedByASignalLeavesNoNote) {
  std::string log;
  while (log.size() < 512 * 1024) log += "a line of a log\n";
  WriteFile(Path("big.log"), log);
  int echo[2];
  ASSERT_EQ(pipe(echo), 0);
  const std::string errPath = Path("err.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (err < 0 || in < 0 || chdir(folder_.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(echo[1], 1);
    dup2(err, 2);
    close(echo[0]);
    setsid();
    execl(SCRIVLET_BINARY, SCRIVLET_BINARY, "big.log", "out.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(echo[1]);
  // Half a pipe's worth of echo: the run has started (its signal handlers
  // are in place) and is about to wait in its write, or waits there.
  for (int waiting = 0, queued = 0; queued < 32768; ++waiting) {
    ASSERT_LT(waiting, 10000) << "the run wrote " << queued << " bytes of its echo";
    ASSERT_EQ(ioctl(echo[0], FIONREAD, &queued), 0);
    if (queued < 32768) usleep(1000);
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(echo[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(ReadFile(Path("err.txt")), "");
}

}  // namespace
}  // namespace scrivlet
