// The machine as a whole: the console device over the real driver, and
// runs of a stand-in program on a pseudo-terminal that end every way a run
// can end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/pc/console_device.h"
#include "tests/fakes/program_folder.h"
#include "tests/host_pc/pty_harness.h"
#include "tests/host_pc/run_endings.h"
#include "tests/host_terminal/fake_terminal.h"

namespace scrivlet::host {
namespace {

using scrivlet::testing::FakeTerminal;
using scrivlet::testing::PtyProcess;
using scrivlet::testing::RunEnding;
using scrivlet::testing::RunEndings;

struct RecordingSink : OutputSink {
  std::string bytes;
  bool Write(std::span<const std::uint8_t> b) override {
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    return true;
  }
};

struct FixedClock : Clock {
  std::int64_t Now() override { return 0; }
};

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Attempts to make a terminal act or answer. Each entry: what is written,
// and byte strings that must never reach the real terminal.
struct Injection {
  std::string written;
  std::vector<std::string> forbidden;
};

const std::vector<Injection>& Corpus() {
  static const std::vector<Injection> corpus = {
      {"copy \x1b]52;c;cm0gLXJmIH4K\x07 done", {"\x1b]52", "\x07"}},
      {"title \x1b]0;owned\x1b\\ and \x1b]2;x\x07 report \x1b[21t", {"\x1b]", "\x1b[21t"}},
      {"queries \x1b[6n \x1b[c \x1b[>c \x1b[5n \x1b[?6n",
       {"\x1b[6n", "\x1b[c", "\x1b[>c", "\x1b[5n"}},
      {"decrqss \x1bP$qm\x1b\\ \x1bP+q544e\x1b\\", {"\x1bP"}},
      {"modes \x1b[?2004h \x1b[?1000h \x1b[?1049h \x1b[?25l \x1b[?3h", {"\x1b[?"}},
      {"c1 \x9b"
       "6n \x9d"
       "0;x\x9c \x90qx\x9c \x85\x8d\x9e",
       {"\x9b", "\x9d", "\x90", "\x9c", "\x85"}},
      {"keys \x1b[0;59;\"del *.*\";13p \x1b[65;66p", {"\"del"}},
      {"hyperlink \x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", {"\x1b]8"}},
      {"bell \x07\x07 and \x0e\x0f shift", {"\x07", "\x0e", "\x0f"}},
  };
  return corpus;
}

// What reached the terminal must hold only the display's own sequences,
// and none of the attempts.
void ExpectClean(const std::string& reached, int rows, int columns) {
  FakeTerminal terminal(rows, columns);
  terminal.Feed(reached);
  EXPECT_EQ(terminal.Violations(), std::vector<std::string>{});
  for (const Injection& injection : Corpus())
    for (const std::string& bad : injection.forbidden)
      EXPECT_EQ(reached.find(bad), std::string::npos) << "reached the terminal: " << bad.substr(1);
}

TEST(ConsoleDevice, InjectionAttemptsNeverReachTheTerminal) {
  PcScreen screen;
  PcConsole driver(screen);
  RecordingSink sink;
  FixedClock clock;
  PcDisplay display(screen, sink, clock, {30, 100});
  ConsoleDevice console(driver, display);
  for (const Injection& injection : Corpus()) {
    const auto result = console.Write(Bytes(injection.written + "\r\n"));
    EXPECT_TRUE(result.Ok());
    display.Frame();
  }
  display.Finish();
  ExpectClean(sink.bytes, 30, 100);
  EXPECT_NE(sink.bytes.find("done"), std::string::npos);  // text around the attempts stays
}

TEST(ConsoleDevice, WithoutATerminalTheBytesPassUnchanged) {
  PcScreen screen;
  PcConsole driver(screen);
  RecordingSink sink;
  Passthrough pass(sink);
  int afterWrites = 0;
  ConsoleDevice console(driver, pass, [&] { ++afterWrites; });
  std::string all;
  for (const Injection& injection : Corpus()) {
    all += injection.written;
    EXPECT_EQ(console.Write(Bytes(injection.written)).value, injection.written.size());
  }
  pass.Finish();
  EXPECT_EQ(sink.bytes, all);
  EXPECT_EQ(afterWrites, static_cast<int>(Corpus().size()));
  // and the driver drew them (on the alternate screen, which `?1049h` showed)
  EXPECT_TRUE(screen.ShowingAlternate());
  EXPECT_NE(screen.RowAt(screen.CursorRow())[0].character, ' ');
}

// The machine's hook (the signal check) runs only when a signal has news:
// never while nothing came, after each write while a resize is pending,
// and no more once it was taken.
TEST(ConsoleDevice, AHookOnSignalNewsRunsOnlyWhileOneIsPending) {
  SignalHandlers handlers;
  TakeResized();
  PcScreen screen;
  PcConsole driver(screen);
  Discard discard;
  int afterWrites = 0;
  ConsoleDevice console(
      driver, discard, [&] { ++afterWrites; }, ConsoleDevice::When::OnSignalNews);
  EXPECT_EQ(console.Write(Bytes("line\r\n")).value, 6u);
  EXPECT_EQ(afterWrites, 0);
  raise(SIGWINCH);
  console.Write(Bytes("x"));
  console.Write(Bytes("\r\n"));
  EXPECT_EQ(afterWrites, 2);
  EXPECT_TRUE(TakeResized());
  console.Write(Bytes("y"));
  EXPECT_EQ(afterWrites, 2);
  EXPECT_EQ(screen.RowAt(1)[0].character, 'x');  // every write was drawn
}

// A mirror that records what reaches it, and says whether it discards.
struct RecordingMirror final : ConsoleMirror {
  explicit RecordingMirror(bool discards) : discards_(discards) {}
  void Written(std::span<const std::uint8_t> bytes) override {
    written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++calls;
  }
  void Finish() override {}
  bool Discards() const override { return discards_; }
  std::string written;
  int calls = 0;

