#include "host/pc/machine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "host/screen/cp437.h"

namespace scrivlet::host {

Machine::StandardDescriptors::StandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) ::close(opened);
  }
}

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

Machine::Machine(int argc, char** argv)
    : mirror_(MakeMirror(screen_, standardOutput_, clock_)),
      console_(driver_, *mirror_, [this] { CheckSignal(); }),
      dos_(CommandWords(argc, argv), console_,
           DosHooks{.onInterrupted = [this] { Interrupted(); },
                    .beforeExit = [this] { BeforeExit(); },
                    .exit = {},
                    .waitForInput = [this](int fd) { WaitForInput(fd); },
                    .terminalText = AppendCp437Text}),
      bios_(screen_, keys_, [this] { PollKeyboard(); }) {}

Machine::~Machine() { BeforeExit(); }

void Machine::PollKeyboard() {
  if (session_.Active()) keyboard_.Poll();
  CheckSignal();
}

void Machine::CheckSignal() {
  if (terminating_ || !SignalNews()) return;
  if (const int signal = PendingSignal()) {
    terminating_ = true;
    dos_.Terminate(static_cast<std::uint8_t>(128 + signal));
  }
  const bool continued = TakeContinued();
  if (continued) session_.Resume();
  if (TakeResized() || continued) {
    mirror_->Redraw(QueryTerminalSize(STDOUT_FILENO));
    mirror_->Show();
  }
}

bool Machine::EscWaiting() const {
  const std::optional<Key> key = keys_.Peek();
  return key && key->ascii == EscKey.ascii;
}

void Machine::WaitForInput(int fd) {
  // First a look without waiting, then a wait of up to a frame; only then,
  // before waiting for as long as it takes, does the display catch up, so a
  // slow writer is shown line by line, but never faster than frames come.
  constexpr int FrameMilliseconds = static_cast<int>(PcDisplay::FrameInterval / Milliseconds);
  int stage = 0;
  for (;;) {
    CheckSignal();
    // Keys are read only while the terminal is ours (not in the background).
    const int keyboard = session_.Active() && keyboard_.Connected() ? session_.Fd() : -1;
    pollfd ready[2] = {{fd, POLLIN, 0}, {keyboard, POLLIN, 0}};
    const int count = ::poll(ready, 2, stage == 0 ? 0 : stage == 1 ? FrameMilliseconds : -1);
    if (count < 0) {
      if (errno != EINTR) return;  // the read itself will report it
      Interrupted();
      continue;
    }
    if (ready[1].revents != 0) {
      keyboard_.PollNow();
      // Esc ends the run here as it would between lines: what was converted
      // is kept, and a line that has not come whole is not converted at all.
      if (EscWaiting()) {
        terminating_ = true;
        dos_.Terminate(0);
      }
    }
    if (ready[0].revents != 0) return;
    if (count == 0 && stage < 2 && ++stage == 2) mirror_->Show();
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
  session_.Restore();
}

}  // namespace scrivlet::host
