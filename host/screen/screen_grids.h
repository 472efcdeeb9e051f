// ScreenGrids: what the two screens (PcScreen, UnixScreen) keep alike.
//
// Two grids of rows, each kept as a ring (a scroll of the whole screen
// turns it: `top_` is the physical index of screen row 0): the grid that is
// showing and the other one, the alternate screen that full-screen programs
// draw on. Switching swaps the two, so everything the screen does is about
// the showing grid without a test on the hot paths. Then the cursor, one for
// both grids, and the counters a display reads. A base of each screen,
// over the screen's grid type; the screens' operations are their own.
#pragma once

#include <cstdint>
#include <utility>

namespace scrivlet::host {

template <typename Grid>
class ScreenGrids {
 public:
  // Which grid is showing: the main screen (false) or the alternate one.
  // Switching keeps both grids' cells as they are and the cursor where it
  // is; switching to the grid already showing changes nothing.
  bool ShowingAlternate() const { return alternate_; }
  void ShowAlternate(bool alternate) {
    if (alternate == alternate_) return;
    std::swap(grid_, hiddenGrid_);
    std::swap(top_, hiddenTop_);
    alternate_ = alternate;
  }

  // The cursor, 0-based; always inside the screen.
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }
  // Moves it to a position the caller knows is on the screen (the driver
  // moves the cursor after every run of characters it draws).
  void PlaceCursor(int row, int column) {
    cursorRow_ = row;
    cursorColumn_ = column;
  }

  // For a display: how many times the whole screen was cleared, and
  // scrolled up by a row, since start. They only grow.
  std::uint64_t ClearCount() const { return clears_; }
  std::uint64_t ScrollCount() const { return scrolls_; }

 protected:
  ScreenGrids() = default;
  ~ScreenGrids() = default;

  Grid grid_{};  // the showing grid
  int top_ = 0;  // the physical index of its screen row 0
  Grid hiddenGrid_{};
  int hiddenTop_ = 0;
  bool alternate_ = false;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  std::uint64_t clears_ = 0;
  std::uint64_t scrolls_ = 0;
};

}  // namespace scrivlet::host
