// The whole program on a pseudo-terminal: every way a run can end leaves
// the terminal's settings as they were and the output file closed with
// whole records, and nothing from the input reaches the terminal as a
// control. The input is a FIFO fed by the test for as long as the run
// lasts, so a key or signal always arrives mid-run, however fast the
// machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/host_pc/pty_harness.h"
#include "tests/host_pc/run_endings.h"
#include "tests/host_terminal/fake_terminal.h"

namespace scrivlet::testing {
namespace {

class ProgramOnAPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);  // the feeder learns of the end by EPIPE
    folder_ = std::filesystem::temp_directory_path() /
              ("scrivlet-program-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    stop_ = true;
    if (feeder_.joinable()) feeder_.join();
    std::filesystem::remove_all(folder_);
  }

  // Makes in.fifo and feeds it colour lines until the reader goes away.
  void FeedEndlessly() {
    const std::string fifo = (folder_ / "in.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    feeder_ = std::thread([this, fifo] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for the program to open it
      if (fd < 0) return;
      for (long i = 0; !stop_; ++i) {
        const std::string line =
            "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\x1b[0m\r\n";
        if (::write(fd, line.data(), line.size()) < 0) break;
      }
      ::close(fd);
    });
  }

  // Makes in.fifo, writes `lines` into it and then holds it open without
  // writing until the test ends: the run waits for input.
  void FeedThenHold(const std::vector<std::string>& lines) {
    const std::string fifo = (folder_ / "in.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    feeder_ = std::thread([this, fifo, lines] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (const std::string& line : lines)
        if (::write(fd, line.data(), line.size()) < 0) break;
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ::close(fd);
    });
  }

  std::string Output() const {
    std::ifstream in(folder_ / "out.txt", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  void ExpectWholeRecords(std::size_t atLeast) const {
    const std::string out = Output();
    EXPECT_GE(out.size(), atLeast * 81);
    ASSERT_EQ(out.size() % 81, 0u);
    for (std::size_t i = 0; i * 81 < out.size(); ++i) {
      const std::string expected = "line " + std::to_string(i);
      EXPECT_EQ(out.substr(i * 81, expected.size()), expected);
      EXPECT_EQ(out.substr(i * 81 + 79, 2), "\r\n");
    }
  }

  std::filesystem::path folder_;
  std::thread feeder_;
  std::atomic<bool> stop_{false};
};

TEST_F(ProgramOnAPty, EscWaitingBeforeTheRunGivesAnEmptyOutput) {
  std::ofstream(folder_ / "in.cap", std::ios::binary) << "one\r\ntwo\r\n";
  PtyProcess run;
  run.Type("\x1b");
  run.Start(SCRIVLET_BINARY, {"in.cap", "out.txt"}, folder_.string());
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "out.txt"));
  EXPECT_EQ(Output(), "");
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

TEST_F(ProgramOnAPty, HelpOnATerminalIsPlainTextWithNoScreen) {
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"--help"}, folder_.string());
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_TRUE(run.Output().starts_with("Usage: scrivlet")) << run.Output();
  EXPECT_EQ(run.Output().find('\x1b'), std::string::npos) << run.Output();
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

class ProgramEndings : public ProgramOnAPty, public ::testing::WithParamInterface<RunEnding> {};

TEST_P(ProgramEndings, StopMidRunWithWholeRecordsAndTheTerminalAsItWas) {
  const RunEnding& ending = GetParam();
  FeedEndlessly();
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"in.fifo", "out.txt"}, folder_.string());
  ASSERT_TRUE(run.WaitFor("line "));
  // Let the run get going: the first frame comes with the first line, before
  // its record is written.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (ending.keys.empty())
    run.Signal(ending.signal);
  else
    run.Type(ending.keys);
  EXPECT_EQ(run.Wait(), ending.status);
  EXPECT_EQ(run.KilledBy(), 0) << "killed, not ended";
  stop_ = true;
  ExpectWholeRecords(1);
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramEndings, ::testing::ValuesIn(RunEndings()),
                         [](const auto& test) { return EndingName(test.param); });

