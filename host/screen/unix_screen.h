// UnixScreen: a screen of characters rather than bytes, for the console of
// Unix captures.
//
// Each cell holds a Unicode code point and the ink it was drawn in (the
// PC attribute byte the live display shows, and a style id that keeps the
// whole pen for the formats that write colour). A wide character takes two cells: the left one
// holds it (Wide), the right one is its Continuation and holds nothing. A cell whose character has
// combining marks, variation selectors or joiners after it is flagged Marks; the marks live beside
// the row (at most MaxMarks per cell, in a store the row allocates the first time it needs one), so
// the cell stays small and rows without marks cost nothing more. Padding is the empty last cell a
// wide character leaves when it does not fit there and moves to the next
// row: blank on the screen, not part of the line's text.
//
// Each row remembers whether the text wrapped automatically from it into the
// next row (Wrapped). The marks move with their rows; host/vt/README.md has
// the rules for setting and clearing them, which the console keeps.
//
// The size is chosen at construction and changes only when the console
// lays the text out again at a new size (Adopt), and there is a second grid for the
// alternate screen, as in PcScreen. Scrolling moves rows (three pointers
// each), never cells.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/screen/colours.h"
#include "host/screen/screen_grids.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {

// What a cell is drawn in, as one value: the PC attribute byte the live
// display shows (bits 0-7) and the cell's style (bits 16-31), an id of the
// console's style table (0: the default style, what a capture in plain
// text never looks at). It is the cell's second double word with the flags
// zero (CharCellLayout::Ink), so a cell is stored as one word.
using CellInk = std::uint32_t;
constexpr CellInk InkOf(std::uint8_t attribute, std::uint16_t style) {
  return CellInk{attribute} | CellInk{style} << 16;
}
inline constexpr CellInk NormalInk = NormalAttribute;

struct CharCell {
  static constexpr std::uint8_t Wide = 1, Continuation = 2, Marks = 4, Padding = 8;
  char32_t code = U' ';
  std::uint8_t attribute = NormalAttribute;
  std::uint8_t flags = 0;
  std::uint16_t style = 0;
  friend bool operator==(const CharCell&, const CharCell&) = default;

  // The left half of a wide character (it holds the character).
  bool IsWide() const { return (flags & Wide) != 0; }
  // The right half of a wide character (it holds nothing).
  bool IsRightHalf() const { return (flags & Continuation) != 0; }
  // Either half of a wide character.
  bool IsHalf() const { return (flags & (Wide | Continuation)) != 0; }
  // The empty last cell a wide character that did not fit left: not text.
  bool IsPadding() const { return (flags & Padding) != 0; }
  // The character has marks beside the row (UnixScreen::MarksAt).
  bool HasMarks() const { return (flags & Marks) != 0; }
  // What the cell is drawn in.
  CellInk Ink() const { return InkOf(attribute, style); }

  // The cells of each kind, in `ink`.
  static constexpr CharCell Make(char32_t code, CellInk ink, std::uint8_t flags) {
    return {code, static_cast<std::uint8_t>(ink), flags, static_cast<std::uint16_t>(ink >> 16)};
  }
  static constexpr CharCell Blank(CellInk ink) { return Make(U' ', ink, 0); }
  static constexpr CharCell Plain(char32_t code, CellInk ink) { return Make(code, ink, 0); }
  static constexpr CharCell LeftHalf(char32_t code, CellInk ink) { return Make(code, ink, Wide); }
  static constexpr CharCell RightHalf(CellInk ink) { return Make(0, ink, Continuation); }
  static constexpr CharCell PaddingCell(CellInk ink) { return Make(U' ', ink, Padding); }

  // Whether writing the columns [left, right) of a row (left < right)
  // would cut a wide character in two: the first column is a right half
  // or the last one a left half.
  static bool CutsWide(const CharCell* cells, int left, int right) {
    return cells[left].IsRightHalf() || cells[right - 1].IsWide();
  }