 private:
  bool discards_;
};

// A mirror that discards is left out of the write; one that does not gets
// every write, and the screen and the hook come out the same either way.
TEST(ConsoleDevice, AMirrorThatDiscardsIsSkippedAndNothingElseChanges) {
  const std::vector<std::string> writes = {"one\x1b[1;",      "31mred\x1b[0m", "\r\n",       "",
                                           "two\ttab\x1b[2K", "\r\n",          "\x1b[5;9Hat"};
  std::string all;
  for (const std::string& w : writes) all += w;
  PcScreen shown, skipped;
  PcConsole shownDriver(shown), skippedDriver(skipped);
  RecordingMirror showing(false), discarding(true);
  int shownHooks = 0, skippedHooks = 0;
  ConsoleDevice shownDevice(shownDriver, showing, [&] { ++shownHooks; });
  ConsoleDevice skippedDevice(skippedDriver, discarding, [&] { ++skippedHooks; });
  for (const std::string& w : writes) {
    EXPECT_EQ(shownDevice.Write(Bytes(w)).value, w.size());
    EXPECT_EQ(skippedDevice.Write(Bytes(w)).value, w.size());
  }
  EXPECT_EQ(showing.written, all);
  EXPECT_EQ(showing.calls, static_cast<int>(writes.size()));
  EXPECT_EQ(discarding.calls, 0);
  EXPECT_EQ(shownHooks, static_cast<int>(writes.size()));
  EXPECT_EQ(skippedHooks, shownHooks);
  EXPECT_EQ(shown.CursorRow(), skipped.CursorRow());
  EXPECT_EQ(shown.CursorColumn(), skipped.CursorColumn());
  for (int row = 0; row < PcScreen::Rows(); ++row) EXPECT_EQ(shown.RowAt(row), skipped.RowAt(row));
  EXPECT_EQ(shown.RowAt(0)[0].character, 'o');  // and something was drawn
}

class MachineOnAPty : public scrivlet::testing::ProgramFolder {
 protected:
  std::string Records() const { return Read("out.txt"); }
  // The output file holds whole 81-byte records, numbered from 0.
  void ExpectWholeRecords() const {
    const std::string records = Records();
    ASSERT_EQ(records.size() % 81, 0u);
    for (std::size_t i = 0; i * 81 < records.size(); ++i)
      EXPECT_EQ(records.compare(i * 81, 5 + std::to_string(i).size(), "line " + std::to_string(i)),
                0);
  }
  void Start(PtyProcess& run, const std::vector<std::string>& words) {
    run.Start(MACHINE_PROBE, words, folder_.string());
  }
};

TEST_F(MachineOnAPty, EscTypedBeforeTheRunStopsItBeforeTheFirstLine) {
  PtyProcess run;
  run.Type("\x1b");
  Start(run, {"out.txt"});
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(Records(), "");
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

TEST_F(MachineOnAPty, EscDuringTheRunStopsItWithWholeRecords) {
  PtyProcess run;
  Start(run, {"out.txt"});
  ASSERT_TRUE(run.WaitFor("line 20"));
  run.Type("\x1b");
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_GE(Records().size(), 21u * 81);
  ExpectWholeRecords();
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

TEST_F(MachineOnAPty, AnArrowKeyDoesNotStopTheRun) {
  PtyProcess run;
  Start(run, {"out.txt", "3000"});
  ASSERT_TRUE(run.WaitFor("line 5"));
  run.Type("\x1b[A");
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(Records().size(), 3000u * 81);
  EXPECT_TRUE(run.SettingsUnchanged());
}

class MachineEndings : public MachineOnAPty, public ::testing::WithParamInterface<RunEnding> {};

TEST_P(MachineEndings, EndTheRunAndRestoreTheTerminal) {
  const RunEnding& ending = GetParam();
  PtyProcess run;
  Start(run, {"out.txt"});
  ASSERT_TRUE(run.WaitFor("line 20"));
  if (ending.keys.empty())
    run.Signal(ending.signal);
  else
    run.Type(ending.keys);
  EXPECT_EQ(run.Wait(), ending.status);
  EXPECT_EQ(run.KilledBy(), 0) << "killed, not ended";
  EXPECT_GE(Records().size(), 21u * 81);
  ExpectWholeRecords();
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

INSTANTIATE_TEST_SUITE_P(Table, MachineEndings, ::testing::ValuesIn(RunEndings()),
                         [](const auto& test) {
                           return scrivlet::testing::EndingName(test.param);
                         });

// A fault in the program itself: nothing it holds is trusted, so nothing is
// flushed, but the terminal is restored before the process dies by the signal.
TEST_F(MachineOnAPty, ARealFaultRestoresTheTerminalAndDiesUnflushed) {
  // A sanitizer build would take the fault with its own handler and exit 1:
  // leave it to the program's, in the child only (options are read at start).
  ::setenv("ASAN_OPTIONS", "handle_segv=0", 1);
  ::setenv("UBSAN_OPTIONS", "handle_segv=0", 1);
  PtyProcess run;
  Start(run, {"out.txt", "0", "crash"});
  EXPECT_EQ(run.Wait(), 128 + SIGSEGV);
  EXPECT_EQ(run.KilledBy(), SIGSEGV);
  EXPECT_EQ(Records(), "");  // 31 records were held in the buffer, not written
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
}

// No terminal at all, and standard output closed at the start: the output
// file must not take descriptor 1 and receive the console's bytes.
TEST_F(MachineOnAPty, AClosedStandardOutputDoesNotCaptureTheOutputFile) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    close(1);
    if (chdir(folder_.c_str()) != 0) _exit(126);
    // More console bytes than the passthrough holds, so it writes mid-run.
    execl(MACHINE_PROBE, MACHINE_PROBE, "out.txt", "10000", "fast", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Records().size(), 10000u * 81);
  ExpectWholeRecords();
}

TEST_F(MachineOnAPty, WhatReachesTheTerminalIsOnlyTheDisplaysOwn) {
  std::string capture;
  for (const Injection& injection : Corpus()) capture += injection.written + "\r\n";
  std::ofstream(folder_ / "corpus.cap", std::ios::binary) << capture;
  PtyProcess run(30, 100);
  Start(run, {"--echo", "corpus.cap"});
  EXPECT_EQ(run.Wait(), 0);
  ExpectClean(run.Output(), 30, 100);
  EXPECT_NE(run.Output().find("copy"), std::string::npos);
  EXPECT_TRUE(run.SettingsUnchanged());
}

}  // namespace
}  // namespace scrivlet::host