// Five long lines, then the writer holds the FIFO open and writes nothing:
// the run waits for input with every line shown.
const std::vector<std::string> HeldLines = [] {
  std::vector<std::string> lines;
  for (int i = 0; i < 5; ++i)
    lines.push_back("line " + std::to_string(i) + " " +
                    std::string(70, static_cast<char>('a' + i)) + "\r\n");
  return lines;
}();

TEST_F(ProgramOnAPty, EscWhileTheInputWaitsEndsTheRun) {
  FeedThenHold(HeldLines);
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"in.fifo", "out.txt"}, folder_.string());
  ASSERT_TRUE(run.WaitFor(std::string(70, 'e')));  // the last line is shown: the run waits
  run.Type("\x1b");
  EXPECT_EQ(run.Wait(), 0);
  stop_ = true;
  EXPECT_EQ(Output().size(), HeldLines.size() * 81);
  ExpectWholeRecords(HeldLines.size());
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

// The writer stops in the middle of a line: Esc ends the run with the whole
// lines converted and the half line left out, as between lines.
TEST_F(ProgramOnAPty, EscWhileHalfALineHasComeLeavesItOut) {
  std::vector<std::string> lines = HeldLines;
  lines.push_back("line 5 half");
  FeedThenHold(lines);
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"in.fifo", "out.txt"}, folder_.string());
  ASSERT_TRUE(run.WaitFor(std::string(70, 'e')));
  run.Type("\x1b");
  EXPECT_EQ(run.Wait(), 0);
  stop_ = true;
  EXPECT_EQ(Output().size(), HeldLines.size() * 81);
  ExpectWholeRecords(HeldLines.size());
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool Raw(const termios& settings) { return (settings.c_lflag & (ICANON | ECHO)) == 0; }

TEST_F(ProgramOnAPty, AStopHandsTheTerminalBackAndAContinueTakesItAndRepaints) {
  FeedThenHold(HeldLines);
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"in.fifo", "out.txt"}, folder_.string());
  ASSERT_TRUE(run.WaitFor(std::string(70, 'e')));
  run.Signal(SIGTSTP);
  ASSERT_TRUE(run.WaitStopped());
  EXPECT_TRUE(run.SettingsUnchanged()) << "stopped in key-at-a-time mode";
  run.ResetSettings();  // as a shell does while the job is stopped
  const std::size_t before = run.Output().size();

  run.Signal(SIGCONT);
  // Every row is drawn again, the first one included, though none changed.
  ASSERT_TRUE(run.WaitForAfter(before, std::string(70, 'a'))) << "no repaint";
  EXPECT_TRUE(Raw(run.Settings())) << "the terminal was not taken back";
  run.Type("\x1b");  // and keys are read again
  EXPECT_EQ(run.Wait(), 0);
  stop_ = true;
  ExpectWholeRecords(HeldLines.size());
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

TEST_F(ProgramOnAPty, AResizeRepaintsAtTheNewSize) {
  FeedThenHold(HeldLines);
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"in.fifo", "out.txt"}, folder_.string());
  ASSERT_TRUE(run.WaitFor(std::string(70, 'e')));
  const std::size_t before = run.Output().size();
  run.Resize(10, 40);
  // The repaint shows every row again, each cut to 39 columns.
  ASSERT_TRUE(run.WaitForAfter(before, "line 4 " + std::string(32, 'e'), 3000))
      << "no repaint at 40 columns" << run.Output().substr(before);
  const std::string repaint = run.Output().substr(before);
  EXPECT_EQ(repaint.find(std::string(33, 'a')), std::string::npos) << "drawn past column 39";
  FakeTerminal terminal(10, 40);
  terminal.Feed(repaint);
  EXPECT_EQ(terminal.Wraps(), 0);
  EXPECT_EQ(terminal.Violations(), std::vector<std::string>{});
  run.Type("\x1b");
  EXPECT_EQ(run.Wait(), 0);
  stop_ = true;
}

