#include "host/vt/unix_console.h"

#include "host/screen/unix_scrollback.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {

// The line's rows are the rows kept from those that scrolled off (when the
// line starts at row 0 of the main screen), oldest first, then the rows
// first..last of the screen. The line ends at the last character of its
// last row with text (trailing blanks are not written); up to that row,
// rows give every column. A line longer than UnixScrollback::Limit bytes
// keeps its end: its rows' texts are taken from the end back until that
// much text is there, each encoded once and kept with its row
// (UnixScreen::RowText), since a line that long is often captured again
// unchanged (lines that only move the cursor below it), and the start is
// then cut at a character boundary as KeptFrom cuts it.
void UnixConsole::CaptureLine(std::string& utf8) {
  utf8.clear();
  const int last = screen_.CursorRow() - 1;
  if (last < 0) return;
  int first = last;
  while (first > 0 && screen_.Wrapped(first - 1)) --first;
  const UnixScrollback& kept = model_.Scrollback();
  const int held = first == 0 && !screen_.ShowingAlternate() ? kept.Count() : 0;
  const int columns = screen_.Columns();
  // Row `index` of the line, settled (a screen row read only up to its
  // text's end need not be).
  const auto lineOf = [&](int index) -> const UnixScreen::Line& {
    return index < held ? kept.Row(index) : screen_.LineAt(first + index - held);
  };
  const auto textEnd = [&](int index) {
    return index < held
               ? UnixScreen::TextEnd(const_cast<UnixScreen::Line&>(kept.Row(index)), columns)
               : screen_.TextEnd(first + index - held);
  };
  int endIndex = held + last - first;
  int end = textEnd(endIndex);
  while (end == 0 && endIndex > 0) end = textEnd(--endIndex);
  if (end == 0) return;
  const auto endLine = [&]() -> const UnixScreen::Line& {
    return endIndex < held ? kept.Row(endIndex) : screen_.TextLineAt(first + endIndex - held);
  };
  // The most one row's text can be; a line that cannot reach the limit is
  // encoded in order.
  constexpr std::size_t CellMost = 4 * (1 + UnixScreen::MaxMarks);
  if (static_cast<std::size_t>(endIndex + 1) * static_cast<std::size_t>(columns) * CellMost <=
      UnixScrollback::Limit) {
    for (int index = 0; index < endIndex; ++index)
      UnixScreen::AppendText(lineOf(index), utf8, columns);
    UnixScreen::AppendText(endLine(), utf8, end);
    return;
  }
  CaptureLongLine(utf8, first, held, endIndex, end);
}

void UnixConsole::CaptureLongLine(std::string& utf8, int first, int held, int endIndex, int end) {
  const UnixScrollback& kept = model_.Scrollback();
  const int columns = screen_.Columns();
  parts_.clear();
  std::size_t total = 0;
  for (int index = endIndex; index >= 0 && total < UnixScrollback::Limit; --index) {
    const int to = index == endIndex ? end : columns;
    parts_.push_back(index < held ? kept.RowText(index, to)
                                  : screen_.RowText(first + index - held, to));
    total += parts_.back().size();
  }
  // The text before the oldest part is under the limit, so the cut lies in
  // that part, and a part ends at a character's end.
  const std::string_view oldest = parts_.back();
  std::size_t cut = total > UnixScrollback::Limit ? total - UnixScrollback::Limit : 0;
  while (cut < oldest.size() && (static_cast<unsigned char>(oldest[cut]) & 0xC0) == 0x80) ++cut;
  utf8.reserve(total - cut);
  utf8.append(oldest.substr(cut));
  for (std::size_t part = parts_.size() - 1; part-- != 0;) utf8.append(parts_[part]);
}

// The usual line ends on a row that is not the top one (so nothing of it
// scrolled off), the row above did not wrap into it, and its cells up to
// its last character are plain ASCII: their characters are the line, and
// it ends in no blank, since the last blanks were left out.
std::string_view UnixConsole::CaptureLineView(std::string& storage) {
  const int last = screen_.CursorRow() - 1;
  if (last > 0 && !screen_.Wrapped(last - 1)) {
    UnixScreen::Line& line = screen_.TextLineAt(last);
    const auto count = static_cast<std::size_t>(UnixScreen::TextEnd(line, screen_.Columns()));
    const CharCell* cells = line.cells.get();
    if (TakePlainCharCells(reinterpret_cast<const std::uint8_t*>(cells), count, row_.data()) ==
        count)
      return {row_.data(), count};
  }
  CaptureLine(storage);
  return storage;
}

}  // namespace scrivlet::host
