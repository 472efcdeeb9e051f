#include "host/screen/unix_screen.h"

#include <algorithm>
#include <cstring>

namespace scrivlet::host {
namespace {

// Out of line and opaque to the optimiser on purpose: inlined, the copy of
// a buffer whose bound it can see became `rep movsq`, whose start-up costs
// more than the library's copy of a short row.
[[gnu::noipa]] void AppendBytes(std::string& out, const char* bytes, std::size_t count) {
  out.append(bytes, count);
}

// [from, to) all `cell`, a word a cell: a loop of wide stores, where
// std::fill stored the fields one by one.
void RepeatCell(CharCell* from, CharCell* to, CharCell cell) {
  const std::uint64_t word = CharCell::Word(cell);
  for (; from != to; ++from) std::memcpy(static_cast<void*>(from), &word, sizeof word);
}

}  // namespace

UnixScreen::UnixScreen(int columns, int rows)
    : columns_(ClampColumns(columns)), rows_(ClampRows(rows)) {
  grid_ = MakeGrid();
  hiddenGrid_ = MakeGrid();
}

UnixScreen::Line UnixScreen::LineOfWidth(int columns) {
  Line line;
  line.cells = std::make_unique<CharCell[]>(static_cast<std::size_t>(columns));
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
  if (!cell.HasMarks()) {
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
  if (left > 0 && cells[left].IsRightHalf())
    cells[left - 1] = CharCell::Blank(cells[left - 1].Ink());
  if (right < columns_ && cells[right - 1].IsWide())
    cells[right] = CharCell::Blank(cells[right].Ink());
}

void UnixScreen::Settle(Line& line, int columns) {
  if (!line.cells) [[unlikely]] {  // a LazyLine: its cells are made now
    line.cells = std::make_unique<CharCell[]>(static_cast<std::size_t>(columns));
    line.extent = 0;
  }
  const int from = line.fillFrom;
  line.fillFrom = Line::NoFill;
  if (from == Line::Encoded) return;  // the text kept goes; the cells are as they are
  CharCell* cells = line.cells.get();
  const CharCell fill = line.fill;
  if (fill == CharCell{}) {
    if (from < line.extent) {
      BlankCells(cells, from, line.extent);
      line.extent = from;
    }
    return;
  }
  if (!fill.IsWide()) {
    RepeatCell(cells + from, cells + columns, fill);
  } else {
    const CharCell right = CharCell::RightHalf(fill.Ink());
    int column = from;
    for (; column + 2 <= columns; column += 2) {
      cells[column] = fill;
      cells[column + 1] = right;
    }
    if (column < columns) cells[column] = CharCell::PaddingCell(fill.Ink());
  }
  line.extent = columns;
}

bool UnixScreen::SettleForRun(Line& line, int column, int next) {
  return SettleForRunHere(line, column, next);
}

void UnixScreen::FillToEnd(int row, int column, CharCell cell) {
  Line& line = Raw(row);
  if (line.fillFrom <= column) {
    // Filled so already (a wide character's halves in the same places).
    if (line.fill == cell && (!cell.IsWide() || (column - line.fillFrom) % 2 == 0)) return;
    // The old fill's cells before the column stay.
    if (line.fillFrom < column) Settle(line, columns_);
  }
  const bool settled = line.Settled();
  if (settled && cell == CharCell{}) {
    // Normal blanks: the cells from the row's extent on are blank already
    // (so no wide character is cut there either).
    if (column >= line.extent) return;
    SplitWideEdges(row, column, columns_);
    std::fill(line.cells.get() + column, line.cells.get() + line.extent, cell);
    line.extent = column;
    return;
  }
  // A wide character cut at the column lies before the fill, in cells.
  CharCell* cells = line.cells.get();
  if (column > 0 && column < line.fillFrom && cells[column].IsRightHalf())
    cells[column - 1] = CharCell::Blank(cells[column - 1].Ink());
  line.fillFrom = column;
  line.fill = cell;
}

void UnixScreen::Fill(int top, int left, int bottom, int right, CellInk ink) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, rows_ - 1);
  right = std::min(right, columns_ - 1);
  if (top > bottom || left > right) return;
  const CharCell blank = CharCell::Blank(ink);
  if (top == 0 && left == 0 && bottom == rows_ - 1 && right == columns_ - 1) {
    BlankAll(ink);  // the whole grid in one step
    return;
  }
  for (int row = top; row <= bottom; ++row) {
    if (left == 0 && right == columns_ - 1) {
      BlankRow(Raw(row), ink);
      continue;
    }
    if (right == columns_ - 1) {
      FillToEnd(row, left, blank);
      continue;
    }
    SplitWideEdges(row, left, right + 1);
    Line& line = LineAt(row);
    if (ink != NormalInk) {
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

bool UnixScreen::ClipScroll(int& top, int& bottom, int& lines) const {
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_ - 1);
  if (top > bottom || lines <= 0) return false;
  lines = std::min(lines, bottom - top + 1);
  return true;
}

void UnixScreen::ScrollRegionUp(int top, int bottom, int lines, CellInk ink) {
  if (!ClipScroll(top, bottom, lines)) return;
  if (top == 0 && bottom == rows_ - 1) {
    scrolls_ += static_cast<std::uint64_t>(lines);
    if (lines == rows_) {
      BlankAll(ink);
      return;
    }
    top_ = static_cast<int>(Physical(lines % rows_));
  } else {
    for (int row = top; row <= bottom - lines; ++row) swap(Raw(row), Raw(row + lines));
  }
  for (int row = bottom - lines + 1; row <= bottom; ++row) BlankLine(Raw(row), ink);
}

void UnixScreen::ScrollUpFilled(int top, int bottom, int lines, CharCell cell) {
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_ - 1);
  if (top > bottom || lines <= 0) return;
  const int moved = std::min(lines, bottom - top + 1);
  if (top == 0 && bottom == rows_ - 1) {
    scrolls_ += static_cast<std::uint64_t>(lines);  // one for each row, as line feeds count
    top_ = static_cast<int>(Physical(moved % rows_));
  } else {
    for (int row = top; row <= bottom - moved; ++row) swap(Raw(row), Raw(row + moved));
  }
  // The rows that come in, in the ring's order; each is all new, whatever
  // blank of the whole grid it has not seen yet.
  std::size_t at = Physical(bottom - moved + 1);
  for (int row = bottom - moved + 1; row <= bottom; ++row) {
    Line& line = grid_[at];
    at = at + 1 == static_cast<std::size_t>(rows_) ? 0 : at + 1;
    line.epoch = epoch_;
    line.wrapped = row != bottom;
    line.fillFrom = 0;
    line.fill = cell;
  }
}

void UnixScreen::ScrollDown(int top, int bottom, int lines, CellInk ink) {
  if (!ClipScroll(top, bottom, lines)) return;
  if (top == 0 && bottom == rows_ - 1 && lines == rows_) {
    BlankAll(ink);
    return;
  }
  for (int row = bottom; row >= top + lines; --row) swap(Raw(row), Raw(row - lines));
  for (int row = top; row < top + lines; ++row) BlankLine(Raw(row), ink);
}

void UnixScreen::Clear() {
  BlankAll(NormalInk);
  ++clears_;
}

void UnixScreen::ShiftCells(int row, int from, int by, CellInk ink) {
  if (by == 0 || from >= columns_) return;
  Line& line = LineAt(row);
  CharCell* cells = line.cells.get();
  CellMarks* marks = line.marks.get();
  const CharCell blank = CharCell::Blank(ink);
  if (by > 0) {
    by = std::min(by, columns_ - from);
    if (from > 0 && cells[from].IsRightHalf()) {
      cells[from - 1] = CharCell::Blank(cells[from - 1].Ink());
      cells[from] = CharCell::Blank(cells[from].Ink());
    }
    SplitWideEdges(row, columns_ - by, columns_);
    std::copy_backward(cells + from, cells + columns_ - by, cells + columns_);
    if (marks) std::copy_backward(marks + from, marks + columns_ - by, marks + columns_);
    std::fill(cells + from, cells + from + by, blank);
    line.extent = ink != NormalInk ? columns_ : std::min(columns_, line.extent + by);
  } else {
    by = std::min(-by, columns_ - from);
    SplitWideEdges(row, from, from + by);
    std::copy(cells + from + by, cells + columns_, cells + from);
    if (marks) std::copy(marks + from + by, marks + columns_, marks + from);
    std::fill(cells + columns_ - by, cells + columns_, blank);
    if (ink != NormalInk) line.extent = columns_;
  }
}

void UnixScreen::Adopt(std::vector<Line> main, std::vector<Line> alternate, int columns) {
  for (Line& line : main) line.epoch = epoch_;
  for (Line& line : alternate) line.epoch = hiddenEpoch_;
  grid_ = std::move(main);
  hiddenGrid_ = std::move(alternate);
  top_ = hiddenTop_ = 0;
  columns_ = columns;
  rows_ = static_cast<int>(grid_.size());
}

void UnixScreen::DropTopRows(int count) {
  if (count <= 0) return;
  std::rotate(grid_.begin(), grid_.begin() + top_, grid_.end());
  top_ = 0;
  grid_.erase(grid_.begin(), grid_.begin() + count);
  rows_ -= count;
  scrolls_ += static_cast<std::uint64_t>(count);
}

std::vector<UnixScreen::Line> UnixScreen::CutRows(int from, int rows, int columns) {
  std::vector<Line> out;
  out.reserve(static_cast<std::size_t>(rows));
  for (int index = 0; index < rows; ++index) {
    Line& line = out.emplace_back(LazyLine());
    const int row = from + index;
    if (row >= rows_) continue;
    Line& old = Raw(row);
    line.wrapped = old.wrapped;
    if (old.Filled() && old.fill == CharCell{}) {
      if (std::min(old.extent, old.fillFrom) == 0) continue;  // blank
    }
    if (!old.Settled()) Settle(old, columns_);
    const int keep = std::min(old.extent, columns);
    if (keep == 0) continue;
    line.cells = std::make_unique<CharCell[]>(static_cast<std::size_t>(columns));
    line.fillFrom = Line::NoFill;
    line.extent = keep;
    std::copy(old.cells.get(), old.cells.get() + keep, line.cells.get());
    CharCell& last = line.cells[static_cast<std::size_t>(keep - 1)];
    if (keep == columns && last.IsWide()) last = CharCell::Blank(last.Ink());  // its half is cut
    if (!old.marks) continue;
    for (int column = 0; column < keep; ++column) {
      if (!line.cells[static_cast<std::size_t>(column)].HasMarks()) continue;
      if (!line.marks)
        line.marks = std::make_unique<CellMarks[]>(static_cast<std::size_t>(columns));
      line.marks[static_cast<std::size_t>(column)] = old.marks[static_cast<std::size_t>(column)];
    }
  }
  return out;
}

void UnixScreen::BlankAlternate() {
  if (alternate_) {
    BlankAll(NormalInk);
    return;
  }
  hiddenEpoch_ = ++epochs_;
  hiddenEpochFill_ = CharCell{};
}

std::string_view UnixScreen::RowText(Line& line, int end, int columns) {
  if (line.fillFrom == Line::Encoded && line.encoded->end == end) return line.encoded->text;
  if (!line.Settled()) Settle(line, columns);
  if (!line.encoded) line.encoded = std::make_unique<UnixScreenLineText>();
  std::string& text = line.encoded->text;
  text.clear();
  AppendText(line, text, end);
  line.encoded->end = end;
  line.fillFrom = Line::Encoded;
  line.fill = CharCell{};  // TextEnd reads no text in it
  return text;
}

// Encoded a cell at a time into a buffer on the stack, appended when it
// is nearly full and at the end; a plain ASCII cell is tested as one word
// (no code point bits from 80h up, no flags).
void UnixScreen::AppendText(const Line& line, std::string& out, int from, int end) {
  using L = CharCellLayout;
  const CharCell* cells = line.cells.get();
  constexpr std::uint64_t Flags = std::uint64_t{0xFF} << L::FlagsShift;
  constexpr std::uint64_t NotPlainAscii = 0xFFFFFF80u | Flags;
  constexpr std::uint64_t WideFlag = std::uint64_t{CharCell::Wide} << L::FlagsShift;
  constexpr std::size_t Room = 4 * (1 + MaxMarks);  // one cell's most
  char buffer[1024];
  std::size_t n = 0;
  for (int column = from; column < end; ++column) {
    if (n >= sizeof buffer - Room) {
      AppendBytes(out, buffer, n);
      n = 0;
    }
    const CharCell& cell = cells[column];
    const std::uint64_t word = CharCell::Word(cell);
    if ((word & NotPlainAscii) == 0) {
      // A plain ASCII character alone between others (a space or a mark
      // of punctuation in other scripts) is written here.
      if (column + 1 == end || (CharCell::Word(cells[column + 1]) & NotPlainAscii) != 0) {
        buffer[n++] = static_cast<char>(word);
        continue;
      }
      // Plain ASCII comes in runs: taken as far as they go and there is room.
      const std::size_t most =
          std::min<std::size_t>(static_cast<std::size_t>(end - column), sizeof buffer - Room - n);
      const std::size_t taken = TakePlainCharCells(
          reinterpret_cast<const std::uint8_t*>(cells + column), most, buffer + n);
      n += taken;
      column += static_cast<int>(taken) - 1;
      continue;
    }
    if ((word & (0xFFFF0000u | (Flags & ~WideFlag))) == 0 && (word & 0xF800u) != 0xD800) {
      // Any other character below U+10000 without marks (accents, box
      // drawing, most scripts, wide ones too, whose right half is then
      // passed over).
      n += EncodeUtf8TwoOrThree(static_cast<std::uint32_t>(word), buffer + n);
      column += static_cast<int>((word & WideFlag) >> L::FlagsShift);
      continue;
    }
    if (cell.IsRightHalf() || cell.IsPadding()) continue;
    n += EncodeUtf8(cell.code, buffer + n);
    if (cell.HasMarks()) {
      for (const char32_t mark : line.marks[static_cast<std::size_t>(column)])
        if (mark != 0) n += EncodeUtf8(mark, buffer + n);
    }
  }
  AppendBytes(out, buffer, n);
}

}  // namespace scrivlet::host
