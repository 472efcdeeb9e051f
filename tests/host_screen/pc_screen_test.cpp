/*
 * Checks a text screen of character and attribute cells from two sides: cells by row and column,
 * and the same cells as bytes of video memory. The tests write rows through At, scroll or fill
 * rectangles, then read back through RowAt, At and the video reads, which must agree however the
 * rows are kept inside. Row numbers in the text show where each row went. Each test builds its own
 * screen, so no state passes between them.
 */
#include "host/screen/pc_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace scrivlet::host {
namespace {

// Gives the full row with its trailing blanks, so callers cut it with substr or compare it with 80
// spaces.
std::string RowText(const PcScreen& s, int row) {
  std::string text;
  for (const Cell& c : s.RowAt(row)) text += static_cast<char>(c.character);
  return text;
}

// Starts at column 0 and leaves the cells past the text as they were; the text must fit the row.
// Attribute 0x1E differs from the blank 0x07 and the fills' 0x70, so a test can tell which step
// last wrote a cell.
void Put(PcScreen& s, int row, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    s.At(row, static_cast<int>(i)) = Cell{static_cast<std::uint8_t>(text[i]), 0x1E};
}

TEST(PcScreen, StartsBlankInTheNormalAttribute) {
  PcScreen s;
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenColumns; ++c) EXPECT_EQ(s.At(r, c), (Cell{0x20, 0x07}));
  EXPECT_EQ(s.CursorRow(), 0);
  EXPECT_EQ(s.CursorColumn(), 0);
}

TEST(PcScreen, WholeScreenScrollKeepsMemoryOrderReadsExact) {
  PcScreen s;
  for (int r = 0; r < ScreenRows; ++r) Put(s, r, "row" + std::to_string(r));
  s.ScrollUp(0, 0, ScreenRows - 1, ScreenColumns - 1, 3, 0x07);
  EXPECT_EQ(RowText(s, 0).substr(0, 4), "row3");
  EXPECT_EQ(RowText(s, 21).substr(0, 5), "row24");
  EXPECT_EQ(RowText(s, 24), std::string(80, ' '));
  EXPECT_EQ(s.ScrollCount(), 3u);
  // Offset 0 is row 0, column 0 on screen, whatever the ring did.
  EXPECT_EQ(s.ReadVideoByte(0), 'r');
  // Two bytes a cell, character first: offset 6 is column 3, the digit of "row3", and 7 is its
  // attribute. A row takes 160 bytes, so 21 * 160 + 8 is row 21, column 4.
  EXPECT_EQ(s.ReadVideoByte(6), '3');
  EXPECT_EQ(s.ReadVideoByte(7), 0x1E);
  EXPECT_EQ(s.ReadVideoByte(21 * 160 + 8), '4');
}

TEST(PcScreen, RegionScrollsMoveOnlyTheRectangle) {
  PcScreen s;
  for (int r = 0; r < 5; ++r) Put(s, r, "abcdef");
  // Rows 1-3, columns 2-3 only: "cd" moves up from rows 2 and 3, and row 3 gets two blanks in
  // 0x70.
  s.ScrollUp(1, 2, 3, 3, 1, 0x70);
  EXPECT_EQ(RowText(s, 0).substr(0, 6), "abcdef");
  EXPECT_EQ(RowText(s, 1).substr(0, 6), "abcdef");  // rows moved cells are alike
  EXPECT_EQ(RowText(s, 3).substr(0, 6), "ab  ef");
  EXPECT_EQ(s.At(3, 2).attribute, 0x70);
  s.ScrollDown(0, 0, 4, 79, 2, 0x07);
  EXPECT_EQ(RowText(s, 0), std::string(80, ' '));
  EXPECT_EQ(RowText(s, 2).substr(0, 6), "abcdef");
  // Neither a partial rectangle nor a scroll down adds to the count.
  EXPECT_EQ(s.ScrollCount(), 0u);
}

TEST(PcScreen, ReadsPastPageZeroAreBlankAndTheCursorStaysOnScreen) {
  PcScreen s;
  // The page is 25 * 80 * 2 = 4000 bytes, so this is the first offset past it.
  EXPECT_EQ(s.ReadVideoByte(4000), 0x20);
  EXPECT_EQ(s.ReadVideoByte(4001), 0x07);
  EXPECT_EQ(s.ReadVideoByte(VideoBufferSize - 1), 0x07);
  s.SetCursor(99, -4);
  EXPECT_EQ(s.CursorRow(), 24);
  EXPECT_EQ(s.CursorColumn(), 0);
}

