// The run's hold on the real terminal: what ends a wait for input, and
// that the display catches up once, before a wait that is not over at once.
// A pty stands for the keyboard terminal, a pipe for the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/terminal/terminal_runtime.h"

namespace scrivlet::host {
namespace {

struct RuntimeFixture : ::testing::Test {
  int master = -1;
  int slave = -1;
  int input[2] = {-1, -1};

  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(pipe(input), 0);
  }
  void TearDown() override {
    for (int fd : {master, slave, input[0], input[1]}) close(fd);
  }
  void Type(const char* keys) { ASSERT_GT(write(master, keys, strlen(keys)), 0); }
};

using Wake = TerminalRuntime::Wake;

TEST_F(RuntimeFixture, InputAlreadyThereIsNotWaitedForNorShown) {
  TerminalRuntime runtime(slave);
  int shown = 0;
  runtime.OnShow([&] { ++shown; });
  ASSERT_EQ(write(input[1], "x", 1), 1);
  EXPECT_EQ(runtime.WaitForInput(input[0]), Wake::Input);
  EXPECT_EQ(shown, 0);
}

// The display catches up exactly once, before the long wait; the input that
// comes during it ends the wait. (The input is written by the show itself:
// an order, not a timing.)
TEST_F(RuntimeFixture, TheDisplayCatchesUpOnceBeforeTheLongWait) {
  TerminalRuntime runtime(slave);
  int shown = 0;
  runtime.OnShow([&] {
    ++shown;
    ASSERT_EQ(write(input[1], "x", 1), 1);
  });
  EXPECT_EQ(runtime.WaitForInput(input[0]), Wake::Input);
  EXPECT_EQ(shown, 1);
}

// Keys typed before the wait or during its long part: Esc ends it, another
// key is read and the wait goes on (the show then writes the input).
TEST_F(RuntimeFixture, EscEndsTheWaitAndOtherKeysDoNot) {
  const struct {
    const char* before;
    const char* during;
    Wake wake;
    int shown;
  } cases[] = {
      {"\x1b", "", Wake::Esc, 0}, {"", "\x1b", Wake::Esc, 1},     {"b", "", Wake::Input, 1},
      {"", "b", Wake::Input, 1},  {"\x1b[A", "", Wake::Input, 1},  // a key whose sequence starts
                                                                   // with ESC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("before '") + c.before + "', during '" + c.during + "'");
    TerminalRuntime runtime(slave);
    int shown = 0;
    runtime.OnShow([&] {
      ++shown;
      if (*c.during != 0) Type(c.during);
      if (c.wake == Wake::Input) {
        ASSERT_EQ(write(input[1], "x", 1), 1);
      }
    });
    if (*c.before != 0) Type(c.before);
    EXPECT_EQ(runtime.WaitForInput(input[0]), c.wake);
    EXPECT_EQ(runtime.EscWaiting(), c.wake == Wake::Esc);
    EXPECT_EQ(shown, c.shown);
    char drained[16];
    while (c.wake == Wake::Input && read(input[0], drained, 1) != 1) {}
    tcflush(slave, TCIFLUSH);
  }
}

TEST_F(RuntimeFixture, ASignalEndsTheWaitAndAContinueRedrawsAndRetakesTheTerminal) {
  TerminalRuntime runtime(slave);
  int redrawn = 0;
  runtime.OnRedraw([&] { ++redrawn; });
  // The continue arrives during the wait: the terminal is taken back and
  // the display redrawn, and the wait goes on until the input comes.
  termios cooked{};
  ASSERT_EQ(tcgetattr(slave, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO;
  runtime.OnShow([&] {
    tcsetattr(slave, TCSANOW, &cooked);  // as a shell does while the job is stopped
    raise(SIGCONT);
    ASSERT_EQ(write(input[1], "x", 1), 1);
  });
  EXPECT_EQ(runtime.WaitForInput(input[0]), Wake::Input);
  EXPECT_EQ(runtime.Check(), 0);
  EXPECT_EQ(redrawn, 1);
  termios now{};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u) << "the terminal was not taken back";

  char drained;
  ASSERT_EQ(read(input[0], &drained, 1), 1);
  runtime.OnShow([&] { raise(SIGTERM); });
  EXPECT_EQ(runtime.WaitForInput(input[0]), Wake::Signal);
  EXPECT_EQ(runtime.Signal(), SIGTERM);
  // A run that ends is not redrawn, even when a continue came too.
  raise(SIGCONT);
  EXPECT_EQ(runtime.Check(), SIGTERM);
  EXPECT_EQ(redrawn, 1);
}

}  // namespace
}  // namespace scrivlet::host
