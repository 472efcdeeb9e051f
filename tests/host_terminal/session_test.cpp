/*
 * Runs the terminal session and the signal handlers against a real pseudo-terminal and real raised
 * signals. The terminal tests save the pty's settings before a session takes it and compare them
 * once the session has ended by call, by destructor or by a crash in a forked child. The signal
 * tests raise signals in the test process itself and read the pending flags back at once, since
 * raise returns only after the handler has run. Those flags are shared by the whole process, so
 * each test has to leave them clear for the next.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/terminal/keyboard.h"
#include "host/terminal/terminal_session.h"

namespace scrivlet::host {
namespace {

// Compares field by field because a memcmp of the whole struct would also compare padding.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal in its default (cooked) settings; not this process's
// controlling terminal, so the session takes it without a foreground check.
struct PtyFixture : ::testing::Test {
  int master = -1;
  int slave = -1;
  termios original{};

  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave, &original), 0);
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  termios Now() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
};

TEST_F(PtyFixture, KeysOneAtATimeWithoutEchoAndTheExactSettingsBack) {
  {
    TerminalSession session(slave, false, false);
    ASSERT_TRUE(session.Active());
    const termios raw = Now();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl-C still raises SIGINT
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    session.Restore();
    EXPECT_TRUE(SameSettings(Now(), original));
    session.Restore();  // twice is harmless
  }
  {
    TerminalSession session(slave, false, false);
    // Shows that the second session did change the settings; without this the check after the
    // scope would pass even if nothing had been taken.
    EXPECT_FALSE(SameSettings(Now(), original));
  }  // the destructor restores too
  EXPECT_TRUE(SameSettings(Now(), original));
}

TEST_F(PtyFixture, AnEscTypedBeforeTheRunIsSeenAtTheFirstPoll) {
  // No newline follows, so a cooked read would not deliver this byte. The poll sees it only if
  // taking the terminal keeps the pending input.
  ASSERT_EQ(write(master, "\x1b", 1), 1);  // waits in the cooked line buffer
  TerminalSession session(slave, false, false);
  ASSERT_TRUE(session.Active());
  TtyKeyboardPort port(slave, false);
  MonotonicClock clock;
  KeyBuffer keys;
  TerminalKeyboard keyboard(port, clock, keys);
  keyboard.Poll();
  ASSERT_TRUE(keys.Peek());
  EXPECT_EQ(*keys.Peek(), EscKey);
}

TEST_F(PtyFixture, ACrashSignalRestoresTheTerminalBeforeTheProcessDies) {
  // The child shares the pty, so the parent can read the settings it left behind. Exit code 3
  // means the session never took the terminal, 4 that the raise returned.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SignalHandlers handlers;
    TerminalSession session(slave, false, false);
    if (!session.Active()) _exit(3);
    raise(SIGSEGV);
    _exit(4);  // not reached: the default action kills the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(SameSettings(Now(), original));
}

TEST(SignalHandlers, EndingSignalsAreRecordedAndSigpipeIsIgnored) {
  {
    SignalHandlers handlers;
    EXPECT_EQ(PendingSignal(), 0);
    raise(SIGTERM);
    EXPECT_EQ(PendingSignal(), SIGTERM);
    raise(SIGINT);  // the first one stays
    EXPECT_EQ(PendingSignal(), SIGTERM);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With no reader left, the write raises SIGPIPE, whose default action would kill the test
    // process.
    close(fds[0]);
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
  }
  EXPECT_EQ(PendingSignal(), 0);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // the previous disposition is back
}

// SignalNews is one flag kept beside the three it speaks for: after every
// step of raises and takes, it says whether any of them is set.
TEST(SignalHandlers, NewsIsSetExactlyWhileAFlagIsPending) {
  enum Step { Resize, Continue, End, TakeResize, TakeContinue, Uninstall };
  const std::vector<Step> sequences[] = {
      {Resize, TakeResize, Continue, TakeContinue},
      {Resize, Continue, TakeResize, TakeContinue},
      {Continue, Resize, Resize, TakeContinue, TakeResize, TakeResize},
      {End, Resize, TakeResize, Uninstall},
      {Resize, End, Uninstall, TakeResize},
  };
  for (const std::vector<Step>& steps : sequences) {
    auto handlers = std::make_unique<SignalHandlers>();
    // The expected flags are 0 or 1, not counts: in the third sequence two resizes are used up by
    // one take, and the second take must return false.
    int continued = 0, resized = 0;
    for (const Step step : steps) {
      switch (step) {
        case Resize: raise(SIGWINCH); resized = 1; break;
        case Continue: raise(SIGCONT); continued = 1; break;
        case End: raise(SIGTERM); break;
        case TakeResize: EXPECT_EQ(TakeResized(), resized == 1); resized = 0; break;
        case TakeContinue: EXPECT_EQ(TakeContinued(), continued == 1); continued = 0; break;
        case Uninstall: handlers.reset(); break;
      }
      EXPECT_EQ(SignalNews(), PendingSignal() != 0 || continued != 0 || resized != 0)
          << "after step " << step;
    }
    handlers.reset();
    // A sequence may end with a flag still set, which would spoil the first check of the next one.
    TakeResized();
    TakeContinued();
    EXPECT_FALSE(SignalNews());
  }
}

}  // namespace
}  // namespace scrivlet::host
