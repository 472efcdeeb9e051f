// The keyboard terminal while Scrivlet runs, and the signals that can end a
// run.
//
// TerminalSession puts the controlling terminal into key-at-a-time mode (no
// line editing, no echo) and puts back the exact settings it found on every
// way out: its destructor, an explicit Restore (the machine calls it just
// before exit), and a crash signal, whose handler restores the terminal
// before the default action kills the process.
//
// SignalHandlers installs the process's handlers for the run. Interrupt,
// terminate and hangup only record the signal: the machine looks at
// PendingSignal() at safe points (console writes, keyboard polls, and
// system calls that returned EINTR) and ends the run there with the files
// flushed and closed. This is the one place with static storage: a signal
// handler can reach nothing else.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>

namespace scrivlet::host {

class TerminalSession {
 public:
  // Finds the keyboard terminal: /dev/tty opened on its own (so its flags
  // are ours to set), else standard input when that is a terminal. With
  // none, or when the process is not in the terminal's foreground, the
  // session is inactive and touches nothing.
  TerminalSession();
  // Adopts `fd` (tests give one end of a pty). `owned` fds are closed at the end.
  TerminalSession(int fd, bool owned, bool nonblocking);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The terminal keys are read from, or -1.
  int Fd() const { return fd_; }
  bool Nonblocking() const { return nonblocking_; }
  // True while the terminal is in key-at-a-time mode.
  bool Active() const { return active_; }
  // Puts the original settings back. Idempotent; failures (a terminal that
  // hung up) are ignored.
  void Restore();

 private:
  void Enter();

  int fd_ = -1;
  bool owned_ = false;
  bool nonblocking_ = false;
  bool active_ = false;
  termios saved_{};
};

// The signal that asked the run to end (SIGINT, SIGTERM, SIGHUP or another
// whose default action would end the process), or 0.
int PendingSignal();

class SignalHandlers {
 public:
  // Records SIGINT, SIGTERM, SIGHUP and the other signals that would end
  // the process without SA_RESTART (so a blocked read returns EINTR),
  // restores the terminal on crash signals and then lets them kill the
  // process, and ignores SIGPIPE and SIGXFSZ so a closed standard output or
  // the file size limit shows up as a failed write.
  SignalHandlers();
  // Puts the previous dispositions back and forgets a pending signal.
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  // Ignored: SIGPIPE and SIGXFSZ, so that a write past a closed pipe or the
  // file size limit fails with an error the program reports. Recorded, to
  // end the run cleanly: every other signal whose default would end the
  // process. Restored from, then re-raised: the crash signals.
  static constexpr std::array<int, 17> Handled = {
      SIGINT,  SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
      SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGQUIT};
  std::array<struct sigaction, Handled.size()> previous_{};
};

}  // namespace scrivlet::host
