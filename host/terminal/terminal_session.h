// The keyboard terminal while Scrivlet runs, and the signals that can end,
// stop or reshape a run.
//
// TerminalSession puts the controlling terminal into key-at-a-time mode (no
// line editing, no echo) and puts back the exact settings it found on every
// way out: its destructor, an explicit Restore (the machine calls it just
// before exit), a stop (Ctrl-Z), and a fault in the program, whose handler
// restores the terminal before the default action kills the process.
//
// SignalHandlers installs the process's handlers for the run. Every signal
// whose default action would end the process only records itself: the
// machine looks at PendingSignal() at safe points (console writes, keyboard
// polls, and system calls that returned EINTR) and ends the run there with
// the files flushed and closed. This is the one place with static storage: a
// signal handler can reach nothing else.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>

namespace scrivlet::host {

class TerminalSession {
 public:
  // Takes the terminal `fd` (TerminalRuntime finds it; tests give one end
  // of a pty). `owned` fds are closed at the end. With -1, or when the
  // process is not in the terminal's foreground, the session is inactive
  // and touches nothing.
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
  // The process was continued after a stop, whose handler gave the terminal
  // its settings back: key-at-a-time mode again if the run is in the
  // terminal's foreground; otherwise the terminal stays the shell's and no
  // keys are read.
  void Resume();

 private:
  void Enter();
  bool InForeground() const;
  bool Apply();

  int fd_ = -1;
  bool owned_ = false;
  bool nonblocking_ = false;
  bool entered_ = false;  // the terminal was ours once: a continue may take it back
  bool active_ = false;
  termios saved_{};
  termios raw_{};
};

// Gives each of standard input, output and error that is closed /dev/null
// in its place, so that no file the run opens lands on its number (and
// receives what is meant for standard output). Whether the run may use a
// closed one is the caller's to decide first.
void OpenClosedStandardDescriptors();

// The signal that asked the run to end (SIGINT, SIGTERM, SIGHUP or any other
// whose default action would end the process), or 0.
int PendingSignal();
// True once after the process was continued (SIGCONT).
bool TakeContinued();
// True once after the terminal's size changed (SIGWINCH).
bool TakeResized();
// The flags the handlers set, behind the three above; read here only by
// SignalNews, inline. `news` is set with each of the other three and
// cleared only when a take leaves all three clear.
namespace signal_flags {
extern volatile sig_atomic_t pendingSignal;
extern volatile sig_atomic_t continued;
extern volatile sig_atomic_t resized;
extern volatile sig_atomic_t news;
}  // namespace signal_flags

// Whether any of the three above has something to say: one load, cheap
// enough for every console write and keyboard poll.
inline bool SignalNews() { return signal_flags::news != 0; }

class SignalHandlers {
 public:
  // Records every signal whose default action would end the process, without
  // SA_RESTART (so a blocked read returns EINTR); restores the terminal on a
  // fault in the program and then lets it kill the process; restores the
  // terminal before a stop and notes the continue and a resize; ignores
  // SIGPIPE so a closed standard output shows up as a failed write. SIGXFSZ
  // is recorded when another process sent it (kill); the kernel's, for the
  // file size limit, is left to the write that fails with EFBIG.
  SignalHandlers();
  // Puts the previous dispositions back and forgets a pending signal.
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  std::array<struct sigaction, NSIG> previous_{};
  std::array<bool, NSIG> installed_{};
};

}  // namespace scrivlet::host
