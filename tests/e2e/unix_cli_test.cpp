// The built program in the mode for Unix captures: names, pipes, refusals
// and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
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

// A run in a pipeline: the test writes its standard input and reads its
// standard output, both pipes, as `tail -f log | scrivlet -u | grep` has it.
class Pipeline {
 public:
  Pipeline(const std::vector<std::string>& args, const fs::path& folder) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      setsid();
      if (chdir(folder.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(SCRIVLET_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(SCRIVLET_BINARY, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~Pipeline() {
    CloseInput();
    CloseOutput();
    if (pid_ > 0) Status();
    close(err_);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  void CloseOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }
  // Reads standard output until it holds `text`; false if it ends first or
  // nothing comes for 10 s (the failure: a line held back).
  bool ReadUntil(const std::string& text) {
    while (out_text_.find(text) == std::string::npos) {
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, 10'000) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      out_text_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Waits for the end: the exit status, or 128 + the signal that ended it.
  int Status() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Errors() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }
  const std::string& Out() const { return out_text_; }
  void Signal(int signal) { kill(pid_, signal); }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_;
};

// A line that has come is written out before the run waits for the next:
// the reader gets the first line while the writer still holds the second
// back (an order, not a timing). Into standard output, a pipe, and into an
// output file.
TEST_F(UnixCli, ALineReachesTheReaderBeforeTheNextIsSent) {
  {
    Pipeline run({"-u"}, folder_);
    run.Send("line 1\n");
    EXPECT_TRUE(run.ReadUntil("line 1\n")) << "held back: '" << run.Out() << "'";
    run.Send("line 2\n");
    run.CloseInput();
    run.ReadUntil("line 2\n");
    EXPECT_EQ(run.Out(), "line 1\nline 2\n");
    EXPECT_EQ(run.Status(), 0);
  }
  // The default mode's output file too.
  const std::string record = "line 1" + std::string(73, ' ') + "\r\n";
  const struct {
    std::vector<std::string> args;
    std::string first;
  } files[] = {{{"-u", "-", "out.txt"}, "line 1\n"}, {{"/dev/stdin", "out.txt"}, record}};
  for (const auto& c : files) {
    Pipeline run(c.args, folder_);
    run.Send("line 1\r\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadFile(Path("out.txt")) != c.first && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ReadFile(Path("out.txt")), c.first) << "held back";
    run.Send("line 2\r\n");
    run.CloseInput();
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(ReadFile(Path("out.txt")).size(), 2 * c.first.size());
  }
}

// The styled formats: an ANSI line streams as a text line does, and a page
// is whole (its head before the first line, its end after the last) also
// when a signal ends the run.
TEST_F(UnixCli, TheStyledFormatsStreamAndEndWhole) {
  {
    Pipeline run({"-u", "-f", "ansi"}, folder_);
    run.Send("\x1b[31mred\n");
    EXPECT_TRUE(run.ReadUntil("\x1b[0;31mred\x1b[0m\n")) << "held back: '" << run.Out() << "'";
    run.CloseInput();
    EXPECT_EQ(run.Status(), 0);
  }
  WriteFile(Path("in.txt"), "\x1b[1mbold\x1b[m <&>\n");
  const RunResult page = Run({"-u", "-f", "html", "in.txt"});
  EXPECT_EQ(page.exitStatus, 0);
  EXPECT_TRUE(
      page.out.starts_with("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>in.txt</title>"))
      << page.out;
  EXPECT_NE(
      page.out.find("<span class=\"w\">bold</span> &lt;&amp;&gt;\n</pre>\n</body>\n</html>\n"),
      std::string::npos)
      << page.out;
  const RunResult fragment = Run({"-u", "-f", "html-fragment", "in.txt"});
  EXPECT_TRUE(fragment.out.starts_with("<style>\n")) << fragment.out;
  EXPECT_TRUE(fragment.out.ends_with("&lt;&amp;&gt;\n</pre>\n")) << fragment.out;

  Pipeline run({"-u", "-f", "html", "-", "out.html"}, folder_);
  run.Send("one\n");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadFile(Path("out.html")).find("one\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Status(), 128 + SIGTERM);
  EXPECT_TRUE(ReadFile(Path("out.html")).ends_with("one\n</pre>\n</body>\n</html>\n"))
      << ReadFile(Path("out.html"));
}

// A recording's markers are empty anchors in HTML, at the line after them,
// and nothing in the text formats.
TEST_F(UnixCli, ARecordingsMarkersAreAnchorsInHtmlAlone) {
  const fs::path cast = fs::path(SCRIVLET_CAPTURES_DIR) / "cast" / "markers.cast";
  const RunResult html = Run({"-u", "-f", "html-fragment", cast.string()});
  EXPECT_EQ(html.exitStatus, 0);
  EXPECT_NE(
      html.out.find("file\n<a id=\"marker-1-Intro--the--ls--part\"></a><a id=\"marker-2\"></a>"
                    "$ done\n</pre>"),
      std::string::npos)
      << html.out;
  for (const char* format : {"text", "ansi"}) {
    const RunResult plain = Run({"-u", "-f", format, cast.string()});
    EXPECT_EQ(plain.out, "$ ls\nfile\n$ done\n") << format;
  }
}

// A reader of standard output that quits early (`| head -1`): the run ends
// quietly, killed by SIGPIPE as any filter is. In the default mode standard
// output is only the console's mirror: the output file is finished, exit 0.
TEST_F(UnixCli, AReaderThatQuitsEarlyEndsTheRunQuietly) {
  std::string big;
  for (int i = 0; i < 100'000; ++i) big += "line " + std::to_string(i) + "\r\n";
  WriteFile(Path("big.txt"), big);
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-u", "big.txt"}, 128 + SIGPIPE},
      {{"-u", "big.txt", "-"}, 128 + SIGPIPE},
      {{"-u", "big.txt", "/dev/stdout"}, 128 + SIGPIPE},
      {{"big.txt", "out.txt"}, 0},
  };
  for (const auto& c : cases) {
    Pipeline run(c.args, folder_);
    run.CloseInput();
    EXPECT_TRUE(run.ReadUntil("line 0"));
    run.CloseOutput();
    EXPECT_EQ(run.Status(), c.status) << c.args.back();
    EXPECT_EQ(run.Errors(), "") << c.args.back();
  }
  EXPECT_EQ(ReadFile(Path("out.txt")).size(), 100'000u * 81);
}

// An asciicast recording is known by its content, whatever its name, and
// converts as its joined output does at the header's size; a recording
// killed inside an event keeps what came before it, with one warning.
TEST_F(UnixCli, RecordingsConvertAsTheirJoinedOutputAtTheHeadersSize) {
  const fs::path casts = fs::path(SCRIVLET_CAPTURES_DIR) / "cast";
  struct Case {
    const char* name;
    const char* size;  // the header's, as options
    const char* warning;
  };
  const Case cases[] = {
      {"v1", "--width=40 --height=10", ""},
      {"v2", "--width=60 --height=12", ""},
      {"v3", "--width=50 --height=8", ""},
      {"header_nulls", "--width=30", ""},
      {"markers", "--width=40 --height=10", ""},
      {"real_session", "--width=80 --height=24", ""},
      {"real_screen", "--width=80 --height=24", ""},
      {"cut", "--width=40 --height=10",
       "scrivlet: recording:4: warning: the recording ends inside an event (cut short); the "
       "output ends before it\n"},
  };
  for (const Case& c : cases) {
    // A name that says nothing of the format.
    fs::copy_file(casts / (std::string(c.name) + ".cast"), Path("recording"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(casts / (std::string(c.name) + ".out"), Path("joined"),
                  fs::copy_options::overwrite_existing);
    const RunResult recorded = Run({"-u", "recording"});
    std::vector<std::string> plain{"-u"};
    for (std::string_view rest = c.size; !rest.empty();) {
      const std::size_t blank = rest.find(' ');
      plain.emplace_back(rest.substr(0, blank));
      rest = blank == std::string_view::npos ? "" : rest.substr(blank + 1);
    }
    plain.push_back("joined");
    const RunResult joined = Run(plain);
    EXPECT_EQ(recorded.exitStatus, 0) << c.name;
    EXPECT_EQ(recorded.err, c.warning) << c.name;
    EXPECT_FALSE(recorded.out.empty()) << c.name;
    EXPECT_EQ(recorded.out, joined.out) << c.name;
  }
}

// A recording's resizes (`r` events, `CSI 8 ; rows ; cols t` in its
// output) resize the screen where they come: every line comes out whole,
// with --scrollback too, also one resized in its middle; a CR after a wrap
// goes back to the start of the row at the width of the moment. A width
// given as an option stays for the whole run.
TEST_F(UnixCli, RecordingsResizeTheScreenWhereTheirResizesCome) {
  const fs::path casts = fs::path(SCRIVLET_CAPTURES_DIR) / "cast";
  const std::string expected = ReadFile(casts / "reflow.txt");
  const std::string cast = (casts / "reflow.cast").string();
  for (const char* option : {"--format=text", "--scrollback"}) {
    const RunResult r = Run({"-u", option, cast});
    EXPECT_EQ(r.exitStatus, 0) << option;
    EXPECT_EQ(r.err, "") << option;
    EXPECT_EQ(r.out, expected) << option;
  }
  // At 40 columns throughout the 30 characters never wrapped: the CR went
  // back to their start.
  std::string fixed = expected;
  const std::size_t at = fixed.find("abcdefghijklmnopqrstXvwxyz0123");
  ASSERT_NE(at, std::string::npos);
  fixed.replace(at, 30, "Xbcdefghijklmnopqrstuvwxyz0123");
  EXPECT_EQ(Run({"-u", "--width=40", cast}).out, fixed);
}

// Resizes with no output between them act as the last alone: a shrink to
// 20x2 with the cursor at the top would cut the rows below it, but the
// window grew back before anything was drawn. The shrink taken alone
// (last, or before a marker, which takes the size before it) cuts row 2.
// A CSI 8 t in the output is a resize too: its own bytes draw nothing.
TEST_F(UnixCli, ResizesWithNothingDrawnBetweenActAsTheLast) {
  const std::string head =
      "{\"version\": 2, \"width\": 40, \"height\": 5}\n"
      "[0.1, \"o\", \"one\\r\\ntwo\\r\\nthree\\u001b[H\"]\n";
  const std::string tail = "[0.4, \"o\", \"\\r\\n\\r\\n\\r\\n\"]\n";
  // The lines as written, then rows 0-2 again after the cursor went home.
  const std::string kept = "one\ntwo\none\ntwo\nthree\n";
  const std::string cut = "one\ntwo\none\ntwo\n\n";
  const std::pair<std::string, std::string> cases[] = {
      {"[0.2, \"r\", \"20x2\"]\n[0.3, \"r\", \"40x5\"]\n", kept},
      {"[0.2, \"r\", \"20x2\"]\n[0.25, \"r\", \"30x3\"]\n[0.3, \"r\", \"40x5\"]\n", kept},
      {"[0.2, \"r\", \"40x5\"]\n[0.3, \"r\", \"20x2\"]\n", cut},
      {"[0.2, \"r\", \"20x2\"]\n[0.25, \"m\", \"here\"]\n[0.3, \"r\", \"40x5\"]\n", cut},
      {"[0.2, \"o\", \"\\u001b[8;2;20t\\u001b[8;5;40t\"]\n", kept},
      {"[0.2, \"o\", \"\\u001b[8;2;20t\"]\n[0.3, \"r\", \"40x5\"]\n", kept},
      {"[0.2, \"o\", \"\\u001b[8;5;40t\\u001b[8;2;20t\"]\n", cut},
  };
  for (const auto& [resizes, expected] : cases) {
    WriteFile(Path("drag.cast"), head + resizes + tail);
    EXPECT_EQ(Run({"-u", "drag.cast"}).out, expected) << resizes;
  }
}

TEST_F(UnixCli, ABadRecordingSaysWhereAfterTheLinesBeforeIt) {
  WriteFile(Path("bad.cast"),
            "{\"version\": 2, \"width\": 20, \"height\": 5}\n"
            "[0.1, \"o\", \"first\\r\\n\"]\n"
            "[0.2, \"o\", \"second\\r\\n\"]\n"
            "not json\n"
            "[0.3, \"o\", \"never\\r\\n\"]\n");
  const RunResult r = Run({"-u", "bad.cast"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "first\nsecond\n");
  EXPECT_EQ(r.err, "scrivlet: bad.cast:4: an event is not [time, code, data]\n");
}

// The shipped samples suit their modes: the PC one holds no UTF-8 (its
// screen would show each sequence as several code page glyphs) and needs no
// note; the Unix one is a real recording that converts in the Unix mode.
TEST_F(UnixCli, EachSampleSuitsItsMode) {
  const fs::path samples = SCRIVLET_SAMPLES_DIR;
  // Code page 437 text may pair bytes as UTF-8 would by chance (box corners
  // after a double line), but not three: a character of the BMP past U+07FF.
  const std::string pc = ReadFile(samples / "session.cap");
  for (std::size_t i = 0; i + 2 < pc.size(); ++i) {
    const auto lead = static_cast<unsigned char>(pc[i]);
    EXPECT_FALSE((lead & 0xF0) == 0xE0 && (static_cast<unsigned char>(pc[i + 1]) & 0xC0) == 0x80 &&
                 (static_cast<unsigned char>(pc[i + 2]) & 0xC0) == 0x80)
        << "a UTF-8 sequence at byte " << i;
  }
  fs::copy_file(samples / "session.cap", Path("session.cap"));
  const RunResult converted = Run({"session.cap", "out.txt"});
  EXPECT_EQ(converted.exitStatus, 0);
  EXPECT_EQ(converted.err, "");

  fs::copy_file(samples / "session.log", Path("session.log"));
  const RunResult unix = Run({"-u", "session.log"});
  EXPECT_EQ(unix.exitStatus, 0);
  EXPECT_EQ(unix.err, "");
  EXPECT_NE(unix.out.find("unused variable"), std::string::npos) << unix.out;
}

}  // namespace
}  // namespace scrivlet
