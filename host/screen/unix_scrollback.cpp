#include "host/screen/unix_scrollback.h"

namespace scrivlet::host {

void UnixScrollback::Hold(UnixScreen& screen, int row) {
  if (heldCount_ == HeldLimit) EncodeHeld();
  columns_ = screen.Columns();
  UnixScreen::Line& slot = held_[heldCount_++];
  if (!slot.cells) slot = screen.MakeLine();
  screen.ExchangeLine(row, slot);
}

void UnixScrollback::EncodeHeld() const {
  for (std::size_t i = 0; i < heldCount_; ++i) {
    UnixScreen::AppendText(held_[i], text_, columns_);
    if (text_.size() > 2 * Limit) text_.erase(0, KeptFrom(text_));
  }
  heldCount_ = 0;
}

}  // namespace scrivlet::host
