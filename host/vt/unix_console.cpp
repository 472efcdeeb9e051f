#include "host/vt/unix_console.h"

#include "runtime/byte_ops.h"

namespace scrivlet::host {
namespace {

// The column after the last cell of a row that is not a blank without
// marks (0 for a blank row).
int TextEnd(const UnixScreen::Line& line) {
  const CharCell* cells = line.cells.get();
  int end = line.extent;
  while (end > 0 && cells[end - 1].code == U' ' && !cells[end - 1].HasMarks()) --end;
  return end;
}

}  // namespace

void UnixConsole::CaptureLine(std::string& utf8) const {
  utf8.clear();
  const int last = screen_.CursorRow() - 1;
  if (last < 0) return;
  int first = last;
  while (first > 0 && screen_.LineAt(first - 1).wrapped) --first;
  if (first == 0 && !screen_.ShowingAlternate()) utf8.append(model_.Scrollback().Text());
  for (int row = first; row < last; ++row)
    UnixScreen::AppendText(screen_.LineAt(row), utf8, screen_.Columns());
  // The last row only up to its last character: most rows are short.
  const UnixScreen::Line& line = screen_.LineAt(last);
  UnixScreen::AppendText(line, utf8, TextEnd(line));
  // Blanks are left at the end only when the last row gave no character.
  if (utf8.empty() || utf8.back() != ' ') return;
  const std::size_t kept = utf8.find_last_not_of(' ');
  utf8.resize(kept == std::string::npos ? 0 : kept + 1);
}

// The usual line ends on a row that is not the top one (so nothing of it
// scrolled off), the row above did not wrap into it, and its cells up to
// its last character are plain ASCII: their characters are the line, and
// it ends in no blank, since the last blanks were left out.
std::string_view UnixConsole::CaptureLineView(std::string& storage) {
  const int last = screen_.CursorRow() - 1;
  if (last > 0 && !screen_.LineAt(last - 1).wrapped) {
    const UnixScreen::Line& line = screen_.LineAt(last);
    const CharCell* cells = line.cells.get();
    const auto count = static_cast<std::size_t>(TextEnd(line));
    if (TakePlainCharCells(reinterpret_cast<const std::uint8_t*>(cells), count, row_.data()) ==
        count)
      return {row_.data(), count};
  }
  CaptureLine(storage);
  return storage;
}

}  // namespace scrivlet::host