  // Stores a plain character of one cell as one word: the code point, the
  // ink, no flags.
  static void Put(CharCell* cell, char32_t code, CellInk ink) {
    const std::uint64_t word = std::uint64_t{code} | std::uint64_t{ink}
                                                         << CharCellLayout::AttributeShift;
    std::memcpy(static_cast<void*>(cell), &word, sizeof word);
  }
  // The cell as one word (CharCellLayout), for tests of several fields at once.
  static std::uint64_t Word(const CharCell& cell) {
    std::uint64_t word;
    std::memcpy(&word, static_cast<const void*>(&cell), sizeof word);
    return word;
  }
};
// The layout the byte operations (runtime/byte_ops.h) fill and read.
static_assert(sizeof(CharCell) == CharCellLayout::Size &&
              offsetof(CharCell, code) == CharCellLayout::Code &&
              offsetof(CharCell, attribute) == CharCellLayout::Attribute &&
              offsetof(CharCell, flags) == CharCellLayout::Flags &&
              offsetof(CharCell, style) == CharCellLayout::Style);
static_assert(std::endian::native == std::endian::little, "CharCell::Put and Word");

// Writes `c` as UTF-8 at `out` (room for 4 bytes) and returns the bytes
// written. Surrogates and values past U+10FFFF, which are no characters,
// are written as U+FFFD.
inline std::size_t EncodeUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | c >> 12);
    out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | c >> 18);
  out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Writes `code`, from U+0080 to U+FFFF and no surrogate, as UTF-8 at `out`
// (room for 4 bytes; the bytes past the character's are garbage) and
// returns the bytes it takes: two or three, as EncodeUtf8 writes them.
// Both forms are made as one little-endian word and the one wanted picked
// without a branch, since text mixes them; one store writes it.
inline std::size_t EncodeUtf8TwoOrThree(std::uint32_t code, char* out) {
  const std::uint32_t last = code << 8 & 0x3F00;  // the last byte's bits, in place for two
  const std::uint32_t two = 0x80C0 | code >> 6 | last;
  const std::uint32_t three = 0x8080E0 | code >> 12 | (code << 2 & 0x3F00) | last << 8;
  const bool isThree = code >= 0x800;
  const std::uint32_t word = isThree ? three : two;
  std::memcpy(out, &word, sizeof word);
  return 2 + static_cast<std::size_t>(isThree);
}

// Appends `c` to `out` as UTF-8, as EncodeUtf8 writes it.
inline void AppendUtf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(c, bytes));
}

// The marks of a cell (at most UnixScreen::MaxMarks; unused entries are 0).
using UnixScreenCellMarks = std::array<char32_t, 4>;

// A row's text as the line capture encoded it last (UnixScreen::RowText):
// its columns before `end`.
struct UnixScreenLineText {
  std::string text;
  int end = 0;
};

