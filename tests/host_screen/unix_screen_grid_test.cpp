// UnixScreen's own operations, below the console: cells written, erased and
// shifted (wide characters never left in halves), rows scrolled in a region
// with their wrap marks and combining marks, the ring of the whole screen,
// and the alternate grid. After each, every cell from a row's extent on must
// be a normal blank: the scrolls and erases trust the extent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/screen/unix_screen.h"

namespace scrivlet::host {
namespace {

constexpr std::uint8_t Blue = 0x1E;

// Writes ASCII from a column, as a console draws a run: cells, then extent.
void Put(UnixScreen& s, int row, int column, const std::string& text,
         std::uint8_t attribute = NormalAttribute) {
  for (std::size_t i = 0; i < text.size(); ++i)
    s.At(row, column + static_cast<int>(i)) = CharCell{char32_t(text[i]), attribute, 0};
  s.Extend(row, column + static_cast<int>(text.size()));
}

void PutWide(UnixScreen& s, int row, int column, char32_t c) {
  s.At(row, column) = CharCell{c, NormalAttribute, CharCell::Wide};
  s.At(row, column + 1) = CharCell{0, NormalAttribute, CharCell::Continuation};
  s.Extend(row, column + 2);
}

// The row as text: a wide character once (as '#' past ASCII, '+' for each
// cell with marks), trailing blanks cut; "!" where a half of a wide
// character is left alone.
std::string Text(const UnixScreen& s, int row) {
  std::string text;
  for (int c = 0; c < s.Columns(); ++c) {
    const CharCell& cell = s.At(row, c);
    const bool continuation = (cell.flags & CharCell::Continuation) != 0;
    const bool wide = (cell.flags & CharCell::Wide) != 0;
    const bool after =
        c + 1 < s.Columns() && (s.At(row, c + 1).flags & CharCell::Continuation) != 0;
    const bool before = c > 0 && (s.At(row, c - 1).flags & CharCell::Wide) != 0;
    if (continuation != before || wide != after) return "!";
    if (continuation) continue;
    text += cell.code < 0x80 ? static_cast<char>(cell.code) : '#';
    if ((cell.flags & CharCell::Marks) != 0) text += '+';
  }
  return text.erase(text.find_last_not_of(' ') + 1);
}

// Every cell from the row's extent on is a blank in the normal attribute.
void ExpectExtentHolds(const UnixScreen& s) {
  for (int r = 0; r < s.Rows(); ++r)
    for (int c = s.LineAt(r).extent; c < s.Columns(); ++c)
      ASSERT_EQ(s.At(r, c), CharCell{}) << "row " << r << ", column " << c;
}

TEST(UnixScreenGrid, SizeIsClampedAndTheScreenStartsBlank) {
  const UnixScreen tiny(1, 1), huge(100000, 100000), s(30, 4);
  EXPECT_EQ(tiny.Columns(), UnixScreen::MinColumns);
  EXPECT_EQ(tiny.Rows(), UnixScreen::MinRows);
  EXPECT_EQ(huge.Columns(), UnixScreen::MaxColumns);
  EXPECT_EQ(huge.Rows(), UnixScreen::MaxRows);
  for (int r = 0; r < s.Rows(); ++r) {
    EXPECT_EQ(s.LineAt(r).extent, 0);
    EXPECT_FALSE(s.LineAt(r).wrapped);
  }
  ExpectExtentHolds(s);
}

// Erasing: a fill that cuts a wide character blanks both halves; a fill in
// the normal colours pulls the extent back when it reaches it, one in other
// colours pushes it out; marks and wrap marks are not the fill's business.
TEST(UnixScreenGrid, FillBlanksWholeWideCharactersAndKeepsTheExtentTrue) {
  UnixScreen s(20, 4);
  Put(s, 0, 0, "abcd");
  PutWide(s, 0, 4, U'\u4E2D');
  PutWide(s, 0, 6, U'\u6587');
  Put(s, 0, 8, "xyz");
  s.AddMark(0, 9, U'\u0301');
  s.LineAt(0).wrapped = true;
  EXPECT_EQ(Text(s, 0), "abcd##xy+z");
  s.Fill(0, 5, 0, 6, NormalAttribute);  // the right half of one, the left of the other
  EXPECT_EQ(Text(s, 0), "abcd    xy+z");
  EXPECT_TRUE(s.LineAt(0).wrapped);
  s.Fill(0, 9, 0, 50, NormalAttribute);  // to the end, cut to the screen
  EXPECT_EQ(Text(s, 0), "abcd    x");
  EXPECT_EQ(s.LineAt(0).extent, 9);
  s.Fill(1, 3, 2, 5, Blue);
  EXPECT_EQ(s.At(2, 3), (CharCell{U' ', Blue, 0}));
  EXPECT_EQ(s.LineAt(1).extent, 6);
  s.Fill(3, 5, 2, 9, Blue);  // bottom above top: nothing
  s.Fill(3, 9, 3, 5, Blue);  // right left of left: nothing
  EXPECT_EQ(s.LineAt(3).extent, 0);
  ExpectExtentHolds(s);
}

// Inserting and deleting cells: marks move with their cells, a wide
// character cut by the shift or pushed off the row is blanked whole.
TEST(UnixScreenGrid, ShiftCellsMovesMarksAndNeverLeavesHalfACharacter) {
  UnixScreen s(20, 2);
  Put(s, 0, 0, "ab");
  PutWide(s, 0, 2, U'\u4E2D');
  Put(s, 0, 4, "cd");
  s.AddMark(0, 4, U'\u0301');
  s.ShiftCells(0, 0, 2, NormalAttribute);
  EXPECT_EQ(Text(s, 0), "  ab#c+d");
  s.ShiftCells(0, 5, 1, NormalAttribute);  // into the wide character: it goes
  EXPECT_EQ(Text(s, 0), "  ab   c+d");
  s.ShiftCells(0, 0, -3, NormalAttribute);
  EXPECT_EQ(Text(s, 0), "b   c+d");
  Put(s, 1, 0, std::string(18, 'x'));
  PutWide(s, 1, 18, U'\u6587');  // pushed off the end by one: blanked whole
  s.ShiftCells(1, 0, 1, NormalAttribute);
  EXPECT_EQ(Text(s, 1), " " + std::string(18, 'x'));
  ExpectExtentHolds(s);
}

// Scrolling a region moves rows whole, cells, combining marks and wrap
// marks; the rows that come in are blank in the attribute given and not
// wrapped; the rows outside the region stay.
TEST(UnixScreenGrid, ScrollsInARegionMoveRowsWithTheirMarks) {
  UnixScreen s(20, 6);
  for (int r = 0; r < 6; ++r) Put(s, r, 0, std::string(1, char('0' + r)) + "e");
  s.AddMark(2, 1, U'\u0301');
  s.LineAt(2).wrapped = true;
  s.ScrollUp(1, 4, 1, Blue);
  const std::vector<std::string> up = {"0e", "2e+", "3e", "4e", "", "5e"};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(Text(s, r), up[r]) << "row " << r;
  EXPECT_TRUE(s.LineAt(1).wrapped);
  EXPECT_FALSE(s.LineAt(2).wrapped);
  EXPECT_FALSE(s.LineAt(4).wrapped);
  EXPECT_EQ(s.At(4, 19), (CharCell{U' ', Blue, 0}));
  s.ScrollDown(1, 4, 2, NormalAttribute);
  const std::vector<std::string> down = {"0e", "", "", "2e+", "3e", "5e"};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(Text(s, r), down[r]) << "row " << r;
  EXPECT_TRUE(s.LineAt(3).wrapped);
  s.ScrollDown(0, 5, 99, NormalAttribute);  // more than the region: all blank
  for (int r = 0; r < 6; ++r) EXPECT_EQ(Text(s, r), "") << "row " << r;
  EXPECT_EQ(s.ScrollCount(), 0u);  // only whole-screen scrolls up count
  ExpectExtentHolds(s);
}

// The whole screen scrolls by turning its ring: full rows of any colour go
// round and come in blank, however many times.
TEST(UnixScreenGrid, TheWholeScreenTurnsItsRingAndRowsComeInBlank) {
  UnixScreen s(20, 3);
  for (int round = 0; round < 7; ++round) {
    Put(s, 2, 0, std::string(20, char('a' + round)), round % 2 ? Blue : NormalAttribute);
    s.LineAt(2).wrapped = true;
    s.ScrollUp(0, 2, 1, NormalAttribute);
    EXPECT_EQ(Text(s, 1), std::string(20, char('a' + round)));
    EXPECT_TRUE(s.LineAt(1).wrapped);
    EXPECT_EQ(Text(s, 2), "");
    EXPECT_FALSE(s.LineAt(2).wrapped);
    ExpectExtentHolds(s);
  }
  s.ScrollUp(0, 2, 2, NormalAttribute);
  EXPECT_EQ(Text(s, 0), "");
  EXPECT_EQ(s.ScrollCount(), 9u);
  s.Clear();
  for (int r = 0; r < 3; ++r) EXPECT_FALSE(s.LineAt(r).wrapped);
  EXPECT_EQ(s.ClearCount(), 1u);
}

// The alternate grid: shown blank the first time, kept while hidden, the
// main one as it was on the way back, the cursor where it is; BlankAlternate
// blanks the alternate grid whichever is showing.
TEST(UnixScreenGrid, TheAlternateGridIsKeptApartAndBlankedOnDemand) {
  UnixScreen s(20, 3);
  Put(s, 0, 0, "main");
  s.LineAt(0).wrapped = true;
  s.PlaceCursor(2, 7);
  s.ShowAlternate(true);
  EXPECT_TRUE(s.ShowingAlternate());
  EXPECT_EQ(Text(s, 0), "");
  EXPECT_FALSE(s.LineAt(0).wrapped);
  EXPECT_EQ(s.CursorRow(), 2);
  EXPECT_EQ(s.CursorColumn(), 7);
  Put(s, 1, 0, "alt");
  s.ScrollUp(0, 2, 1, NormalAttribute);
  s.ShowAlternate(false);
  EXPECT_EQ(Text(s, 0), "main");
  EXPECT_TRUE(s.LineAt(0).wrapped);
  EXPECT_EQ(Text(s, 1), "");
  s.ShowAlternate(false);  // already showing: nothing
  EXPECT_EQ(Text(s, 0), "main");
  s.ShowAlternate(true);
  EXPECT_EQ(Text(s, 0), "alt");  // it scrolled up a row there
  s.ShowAlternate(false);
  s.BlankAlternate();  // hidden
  EXPECT_EQ(Text(s, 0), "main");
  s.ShowAlternate(true);
  EXPECT_EQ(Text(s, 0), "");
  Put(s, 2, 0, "again");
  s.BlankAlternate();  // showing
  EXPECT_EQ(Text(s, 2), "");
  ExpectExtentHolds(s);
  s.ShowAlternate(false);
  EXPECT_EQ(Text(s, 0), "main");
}

}  // namespace
}  // namespace scrivlet::host
