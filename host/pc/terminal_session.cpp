#include "host/pc/terminal_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace scrivlet::host {
namespace {

// What the handlers can reach. `restoreArmed` is set only while `restoreFd`
// and `restoreSettings` describe a terminal in key-at-a-time mode.
volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t restoreArmed = 0;
int restoreFd = -1;
termios restoreSettings{};

void RecordSignal(int signal) {
  // A second Ctrl-C while the first is being handled keeps the first.
  if (pendingSignal == 0) pendingSignal = signal;
}

void RestoreAndDie(int signal) {
  if (restoreArmed) ::tcsetattr(restoreFd, TCSANOW, &restoreSettings);  // async-signal-safe
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered with the default action once the handler returns
}

// tcsetattr from a background process group raises SIGTTOU and stops the
// process; restoring must never do that, so it runs with SIGTTOU blocked.
int SetAttributes(int fd, const termios& settings) {
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  int result;
  do {
    result = ::tcsetattr(fd, TCSANOW, &settings);
  } while (result != 0 && errno == EINTR);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return result;
}

}  // namespace

TerminalSession::TerminalSession() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty >= 0) {
    fd_ = tty;
    owned_ = true;
    nonblocking_ = true;
  } else if (::isatty(STDIN_FILENO)) {
    fd_ = STDIN_FILENO;  // shared with the shell: its flags stay as they are
  } else {
    return;
  }
  Enter();
}

TerminalSession::TerminalSession(int fd, bool owned, bool nonblocking)
    : fd_(fd), owned_(owned), nonblocking_(nonblocking) {
  Enter();
}

void TerminalSession::Enter() {
  // A background job must not change the terminal (and would be stopped
  // for trying); it runs without keys.
  // (A terminal that is not our controlling one has no foreground to check.)
  const pid_t foreground = ::tcgetpgrp(fd_);
  if (foreground != -1 && foreground != ::getpgrp()) return;
  if (::tcgetattr(fd_, &saved_) != 0) return;

  termios raw = saved_;
  // Keys one at a time, not echoed. ISIG stays so that Ctrl-C still raises
  // SIGINT; suspend is switched off because a stopped run would leave the
  // terminal in this mode. IXON goes so that Ctrl-S cannot freeze the
  // display's writes, ICRNL so that Enter reads as CR as on a PC.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;

  // Armed before the change, so a crash in between still restores.
  restoreFd = fd_;
  restoreSettings = saved_;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // both written before the handler may look
  restoreArmed = 1;
  // TCSANOW, not TCSAFLUSH: keys typed before the run (an Esc waiting in
  // the line buffer) must survive the switch.
  if (SetAttributes(fd_, raw) != 0) {
    restoreArmed = 0;
    return;
  }
  active_ = true;
}

void TerminalSession::Restore() {
  if (!active_) return;
  active_ = false;
  SetAttributes(fd_, saved_);  // a hung-up terminal fails here; nothing to do about it
  restoreArmed = 0;
}

TerminalSession::~TerminalSession() {
  Restore();
  if (owned_ && fd_ >= 0) ::close(fd_);
}

int PendingSignal() { return pendingSignal; }

SignalHandlers::SignalHandlers() {
  pendingSignal = 0;
  for (std::size_t i = 0; i < Handled.size(); ++i) {
    const int signal = Handled[i];
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (signal == SIGPIPE || signal == SIGXFSZ) {
      action.sa_handler = SIG_IGN;
    } else if (signal != SIGSEGV && signal != SIGBUS && signal != SIGFPE && signal != SIGILL &&
               signal != SIGABRT && signal != SIGQUIT) {
      action.sa_handler = RecordSignal;  // no SA_RESTART: blocked calls return EINTR
    } else {
      action.sa_handler = RestoreAndDie;
      action.sa_flags = SA_RESETHAND;
    }
    ::sigaction(signal, &action, &previous_[i]);
  }
}

SignalHandlers::~SignalHandlers() {
  for (std::size_t i = 0; i < Handled.size(); ++i) ::sigaction(Handled[i], &previous_[i], nullptr);
  pendingSignal = 0;
}

}  // namespace scrivlet::host
