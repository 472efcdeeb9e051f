#include "host/terminal/terminal_runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace scrivlet::host {

TerminalRuntime::KeyboardTerminal TerminalRuntime::Find(bool displayOnTerminal,
                                                        const struct stat* input) {
  struct stat out {};
  if (!displayOnTerminal || ::fstat(STDOUT_FILENO, &out) != 0 || !S_ISCHR(out.st_mode)) return {};
  const auto isStandardOutput = [&out](const struct stat& status) {
    return S_ISCHR(status.st_mode) &&
           (status.st_rdev == out.st_rdev || status.st_rdev == makedev(5, 0));  // or /dev/tty
  };
  if (input != nullptr && isStandardOutput(*input)) return {};  // the terminal is the input
  struct stat status {};
  // /dev/tty opened on its own, so its flags are ours to set; else standard
  // input, shared with the shell, whose flags stay as they are.
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty >= 0) {
    // (/dev/tty's own status names no terminal: ask whether standard output
    // is this session's controlling terminal.)
    if (::tcgetsid(STDOUT_FILENO) == ::getsid(0)) return {tty, true, true};
    ::close(tty);
    return {};
  }
  if (::isatty(STDIN_FILENO) && ::fstat(STDIN_FILENO, &status) == 0 && isStandardOutput(status))
    return {STDIN_FILENO, false, false};
  return {};
}

TerminalRuntime::TerminalRuntime(bool displayOnTerminal, const struct stat* input)
    : TerminalRuntime(Find(displayOnTerminal, input)) {}

TerminalRuntime::TerminalRuntime(KeyboardTerminal terminal)
    : session_(terminal.fd, terminal.owned, terminal.nonblocking) {}

TerminalRuntime::TerminalRuntime(int terminalFd)
    : TerminalRuntime(KeyboardTerminal{terminalFd, false, false}) {}

int TerminalRuntime::Check() {
  if (const int signal = PendingSignal()) return signal;
  const bool continued = TakeContinued();
  if (continued) session_.Resume();
  if ((TakeResized() || continued) && redraw_) redraw_();
  return PendingSignal();
}

bool TerminalRuntime::EscWaiting() const {
  const std::optional<Key> key = keys_.Peek();
  return key && key->ascii == EscKey.ascii;
}

namespace {

// poll(), without the window in which a signal that comes after the last
// look and before the wait is not seen until the wait ends: the signals are
// held back from the look until ppoll waits with them let through.
int Poll(pollfd (&ready)[2], int milliseconds) {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &old);
  int count;
  if (SignalNews()) {
    count = -1;
    errno = EINTR;
  } else {
    const timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1'000'000L};
    count = ::ppoll(ready, 2, milliseconds < 0 ? nullptr : &wait, &old);
  }
  const int saved = errno;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return count;
}

}  // namespace

TerminalRuntime::Wake TerminalRuntime::WaitForInput(int fd) {
  int stage = 0;  // 0: a look, 1: a frame's wait, 2: as long as it takes
  for (;;) {
    if (Check() != 0) return Wake::Signal;
    // Keys are read only while the terminal is ours (not in the background).
    const int keyboard = session_.Active() && keyboard_.Connected() ? session_.Fd() : -1;
    pollfd ready[2] = {{fd, POLLIN, 0}, {keyboard, POLLIN, 0}};
    const int count = Poll(ready, stage == 0 ? 0 : stage == 1 ? FrameMilliseconds : -1);
    if (count < 0) {
      if (errno != EINTR) return Wake::Input;  // the read itself will report it
      continue;
    }
    if (ready[1].revents != 0) {
      keyboard_.PollNow();
      if (EscWaiting()) return Wake::Esc;
    }
    if (ready[0].revents != 0) return Wake::Input;
    if (count == 0 && stage < 2 && ++stage == 2 && show_) show_();
  }
}

}  // namespace scrivlet::host