// A row of a UnixScreen.
//
// A row blanked, or filled with one character, from a column to its end
// is one mark rather than a cell each: `fill` from `fillFrom` on (a wide
// character as its two halves again and again, and padding in a last
// column left over). The cells are written when the row is next read or
// written (UnixScreen::Settle), so a clear of the screen in a colour, a
// scroll that brings in coloured rows or a REP of many rows costs a step
// per row, however wide, and nothing for rows that are blanked again
// before anyone looks.
//
// A row whose text the capture encoded keeps that text (`encoded`) while
// `fillFrom` is Encoded: its cells are what memory holds, and whatever
// looks the row up to read or write its cells (UnixScreen::LineAt),
// blanks or fills it drops the text, so a row captured again unchanged is
// not encoded again, and the hot paths pay nothing for it: the test that
// LineAt makes for a fill is the one that drops it.
struct UnixScreenLine {
  static constexpr int NoFill = std::numeric_limits<int>::max();
  static constexpr int Encoded = NoFill - 1;
  std::unique_ptr<CharCell[]> cells;
  std::unique_ptr<UnixScreenCellMarks[]> marks;  // null until a cell of the row has marks
  std::unique_ptr<UnixScreenLineText> encoded;   // null until the capture first keeps a text
  // Every cell from this column on is a normal blank, in memory too (a
  // fill may stand for other cells there).
  int extent = 0;
  bool wrapped = false;
  int fillFrom = NoFill;  // NoFill or Encoded: the cells are what memory holds
  CharCell fill;          // a blank while Encoded
  // The screen's blank of the whole grid this row has seen: a row of an
  // older one is a row of that blank (UnixScreen::BlankAll).
  std::uint32_t epoch = 0;
  bool Settled() const { return fillFrom == NoFill; }
  // A fill stands for the cells from fillFrom on.
  bool Filled() const { return fillFrom < Encoded; }
  // Member by member: cheaper than std::swap's moves, which free.
  friend void swap(UnixScreenLine& a, UnixScreenLine& b) noexcept {
    a.cells.swap(b.cells);
    a.marks.swap(b.marks);
    a.encoded.swap(b.encoded);
    std::swap(a.extent, b.extent);
    std::swap(a.wrapped, b.wrapped);
    std::swap(a.fillFrom, b.fillFrom);
    std::swap(a.fill, b.fill);
    std::swap(a.epoch, b.epoch);
  }
};

class UnixScreen : public ScreenGrids<std::vector<UnixScreenLine>> {
 public:
  static constexpr int MaxMarks = static_cast<int>(std::tuple_size_v<UnixScreenCellMarks>);
  static constexpr int MinColumns = 20, MaxColumns = 1000, MinRows = 2, MaxRows = 500;
  using CellMarks = UnixScreenCellMarks;
  using Line = UnixScreenLine;
  using Ink = CellInk;

