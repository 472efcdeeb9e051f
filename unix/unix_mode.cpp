#include "unix/unix_mode.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/clock.h"
#include "host/terminal/terminal_runtime.h"
#include "host/terminal/terminal_text.h"
#include "host/terminal/unix_display.h"
#include "runtime/shell_quote.h"
#include "unix/cast_reader.h"
#include "unix/converter.h"
#include "unix/formats.h"
#include "unix/line_reader.h"
#include "unix/script_framing.h"

namespace scrivlet::unixmode {
namespace {

constexpr int Failure = 1;

void Complain(std::string_view name, std::string_view reason) {
  const std::string line = "scrivlet: " + std::string(name) + ": " + std::string(reason) + "\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

bool Same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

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
  return fd == STDOUT_FILENO ||
         (::fstat(fd, &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 && Same(a, b));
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

// The lines of a run, captured from the console and written in its format.
// The HTML's head goes out before the first line and its end after the
// last, whatever ended the run, so that what was written is a document.
class FormattedLines {
 public:
  FormattedLines(OutputFormat format, bool terminal, host::UnixConsole& console, LineWriter& writer)
      : format_(format), terminal_(terminal), console_(console), writer_(writer) {}

  void Start(std::string_view title) {
    if (!Html()) return;
    const std::string head = HtmlStart(title, format_ == OutputFormat::HtmlFragment);
    writer_.Put(head.data(), head.size());
  }
  bool Finish() {
    if (!Html()) return true;
    const std::string_view end = HtmlEnd(format_ == OutputFormat::HtmlFragment);
    return writer_.Put(anchors_.data(), anchors_.size()) && writer_.Put(end.data(), end.size());
  }
  // A recording's marker: in HTML an empty anchor at the start of the next
  // line written; nothing in the other formats.
  void Mark(std::string_view label) {
    if (Html()) anchors_ += "<a id=\"" + HtmlAnchorId(label, ++markers_) + "\"></a>";
  }

  // The line that ends on the row above the cursor.
  bool AboveCursor() {
    if (format_ == OutputFormat::Text) return Text(console_.CaptureLineView(text_));
    std::string_view plain;
    if (console_.PlainLineView(text_, plain)) {  // no style anywhere
      // As the text format writes it (the usual ANSI line), else escaped.
      if (format_ == OutputFormat::Ansi && !terminal_) return writer_.WriteLine(plain);
      return Text(plain);
    }
    console_.CaptureStyledLine(line_);
    return Styled();
  }
  // The line that ends on `row`.
  bool EndingAt(int row) {
    if (format_ == OutputFormat::Text) {
      console_.CaptureLineEndingAt(row, text_);
      return Text(text_);
    }
    console_.CaptureStyledLineEndingAt(row, line_);
    return Styled();
  }

 private:
  bool Html() const {
    return format_ == OutputFormat::Html || format_ == OutputFormat::HtmlFragment;
  }
  // A line's text alone (written straight to a terminal, it passes the
  // display's rule: no control or format character can act on it).
  bool Text(std::string_view text) {
    if (Html()) return WriteHtml([&](auto& out) { out.Escaped(text); });
    if (!terminal_) return writer_.WriteLine(text);
    safe_.clear();
    host::AppendTerminalSafe(text, safe_);
    return writer_.WriteLine(safe_);
  }
  bool Styled() {
    const host::StyleTable& styles = console_.Styles();
    if (Html()) return WriteHtml([&](auto& out) { AppendHtmlLine(line_, styles, spans_, out); });
    if (!terminal_) {
      WriterOut out(writer_);
      AppendAnsiLine(line_, styles, false, sgrs_, out);
      return out.EndLine();
    }
    safe_.clear();
    AppendAnsiLine(line_, styles, true, sgrs_, safe_);
    return writer_.WriteLine(safe_);
  }
  // An HTML line, after the anchors of the markers before it: straight into
  // the writer's buffer. Written to a terminal, its text passes the
  // display's rule too (the tags are plain ASCII, which it keeps).
  template <typename Line>
  bool WriteHtml(Line&& line) {
    if (!terminal_) {
      WriterOut out(writer_);
      TakeAnchors(out);
      line(out);
      return out.EndLine();
    }
    safe_.clear();
    StringOut out(safe_);
    TakeAnchors(out);
    line(out);
    filtered_.clear();
    host::AppendTerminalSafe(safe_, filtered_);
    return writer_.WriteLine(filtered_);
  }

  template <typename Out>
  void TakeAnchors(Out& out) {
    if (anchors_.empty()) return;
    out.Bytes(anchors_);
    anchors_.clear();
  }

  OutputFormat format_;
  bool terminal_;
  std::string anchors_;  // markers' anchors not written yet
  int markers_ = 0;
  host::UnixConsole& console_;
  LineWriter& writer_;
  std::string text_, safe_, filtered_;
  host::StyledLine line_;
  HtmlSpans spans_;
  AnsiSgrs sgrs_;
};

struct File {
  int fd = -1;
  bool owned = false;
  std::string shown;  // the name as messages show it
  ~File() {
    if (owned) ::close(fd);
  }
};

}  // namespace

int RunUnixMode(const UnixRun& run, int names, const char* const* name) {
  const bool inputNamed = names >= 1 && std::string_view(name[0]) != "-";
  const bool outputNamed = names >= 2 && std::string_view(name[1]) != "-";

  // A closed standard input or output that the run would use is said so;
  // one it does not use gets /dev/null, so that no file opened below lands
  // on its number (and receives what is meant for standard output).
  const bool inputClosed = Closed(STDIN_FILENO);
  const bool outputClosed = Closed(STDOUT_FILENO);
  if (!inputNamed && inputClosed) {
    Complain("standard input", "is closed");
    return Failure;
  }
  if (!outputNamed && outputClosed) {
    Complain("standard output", "is closed");
    return Failure;
  }
  host::OpenClosedStandardDescriptors();
  // A FIFO named as both: refused before opening it, which would wait for
  // a writer that never comes.
  struct stat namedIn {
  }, namedOut{};
  if (inputNamed && outputNamed && ::stat(name[0], &namedIn) == 0 &&
      ::stat(name[1], &namedOut) == 0 && S_ISFIFO(namedIn.st_mode) && Same(namedIn, namedOut)) {
    Complain(ShellQuote(name[1]), "is the input file; the output must be another file");
    return Failure;
  }

  File input{STDIN_FILENO, false, "standard input"};
  if (inputNamed) {
    input.shown = ShellQuote(name[0]);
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
  // Read from where standard output goes (`-u /dev/stdout out | cat` reads
  // the pipe it writes): refused before the output is made.
  struct stat inputStat {
  }, standardOutput{};
  const bool inputKnown = ::fstat(input.fd, &inputStat) == 0;
  const bool standardKnown = !outputClosed && ::fstat(STDOUT_FILENO, &standardOutput) == 0;
  const auto both = [](const struct stat& a, const struct stat& b) {
    return Same(a, b) && !S_ISCHR(a.st_mode);
  };
  if (outputNamed && inputKnown && standardKnown && both(inputStat, standardOutput)) {
    Complain(input.shown, "is standard output; the input must be another file");
    return Failure;
  }
  // Standard output goes into the output file: refused as in the default
  // mode (though nothing would be written there), before it is made.
  const auto isStandardOutput = [&](const struct stat& status) {
    return standardKnown && S_ISREG(status.st_mode) && Same(status, standardOutput);
  };
  if (outputNamed && ::stat(name[1], &namedOut) == 0 && isStandardOutput(namedOut)) {
    Complain(ShellQuote(name[1]), "is standard output; the output must be another file");
    return Failure;
  }
  File output{STDOUT_FILENO, false, "standard output"};
  if (outputNamed) {
    output.shown = ShellQuote(name[1]);
    // Not cut yet: it may be the input under another name.
    output.fd = ::open(name[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (output.fd < 0) {
      Complain(output.shown, std::strerror(errno));
      return Failure;
    }
    output.owned = true;
  }
  // What is open, whatever its kind (a pipe, a FIFO, a file), compared by
  // device and inode. A character device (a terminal, /dev/null) may be
  // both: reading it takes nothing from what is written to it.
  struct stat outputStat {};
  const bool outputKnown = ::fstat(output.fd, &outputStat) == 0;
  if (inputKnown && outputKnown && both(inputStat, outputStat)) {
    Complain(output.shown, "is the input file; the output must be another file");
    return Failure;
  }
  if (outputNamed && outputKnown && isStandardOutput(outputStat)) {
    Complain(output.shown, "is standard output; the output must be another file");
    return Failure;
  }
  if (outputNamed && outputKnown && S_ISREG(outputStat.st_mode) && ::ftruncate(output.fd, 0) != 0) {
    Complain(output.shown, std::strerror(errno));
    return Failure;
  }

  // The live display, when standard output is a terminal and not the
  // output; the terminal's keyboard only then, and not when it is the input.
  const bool displayed = outputNamed && ::isatty(STDOUT_FILENO);
  host::TerminalRuntime runtime(displayed, inputKnown ? &inputStat : nullptr);
  Interruptions interruptions(runtime);
  LineWriter writer(output.fd, [] { return host::PendingSignal() != 0; });
  // Before a wait for input that is not over at once, what was converted is
  // written out, whatever the output is, and the display catches up.
  runtime.OnShow([&] { writer.Flush(); });

  // The input is a capture cut at LF (with `script`'s frame, if any), or an
  // asciicast recording, known by its first bytes.
  std::vector<std::uint8_t> start;
  int startError = 0;
  bool startStopped = false;
  const CastFormat format = SniffCast(input.fd, &interruptions, start, startError, startStopped);
  std::optional<LineReader> reader;
  std::optional<ScriptFraming> framing;
  std::optional<CastReader> recording;
  LineSource* lines = nullptr;
  std::optional<std::uint32_t> headerColumns, headerRows;
  if (format == CastFormat::None) {
    reader.emplace(input.fd);
    reader->Preload(start, startError, startStopped);
    reader->SetGate(&interruptions);
    framing.emplace(*reader);
    framing->ReadHeader();
    headerColumns = framing->Columns();
    headerRows = framing->Rows();
    lines = &*framing;
  } else {
    recording.emplace(input.fd, format, start);
    recording->SetGate(&interruptions);
    recording->ReadHeader();
    headerColumns = recording->Columns();
    headerRows = recording->Rows();
    lines = &*recording;
  }
  const ScreenSize size = ChooseSize(run.width, run.height, headerColumns, headerRows);
  host::UnixConsole console(size.columns, size.rows, run.format != OutputFormat::Text);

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
  // Text written straight to a terminal passes the display's rule, character
  // by character: no control or format character can act on the terminal.
  const bool outputIsTerminal = ::isatty(output.fd) != 0;
  FormattedLines out(run.format, outputIsTerminal, console, writer);
  out.Start(inputNamed ? std::string_view(name[0]) : "standard input");
  // A recording's markers become anchors, and its resizes resize the screen
  // at their place in the stream; a dimension given with --width or
  // --height stays as given for the whole run. Resizes with no output
  // between them act as the last of them alone (unix/README.md): the size
  // is kept and given to the console when output (or a marker, or the end
  // of the data) comes.
  struct : CastEvents {
    void Resize(std::uint32_t columns, std::uint32_t rows, bool) override {
      const auto bounded = [](std::uint32_t value) {
        return static_cast<int>(std::min<std::uint32_t>(value, 1'000'000));
      };
      pending = true;
      pendingColumns = fixedColumns != 0 ? fixedColumns : bounded(columns);
      pendingRows = fixedRows != 0 ? fixedRows : bounded(rows);
    }
    void Marker(std::string_view label) override {
      BeforeOutput();
      lines->Mark(label);
    }
    void BeforeOutput() override {
      if (!pending) return;
      pending = false;
      console->Resize(pendingColumns, pendingRows);
    }
    FormattedLines* lines;
    host::UnixConsole* console;
    int fixedColumns;
    int fixedRows;
    bool pending = false;  // a resize is kept
    int pendingColumns = 0;
    int pendingRows = 0;
  } events;
  events.lines = &out;
  events.console = &console;
  events.fixedColumns = run.width != 0 ? size.columns : 0;
  events.fixedRows = run.height != 0 ? size.rows : 0;
  if (recording) recording->SetEvents(&events);
  const auto stop = [&] { return interruptions.Stop(); };
  bool written;
  if (run.scrollback) {
    // Lines are written as they leave the screen, the last screen's at the
    // end, whatever ended the run.
    struct : host::UnixHistory {
      void LineLeaves(int row) override { ok = ok && lines->EndingAt(row); }
      FormattedLines* lines;
      bool ok = true;
    } history;
    history.lines = &out;
    console.KeepHistory(&history);
    written = ConvertEachLine(
        *lines, console,
        [&] {
          if (display) display->Written();
          return history.ok;
        },
        stop);
    console.FinishHistory();
    written = written && history.ok;
  } else if (run.format == OutputFormat::Text && !outputIsTerminal) {
    written = ConvertLines(
        *lines, console,
        [&](std::string_view line) {
          if (display) display->Written();
          return writer.WriteLine(line);
        },
        stop);
  } else {
    written = ConvertEachLine(
        *lines, console,
        [&] {
          if (display) display->Written();
          return out.AboveCursor();
        },
        stop);
  }
  written = written && out.Finish();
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
  const int readError = reader ? reader->Error() : recording->Error();
  if (readError != 0) {
    Complain(input.shown, std::strerror(readError));
    return Failure;
  }
  if (recording && recording->Failure()) {
    const CastFailure& failure = *recording->Failure();
    Complain(input.shown + ":" + std::to_string(failure.line), failure.reason);
    return Failure;
  }
  if (recording && recording->CutLine() != 0) {
    Complain(input.shown + ":" + std::to_string(recording->CutLine()),
             "warning: the recording ends inside an event (cut short); the output ends before it");
  }
  return 0;
}

}  // namespace scrivlet::unixmode
