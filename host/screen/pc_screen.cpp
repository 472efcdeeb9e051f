/*
 * Blanks, scrolls, shifts and reads back the cells of the showing text grid. Rows are addressed by
 * screen position and reached through RowAt, which maps them into the ring, so the code here works
 * wherever the ring's start lies. Fills and scrolls first cut their rectangle to the screen, and
 * the cells they blank end in FillRow or BlankRow. Video memory reads turn a byte offset into a
 * row and a place within it.
 */
#include "host/screen/pc_screen.h"

#include <algorithm>
#include <cstring>

namespace scrivlet::host {

namespace {

// Cuts a rectangle down to the screen; false when nothing of it is left.
bool Clip(int& top, int& left, int& bottom, int& right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, ScreenRows - 1);
  right = std::min(right, ScreenColumns - 1);
  return top <= bottom && left <= right;
}

}  // namespace

PcScreen::PcScreen() = default;

// `right` is inclusive and nothing is clipped here, so callers pass columns already on the screen.
void PcScreen::FillRow(Row& row, int left, int right, std::uint8_t attribute) {
  if (left == 0 && right == ScreenColumns - 1 && attribute == NormalAttribute) {
    BlankRow(row);
    return;
  }
  std::fill(row.begin() + left, row.begin() + right + 1, Cell{BlankCharacter, attribute});
}

void PcScreen::Fill(int top, int left, int bottom, int right, std::uint8_t attribute) {
  if (!Clip(top, left, bottom, right)) return;
  for (int r = top; r <= bottom; ++r) FillRow(RowAt(r), left, right, attribute);
}

bool PcScreen::ClipScroll(int& top, int& left, int& bottom, int& right, int lines,
                          std::uint8_t attribute) {
  if (lines <= 0 || !Clip(top, left, bottom, right)) return false;
  // Tested after the cut, so only visible rows count: rows 5 to 9 with 5 lines give 5 > 4, and
  // nothing is left to move.
  if (lines > bottom - top) {
    Fill(top, left, bottom, right, attribute);
    return false;
  }
  return true;
}

void PcScreen::ScrollRectangleUp(int top, int left, int bottom, int right, int lines,
                                 std::uint8_t attribute) {
  if (!ClipScroll(top, left, bottom, right, lines, attribute)) return;
  if (IsWholeScreen(top, left, bottom, right)) {
    // The whole screen: turn the ring instead of moving cells.
    for (int i = 0; i < lines; ++i) TurnRing(attribute);
    return;
  }
  // Top row first, so each source is read before it is overwritten: rows 2 to 6 by 2 copy 4 to 2,
  // 5 to 3, 6 to 4, then blank 5 and 6.
  for (int r = top; r + lines <= bottom; ++r) {
    const Row& from = RowAt(r + lines);
    std::copy(from.begin() + left, from.begin() + right + 1, RowAt(r).begin() + left);
  }
  Fill(bottom - lines + 1, left, bottom, right, attribute);
}

void PcScreen::ScrollDown(int top, int left, int bottom, int right, int lines,
                          std::uint8_t attribute) {
  if (!ClipScroll(top, left, bottom, right, lines, attribute)) return;
  // Bottom row first, for the same reason in the other direction.
  for (int r = bottom; r - lines >= top; --r) {
    const Row& from = RowAt(r - lines);
    std::copy(from.begin() + left, from.begin() + right + 1, RowAt(r).begin() + left);
  }
  Fill(top, left, top + lines - 1, right, attribute);
}

void PcScreen::ShiftCells(int row, int from, int by, std::uint8_t attribute) {
  if (by == 0 || from >= ScreenColumns) return;
  Row& cells = RowAt(row);
  if (by > 0) {
    by = std::min(by, ScreenColumns - from);
    // The ranges overlap, so the copy runs from the right end: from 70 by 3, cells 70-76 land on
    // 73-79 and 70-72 become blanks.
    std::copy_backward(cells.begin() + from, cells.end() - by, cells.end());
    FillRow(cells, from, from + by - 1, attribute);
  } else {
    by = std::min(-by, ScreenColumns - from);
    std::copy(cells.begin() + from + by, cells.end(), cells.begin() + from);
    FillRow(cells, ScreenColumns - by, ScreenColumns - 1, attribute);
  }
}

void PcScreen::Clear() {
  Fill(0, 0, ScreenRows - 1, ScreenColumns - 1, NormalAttribute);
  ++clears_;
}

void PcScreen::BlankAlternate() {
  // The alternate grid's cells sit in grid_ only while it is showing.
  if (alternate_) {
    Fill(0, 0, ScreenRows - 1, ScreenColumns - 1, NormalAttribute);
    return;
  }
  for (Row& row : hiddenGrid_) BlankRow(row);
}

std::uint8_t PcScreen::ReadVideoByte(std::size_t offset) const {
  constexpr std::size_t pageBytes = std::size_t{ScreenRows} * ScreenColumns * 2;
  if (offset >= pageBytes) return (offset % 2 == 0) ? BlankCharacter : NormalAttribute;
  // Offset 163 is cell 81, row 1, column 1, and being odd, its attribute.
  const std::size_t cell = offset / 2;
  const Cell& c =
      At(static_cast<int>(cell / ScreenColumns), static_cast<int>(cell % ScreenColumns));
  return (offset % 2 == 0) ? c.character : c.attribute;
}

void PcScreen::ReadVideoBytes(std::size_t offset, std::span<std::uint8_t> bytes) const {
  // A cell is laid out as in video memory, character then attribute, so a
  // row is one run of bytes to copy.
  static_assert(sizeof(Cell) == 2 && sizeof(Row) == 2 * ScreenColumns);
  constexpr std::size_t rowBytes = sizeof(Row);
  constexpr std::size_t pageBytes = rowBytes * ScreenRows;
  if (bytes.empty()) return;
  // Within one row, the usual read-back of a line: one copy.
  if (const auto inRow = ViewVideoBytes(offset, bytes.size()); inRow.size() == bytes.size()) {
    std::memcpy(bytes.data(), inRow.data(), bytes.size());
    return;
  }
  std::size_t i = 0;
  // Neighbouring screen rows may be apart in the ring, so each pass stops at a row's end: 20 bytes
  // from offset 150 are copied as 10 and 10.
  while (i < bytes.size() && offset < pageBytes) {
    const std::size_t inRow = offset % rowBytes;
    const std::size_t count = std::min(rowBytes - inRow, bytes.size() - i);
    const auto* row =
        reinterpret_cast<const std::uint8_t*>(RowAt(static_cast<int>(offset / rowBytes)).data());
    std::memcpy(bytes.data() + i, row + inRow, count);
    i += count;
    offset += count;
  }
  // What lies past page 0 gets alternating blank characters and normal attributes.
  for (; i < bytes.size(); ++i, ++offset) bytes[i] = ReadVideoByte(offset);
}

}  // namespace scrivlet::host
