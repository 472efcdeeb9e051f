#include "unix/unix_mode.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/dos/shell_quote.h"
#include "host/terminal/clock.h"
#include "host/terminal/terminal_runtime.h"
#include "host/terminal/unix_display.h"
#include "unix/converter.h"
#include "unix/line_reader.h"
#include "unix/script_framing.h"

namespace scrivlet::unixmode {
namespace {

constexpr int Failure = 1;

void Complain(std::string_view name, std::string_view reason) {
  const std::string line = "scrivlet: " + std::string(name) + ": " + std::string(reason) + "\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

bool SameRegularFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The run's stops: Esc on the controlling terminal, or a signal that would
// end the process, stops it between lines, between the pieces of a long
// line and while the input waits.
class Interruptions final : public ReadGate {
 public:
  explicit Interruptions(host::TerminalRuntime& runtime) : runtime_(runtime) {}

  // Asked before every line: a signal is seen at once, the keyboard (which
  // is read at most every 15 ms anyway) every KeyboardEvery lines.
  bool Stop() {
    if (stopped_) return true;
    if (!host::TerminalRuntime::News() && --untilKeyboard_ != 0) return false;
    untilKeyboard_ = KeyboardEvery;
    return Check();
  }

  // Waits for the input and the keyboard together. A regular file is
  // always ready: only the keyboard and the signals are looked at.
  bool Ready(int descriptor) override {
    if (regularInput_ < 0) {
      struct stat st {};
      regularInput_ = ::fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
    }
    if (stopped_) return false;
    if (regularInput_ == 0 &&
        runtime_.WaitForInput(descriptor) != host::TerminalRuntime::Wake::Input) {
      stopped_ = true;
      return false;
    }
    return !Check();
  }

 private:
  static constexpr int KeyboardEvery = 64;

  bool Check() {
    if (stopped_) return true;
    runtime_.PollKeyboard();
    stopped_ = runtime_.Check() != 0 || runtime_.EscWaiting();
    return stopped_;
  }

  host::TerminalRuntime& runtime_;
  bool stopped_ = false;
  int untilKeyboard_ = 1;  // the first line looks at once
  int regularInput_ = -1;  // -1: not known yet
};

bool IsStandardOutput(int fd) {
  struct stat a {
  }, b{};
  return fd == STDOUT_FILENO || (::fstat(fd, &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 &&
                                 a.st_dev == b.st_dev && a.st_ino == b.st_ino);
}

[[noreturn]] void DieOfSigpipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);  // not reached
}

struct File {
  int fd = -1;
  bool owned = false;
  std::string shown;  // the name as messages show it
  ~File() {
    if (owned) ::close(fd);
  }
};

}  // namespace

int RunUnixMode(int width, int height, int names, const char* const* name) {
  const bool inputNamed = names >= 1 && std::string_view(name[0]) != "-";
  const bool outputNamed = names >= 2 && std::string_view(name[1]) != "-";

  File input{STDIN_FILENO, false, "standard input"};
  if (inputNamed) {
    input.shown = host::ShellQuote(name[0]);
    input.fd = ::open(name[0], O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) {
      Complain(input.shown, std::strerror(errno));
      return Failure;
    }
    input.owned = true;
    struct stat st {};
    if (::fstat(input.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      Complain(input.shown, std::strerror(EISDIR));
      return Failure;
    }
  }
  File output{STDOUT_FILENO, false, "standard output"};
  if (outputNamed) {
    output.shown = host::ShellQuote(name[1]);
    // Not cut yet: it may be the input under another name.
    output.fd = ::open(name[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (output.fd < 0) {
      Complain(output.shown, std::strerror(errno));
      return Failure;
    }
    output.owned = true;
  }
  if (SameRegularFile(input.fd, output.fd)) {
    Complain(output.shown, "is the input file; the output must be another file");
    return Failure;
  }
  struct stat outputStat {};
  if (outputNamed && ::fstat(output.fd, &outputStat) == 0 && S_ISREG(outputStat.st_mode) &&
      ::ftruncate(output.fd, 0) != 0) {
    Complain(output.shown, std::strerror(errno));
    return Failure;
  }

  // The live display, when standard output is a terminal and not the
  // output; the terminal's keyboard only then, and not when it is the input.
  const bool displayed = outputNamed && ::isatty(STDOUT_FILENO);
  struct stat inputStat {};
  const bool inputKnown = ::fstat(input.fd, &inputStat) == 0;
  host::TerminalRuntime runtime(displayed, inputKnown ? &inputStat : nullptr);
  Interruptions interruptions(runtime);
  LineReader reader(input.fd);
  reader.SetGate(&interruptions);
  ScriptFraming framing(reader);
  LineWriter writer(output.fd);
  // Before a wait for input that is not over at once, what was converted is
  // written out, whatever the output is, and the display catches up.
  runtime.OnShow([&] { writer.Flush(); });
  framing.ReadHeader();
  const ScreenSize size = ChooseSize(width, height, framing.Columns(), framing.Rows());
  host::UnixConsole console(size.columns, size.rows);

  host::FdSink terminal(STDOUT_FILENO, [] { return host::PendingSignal() != 0; });
  host::MonotonicClock systemClock;
  host::PacedClock clock(systemClock);
  std::optional<host::UnixDisplay> display;
  if (displayed) {
    display.emplace(console.Screen(), terminal, clock, host::QueryTerminalSize(STDOUT_FILENO));
    runtime.OnShow([&] {
      writer.Flush();
      display->Frame();
    });
    runtime.OnRedraw([&] { display->Redraw(host::QueryTerminalSize(STDOUT_FILENO)); });
  }
  const bool written = ConvertLines(
      framing, console,
      [&](std::string_view line) {
        if (display) display->Written();
        return writer.WriteLine(line);
      },
      [&] { return interruptions.Stop(); });
  if (display) display->Finish();
  if (!written || !writer.Flush()) {
    // A reader of standard output that quit early (`| head`): end quietly,
    // killed by SIGPIPE as any filter is.
    if (writer.Error() == EPIPE && IsStandardOutput(output.fd)) {
      runtime.Restore();
      DieOfSigpipe();
    }
    Complain(output.shown, std::strerror(writer.Error()));
    return Failure;
  }
  if (const int signal = runtime.Signal()) return 128 + signal;
  if (reader.Error() != 0) {
    Complain(input.shown, std::strerror(reader.Error()));
    return Failure;
  }
  return 0;
}

}  // namespace scrivlet::unixmode