  // The size is clamped to MinColumns..MaxColumns and MinRows..MaxRows.
  UnixScreen(int columns, int rows);
  static int ClampColumns(long columns) {
    return static_cast<int>(std::clamp<long>(columns, MinColumns, MaxColumns));
  }
  static int ClampRows(long rows) {
    return static_cast<int>(std::clamp<long>(rows, MinRows, MaxRows));
  }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // Rows and cells, 0-based; callers keep them inside the screen. A row
  // is settled (its fill written into its cells) when it is looked up
  // here, so every reader of cells sees them all; the const lookups
  // settle too, which changes no cell's value.
  [[gnu::always_inline]] Line& LineAt(int row) {
    Line& line = Raw(row);
    if (!line.Settled()) [[unlikely]]
      Settle(line, columns_);
    return line;
  }
  const Line& LineAt(int row) const { return const_cast<UnixScreen*>(this)->LineAt(row); }
  // LineAt for a run of cells about to be written over [column, next), none
  // of them half of a wide character. A row that is normal blanks from
  // `column` or before (as a line feed brings a row in: BlankRow) is
  // settled but for those cells, left as they were: the writer must write
  // them all, and `blank` tells it that they stand for blanks (so no wide
  // character is cut). Else the row is LineAt's, `blank` false.
  // With SettleHere, the settling is inlined in the caller: for one that
  // draws a row at a time (a plain line), where nearly every row it draws
  // was brought in by a line feed and the call would cost more than its
  // code.
  template <bool SettleHere = false>
  [[gnu::always_inline]] Line& LineForRun(int row, int column, int next, bool& blank) {
    Line& line = Raw(row);
    if constexpr (SettleHere)
      blank = !line.Settled() && SettleForRunHere(line, column, next);
    else
      blank = !line.Settled() && SettleForRun(line, column, next);
    return line;
  }
  // Writes a line's fill into its cells, or drops the text kept with it.
  static void Settle(Line& line, int columns);
  // LineForRun's settling of a row not settled, out of line (the callers'
  // loops stay small): whether the cells [column, next) were left as they
  // were, as blanks.
  [[gnu::noinline]] bool SettleForRun(Line& line, int column, int next);
  // Its work: a row of normal blanks from fillFrom on, the run's cells
  // after them, gets the blanks written around the run and the extent that
  // Settle leaves.
  [[gnu::always_inline]] bool SettleForRunHere(Line& line, int column, int next) {
    // (The fill tested as one word: the cell's own == tests each field.)
    if (line.fillFrom > column || CharCell::Word(line.fill) != CharCell::Word(CharCell{}) ||
        !line.cells) {
      Settle(line, columns_);
      return false;
    }
    CharCell* cells = line.cells.get();
    const int from = line.fillFrom, extent = line.extent;
    line.fillFrom = Line::NoFill;
    BlankCells(cells, from, std::min(column, extent));
    BlankCells(cells, next, extent);
    line.extent = std::min(extent, from);
    return true;
  }
  // Normal blanks over the cells [from, to), eight a step (a loop of a
  // fixed stride leaves the processor less to guess), then one at a time.
  [[gnu::always_inline]] static void BlankCells(CharCell* cells, int from, int to) {
    int at = from;
    for (; at + 8 <= to; at += 8)
      for (int i = 0; i < 8; ++i) CharCell::Put(cells + at + i, U' ', NormalInk);
    for (; at < to; ++at) CharCell::Put(cells + at, U' ', NormalInk);
  }
  // The row's wrap mark, without settling the row.
  bool Wrapped(int row) const {
    const Line& line = grid_[Physical(row)];
    return line.wrapped && line.epoch == epoch_;
  }
  void SetWrapped(int row, bool wrapped) {
    Line& line = grid_[Physical(row)];
    if (line.epoch == epoch_) [[likely]] {
      line.wrapped = wrapped;
    } else if (wrapped) {  // a row not used since the grid was blanked whole is not wrapped
      Raw(row).wrapped = true;
    }
  }
  // The column after the row's last cell that is not a blank without
  // marks (0 for a row of blanks), without settling a row of blanks.
  int TextEnd(int row) const { return TextEnd(const_cast<UnixScreen*>(this)->Raw(row), columns_); }
  // The row for reading its text up to TextEnd(row): its cells before
  // that are as they are, whatever fill follows them.
  const Line& TextLineAt(int row) const { return const_cast<UnixScreen*>(this)->Raw(row); }
  Line& TextLineAt(int row) { return Raw(row); }
  // Cells other than normal blanks were written up to (not including)
  // `end` on the row.
  void Extend(int row, int end) {
    Line& line = LineAt(row);
    if (end > line.extent) line.extent = end;
  }
  CharCell* RowAt(int row) { return LineAt(row).cells.get(); }
  const CharCell* RowAt(int row) const { return LineAt(row).cells.get(); }
  CharCell& At(int row, int column) { return RowAt(row)[column]; }
  const CharCell& At(int row, int column) const { return RowAt(row)[column]; }

  // The marks of a cell flagged Marks (empty entries are 0).
  const CellMarks& MarksAt(int row, int column) const {
    return LineAt(row).marks[static_cast<std::size_t>(column)];
  }
  // Adds a mark to the character in the cell; past MaxMarks it is dropped.
  // A mark is text: a blank that holds one is within the row's extent.
  void AddMark(int row, int column, char32_t mark);

  // Makes the columns [left, right) of a row ready to be written: a wide
  // character cut in two by either edge is blanked whole, so that no half
  // of one is left.
  void SplitWideEdges(int row, int left, int right) {
    // Inline the usual case: neither edge is in a wide character.
    if (left >= right || !CharCell::CutsWide(RowAt(row), left, right)) return;
    SplitWideCharacters(row, left, right);
  }

