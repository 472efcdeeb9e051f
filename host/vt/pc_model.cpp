#include "host/vt/pc_model.h"

#include <algorithm>
#include <array>

#include "host/vt/vt_engine_impl.h"

namespace scrivlet::host {

void PcModel::Resync() {
  if (pendingWrap_ && (Column() != LastColumn() || Row() != wrapRow_)) pendingWrap_ = false;
}

// --- Characters -------------------------------------------------------------

// Runs that reach the last column, or follow a pending wrap (runs that end
// before it are drawn inline by Print). Writing the last column leaves a
// pending wrap (VT100): the
// cursor stays there and only the next character wraps, so a line of exactly
// 80 characters followed by CR LF stays on its own row. With autowrap off,
// the last column is overwritten by each further character.
void PcModel::PrintWrapping(const std::uint8_t* bytes, std::size_t count) {
  if (!lineDrawing_) {
    DrawWrapping(bytes, count);
    return;
  }
  // The DEC special graphics set: the run is drawn in the code page's
  // characters, a screen width at a time.
  std::array<std::uint8_t, ScreenColumns> drawn;
  while (count != 0) {
    const std::size_t n = std::min<std::size_t>(count, drawn.size());
    DrawLineDrawing(bytes, drawn.data(), n);
    DrawWrapping(drawn.data(), n);
    bytes += n;
    count -= n;
  }
}

void PcModel::DrawWrapping(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  const std::uint8_t attribute = attribute_;
  lastPrinted_ = bytes[count - 1];
  while (count != 0) {
    if (pendingWrap_) {
      pendingWrap_ = false;
      if (autoWrap_) WrapToNextRow();
    }
    const int row = Row();
    const int column = Column();
    PcScreen::Row& cells = screen_.RowAt(row);
    const std::size_t room = static_cast<std::size_t>(ScreenColumns - column);
    if (count < room) {
      FillCells(cells.data() + column, bytes, count, attribute);
      screen_.PlaceCursor(row, column + static_cast<int>(count));
      return;
    }
    if (!autoWrap_) {
      FillCells(cells.data() + column, bytes, room - 1, attribute);
      cells[LastColumn()] = Cell{bytes[count - 1], attribute};
      screen_.PlaceCursor(row, LastColumn());
      return;
    }
    FillCells(cells.data() + column, bytes, room, attribute);
    screen_.PlaceCursor(row, LastColumn());
    pendingWrap_ = true;
    wrapRow_ = row;
    bytes += room;
    count -= room;
  }
}

// REP - ECMA-48 8.3.103. Once the region has filled up, the picture repeats
// every 80 characters, so a huge count is cut down to a bounded one that
// leaves the same screen and cursor. The character repeated is the one that
// was drawn (a line-drawing character is not mapped twice).
void PcModel::Repeat(int count) {
  if (lastPrinted_ == 0) return;
  constexpr int Bound = 2 * ScreenRows * ScreenColumns;
  if (count > Bound) count = Bound + (count - Bound) % ScreenColumns;
  std::array<std::uint8_t, ScreenColumns> run;
  run.fill(static_cast<std::uint8_t>(lastPrinted_));
  while (count > 0) {
    const int n = std::min(count, ScreenColumns);
    DrawWrapping(run.data(), static_cast<std::size_t>(n));
    count -= n;
  }
}

template class VtEngine<PcModel, PcScreen>;

}  // namespace scrivlet::host
