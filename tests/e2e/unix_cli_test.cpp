// The built program in the mode for Unix captures: names, pipes, refusals
// and exit statuses.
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

const std::string Input =
    "Script started on 2024-03-01 12:00:00+00:00 [COMMAND=\"x\" TERM=\"xterm\" TTY=\"/dev/pts/1\" "
    "COLUMNS=\"20\" LINES=\"5\"]\n"
    "plain\r\n"
    "\x1b[31mcaf\xc3\xa9\x1b[m \xe4\xb8\xad\xe6\x96\x87\r\n"
    "bar  10%\rbar 100%\r\n"
    "a line longer than twenty columns\r\n"
    "\xff\x1a end\r\n"
    "\n"
    "Script done on 2024-03-01 12:00:01+00:00 [COMMAND_EXIT_CODE=\"0\"]\n";
const std::string Output =
    "plain\n"
    "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87\n"
    "bar 100%\n"
    "a line longer than twenty columns\n"
    "\xef\xbf\xbd end\n";

using UnixCli = scrivlet::testing::CliFixture;

TEST_F(UnixCli, ConvertsFromAndToFilesOrStandardStreams) {
  WriteFile(Path("in.txt"), Input);
  const std::string in = Path("in.txt").string();
  struct Case {
    std::vector<std::string> args;
    std::string stdinPath;
    bool toFile;  // out.txt, else standard output
  };
  const Case cases[] = {
      {{"-u", "in.txt", "out.txt"}, "/dev/null", true},
      {{"--unix", "in.txt"}, "/dev/null", false},
      {{"-u", "-", "out.txt"}, in, true},
      {{"-u", "-", "-"}, in, false},
      {{"-u"}, in, false},
      {{"-u", "--", "in.txt", "-"}, "/dev/null", false},
  };
  for (const Case& c : cases) {
    fs::remove(Path("out.txt"));
    RunOptions options;
    options.stdinPath = c.stdinPath;
    const RunResult r = Run(c.args, options);
    EXPECT_EQ(r.exitStatus, 0) << c.args.size();
    EXPECT_EQ(r.err, "");
    // Standard output is a pipe, not a terminal: it gets the text only
    // when it is the output.
    EXPECT_EQ(r.out, c.toFile ? "" : Output) << c.args.size();
    if (c.toFile) {
      EXPECT_EQ(ReadFile(Path("out.txt")), Output);
    }
  }
}

TEST_F(UnixCli, TheSizeComesFromTheOptionsElseTheHeader) {
  // Twelve wide characters: 24 columns. On 20 columns the row wraps and the
  // line still comes out whole; an ESC[K at the start of the second row
  // (reached by CR after the wrap) erases what wrapped there.
  const std::string wide =
      "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"
      "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad";
  WriteFile(Path("in.txt"),
            "Script started on x [COLUMNS=\"20\" LINES=\"5\"]\n" + wide + "\r\x1b[K\r\n");
  const std::string tenWide = wide.substr(0, 30);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"-u", "in.txt"}, tenWide + "\n"},
      {{"-u", "--width=24", "in.txt"}, "\n"},
      {{"-u", "--width", "30", "--height=2", "in.txt"}, "\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

TEST_F(UnixCli, RefusesWhatItCannotDoAndSaysWhy) {
  WriteFile(Path("in.txt"), Input);
  fs::create_directory(Path("folder"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"-u", "in.txt", "in.txt"},
       1,
       "scrivlet: in.txt: is the input file; the output must be another file\n"},
      {{"-u", "in.txt", "./in.txt"},
       1,
       "scrivlet: ./in.txt: is the input file; the output must be another file\n"},
      {{"-u", "nofile", "out.txt"}, 1, "scrivlet: nofile: No such file or directory\n"},
      {{"-u", "folder", "out.txt"}, 1, "scrivlet: folder: Is a directory\n"},
      {{"-u", "in.txt", "/dev/full"}, 1, "scrivlet: /dev/full: No space left on device\n"},
      {{"-u", "in.txt", "out.txt", "more"},
       2,
       "scrivlet: unexpected name more\nTry 'scrivlet --help'.\n"},
      {{"--width=80", "in.txt", "out.txt"},
       2,
       "scrivlet: option --width needs --unix\nTry 'scrivlet --help'.\n"},
      {{"-u", "--height=0", "in.txt"},
       2,
       "scrivlet: invalid height 0 (2 to 500 rows)\nTry 'scrivlet --help'.\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitStatus, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(Path("out.txt"))) << c.args[1];
  }
  EXPECT_EQ(ReadFile(Path("in.txt")), Input);
}

}  // namespace
}  // namespace scrivlet