  // Blanks the rectangle (inclusive corners) in `ink`, the wide
  // characters it cuts included. Cut to the screen; an empty one changes
  // nothing. Wrap marks are the caller's, but for a fill of the whole
  // grid, which clears them all (every caller would). Rows blanked to their
  // end are one mark each, the whole grid one step (BlankAll).
  void Fill(int top, int left, int bottom, int right, CellInk ink);
  // Fills a row from `column` to its end with `cell` (a blank, or a
  // character of one cell, or the left half of a wide one, repeated as
  // both halves with padding in a last column left over), as one mark; a
  // wide character cut at `column` is blanked whole.
  void FillToEnd(int row, int column, CharCell cell);
  // Rows top..bottom (inclusive) move up (down) by `lines`; the rows that
  // come in are blank in `ink` and not wrapped. Rows keep their marks.
  void ScrollUp(int top, int bottom, int lines, CellInk ink) {
    // One line of the whole screen, every line feed at the bottom: inline,
    // straight to the turn of the ring.
    if (lines == 1 && top == 0 && bottom == rows_ - 1) {
      ++scrolls_;
      Line& leaving = grid_[static_cast<std::size_t>(top_)];  // comes in at the bottom
      top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
      BlankLine(leaving, NormalInk);
      return;
    }
    ScrollRegionUp(top, bottom, lines, ink);
  }
  void ScrollDown(int top, int bottom, int lines, CellInk ink);
  // Rows top..bottom move up as `lines` scrolls of one row would move them
  // (past the region's height, every row is one that came in), and each
  // row that comes in is `cell` from its start (as FillToEnd fills it),
  // marked wrapped but the last: the rows a REP runs over, in one step.
  void ScrollUpFilled(int top, int bottom, int lines, CharCell cell);
  // Blanks the whole screen in the normal attribute and clears every wrap.
  void Clear();
  // Moves the cells [from, Columns()) of a row `by` columns right (left when
  // negative), marks with them; the cells that come in are blanks.
  void ShiftCells(int row, int from, int by, CellInk ink);

  // Which grid is showing, the cursor and the counters are ScreenGrids'.
  void BlankAlternate();

  // Rows out of the grid, for a console that keeps rows which leave the
  // screen: a blank line of this width, and the exchange of a row of the
  // showing grid with a line of this width. A line put in by the exchange
  // must be blank, or blanked by a scroll that takes it to the bottom
  // (its extent says how far).
  Line MakeLine() const { return LineOfWidth(columns_); }
  void ExchangeLine(int row, Line& line) { swap(Raw(row), line); }
  static Line LineOfWidth(int columns);
  // A blank line of any width whose cells are made when it is first
  // settled: the rows a resize brings in cost nothing until they are used.
  static Line LazyLine() {
    Line line;
    line.fillFrom = 0;  // a fill of normal blanks from its start
    return line;
  }

  // A new size, for the console (UnixModel::Resize), which lays the main
  // grid's text out again itself. With the main grid showing: `main`
  // becomes it (its rows, as many as it has, in order; `columns` wide) and
  // `alternate` the hidden grid (already the new size), each row of both as
  // it is, blank of the whole grid or not. The counters go on.
  void Adopt(std::vector<Line> main, std::vector<Line> alternate, int columns);
  // The showing grid's top `count` rows leave it, as a scroll of the whole
  // grid would take them (the console has taken what it keeps of them):
  // the grid is `count` rows fewer.
  void DropTopRows(int count);
  // The showing grid's rows from..from+rows-1 cut or padded to `columns`
  // (a wide character cut at the new edge blanked whole, rows past the
  // grid blank), for Adopt: the alternate screen is not laid out again.
  std::vector<Line> CutRows(int from, int rows, int columns);

  // As ScreenGrids', with each grid's blank of the whole grid.
  void ShowAlternate(bool alternate) {
    if (alternate != alternate_) {
      std::swap(epoch_, hiddenEpoch_);
      std::swap(epochFill_, hiddenEpochFill_);
    }
    ScreenGrids::ShowAlternate(alternate);
  }

