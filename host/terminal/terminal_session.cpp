#include "host/terminal/terminal_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace scrivlet::host {

namespace signal_flags {
volatile sig_atomic_t pendingSignal = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t news = 0;
}  // namespace signal_flags

namespace {

using signal_flags::continued;
using signal_flags::news;
using signal_flags::pendingSignal;
using signal_flags::resized;

// What the handlers can reach besides the flags above. `restoreArmed` is set
// only while `restoreFd` and `restoreSettings` describe a terminal in
// key-at-a-time mode.
volatile sig_atomic_t restoreArmed = 0;
int restoreFd = -1;
termios restoreSettings{};

void RestoreFromHandler() {
  if (restoreArmed) ::tcsetattr(restoreFd, TCSANOW, &restoreSettings);  // async-signal-safe
}

void RecordSignal(int signal) {
  // A second Ctrl-C while the first is being handled keeps the first.
  if (pendingSignal == 0) pendingSignal = signal;
  news = 1;
}

// SIGSEGV and the like. Raised by the kernel (si_code > 0) or by the process
// itself (abort), it is a fault in the program: nothing it holds can be
// trusted, so the terminal is restored and the default action kills the
// process, files unflushed. Sent by another process (kill), it is a request
// to end like any other.
void OnFault(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid()) {
    RecordSignal(signal);
    return;
  }
  RestoreFromHandler();
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered with the default action once the handler returns
}

// Ctrl-Z, and a background read or write of the terminal: the shell gets its
// terminal back before the process stops. SIGSTOP rather than the signal's
// own default, which the kernel discards in a process group without a shell.
void OnStop(int) {
  const int saved = errno;
  RestoreFromHandler();
  restoreArmed = 0;
  ::raise(SIGSTOP);
  continued = 1;  // here again after SIGCONT
  news = 1;
  errno = saved;
}

// SIGXFSZ. Raised by the kernel for the file size limit, it is the write
// failing (EFBIG), which the run reports as such. Sent by another process
// (kill), it is a request to end like any other.
void OnFileSize(int signal, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code <= 0 && info->si_pid != ::getpid()) RecordSignal(signal);
}

void OnContinue(int) {
  continued = 1;
  news = 1;
}
void OnResize(int) {
  resized = 1;
  news = 1;
}

// News goes down first and comes back up if any flag is still set: a
// handler that runs in between sets its flag and then news, so neither
// order loses it.
void RecountNews() {
  news = 0;
  if ((pendingSignal | continued | resized) != 0) news = 1;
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

bool TakeFlag(volatile sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  RecountNews();
  return true;
}

// What the run does with each signal.
enum class Disposition { Leave, Ignore, Record, Fault, FileSize, Stop, Continue, Resize };

Disposition DispositionOf(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:  // cannot be caught
    case SIGCHLD:
    case SIGURG:  // ignored by default
      return Disposition::Leave;
    case SIGPIPE: return Disposition::Ignore;
    case SIGXFSZ: return Disposition::FileSize;
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
    case SIGABRT: return Disposition::Fault;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return Disposition::Stop;
    case SIGCONT: return Disposition::Continue;
    case SIGWINCH: return Disposition::Resize;
    default:
      // The C library keeps the signals below SIGRTMIN that follow the
      // classic ones for itself.
      if (signal > SIGSYS && signal < SIGRTMIN) return Disposition::Leave;
      return Disposition::Record;  // ends the process by default
  }
}

}  // namespace

TerminalSession::TerminalSession(int fd, bool owned, bool nonblocking)
    : fd_(fd), owned_(owned), nonblocking_(nonblocking) {
  Enter();
}

bool TerminalSession::InForeground() const {
  // (A terminal that is not our controlling one has no foreground to check.)
  const pid_t foreground = ::tcgetpgrp(fd_);
  return foreground == -1 || foreground == ::getpgrp();
}

void TerminalSession::Enter() {
  // A background job must not change the terminal (and would be stopped
  // for trying); it runs without keys.
  if (fd_ < 0 || !InForeground()) return;
  if (::tcgetattr(fd_, &saved_) != 0) return;

  raw_ = saved_;
  // Keys one at a time, not echoed. ISIG stays so that Ctrl-C still raises
  // SIGINT and Ctrl-Z SIGTSTP (whose handler hands the terminal back). IXON
  // goes so that Ctrl-S cannot freeze the display's writes, ICRNL so that
  // Enter reads as CR as on a PC.
  raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  entered_ = Apply();
}

bool TerminalSession::Apply() {
  // Armed before the change, so a crash in between still restores.
  restoreFd = fd_;
  restoreSettings = saved_;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // both written before the handler may look
  restoreArmed = 1;
  // TCSANOW, not TCSAFLUSH: keys typed before the run (an Esc waiting in
  // the line buffer) must survive the switch.
  if (SetAttributes(fd_, raw_) != 0) {
    restoreArmed = 0;
    active_ = false;
    return false;
  }
  active_ = true;
  return true;
}

void TerminalSession::Resume() {
  if (!entered_) return;
  if (!InForeground()) {
    active_ = false;  // continued in the background: the terminal is the shell's
    return;
  }
  Apply();
}

void TerminalSession::Restore() {
  if (!active_) return;
  active_ = false;
  // Not armed: a stop already gave the settings back.
  if (restoreArmed)
    SetAttributes(fd_, saved_);  // a hung-up terminal fails here; nothing to do about it
  restoreArmed = 0;
}

TerminalSession::~TerminalSession() {
  Restore();
  if (owned_ && fd_ >= 0) ::close(fd_);
}

int PendingSignal() { return pendingSignal; }
bool TakeContinued() { return TakeFlag(continued); }
bool TakeResized() { return TakeFlag(resized); }

SignalHandlers::SignalHandlers() {
  pendingSignal = 0;
  continued = 0;
  resized = 0;
  news = 0;
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    switch (DispositionOf(signal)) {
      case Disposition::Leave: continue;
      case Disposition::Ignore: action.sa_handler = SIG_IGN; break;
      case Disposition::Record:
        action.sa_handler = RecordSignal;  // no SA_RESTART: blocked calls return EINTR
        break;
      case Disposition::Fault:
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO;
        break;
      case Disposition::FileSize:
        action.sa_sigaction = OnFileSize;
        action.sa_flags = SA_SIGINFO;  // no SA_RESTART: a kill interrupts a blocked call
        break;
      case Disposition::Stop:
        action.sa_handler = OnStop;
        sigfillset(&action.sa_mask);  // nothing else runs while the terminal changes hands
        action.sa_flags = SA_RESTART;
        break;
      case Disposition::Continue:
        action.sa_handler = OnContinue;
        action.sa_flags = SA_RESTART;  // a write to the display goes on where it was
        break;
      case Disposition::Resize:
        action.sa_handler = OnResize;
        action.sa_flags = SA_RESTART;
        break;
    }
    installed_[signal] = ::sigaction(signal, &action, &previous_[signal]) == 0;
  }
}

SignalHandlers::~SignalHandlers() {
  for (int signal = 1; signal < NSIG; ++signal)
    if (installed_[signal]) ::sigaction(signal, &previous_[signal], nullptr);
  pendingSignal = 0;
  RecountNews();
}

void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

}  // namespace scrivlet::host