TEST(PcScreen, RectanglesAreCutToTheScreenAndEmptyOnesChangeNothing) {
  PcScreen s;
  for (int r = 0; r < ScreenRows; ++r) Put(s, r, "abcdef");
  s.Fill(-5, 78, 1, 200, 0x70);  // cut to rows 0-1, columns 78-79
  EXPECT_EQ(s.At(0, 79), (Cell{0x20, 0x70}));
  EXPECT_EQ(s.At(2, 79), (Cell{0x20, 0x07}));
  s.Fill(3, 5, 2, 9, 0x70);  // bottom above top
  s.Fill(3, 9, 3, 5, 0x70);  // right left of left
  s.ScrollUp(0, 0, ScreenRows - 1, ScreenColumns - 1, 0, 0x70);
  s.ScrollDown(0, 0, ScreenRows - 1, ScreenColumns - 1, -3, 0x70);
  EXPECT_EQ(RowText(s, 3).substr(0, 6), "abcdef");
  // Row 3, column 5 is a corner of both inverted rectangles, so a fill that swapped the edges
  // would show here.
  EXPECT_EQ(s.At(3, 5).attribute, 0x1E);
  EXPECT_EQ(s.ScrollCount(), 0u);
  s.ScrollUp(20, 0, 99, 99, 1, 0x07);  // cut to rows 20-24: not the whole screen
  EXPECT_EQ(RowText(s, 24), std::string(80, ' '));
  EXPECT_EQ(RowText(s, 19).substr(0, 6), "abcdef");
  EXPECT_EQ(s.ScrollCount(), 0u);
}

TEST(PcScreen, BlockReadsGiveWhatByteReadsGive) {
  PcScreen s;
  for (int r = 0; r < ScreenRows; ++r) Put(s, r, "row" + std::to_string(r) + std::string(70, 'x'));
  s.ScrollUp(0, 0, ScreenRows - 1, ScreenColumns - 1, 7, 0x07);  // the ring is turned
  const std::size_t page = std::size_t{ScreenRows} * ScreenColumns * 2;
  // Offset and length: short of a row's end, from an attribute byte, across three rows, over the
  // page's end, wholly past it, and the whole page.
  for (const auto& [offset, length] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 158}, {1, 159}, {150, 300}, {page - 5, 12}, {page + 3, 4}, {0, page}}) {
    std::vector<std::uint8_t> block(length);
    s.ReadVideoBytes(offset, block);
    for (std::size_t i = 0; i < length; ++i)
      ASSERT_EQ(block[i], s.ReadVideoByte(offset + i)) << offset << "+" << i;
  }
}

// The alternate grid: its own cells and ring, the cursor shared, and every
// read about the grid that is showing.
TEST(PcScreen, TheAlternateGridIsSeparateAndReadsSeeTheShowingOne) {
  PcScreen s;
  for (int r = 0; r < ScreenRows; ++r) Put(s, r, "main" + std::to_string(r));
  s.ScrollUp(0, 0, ScreenRows - 1, ScreenColumns - 1, 2, 0x07);  // main's ring is turned
  s.SetCursor(3, 4);
  s.ShowAlternate(true);
  EXPECT_TRUE(s.ShowingAlternate());
  EXPECT_EQ(RowText(s, 0), std::string(80, ' '));
  EXPECT_EQ(s.CursorRow(), 3);
  Put(s, 24, "alt");
  s.ScrollUp(0, 0, ScreenRows - 1, ScreenColumns - 1, 1, 0x07);
  // The main grid is blank in this row after its own scroll, so the 'a' can come only from the
  // alternate one.
  EXPECT_EQ(s.ReadVideoByte(23 * 160), 'a');
  EXPECT_EQ(s.ViewVideoBytes(23 * 160, 1)[0], 'a');
  s.ShowAlternate(true);  // already showing: nothing changes
  EXPECT_EQ(RowText(s, 23).substr(0, 3), "alt");
  s.ShowAlternate(false);
  EXPECT_EQ(RowText(s, 0).substr(0, 5), "main2");
  EXPECT_EQ(s.ReadVideoByte(8), '2');
  // Blanked while hidden: the main grid is showing here and must keep its text.
  s.BlankAlternate();
  s.ShowAlternate(true);
  EXPECT_EQ(RowText(s, 23), std::string(80, ' '));
  s.BlankAlternate();  // the showing grid, when it is the alternate one
  s.ShowAlternate(false);
  EXPECT_EQ(RowText(s, 0).substr(0, 5), "main2");
}

}  // namespace
}  // namespace scrivlet::host
