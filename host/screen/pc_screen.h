// PcScreen: the emulated colour text mode, 80 columns by 25 rows.
//
// The one home of what a PC keeps about its text screen: the cells of video
// memory (a character byte and an attribute byte each) and the cursor. The
// console driver draws into it, the BIOS services report and change it, and
// the machine bus serves reads of segment B800h from it.
//
// Rows are kept in a ring so that scrolling the whole screen, which happens
// once per line of a conversion, moves no cells: it turns the ring and blanks
// one row. Reads by memory offset map through the ring, so what a program
// reads back at B800:offset is exactly what a real adapter would show there.
//
// There is a second grid, the alternate screen that full-screen programs
// draw on. Only one grid is showing at a time, and everything here (cells,
// scrolls, reads of video memory) is about the showing one, as a real
// adapter shows one page: the BIOS, the bus and the display never need to
// know which. The grids swap places when the showing one changes, so the
// cells of the showing grid are always in the same members and the hot
// paths pay nothing for the second one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "host/screen/colours.h"
#include "host/screen/screen_grids.h"

namespace scrivlet::host {

inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenRows = 25;
inline constexpr std::uint8_t BlankCharacter = 0x20;
inline constexpr std::uint16_t ColourVideoSegment = 0xB800;
// The colour text buffer spans B800:0000 to B800:7FFF. Page 0 is its first
// ScreenRows * ScreenColumns cells; the rest of the buffer reads as blanks.
inline constexpr std::size_t VideoBufferSize = 0x8000;

// Whether a rectangle (inclusive corners) is the whole screen.
constexpr bool IsWholeScreen(int top, int left, int bottom, int right) {
  return top == 0 && left == 0 && bottom == ScreenRows - 1 && right == ScreenColumns - 1;
}

struct Cell {
  std::uint8_t character = BlankCharacter;
  std::uint8_t attribute = NormalAttribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

using TextRow = std::array<Cell, ScreenColumns>;

class PcScreen : public ScreenGrids<std::array<TextRow, ScreenRows>> {
 public:
  using Row = TextRow;
  using Ink = std::uint8_t;  // a cell is drawn in its attribute byte

  PcScreen();

  // The size, a constant (the console engine keeps its tab stops in an
  // array of FixedColumns).
  static constexpr int FixedColumns = ScreenColumns;
  static constexpr int Columns() { return ScreenColumns; }
  static constexpr int Rows() { return ScreenRows; }

  // Cells, 0-based. Callers keep row and column inside the screen.
  Row& RowAt(int row) { return grid_[Physical(row)]; }
  const Row& RowAt(int row) const { return grid_[Physical(row)]; }
  Cell& At(int row, int column) { return RowAt(row)[column]; }
  const Cell& At(int row, int column) const { return RowAt(row)[column]; }

  // Blanks the rectangle (inclusive corners) with `attribute`. Rectangles
  // are cut to the screen; an empty one changes nothing.
  void Fill(int top, int left, int bottom, int right, std::uint8_t attribute);
  // Moves the rectangle's contents up (or down) by `lines`, blanking the rows
  // that come in with `attribute`. `lines` >= the height blanks it whole;
  // `lines` <= 0 changes nothing.
  void ScrollUp(int top, int left, int bottom, int right, int lines, std::uint8_t attribute) {
    // One line of the whole screen, a console's every line feed at the
    // bottom: inline, straight to the turn of the ring.
    if (lines == 1 && IsWholeScreen(top, left, bottom, right)) {
      TurnRing(attribute);
      return;
    }
    ScrollRectangleUp(top, left, bottom, right, lines, attribute);
  }
  void ScrollDown(int top, int left, int bottom, int right, int lines, std::uint8_t attribute);
  // The same for whole rows top..bottom.
  void ScrollUp(int top, int bottom, int lines, std::uint8_t attribute) {
    ScrollUp(top, 0, bottom, ScreenColumns - 1, lines, attribute);
  }
  void ScrollDown(int top, int bottom, int lines, std::uint8_t attribute) {
    ScrollDown(top, 0, bottom, ScreenColumns - 1, lines, attribute);
  }
  // Moves the cells [from, ScreenColumns) of a row `by` columns right (left
  // when negative); the cells that come in are blanks in `attribute`.
  void ShiftCells(int row, int from, int by, std::uint8_t attribute);
  // Blanks the whole screen with the normal attribute.
  void Clear();

  // Which grid is showing, the cursor and the counters are ScreenGrids'.
  // Blanks the alternate grid, showing or not.
  void BlankAlternate();

  // Moves the cursor, clamped to the screen.
  void SetCursor(int row, int column) {
    PlaceCursor(row < 0 ? 0 : (row >= ScreenRows ? ScreenRows - 1 : row),
                column < 0 ? 0 : (column >= ScreenColumns ? ScreenColumns - 1 : column));
  }

  // A byte of the video buffer by offset from its start, as the machine bus
  // serves it: character and attribute bytes of page 0, blanks beyond it.
  std::uint8_t ReadVideoByte(std::size_t offset) const;
  // The same for `bytes.size()` bytes from `offset` on, a cell at a time
  // rather than a byte at a time; the run stops at the end of the buffer.
  void ReadVideoBytes(std::size_t offset, std::span<std::uint8_t> bytes) const;

  // The same bytes in place, when they lie inside one row of page 0 (rows
  // are contiguous, the ring as a whole is not); empty otherwise. Valid
  // until the screen next changes.
  std::span<const std::uint8_t> ViewVideoBytes(std::size_t offset, std::size_t length) const {
    constexpr std::size_t rowBytes = sizeof(Row);
    if (offset >= rowBytes * ScreenRows || offset % rowBytes + length > rowBytes) return {};
    const auto* row =
        reinterpret_cast<const std::uint8_t*>(RowAt(static_cast<int>(offset / rowBytes)).data());
    return {row + offset % rowBytes, length};
  }

 private:
  int Physical(int row) const {
    const int r = top_ + row;
    return r >= ScreenRows ? r - ScreenRows : r;
  }
  // Screen row 0 goes, a blank row in `attribute` comes in at the bottom.
  // Always inline: it is most of a line feed at the bottom, once a line.
  [[gnu::always_inline]] void TurnRing(std::uint8_t attribute) {
    top_ = Physical(1);
    Row& row = RowAt(ScreenRows - 1);
    if (attribute == NormalAttribute) {
      BlankRow(row);
    } else {
      FillRow(row, 0, ScreenColumns - 1, attribute);
    }
    ++scrolls_;
  }
  // Every cell a blank in the normal attribute, four cells per store, which
  // the compiler turns into a few vector stores rather than a library call.
  static void BlankRow(Row& row) {
    static_assert(sizeof(Cell) == 2 && sizeof(Row) % 8 == 0);
    constexpr Cell blanks[4] = {};
    std::uint64_t fourBlanks;
    std::memcpy(&fourBlanks, blanks, 8);
    auto* bytes = reinterpret_cast<std::uint8_t*>(row.data());
    for (std::size_t at = 0; at < sizeof(Row); at += 8) std::memcpy(bytes + at, &fourBlanks, 8);
  }
  // The start of both scrolls: cuts the rectangle to the screen, and
  // blanks it whole when the lines are as many as its rows or more. True
  // when rows are left to move.
  bool ClipScroll(int& top, int& left, int& bottom, int& right, int lines, std::uint8_t attribute);
  void ScrollRectangleUp(int top, int left, int bottom, int right, int lines,
                         std::uint8_t attribute);
  void FillRow(Row& row, int left, int right, std::uint8_t attribute);
};

}  // namespace scrivlet::host