  // Calls `visit` with the style id of every cell of both grids, every
  // row's fill and each grid's blank of the whole grid (some of them no
  // longer shown: more, never fewer, than the ids in use).
  template <typename Visit>
  void ForEachStyle(Visit&& visit) const {
    visit(epochFill_.style);
    visit(hiddenEpochFill_.style);
    for (const auto* grid : {&grid_, &hiddenGrid_})
      for (const Line& line : *grid) VisitStyles(line, columns_, visit);
  }
  template <typename Visit>
  static void VisitStyles(const Line& line, int columns, Visit&& visit) {
    if (!line.cells) return;
    visit(line.fill.style);
    for (int column = 0; column < columns; ++column) visit(line.cells[column].style);
  }

  // Appends the text of a settled line's columns before `end` to `out` as
  // UTF-8: each character with its marks, wide characters once, padding
  // not at all; trailing blanks kept.
  static void AppendText(const Line& line, std::string& out, int end) {
    AppendText(line, out, 0, end);
  }
  // The same from column `from` (no right half of a wide character).
  static void AppendText(const Line& line, std::string& out, int from, int end);
  // The same text, encoded once and kept with the line (Line::Encoded)
  // until the line is next looked up to be read or written by its cells,
  // blanked or filled; valid until then. A fill is settled first.
  static std::string_view RowText(Line& line, int end, int columns);
  std::string_view RowText(int row, int end) { return RowText(Raw(row), end, columns_); }
  // The same text's end for a line (TextEnd), settling it unless its fill
  // is a blank.
  static int TextEnd(Line& line, int columns) {
    // A fill of blanks adds nothing: the text ends before it.
    if (!line.Settled() && (line.fill.code != U' ' || line.fill.IsPadding())) [[unlikely]]
      Settle(line, columns);
    int end = std::min(line.extent, line.fillFrom);
    const CharCell* cells = line.cells.get();
    while (end > 0 && cells[end - 1].code == U' ' && !cells[end - 1].HasMarks()) --end;
    return end;
  }

 private:
  std::size_t Physical(int row) const {
    const int r = top_ + row;
    return static_cast<std::size_t>(r >= rows_ ? r - rows_ : r);
  }
  // A blanked row is one mark, in any attribute: the row a line feed
  // brings in is usually written from its start next, and a run written
  // there (LineForRun) blanks only the cells it does not cover.
  void BlankLine(Line& line, CellInk ink) {
    line.wrapped = false;
    BlankRow(line, ink);
  }
  // The same, the wrap mark kept.
  void BlankRow(Line& line, CellInk ink) {
    line.epoch = epoch_;
    line.fillFrom = 0;
    line.fill = CharCell::Blank(ink);
  }
  // A row of the showing grid, brought up to its last blank of the whole
  // grid, not settled.
  Line& Raw(int row) {
    Line& line = grid_[Physical(row)];
    if (line.epoch != epoch_) [[unlikely]] {
      line.epoch = epoch_;
      line.fillFrom = 0;
      line.fill = epochFill_;
      line.wrapped = false;
    }
    return line;
  }
  // Every row of the showing grid blank in `ink`, not wrapped: one
  // step for the grid, each row catching up when it is next used (Raw).
  void BlankAll(CellInk ink) {
    epoch_ = ++epochs_;
    epochFill_ = CharCell::Blank(ink);
  }
  void SplitWideCharacters(int row, int left, int right);
  // Cuts rows top..bottom to the screen and `lines` to them; false when
  // there is nothing to scroll.
  bool ClipScroll(int& top, int& bottom, int& lines) const;
  void ScrollRegionUp(int top, int bottom, int lines, CellInk ink);
  std::vector<Line> MakeGrid() const;

  int columns_;
  int rows_;
  std::uint32_t epochs_ = 0;  // the last epoch given to either grid
  std::uint32_t epoch_ = 0, hiddenEpoch_ = 0;
  CharCell epochFill_, hiddenEpochFill_;
};

}  // namespace scrivlet::host
