// UnixDisplay: the real terminal as a window on a screen of characters (the
// Unix capture mode's UnixScreen), as PcDisplay is for the PC's.
//
// Safety: what it writes is composed from cell contents and nothing else:
// the characters the cells hold in UTF-8, as TerminalCharacter
// (terminal_text.h) allows them: never a control (U+FFFD in its place) nor
// a format character (left out of the marks, a blank for a cell that holds
// one alone); and its own SGR, CR, LF, CUU, CUD, CUF and EL. No input byte
// is ever passed on.
//
// Cost: it paints at most FrameRate times a second. It keeps a shadow of
// what its picture on the terminal shows (the cells of each line as last
// drawn, marks included) and a frame sends only what differs from it: the
// span of each line from its first changed cell to its last, widened to
// whole wide characters, then EL when the rest of the line is blank. Rows
// that scrolled off the screen since the last frame stay above the picture,
// in the terminal's history; the shadow scrolls with them, so a screen that
// only scrolled costs the new rows.
//
// Placement: only relative moves are used, so the picture starts on the
// line the terminal's cursor was on, and between frames the terminal's
// cursor waits in the first column of the line below it, in the default
// colours. It shows the bottom rows in use (down to the cursor or the last
// row with anything on it), at most one fewer than the terminal has; a
// terminal narrower than the screen shows its first columns less one, so
// that it never wraps (a wide character that would straddle the edge is
// left out), and one at least as wide shows every column. The screen's
// size is read every frame: a resized screen is shown at its new size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen/unix_screen.h"
#include "host/terminal/clock.h"
#include "host/terminal/pc_display.h"
#include "host/terminal/terminal_painter.h"

namespace scrivlet::host {

class UnixDisplay {
 public:
  static constexpr std::int64_t FrameInterval = TerminalPainter::FrameInterval;

  // Where the last frame put the screen: rows firstRow.. of the screen on
  // the `rows` lines above the terminal's cursor, columns 0.. up to
  // `columns`.
  struct Picture {
    int firstRow = 0;
    int rows = 0;
    int columns = 0;
  };

  UnixDisplay(const UnixScreen& screen, OutputSink& sink, Clock& clock, TerminalSize size);

  // Paints when a frame is due.
  void Written() {
    if (painter_.FrameDue()) Frame();
  }
  // Paints what changed since the last frame.
  void Frame();
  // A last frame, then the attributes reset.
  void Finish();
  // Starts again on the cursor's line with nothing known of the terminal.
  void Redraw(TerminalSize size);

  std::uint64_t Frames() const { return painter_.Frames(); }
  Picture Shown() const { return {firstRow_, static_cast<int>(shadow_.size()), width_}; }

 private:
  // What one line of the picture shows: the `width_` cells drawn there last
  // (every one from `end` on a default blank) and the marks of those that
  // have some; or nothing known.
  struct ShadowLine {
    std::vector<CharCell> cells;
    std::unique_ptr<UnixScreen::CellMarks[]> marks;  // null until a cell has marks
    int end = 0;
    bool known = false;
  };

  void SetSize(TerminalSize size);
  void Paint();
  bool RowInUse(int row) const;
  void DrawLine(int line, int row);
  bool Same(const ShadowLine& shadow, const UnixScreen::Line& line, int column) const;
  void Remember(ShadowLine& shadow, const UnixScreen::Line& line, int end);
  void PutCell(const UnixScreen::Line& line, int column);

  const UnixScreen& screen_;
  TerminalPainter painter_;
  int terminalRows_ = 0;
  int terminalColumns_ = 0;
  int width_ = 0;                           // columns shown
  int screenColumns_ = 0, screenRows_ = 0;  // the screen's size at the last frame
  std::uint64_t seenScrolls_;
  int used_ = 0;      // screen rows in use so far
  int firstRow_ = 0;  // the screen row on the picture's top line
  // The picture's lines, top first (line 0 for the painter); the terminal's
  // cursor waits below them.
  std::vector<ShadowLine> shadow_;
};

}  // namespace scrivlet::host
