// TerminalRuntime: the real terminal for the length of a run, as both modes
// use it. It owns the signal handlers, the keyboard (a buffer filled from
// the terminal) and the terminal session, and answers what a run asks of
// them: has a signal asked it to end, is an Esc waiting, and wait for the
// input or a key. A continue after a stop takes the terminal back and a
// resize redraws, through the callbacks the run gives.
//
// What each mode does with the answers is its own: the emulated PC ends
// its program through DOS Terminate, the Unix mode stops between lines.
#pragma once

#include <sys/stat.h>

#include <functional>

#include "host/terminal/clock.h"
#include "host/terminal/keyboard.h"
#include "host/terminal/terminal_session.h"

namespace scrivlet::host {

class TerminalRuntime {
 public:
  // What ended a wait for input.
  enum class Wake { Input, Esc, Signal };

  // The controlling terminal, only when the run's live display is on it
  // (`displayOnTerminal`: standard output is a terminal and not the output,
  // and it is that terminal) and it is not the input (`input`, when known:
  // the input's status). Otherwise the terminal is left alone: its settings
  // are never changed nor read, no key is read (Esc is not watched), and a
  // Ctrl-C still ends the run as a signal. So a program that shares the
  // terminal (`scrivlet -u log | less`) finds it as it left it at every
  // moment, and a terminal that is the input stays in its normal mode
  // (Ctrl-D ends it, Enter gives LF).
  TerminalRuntime(bool displayOnTerminal, const struct stat* input);
  // Adopts `terminalFd` (tests give one end of a pty; -1: no terminal).
  explicit TerminalRuntime(int terminalFd);
  TerminalRuntime(const TerminalRuntime&) = delete;
  TerminalRuntime& operator=(const TerminalRuntime&) = delete;

  // `show` brings the display up to date before a wait that is not over
  // at once; `redraw` draws it again after a continue or a resize.
  void OnShow(std::function<void()> show) { show_ = std::move(show); }
  void OnRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }

  // One look at the signal flags: cheap enough for every console write.
  static bool News() { return SignalNews(); }
  // Acts on a continue (the terminal taken back) and a resize (redraw);
  // the signal that asked the run to end, or 0. The signal is looked at
  // first: a run that ends is not redrawn.
  int Check();
  int Signal() const { return PendingSignal(); }
  // Reads the keyboard if the terminal is ours (paced: see TerminalKeyboard).
  void PollKeyboard() {
    if (session_.Active()) keyboard_.Poll();
  }
  bool EscWaiting() const;

  // Waits until `fd` (a pipe, FIFO or terminal) has something to read, an
  // Esc is typed or a signal asks the run to end. First a look without
  // waiting, then a wait of up to a frame; only then, before waiting for as
  // long as it takes, does `show` run, so a slow writer is shown line by
  // line but never faster than frames come. A poll that fails answers
  // Input: the read will report it.
  Wake WaitForInput(int fd);

  // Puts the terminal's settings back (idempotent).
  void Restore() { session_.Restore(); }

  KeyBuffer& Keys() { return keys_; }
  Clock& Time() { return clock_; }

  static constexpr int FrameMilliseconds = 33;

 private:
  struct KeyboardTerminal {
    int fd = -1;
    bool owned = false;
    bool nonblocking = false;
  };
  static KeyboardTerminal Find(bool displayOnTerminal, const struct stat* input);
  explicit TerminalRuntime(KeyboardTerminal terminal);

  SignalHandlers signals_;  // installed before the terminal changes, removed after
  KeyBuffer keys_;
  TerminalSession session_;
  MonotonicClock systemClock_;
  PacedClock clock_{systemClock_};
  TtyKeyboardPort port_{session_.Fd(), session_.Nonblocking()};
  TerminalKeyboard keyboard_{port_, clock_, keys_};
  std::function<void()> show_;
  std::function<void()> redraw_;
};

}  // namespace scrivlet::host
