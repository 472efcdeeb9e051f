#include "host/terminal/terminal_runtime.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <optional>

namespace scrivlet::host {

TerminalRuntime::TerminalRuntime() = default;

TerminalRuntime::TerminalRuntime(int terminalFd) : session_(terminalFd, false, false) {}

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
