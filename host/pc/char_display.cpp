/*
 * Turns the screen's cells into one string of UTF-8 text and escape sequences per frame and hands
 * it to the sink in a single write. Written is the throttled way in, while Frame and Finish paint
 * regardless of the clock. The painted line count and the scroll count carry over between frames,
 * and the next cursor move is worked out from them.
 */
#include "host/pc/char_display.h"

#include <algorithm>

#include "host/video/colours.h"

namespace scrivlet::host {
namespace {

// Format characters that change how a terminal lays out or orders text
// without showing anything: never passed on.
bool Invisible(char32_t c) {
  return (c >= 0x200B && c <= 0x200C) || (c >= 0x200E && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

}  // namespace

CharDisplay::CharDisplay(const CharScreen& screen, OutputSink& sink, Clock& clock, TerminalSize size)
    : screen_(screen), sink_(sink), clock_(clock), size_(size), seenScrolls_(screen.ScrollCount()) {}

void CharDisplay::Written() {
  const std::int64_t now = clock_.Now();
  if (now < nextFrame_) return;
  nextFrame_ = now + FrameInterval;
  Frame();
}

void CharDisplay::Frame() {
  if (failed_) return;
  // Rows that scrolled off since the last frame: the top of the old
  // picture stands for them and stays where it is.
  const std::uint64_t scrolled = screen_.ScrollCount() - seenScrolls_;
  seenScrolls_ = screen_.ScrollCount();
  // With 10 lines painted and 3 rows scrolled, the cursor climbs 7, leaving the top 3 as history;
  // after 50 scrolls it climbs none and draws below.
  const int keep = static_cast<int>(std::min<std::uint64_t>(scrolled, static_cast<std::uint64_t>(painted_)));
  const int up = painted_ - keep;
  // Never shrinks, so rows that have since gone blank are still redrawn and their old text erased.
  used_ = std::max(used_, screen_.CursorRow() + 1);
  for (int row = screen_.Rows() - 1; row >= used_; --row) {
    const CharCell* cells = screen_.RowAt(row);
    if (std::any_of(cells, cells + screen_.Columns(), [](const CharCell& c) { return c != CharCell{}; })) {
      used_ = row + 1;
      break;
    }
  }
  // Each row ends in a line feed, so one terminal line is left for the cursor; a taller picture
  // would scroll its top out of reach.
  const int shown = std::min(used_, std::max(1, size_.rows - 1));
  const int first = used_ - shown;
  // Skipped at zero, because terminals take a count of 0 as 1.
  if (up > 0) out_ += "\x1b[" + std::to_string(up) + "A";
  out_ += "\r";
  for (int row = first; row < used_; ++row) DrawRow(row);
  painted_ = shown;
  if (!sink_.Write({reinterpret_cast<const std::uint8_t*>(out_.data()), out_.size()})) failed_ = true;
  out_.clear();
}

void CharDisplay::DrawRow(int row) {
  const CharCell* cells = screen_.RowAt(row);
  const int width = std::min(screen_.Columns(), std::max(1, size_.columns - 1));
  int end = width;
  while (end > 0 && cells[end - 1] == CharCell{}) --end;
  for (int column = 0; column < end; ++column) {
    const CharCell& cell = cells[column];
    if ((cell.flags & CharCell::Continuation) != 0) continue;
    if ((cell.flags & CharCell::Wide) != 0 && column + 1 >= width) break;  // half would not fit
    SetAttribute(cell.attribute);
    AppendUtf8(out_, cell.code);
    if ((cell.flags & CharCell::Marks) != 0) {
      for (const char32_t mark : screen_.MarksAt(row, column))
        if (mark != 0 && !Invisible(mark)) AppendUtf8(out_, mark);
    }
  }
  // Back to the default before the erase, which on many terminals fills with the current
  // background.
  SetAttribute(0x07);
  out_ += "\x1b[K\r\n";
}

void CharDisplay::SetAttribute(std::uint8_t attribute) {
  if (attribute_ == attribute) return;
  attribute_ = attribute;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  // The leading 0 resets everything, so only departures from colour 7 on 0 need adding.
  out_ += "\x1b[0";
  if (foreground != 7) out_ += ";" + std::to_string((foreground & 0x08 ? 90 : 30) + AnsiPcColour[foreground & 0x07]);
  if (background != 0) out_ += ";" + std::to_string(40 + AnsiPcColour[background]);
  out_ += "m";
}

void CharDisplay::Finish() {
  Frame();
  attribute_ = -1;
}

void CharDisplay::Redraw(TerminalSize size) {
  size_ = size;
  // Zero lines painted means the next frame moves up by none, whatever the scroll count.
  painted_ = 0;
  attribute_ = -1;
  failed_ = false;
}

}  // namespace scrivlet::host
