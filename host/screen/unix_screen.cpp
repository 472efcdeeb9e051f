#include "host/screen/unix_screen.h"

#include <algorithm>
#include <cstring>

namespace scrivlet::host {

UnixScreen::UnixScreen(int columns, int rows)
    : columns_(std::clamp(columns, MinColumns, MaxColumns)),
      rows_(std::clamp(rows, MinRows, MaxRows)) {
  grid_ = MakeGrid();
  hiddenGrid_ = MakeGrid();
}

UnixScreen::Line UnixScreen::MakeLine() const {
  Line line;
  line.cells = std::make_unique<CharCell[]>(static_cast<std::size_t>(columns_));
  return line;
}

std::vector<UnixScreen::Line> UnixScreen::MakeGrid() const {
  std::vector<Line> grid(static_cast<std::size_t>(rows_));
  for (Line& line : grid) line = MakeLine();
  return grid;
}

void UnixScreen::AddMark(int row, int column, char32_t mark) {
  Line& line = LineAt(row);
  if (!line.marks) line.marks = std::make_unique<CellMarks[]>(static_cast<std::size_t>(columns_));
  if (column >= line.extent) line.extent = column + 1;
  CharCell& cell = line.cells[static_cast<std::size_t>(column)];
  CellMarks& marks = line.marks[static_cast<std::size_t>(column)];
  if ((cell.flags & CharCell::Marks) == 0) {
    marks.fill(0);
    cell.flags |= CharCell::Marks;
  }
  for (char32_t& slot : marks) {
    if (slot == 0) {
      slot = mark;
      return;
    }
  }
}

void UnixScreen::SplitWideCharacters(int row, int left, int right) {
  CharCell* cells = RowAt(row);
  if (left > 0 && (cells[left].flags & CharCell::Continuation) != 0)
    cells[left - 1] = CharCell{U' ', cells[left - 1].attribute, 0};
  if (right < columns_ && (cells[right - 1].flags & CharCell::Wide) != 0)
    cells[right] = CharCell{U' ', cells[right].attribute, 0};
}

void UnixScreen::Fill(int top, int left, int bottom, int right, std::uint8_t attribute) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, columns_ - 1);
  if (top > bottom || left > right) return;
  const CharCell blank{U' ', attribute, 0};
  for (int row = top; row <= bottom; ++row) {
    SplitWideEdges(row, left, right + 1);
    Line& line = LineAt(row);
    if (attribute != NormalAttribute) {
      std::fill(line.cells.get() + left, line.cells.get() + right + 1, blank);
      if (right + 1 > line.extent) line.extent = right + 1;
      continue;
    }
    // Normal blanks: the cells from the row's extent on are blank already.
    // (An edge that cuts a wide character lies before the extent.)
    if (left >= line.extent) continue;
    std::fill(line.cells.get() + left, line.cells.get() + std::min(right + 1, line.extent), blank);
    if (right + 1 >= line.extent) line.extent = left;
  }
}

void UnixScreen::ScrollRegionUp(int top, int bottom, int lines, std::uint8_t attribute) {
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_ - 1);
  if (top > bottom || lines <= 0) return;
  lines = std::min(lines, bottom - top + 1);
  if (top == 0 && bottom == rows_ - 1) {
    scrolls_ += static_cast<std::uint64_t>(lines);
    top_ = static_cast<int>(Physical(lines % rows_));
  } else {
    for (int row = top; row <= bottom - lines; ++row) std::swap(LineAt(row), LineAt(row + lines));
  }
  for (int row = bottom - lines + 1; row <= bottom; ++row) BlankLine(LineAt(row), attribute);
}

void UnixScreen::ScrollDown(int top, int bottom, int lines, std::uint8_t attribute) {
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_ - 1);
  if (top > bottom || lines <= 0) return;
  lines = std::min(lines, bottom - top + 1);
  for (int row = bottom; row >= top + lines; --row) std::swap(LineAt(row), LineAt(row - lines));
  for (int row = top; row < top + lines; ++row) BlankLine(LineAt(row), attribute);
}

void UnixScreen::Clear() {
  for (Line& line : grid_) BlankLine(line, NormalAttribute);
  ++clears_;
}

void UnixScreen::ShiftCells(int row, int from, int by, std::uint8_t attribute) {
  if (by == 0 || from >= columns_) return;
  Line& line = LineAt(row);
  CharCell* cells = line.cells.get();
  CellMarks* marks = line.marks.get();
  const CharCell blank{U' ', attribute, 0};
  if (by > 0) {
    by = std::min(by, columns_ - from);
    if (from > 0 && (cells[from].flags & CharCell::Continuation) != 0) {
      cells[from - 1] = CharCell{U' ', cells[from - 1].attribute, 0};
      cells[from] = CharCell{U' ', cells[from].attribute, 0};
    }
    SplitWideEdges(row, columns_ - by, columns_);
    std::copy_backward(cells + from, cells + columns_ - by, cells + columns_);
    if (marks) std::copy_backward(marks + from, marks + columns_ - by, marks + columns_);
    std::fill(cells + from, cells + from + by, blank);
    line.extent = attribute != NormalAttribute ? columns_ : std::min(columns_, line.extent + by);
  } else {
    by = std::min(-by, columns_ - from);
    SplitWideEdges(row, from, from + by);
    std::copy(cells + from + by, cells + columns_, cells + from);
    if (marks) std::copy(marks + from + by, marks + columns_, marks + from);
    std::fill(cells + columns_ - by, cells + columns_, blank);
    if (attribute != NormalAttribute) line.extent = columns_;
  }
}

void UnixScreen::BlankAlternate() {
  std::vector<Line>& grid = alternate_ ? grid_ : hiddenGrid_;
  for (Line& line : grid) BlankLine(line, NormalAttribute);
}

}  // namespace scrivlet::host
