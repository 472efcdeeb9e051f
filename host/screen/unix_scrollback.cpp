#include "host/screen/unix_scrollback.h"

namespace scrivlet::host {

void UnixScrollback::Hold(UnixScreen& screen, int row) {
  if (rows_.empty()) {
    columns_ = screen.Columns();
    // The newest Limit / (columns - 1) + 1 rows hold Limit bytes of text.
    rows_.resize(Limit / static_cast<std::size_t>(columns_ - 1) + 2);
  }
  const int size = static_cast<int>(rows_.size());
  int slot = first_ + count_;
  if (count_ == size) {  // the oldest goes back to the grid
    slot = first_;
    first_ = first_ + 1 == size ? 0 : first_ + 1;
    --count_;
  }
  UnixScreen::Line& line = rows_[static_cast<std::size_t>(slot % size)];
  if (!line.cells) line = screen.MakeLine();
  screen.ExchangeLine(row, line);
  ++count_;
}

const UnixScreen::Line& UnixScrollback::Row(int index) const {
  UnixScreen::Line& line =
      rows_[static_cast<std::size_t>((first_ + index) % static_cast<int>(rows_.size()))];
  if (!line.Settled()) UnixScreen::Settle(line, columns_);
  return line;
}

}  // namespace scrivlet::host