// Standard output that nobody takes: a pipe whose reader never reads, or the
// terminal itself when nobody drains it. One SIGTERM ends the run: what was
// meant for the display or the echo is dropped, the output file is flushed.
// The mode for Unix captures ends the same ways, with whole LF lines.
class UnixEndings : public ProgramOnAPty, public ::testing::WithParamInterface<RunEnding> {};

TEST_P(UnixEndings, StopMidRunWithWholeLinesAndTheTerminalAsItWas) {
  const RunEnding& ending = GetParam();
  FeedEndlessly();
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"-u", "in.fifo", "out.txt"}, folder_.string());
  ASSERT_TRUE(run.WaitFor("line "));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (ending.keys.empty())
    run.Signal(ending.signal);
  else
    run.Type(ending.keys);
  EXPECT_EQ(run.Wait(), ending.status);
  EXPECT_EQ(run.KilledBy(), 0) << "killed, not ended";
  stop_ = true;
  std::istringstream out(Output());
  long count = 0;
  for (std::string line; std::getline(out, line); ++count)
    ASSERT_EQ(line, "line " + std::to_string(count));
  EXPECT_GE(count, 1);
  EXPECT_TRUE(Output().ends_with("\n"));
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

INSTANTIATE_TEST_SUITE_P(Table, UnixEndings, ::testing::ValuesIn(RunEndings()),
                         [](const auto& test) { return EndingName(test.param); });

// Esc while the input waits, half a line come: the whole lines are written,
// the half line is not.
TEST_F(ProgramOnAPty, UnixEscWhileTheInputWaitsEndsTheRun) {
  std::vector<std::string> lines = HeldLines;
  lines.push_back("line 5 half");
  FeedThenHold(lines);
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"-u", "in.fifo", "out.txt"}, folder_.string());
  ASSERT_TRUE(run.WaitFor(std::string(70, 'e')));  // the display shows the last line
  run.Type("\x1b");
  EXPECT_EQ(run.Wait(), 0);
  stop_ = true;
  std::string expected;
  for (const std::string& line : HeldLines) expected += line.substr(0, line.size() - 2) + "\n";
  EXPECT_EQ(Output(), expected);
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

