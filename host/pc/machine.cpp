#include "host/pc/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/screen/cp437.h"

namespace scrivlet::host {

Machine::StandardDescriptors::StandardDescriptors() { OpenClosedStandardDescriptors(); }

namespace {
bool IsNullDevice(int fd) {
  struct stat out {
  }, null{};
  return ::fstat(fd, &out) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(out.st_mode) &&
         out.st_rdev == null.st_rdev;
}
}  // namespace

std::vector<TextString> Machine::CommandWords(int argc, char** argv) {
  std::vector<TextString> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(std::string_view(argv[i]));
  return words;
}

std::unique_ptr<ConsoleMirror> Machine::MakeMirror(const PcScreen& screen, OutputSink& out,
                                                   Clock& clock) {
  if (::isatty(STDOUT_FILENO))
    return std::make_unique<PcDisplay>(screen, out, clock, QueryTerminalSize(STDOUT_FILENO));
  if (IsNullDevice(STDOUT_FILENO)) return std::make_unique<Discard>();
  return std::make_unique<Passthrough>(out);
}

bool Machine::InputStatus(int argc, char** argv, struct stat& status) {
  return argc >= 2 && ::stat(argv[1], &status) == 0;
}

Machine::Machine(int argc, char** argv)
    : inputKnown_(InputStatus(argc, argv, input_)),
      mirror_(MakeMirror(screen_, standardOutput_, runtime_.Time())),
      // CheckSignal acts only on a signal's news: the device looks first.
      console_(
          driver_, *mirror_, [this] { CheckSignal(); }, ConsoleDevice::When::OnSignalNews),
      dos_(CommandWords(argc, argv), console_,
           DosHooks{.onInterrupted = [this] { Interrupted(); },
                    .beforeExit = [this] { BeforeExit(); },
                    .exit = {},
                    .waitForInput = [this](int fd) { WaitForInput(fd); },
                    .terminalText = AppendCp437Text}),
      bios_(screen_, runtime_.Keys(), [this] { PollKeyboard(); }) {
  // Before a long wait for input, what was converted is written out: the
  // display's frame or the console's bytes, and the output file.
  runtime_.OnShow([this] {
    mirror_->Show();
    dos_.FlushWriters();
  });
  runtime_.OnRedraw([this] {
    mirror_->Redraw(QueryTerminalSize(STDOUT_FILENO));
    mirror_->Show();
  });
}

Machine::~Machine() { BeforeExit(); }

void Machine::PollKeyboard() {
  runtime_.PollKeyboard();
  CheckSignal();
}

void Machine::ActOnSignals() {
  if (const int signal = runtime_.Check()) {
    terminating_ = true;
    dos_.Terminate(static_cast<std::uint8_t>(128 + signal));
  }
}

void Machine::WaitForInput(int fd) {
  switch (runtime_.WaitForInput(fd)) {
    case TerminalRuntime::Wake::Input: return;
    case TerminalRuntime::Wake::Signal: ActOnSignals(); return;
    case TerminalRuntime::Wake::Esc:
      // Esc ends the run here as it would between lines: what was converted
      // is kept, and a line that has not come whole is not converted at all.
      terminating_ = true;
      dos_.Terminate(0);
  }
}

void Machine::Interrupted() {
  if (!terminating_) {
    CheckSignal();
    return;
  }
  // Terminate itself was interrupted: its flush of the output file is
  // blocked (a reader that stopped reading) and the user signalled again.
  // Leave without it.
  BeforeExit();
  ::_exit(128 + PendingSignal());
}

void Machine::BeforeExit() {
  if (finished_) return;
  finished_ = true;
  mirror_->Finish();
  runtime_.Restore();
}

}  // namespace scrivlet::host
