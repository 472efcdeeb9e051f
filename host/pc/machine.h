// Machine: the emulated PC that main builds and hands to the program.
//
// It owns every piece and wires them together: the text screen and the ANSI
// driver drawing into it, the keyboard buffer filled from the controlling
// terminal, the terminal session and signal handlers, the mirror of the
// console on the real standard output (the display on a terminal, the bytes
// themselves otherwise), the console device, DOS over POSIX, and the BIOS
// and bus over the screen and keyboard.
//
// Every way out of a run goes through one place, BeforeExit: DOS Terminate
// calls it after flushing and closing the files, and so does the destructor.
// A Ctrl-C, SIGTERM, SIGHUP or any other signal that would end the process
// is acted on at the next console write, keyboard poll or interrupted system
// call, by terminating with 128 + the signal number; from then on nothing
// waits for standard output. A continue after a stop and a resize are acted
// on at the same points: the terminal is taken back and the display drawn
// again. While the input has nothing to read, the machine waits on it and on
// the keyboard together, so an Esc ends the data there.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "console/bios_services.h"
#include "host/dos/posix_dos.h"
#include "host/pc/console_device.h"
#include "host/pc/host_bios.h"
#include "host/screen/pc_screen.h"
#include "host/terminal/pc_display.h"
#include "host/terminal/terminal_runtime.h"
#include "host/vt/pc_console.h"
#include "system/dos_services.h"

namespace scrivlet::host {

class Machine {
 public:
  // The command words are argv[1] onwards, each whole.
  Machine(int argc, char** argv);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  DosServices& Dos() { return dos_; }
  BiosServices& Bios() { return bios_; }
  MachineBus& Bus() { return bus_; }

 private:
  static std::vector<TextString> CommandWords(int argc, char** argv);
  static bool InputStatus(int argc, char** argv, struct stat& status);
  static std::unique_ptr<ConsoleMirror> MakeMirror(const PcScreen& screen, OutputSink& out,
                                                   Clock& clock);
  void PollKeyboard();
  // At every console write: one look at a flag while nothing happened.
  void CheckSignal() {
    if (!terminating_ && TerminalRuntime::News()) ActOnSignals();
  }
  void ActOnSignals();
  void Interrupted();
  void WaitForInput(int fd);
  void BeforeExit();

  // Standard input, output and error are made to exist before anything
  // opens a file: a run started with one of them closed must not have its
  // output file land on descriptor 1 and receive the console's bytes.
  struct StandardDescriptors {
    StandardDescriptors();
  } standardDescriptors_;
  struct stat input_ {};  // the input named on the command line, as found at the start
  bool inputKnown_;       // (filled in just after input_ is made)
  // Signals, keyboard and terminal session; the terminal is the display's
  // (standard output), and left alone when it is not or it is the input.
  TerminalRuntime runtime_{::isatty(STDOUT_FILENO) != 0, inputKnown_ ? &input_ : nullptr};
  PcScreen screen_;
  PcConsole driver_{screen_};
  FdSink standardOutput_{STDOUT_FILENO, [] { return PendingSignal() != 0; }};
  std::unique_ptr<ConsoleMirror> mirror_;
  ConsoleDevice console_;
  PosixDos dos_;
  HostBios bios_;
  HostBus bus_{screen_};
  bool terminating_ = false;
  bool finished_ = false;
};

}  // namespace scrivlet::host
