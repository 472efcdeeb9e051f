#include "host/screen/unix_scrollback.h"

namespace scrivlet::host {

void UnixScrollback::Hold(UnixScreen& screen, int row) {
  if (rows_.empty()) {
    columns_ = screen.Columns();
    rows_.resize(static_cast<std::size_t>(Capacity(columns_)));
  }
  const int size = static_cast<int>(rows_.size());
  int slot = first_ + count_;
  if (count_ == size) {  // the oldest goes back to the grid
    slot = first_;
    first_ = first_ + 1 == size ? 0 : first_ + 1;
    --count_;
  }
  UnixScreen::Line& line = rows_[static_cast<std::size_t>(slot >= size ? slot - size : slot)];
  if (!line.cells) [[unlikely]]
    line = screen.MakeLine();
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
