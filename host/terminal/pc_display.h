// Where the console's picture goes on this host: the real standard output.
//
// ConsoleMirror is what the console device calls after the driver has drawn
// each write. There are two:
// - PcDisplay, when standard output is a terminal: a picture of the
//   emulated screen, composed from its cells alone.
// - Passthrough, when it is not: exactly the bytes written to the console,
//   as a DOS redirect of standard output would give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "host/screen/pc_screen.h"
#include "host/terminal/clock.h"
#include "host/terminal/terminal_painter.h"

namespace scrivlet::host {

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

class ConsoleMirror {
 public:
  virtual ~ConsoleMirror() = default;
  // `bytes` were just written to the console and drawn on the screen.
  virtual void Written(std::span<const std::uint8_t> bytes) = 0;
  // The run ends: show or deliver everything still held back.
  virtual void Finish() = 0;
  // The run is about to wait (for input): show or deliver what is held back.
  virtual void Show() {}
  // The terminal was handed back and forth (a stop and continue) or resized:
  // draw everything again, from the line the cursor is on, at this size.
  virtual void Redraw(TerminalSize) {}
  // Written, Show and Redraw do nothing: a writer may leave Written out.
  virtual bool Discards() const { return false; }
};

// A byte stream out (a file descriptor; a recorder in tests). False when
// the bytes could not all be written; the caller drops them.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
};

// Writes to a file descriptor, all of it or fail. A descriptor left
// non-blocking by someone else is waited on. Once `ending()` says the run is
// ending, nothing waits any more: what the descriptor cannot take at once is
// dropped, so a reader that stopped reading cannot hold the exit up. Without
// `ending`, EINTR fails the write.
class FdSink final : public OutputSink {
 public:
  using EndingTest = bool (*)();
  explicit FdSink(int fd, EndingTest ending = nullptr) : fd_(fd), ending_(ending) {}
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;
  bool Write(std::span<const std::uint8_t> bytes) override;

 private:
  static constexpr int Unknown = -2;
  bool WriteWithoutWaiting(std::span<const std::uint8_t> bytes);
  int NoWaitDescriptor();

  int fd_;
  EndingTest ending_;
  // A descriptor of the same file that never blocks (a non-blocking
  // description of its own), -1 when there is none, Unknown before asked.
  int noWait_ = Unknown;
  bool ownNoWait_ = false;
};

// TIOCGWINSZ on `fd` (an ioctl, so the terminal is never asked to answer);
// the usual 25 x 80 when it has no answer.
TerminalSize QueryTerminalSize(int fd);

// Standard output is /dev/null: passing the bytes on would only cost time.
class Discard final : public ConsoleMirror {
 public:
  void Written(std::span<const std::uint8_t>) override {}
  void Finish() override {}
  bool Discards() const override { return true; }
};

class Passthrough final : public ConsoleMirror {
 public:
  static constexpr std::size_t BufferSize = 64 * 1024;

  explicit Passthrough(OutputSink& sink)
      : sink_(sink), buffer_(std::make_unique<std::uint8_t[]>(BufferSize)) {}
  void Written(std::span<const std::uint8_t> bytes) override;
  void Finish() override { Flush(); }
  void Show() override { Flush(); }

 private:
  void Flush();

  OutputSink& sink_;
  // buffer_[0, pending_) waits to be written. The buffer keeps its size, so
  // that a write (two a line) is one copy with no growth to check.
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pending_ = 0;
};

// The real terminal as a window on the emulated screen.
//
// Safety: what it writes is composed here from cell contents and nothing
// else: printable ASCII, code page 437 glyphs in UTF-8, and its own SGR,
// CR, LF, CUU, CUF, CUB, EL and ED (with CUP only as ESC [ H after a clear).
// No input byte is ever passed on.
//
// Cost: it paints at most FrameRate times a second, however fast lines come;
// what scrolled past between two frames is skipped. A frame compares the
// screen with a shadow of what the terminal shows and sends only the rows
// that changed, in one write.
//
// Placement: the terminal is treated as a stream of lines, numbered from
// the line the cursor was on at the start (line 0). Emulated row r shows on
// line (ScrollCount - origin_ + r), so a scroll of the emulated screen
// becomes a newline on the terminal, which scrolls it when at the bottom,
// and what scrolled off the emulated screen stays in the terminal's history
// above. Only relative moves are used, so the picture starts wherever the
// terminal's cursor was. A clear of the whole emulated screen clears the
// terminal and starts line 0 at its top.
class PcDisplay final : public ConsoleMirror {
 public:
  static constexpr int FrameRate = TerminalPainter::FrameRate;
  static constexpr std::int64_t FrameInterval = TerminalPainter::FrameInterval;

  PcDisplay(const PcScreen& screen, OutputSink& sink, Clock& clock, TerminalSize size);

  // Paints when a frame is due.
  void Written(std::span<const std::uint8_t>) override {
    if (painter_.FrameDue()) Frame();
  }
  // A last frame, the cursor left where the emulated cursor is and the
  // attributes reset.
  void Finish() override;
  // Paints what changed since the last frame.
  void Show() override { Frame(); }
  // Starts again as if just built at the cursor's line, with nothing known
  // of what the terminal shows, so the next frame draws every row in use.
  void Redraw(TerminalSize size) override;
  // Paints now.
  void Frame();

  std::uint64_t Frames() const { return painter_.Frames(); }

 private:
  struct ShadowLine {
    PcScreen::Row cells{};
    bool known = false;  // the terminal is known to show `cells` on this line
  };

  void SetSize(TerminalSize size);
  void Paint();
  void DrawRow(std::int64_t line, const PcScreen::Row& row);
  void MoveTo(std::int64_t line, int column);
  ShadowLine& Shadow(std::int64_t line);
  void ForgetShadow(bool blank);

  const PcScreen& screen_;
  TerminalPainter painter_;
  int terminalRows_ = 0;
  int terminalColumns_ = 0;
  int rows_ = 0;   // emulated rows shown at once: min(25, terminal rows)
  int width_ = 0;  // columns shown: 80, or fewer so a narrow terminal never wraps
  std::uint64_t seenClears_;
  std::int64_t origin_;  // emulated row 0 is on line ScrollCount - origin_
  bool drawn_ = false;   // something was drawn since line 0 was set
  std::array<ShadowLine, ScreenRows> shadow_{};
};

}  // namespace scrivlet::host
