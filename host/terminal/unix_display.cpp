#include "host/terminal/unix_display.h"

#include <algorithm>

#include "host/screen/colours.h"
#include "host/terminal/terminal_text.h"
#include "host/vt/char_width.h"

namespace scrivlet::host {

UnixDisplay::UnixDisplay(const UnixScreen& screen, OutputSink& sink, Clock& clock,
                         TerminalSize size)
    : screen_(screen),
      painter_(sink, clock, {.countOne = false, .backward = false, .down = true}),
      seenScrolls_(screen.ScrollCount()) {
  SetSize(size);
}

void UnixDisplay::SetSize(TerminalSize size) {
  screenColumns_ = screen_.Columns();
  screenRows_ = screen_.Rows();
  used_ = std::min(used_, screenRows_);
  terminalRows_ = std::max(size.rows, 1);
  terminalColumns_ = std::max(size.columns, 1);
  painter_.SetColumns(terminalColumns_);
  // One column less than a narrower terminal has, so that writing the last
  // one shown never makes it wrap.
  width_ =
      terminalColumns_ >= screen_.Columns() ? screen_.Columns() : std::max(terminalColumns_ - 1, 1);
}

void UnixDisplay::Frame() {
  Paint();
  painter_.Flush();
}

void UnixDisplay::Finish() {
  Paint();
  painter_.Finish();
}

void UnixDisplay::Redraw(TerminalSize size) {
  SetSize(size);
  // Whatever the terminal did meanwhile, its cursor is on a line of its own
  // choosing: the picture starts there again, and nothing on the terminal
  // is known. What was drawn before stays above, in the history.
  shadow_.clear();
  seenScrolls_ = screen_.ScrollCount();
  painter_.Forget();
}

// Past the row's extent every cell is a default blank; before it some may
// be too.
bool UnixDisplay::RowInUse(int row) const {
  const UnixScreen::Line& line = screen_.LineAt(row);
  const CharCell* cells = line.cells.get();
  return std::any_of(cells, cells + line.extent, [](const CharCell& c) { return c != CharCell{}; });
}

void UnixDisplay::Paint() {
  if (!painter_.BeginFrame()) return;
  // A screen resized since the last frame (a recording's resize): the
  // columns shown follow its width, the rows in use its height, and lines
  // of the picture it no longer has are erased below.
  if (screen_.Columns() != screenColumns_ || screen_.Rows() != screenRows_)
    SetSize({terminalRows_, terminalColumns_});
  // Rows that scrolled off since the last frame: the top of the old
  // picture stands for them and stays where it is, and the picture goes on
  // below it, so its lines move up in the shadow as they did on the screen.
  const int painted = static_cast<int>(shadow_.size());
  const int keep = static_cast<int>(std::min<std::uint64_t>(screen_.ScrollCount() - seenScrolls_,
                                                            static_cast<std::uint64_t>(painted)));
  seenScrolls_ = screen_.ScrollCount();
  std::rotate(shadow_.begin(), shadow_.begin() + keep, shadow_.end());
  for (int line = painted - keep; line < painted; ++line)
    shadow_[static_cast<std::size_t>(line)].known = false;
  painter_.Place(painted - keep);  // the cursor waits below the old picture

  used_ = std::max(used_, screen_.CursorRow() + 1);
  for (int row = screen_.Rows() - 1; row >= used_; --row) {
    if (RowInUse(row)) {
      used_ = row + 1;
      break;
    }
  }
  // Never fewer lines than the last frame's but after a resize of the
  // screen: used_ only grows otherwise, and the terminal's size changes
  // only with a Redraw.
  const int shown = std::min(used_, std::max(1, terminalRows_ - 1));
  firstRow_ = used_ - shown;
  if (static_cast<int>(shadow_.size()) < shown) shadow_.resize(static_cast<std::size_t>(shown));
  for (int line = 0; line < shown; ++line) DrawLine(line, firstRow_ + line);
  for (int line = shown; line < static_cast<int>(shadow_.size()); ++line) {
    painter_.MoveTo(line, 0);
    painter_.EraseRest();
  }
  shadow_.resize(static_cast<std::size_t>(shown));
  painter_.MoveTo(shown, 0);
  // A terminal of one row has scrolled the picture away by now.
  if (terminalRows_ < 2)
    for (ShadowLine& line : shadow_) line.known = false;
  painter_.SetAttribute(NormalAttribute);
}

bool UnixDisplay::Same(const ShadowLine& shadow, const UnixScreen::Line& line, int column) const {
  const auto c = static_cast<std::size_t>(column);
  if (shadow.cells[c] != line.cells[c]) return false;
  if (!line.cells[c].HasMarks()) return true;
  return shadow.marks && line.marks && shadow.marks[c] == line.marks[c];
}

void UnixDisplay::DrawLine(int lineNumber, int row) {
  ShadowLine& shadow = shadow_[static_cast<std::size_t>(lineNumber)];
  if (static_cast<int>(shadow.cells.size()) != width_) {
    shadow.cells.assign(static_cast<std::size_t>(width_), CharCell{});
    shadow.marks.reset();
    shadow.end = 0;
    shadow.known = false;
  }
  const UnixScreen::Line& line = screen_.LineAt(row);
  const CharCell* cells = line.cells.get();
  // From `end` on, default blanks: the row's extent, less the default
  // blanks before it.
  int end = std::min(width_, line.extent);
  while (end > 0 && cells[end - 1] == CharCell{}) --end;
  const int compared = std::max(end, shadow.end);

  int first = 0;
  int last = width_ - 1;
  if (shadow.known) {
    while (first < compared && Same(shadow, line, first)) ++first;
    if (first == compared) return;
    last = compared - 1;
    while (Same(shadow, line, last)) --last;
    // Whole characters only: an edge of the span inside a wide character,
    // in what the terminal shows or in what it is to show, moves out to
    // take the character whole, since writing over half of one blanks it.
    for (bool moved = true; moved;) {
      moved = false;
      if (first > 0 && (cells[first].IsRightHalf() || shadow.cells[first].IsRightHalf())) {
        --first;
        moved = true;
      }
      if (last + 1 < width_ &&
          (cells[last + 1].IsRightHalf() || shadow.cells[last + 1].IsRightHalf())) {
        ++last;
        moved = true;
      }
    }
  }
  // The last cell with anything to show; a wide character cut by the edge
  // shows nothing.
  int ink = end - 1;
  if (ink == width_ - 1 && cells[ink].IsWide()) --ink;
  while (ink >= 0 && cells[ink] == CharCell{}) --ink;

  painter_.MoveTo(lineNumber, first);
  const int stop = std::min(last, ink);
  for (int column = first; column <= stop; ++column) {
    if (cells[column].IsRightHalf()) continue;  // drawn with its left half
    if (cells[column].IsWide() && column + 1 >= width_) break;
    PutCell(line, column);
  }
  // The rest of the line is blank (or, on a line not known, may hold
  // anything past the columns shown): erase it rather than send spaces.
  if (stop < last || (!shadow.known && width_ < terminalColumns_)) painter_.EraseRest();
  Remember(shadow, line, end);
}

void UnixDisplay::Remember(ShadowLine& shadow, const UnixScreen::Line& line, int end) {
  const int copied = std::max(end, shadow.end);
  std::copy(line.cells.get(), line.cells.get() + copied, shadow.cells.begin());
  for (int column = 0; column < end; ++column) {
    const auto c = static_cast<std::size_t>(column);
    if (!line.cells[c].HasMarks()) continue;
    if (!shadow.marks)
      shadow.marks = std::make_unique<UnixScreen::CellMarks[]>(static_cast<std::size_t>(width_));
    shadow.marks[c] = line.marks[c];
  }
  shadow.end = end;
  shadow.known = true;
}

void UnixDisplay::PutCell(const UnixScreen::Line& line, int column) {
  const CharCell& cell = line.cells[static_cast<std::size_t>(column)];
  painter_.SetAttribute(cell.attribute);
  // A control shows as U+FFFD (the console stores none); a format
  // character alone in its cell as a blank.
  char32_t code = TerminalCharacter(cell.code);
  if (code == 0) {
    code = U' ';
  } else if (!cell.IsWide() && code >= 0x300 && CharWidth(code) == 0) {
    // A mark that had no character to join is shown on a blank of its own,
    // which keeps it in its cell: alone, the terminal would join it to the
    // character before.
    painter_.Put(U' ');
  }
  painter_.Put(code);
  if (cell.HasMarks()) {
    for (const char32_t mark : line.marks[static_cast<std::size_t>(column)])
      if (mark != 0 && TerminalCharacter(mark) == mark) painter_.Put(mark);
  }
  painter_.Advance(cell.IsWide() ? 2 : 1);
}

}  // namespace scrivlet::host
