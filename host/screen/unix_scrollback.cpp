#include "host/screen/unix_scrollback.h"

#include <algorithm>

namespace scrivlet::host {

// Each row goes into the next place of the ring, the oldest row's when it
// is full; the line there goes back to the grid. A row that is one fill
// from its start (REP's rows) is taken as that mark, and its line stays in
// the grid for the scroll that follows to blank.
void UnixScrollback::Hold(UnixScreen& screen, int from, int to) {
  Place(screen, to - from, [&](UnixScreen::Line& line, int index) {
    const UnixScreen::Line& row = screen.TextLineAt(from + index);
    if (row.fillFrom == 0) {
      line.wrapped = row.wrapped;
      line.fillFrom = 0;
      line.fill = row.fill;
      return;
    }
    screen.ExchangeLine(from + index, line);
  });
}

// Past a ring of them, the older ones would only be dropped again.
void UnixScrollback::HoldFilled(const UnixScreen& screen, int count, CharCell cell) {
  Place(screen, std::min(count, Capacity(screen.Columns())), [&](UnixScreen::Line& line, int) {
    line.wrapped = true;
    line.fillFrom = 0;
    line.fill = cell;
  });
}

const UnixScreen::Line& UnixScrollback::Row(int index) const {
  UnixScreen::Line& line =
      rows_[static_cast<std::size_t>((first_ + index) % static_cast<int>(rows_.size()))];
  if (line.Filled()) UnixScreen::Settle(line, columns_);
  return line;
}

std::string_view UnixScrollback::RowText(int index, int end) const {
  return UnixScreen::RowText(
      rows_[static_cast<std::size_t>((first_ + index) % static_cast<int>(rows_.size()))], end,
      columns_);
}

}  // namespace scrivlet::host