// Reads `fd` until what came holds `text`; false after `milliseconds`.
bool ReadUntil(int fd, std::string& got, std::string_view text, int milliseconds = 20'000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (got.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Standard output is a pipe to another program (`scrivlet -u log | less`):
// the terminal is that program's. Its settings stay exactly as they were at
// every moment of the run, Esc is not watched, and Ctrl-C (the terminal's
// own signal key) still ends the run.
class TerminalOfAnotherProgram : public ProgramOnAPty,
                                 public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(TerminalOfAnotherProgram, IsLeftAsItIsThroughTheRun) {
  FeedThenHold(HeldLines);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  PtyProcess run;
  run.StandardOutputTo(ends[1]);
  const termios before = run.Settings();
  int changed = 0;
  int samples = 0;
  const auto sample = [&] {
    ++samples;
    if (!SameSettings(run.Settings(), before)) ++changed;
  };
  run.Start(SCRIVLET_BINARY, GetParam(), folder_.string());
  ::close(ends[1]);
  std::string piped;
  // Sampled from the start, while the lines come and once the input waits.
  for (int i = 0; i < 20; ++i) {
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ReadUntil(ends[0], piped, std::string(70, 'e'))) << "the lines did not come";
  run.Type("\x1b");
  for (int i = 0; i < 100; ++i) {
    sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.Type("\x03");  // Ctrl-C: SIGINT from the terminal
  EXPECT_EQ(run.Wait(), 128 + SIGINT) << "Esc ended the run, or Ctrl-C did not";
  sample();
  stop_ = true;
  ::close(ends[0]);
  EXPECT_EQ(changed, 0) << "of " << samples << " samples, now "
                        << PtyProcess::Describe(run.Settings());
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalOfAnotherProgram,
                         ::testing::Values(std::vector<std::string>{"-u", "in.fifo"},
                                           std::vector<std::string>{"in.fifo", "out.txt"}),
                         [](const auto& test) {
                           return std::string(test.param[0] == "-u" ? "UnixMode" : "PcMode");
                         });

// The terminal is the Unix mode's input (`scrivlet -u - out.txt`, typed): it
// stays in its normal mode, so Enter ends a line with LF and Ctrl-D ends the
// input.
TEST_F(ProgramOnAPty, UnixInputTypedOnTheTerminalEndsWithCtrlD) {
  PtyProcess run;
  const termios before = run.Settings();
  run.Start(SCRIVLET_BINARY, {"-u", "-", "out.txt"}, folder_.string());
  run.Type("one\r");  // Enter sends CR; the terminal's ICRNL makes it LF
  run.Type("two\r");
  run.Type("\x04");
  EXPECT_EQ(run.Wait(5000), 0);
  EXPECT_EQ(Output(), "one\ntwo\n");
  EXPECT_TRUE(SameSettings(run.Settings(), before)) << PtyProcess::Describe(run.Settings());
}

// No input name and standard input a terminal: the usage text, exit 2.
TEST_F(ProgramOnAPty, UnixWithNothingToReadShowsTheUsage) {
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"-u"}, folder_.string());
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_TRUE(run.Output().starts_with("Usage: scrivlet")) << run.Output();
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

struct Stall {
  const char* name;
  bool pipe;  // else the terminal
  bool unix;  // the Unix mode, whose output is standard output itself
};
void PrintTo(const Stall& stall, std::ostream* out) { *out << stall.name; }

class StalledStandardOutput : public ProgramOnAPty, public ::testing::WithParamInterface<Stall> {};

TEST_P(StalledStandardOutput, OneSigtermEndsTheRun) {
  FeedEndlessly();
  PtyProcess run;
  int ends[2] = {-1, -1};
  if (GetParam().pipe) {
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    run.StandardOutputTo(ends[1]);
  }
  if (GetParam().unix)
    run.Start(SCRIVLET_BINARY, {"-u", "in.fifo"}, folder_.string());
  else
    run.Start(SCRIVLET_BINARY, {"in.fifo", "out.txt"}, folder_.string());
  // Until standard output is full and the program waits in a write to it.
  auto stalled = [&] {
    if (!GetParam().pipe) return run.OutputStalled() && run.BlockedWriting(1);
    int waiting = 0;
    ::ioctl(ends[0], FIONREAD, &waiting);
    return waiting >= ::fcntl(ends[0], F_GETPIPE_SZ);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!stalled() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(stalled());
  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitWithoutReading(), 128 + SIGTERM);
  stop_ = true;
  if (ends[0] >= 0) ::close(ends[0]);
  if (ends[1] >= 0) ::close(ends[1]);
  if (!GetParam().unix) ExpectWholeRecords(1);
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

INSTANTIATE_TEST_SUITE_P(Table, StalledStandardOutput,
                         ::testing::Values(Stall{"Pipe", true, false},
                                           Stall{"Terminal", false, false},
                                           Stall{"UnixPipe", true, true},
                                           Stall{"UnixTerminal", false, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// The output file too, when it is the terminal: its rows reach it as glyphs.
class InjectionAttempts : public ProgramOnAPty,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(InjectionAttempts, NeverReachTheTerminal) {
  const std::string output = GetParam();
  const std::string lines[] = {
      "copy \x1b]52;c;cm0gLXJmIH4K\x07 done",
      "title \x1b]0;owned\x1b\\ and \x1b]2;x\x07 report \x1b[21t",
      "queries \x1b[6n \x1b[c \x1b[>c \x1b[5n \x1bZ",
      "decrqss \x1bP$qm\x1b\\",
      "modes \x1b[?2004h \x1b[?1000h \x1b[?1049h \x1b[?25l \x1b[=1h",
      "c1 \x9b"
      "6n \x9d"
      "0;x\x9c \x90q\x9c \x85\x8d\x9a",
      "c1 in utf-8 \xc2\x9b"
      "6n \xc2\x9d"
      "0;x\xc2\x9c",
      "keys \x1b[0;59;\"del *.*\";13p",
      "link \x1b]8;;http://x\x1b\\here\x1b]8;;\x1b\\ bell \x07",
  };
  std::string capture;
  for (const std::string& line : lines) capture += line + "\r\n";
  std::ofstream(folder_ / "in.cap", std::ios::binary) << capture;

  PtyProcess run(30, 100);
  run.Start(SCRIVLET_BINARY, {"in.cap", output}, folder_.string());
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_TRUE(run.SettingsUnchanged());
  if (output == "out.txt")
    EXPECT_EQ(Output().size(), std::size(lines) * 81);  // every line converted
  else
    EXPECT_NE(run.Output().find("done" + std::string(50, ' ')),
              std::string::npos);  // a row arrived

  FakeTerminal terminal(30, 100);
  terminal.Feed(run.Output());
  EXPECT_EQ(terminal.Violations(), std::vector<std::string>{});
  // (C1 controls, raw or in UTF-8, are among the terminal's violations.)
  for (const char* bad :
       {"\x1b]", "\x1bP", "\x1b[6n", "\x1b[c", "\x1b[?", "\x1bZ", "\x07", "\"del"})
    EXPECT_EQ(run.Output().find(bad), std::string::npos) << "reached the terminal: " << bad + 1;
}

// Messages on a terminal: a missing input is said once, on the console (the
// screen shows it); a name full of controls reaches standard error quoted,
// so the terminal acts on none of them.
TEST_F(ProgramOnAPty, MessagesOnATerminalShowNamesWithoutTheirControls) {
  std::ofstream(folder_ / "in.cap", std::ios::binary) << "one\r\n";
  const struct {
    std::vector<std::string> arguments;
    std::string shown;     // must be on the screen
    std::string notShown;  // must not
  } cases[] = {
      {{"nofile.txt", "out.txt"}, "nofile.txt not found.", "scrivlet: nofile.txt"},
      {{"in.cap",
        "missing/\x1b]52;c;aGk=\x07\x1b[6n\n\x9b"
        "5n"},
       "scrivlet: 'missing/'$'\\033'']52;c;aGk='$'\\a\\033''[6n'$'\\n\\233''5n': No such file or "
       "directory",
       "scrivlet: missing/"},
  };
  for (const auto& c : cases) {
    PtyProcess run(25, 200);  // wide enough that no message wraps
    run.Start(SCRIVLET_BINARY, c.arguments, folder_.string());
    EXPECT_EQ(run.Wait(), 1);
    FakeTerminal terminal(25, 200);
    terminal.Feed(run.Output());
    EXPECT_EQ(terminal.Violations(), std::vector<std::string>{});
    std::string screen;
    for (const std::string& row : terminal.History()) screen += row + "\n";
    for (int row = 0; row < 25; ++row) screen += terminal.Row(row) + "\n";
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    EXPECT_EQ(screen.find(c.notShown), std::string::npos) << screen;
    EXPECT_EQ(run.Output().find("\x1b]52"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InjectionAttempts, ::testing::Values("out.txt", "/dev/tty"),
                         [](const auto& test) {
                           return std::string(test.param[0] == '/' ? "OutputOnTheTerminal"
                                                                   : "OutputInAFile");
                         });

}  // namespace
}  // namespace scrivlet::testing
