// UnixScreen's rows blanked or filled to their end as one mark, and the
// whole grid blanked in one step: what reads back is every cell the fill
// stands for, and writing into a marked row keeps the rest of the mark.
#include "host/screen/unix_screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/vt/unix_console.h"

namespace scrivlet::host {
namespace {

constexpr std::uint8_t Red = 0x47;  // white on red

std::vector<CharCell> Row(const UnixScreen& screen, int row) {
  const CharCell* cells = screen.LineAt(row).cells.get();
  return {cells, cells + screen.Columns()};
}

// Writes text the way the console's general path does: each cell, then the
// row's extent.
void Write(UnixScreen& screen, int row, int column, const std::u32string& text) {
  for (const char32_t c : text) screen.At(row, column++) = CharCell{c, NormalAttribute, 0};
  screen.Extend(row, column);
}

TEST(UnixScreen, ARowBlankedToItsEndIsOneMarkThatReadsBackAsEveryBlank) {
  UnixScreen screen(30, 4);
  Write(screen, 1, 0, U"hello, world");
  screen.Fill(1, 5, 2, 29, Red);
  // One mark each, not yet cells.
  EXPECT_FALSE(screen.TextLineAt(1).Settled());
  EXPECT_FALSE(screen.TextLineAt(2).Settled());
  EXPECT_EQ(screen.TextEnd(1), 5);  // read without writing the blanks
  EXPECT_EQ(screen.TextEnd(2), 0);
  std::vector<CharCell> want(30, CharCell::Blank(Red));
  for (int i = 0; i < 5; ++i) want[static_cast<std::size_t>(i)] = CharCell{};
  EXPECT_EQ(Row(screen, 2), want);
  for (int i = 0; i < 5; ++i) want[static_cast<std::size_t>(i)] = CharCell{U"hello"[i]};
  EXPECT_EQ(Row(screen, 1), want);
  EXPECT_EQ(screen.LineAt(1).extent, 30);

  // Writing into a marked row keeps the mark's cells around what is written.
  screen.Fill(3, 0, 3, 29, Red);
  Write(screen, 3, 10, U"ab");
  std::vector<CharCell> row3(30, CharCell::Blank(Red));
  row3[10] = CharCell{U'a'};
  row3[11] = CharCell{U'b'};
  EXPECT_EQ(Row(screen, 3), row3);
  // A mark in the normal blank, over text, leaves a row a blank row.
  screen.Fill(3, 0, 3, 29, NormalAttribute);
  EXPECT_EQ(Row(screen, 3), std::vector<CharCell>(30, CharCell{}));
  EXPECT_EQ(screen.TextEnd(3), 0);
}

TEST(UnixScreen, AMarkCuttingAWideCharacterBlanksItWhole) {
  UnixScreen screen(20, 2);
  screen.At(0, 4) = CharCell::LeftHalf(U'中', NormalAttribute);
  screen.At(0, 5) = CharCell::RightHalf(NormalAttribute);
  screen.Extend(0, 6);
  screen.Fill(0, 5, 0, 19, Red);
  const std::vector<CharCell> row = Row(screen, 0);
  EXPECT_EQ(row[4], CharCell::Blank(NormalAttribute));
  EXPECT_EQ(row[5], CharCell::Blank(Red));
}

// A wide character repeated to the row's end: both halves in turn, and
// padding in a last column left over.
TEST(UnixScreen, AFillOfAWideCharacterRepeatsBothHalvesAndPadsAnOddEnd) {
  UnixScreen screen(21, 2);
  screen.FillToEnd(0, 2, CharCell::LeftHalf(U'中', Red));
  const std::vector<CharCell> row = Row(screen, 0);
  EXPECT_EQ(row[0], CharCell{});
  for (int column = 2; column < 20; column += 2) {
    EXPECT_EQ(row[static_cast<std::size_t>(column)], CharCell::LeftHalf(U'中', Red));
    EXPECT_EQ(row[static_cast<std::size_t>(column) + 1], CharCell::RightHalf(Red));
  }
  EXPECT_EQ(row[20], CharCell::PaddingCell(Red));
  std::string text;
  UnixScreen::AppendText(screen.LineAt(0), text, 21);
  std::string want = "  ";
  for (int i = 0; i < 9; ++i) want += "中";
  EXPECT_EQ(text, want);
}

// The whole grid blanked in one step: every row reads back blank in the
// attribute and not wrapped, each grid keeps its own blank across a switch,
// and a scroll brings its rows along.
TEST(UnixScreen, TheWholeGridBlankedAtOnceReadsBackInEveryRow) {
  UnixScreen screen(20, 5);
  Write(screen, 2, 0, U"kept");
  screen.SetWrapped(2, true);
  screen.Fill(0, 0, 4, 19, Red);
  for (int row = 0; row < 5; ++row) {
    EXPECT_FALSE(screen.Wrapped(row));
    EXPECT_EQ(Row(screen, row), std::vector<CharCell>(20, CharCell::Blank(Red))) << row;
  }
  Write(screen, 4, 0, U"last");
  screen.ShowAlternate(true);
  screen.Clear();
  EXPECT_EQ(Row(screen, 4), std::vector<CharCell>(20, CharCell{}));
  screen.ShowAlternate(false);
  screen.ScrollUp(0, 4, 1, NormalAttribute);
  std::vector<CharCell> want(20, CharCell::Blank(Red));
  for (int i = 0; i < 4; ++i) want[static_cast<std::size_t>(i)] = CharCell{U"last"[i]};
  EXPECT_EQ(Row(screen, 3), want);
  EXPECT_EQ(Row(screen, 2), std::vector<CharCell>(20, CharCell::Blank(Red)));
  EXPECT_EQ(Row(screen, 4), std::vector<CharCell>(20, CharCell{}));
}

// Through the console: an erase in a colour, text over it, a REP of a
// wide character that wraps and scrolls, and a write into a coloured row.
TEST(UnixScreen, ErasedAndRepeatedRowsTakeLaterWritesAsCellsWould) {
  UnixConsole console(20, 4);
  const std::string input =
      "\x1b[41m\x1b[2Jab\x1b[3;5H\x1b[Kcd\x1b[0m\x1b[4;1H\xe4\xb8\xad\x1b[12b\x1b[1;8Hx";
  console.Write({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  const UnixScreen& screen = console.Screen();
  // "ab" scrolled off when the thirteenth wide character wrapped.
  std::vector<CharCell> row0(20, CharCell::Blank(Red));
  row0[7] = CharCell{U'x'};
  EXPECT_EQ(Row(screen, 0), row0);
  std::vector<CharCell> row1(20, CharCell::Blank(Red));
  row1[4] = CharCell{U'c', Red, 0};
  row1[5] = CharCell{U'd', Red, 0};
  EXPECT_EQ(Row(screen, 1), row1);
  std::vector<CharCell> row2;
  for (int i = 0; i < 10; ++i) {
    row2.push_back(CharCell::LeftHalf(U'中', NormalAttribute));
    row2.push_back(CharCell::RightHalf(NormalAttribute));
  }
  EXPECT_EQ(Row(screen, 2), row2);
  EXPECT_TRUE(screen.Wrapped(2));
  std::vector<CharCell> row3(20, CharCell{});
  for (int i = 0; i < 6; i += 2) {
    row3[static_cast<std::size_t>(i)] = CharCell::LeftHalf(U'中', NormalAttribute);
    row3[static_cast<std::size_t>(i) + 1] = CharCell::RightHalf(NormalAttribute);
  }
  EXPECT_EQ(Row(screen, 3), row3);
  EXPECT_FALSE(screen.Wrapped(3));
}

// The capture's encoder of two- and three-byte characters writes what
// EncodeUtf8 writes, for every character it takes.
TEST(UnixScreen, TheTwoOrThreeByteEncoderIsEncodeUtf8) {
  for (std::uint32_t code = 0x80; code < 0x10000; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    char word[4], plain[4];
    const std::size_t n = EncodeUtf8TwoOrThree(code, word);
    ASSERT_EQ(n, EncodeUtf8(code, plain)) << std::hex << code;
    ASSERT_EQ(std::string(word, n), std::string(plain, n)) << std::hex << code;
  }
}

// A run of ASCII written through LineForRun, which leaves the run's own
// cells unwritten on a row of normal blanks from the run on or before (as
// a line feed brings a row in), against the same run written into the row
// LineAt settles: the same cells and extents, on rows scrolled in, erased
// from a column in the normal attribute or in colour, holding wide
// characters and old text longer or shorter than the run.
TEST(UnixScreen, ARunWrittenOverABlankedRowLeavesWhatTheSettledRowLeaves) {
  constexpr int Columns = 20, Rows = 3;
  std::mt19937 random(77);
  int blankRuns = 0, runs = 0;
  for (int round = 0; round < 3000; ++round) {
    UnixScreen quick(Columns, Rows), plain(Columns, Rows);
    for (int step = 0; step < 20; ++step) {
      const int row = static_cast<int>(random() % Rows);
      const int column = static_cast<int>(random() % (Columns - 2));
      switch (random() % 6) {
        case 0:
          quick.ScrollUp(0, Rows - 1, 1, NormalInk);
          plain.ScrollUp(0, Rows - 1, 1, NormalInk);
          break;
        case 1: {
          const CellInk ink = random() % 2 == 0 ? InkOf(Red, 0) : NormalInk;
          quick.Fill(row, column, row, Columns - 1, ink);
          plain.Fill(row, column, row, Columns - 1, ink);
          break;
        }
        case 2:
          for (UnixScreen* screen : {&quick, &plain}) {
            if (CharCell::CutsWide(screen->LineAt(row).cells.get(), column, column + 2)) continue;
            screen->At(row, column) = CharCell::LeftHalf(U'\u4e2d', NormalInk);
            screen->At(row, column + 1) = CharCell::RightHalf(NormalInk);
            screen->Extend(row, column + 2);
          }
          break;
        default: {
          const int next = column + 1 + static_cast<int>(random() % (Columns - 1 - column));
          bool blank = false;
          UnixScreen::Line& fast = quick.LineForRun(row, column, next, blank);
          UnixScreen::Line& settled = plain.LineAt(row);
          const bool cut = CharCell::CutsWide(settled.cells.get(), column, next);
          ASSERT_EQ(!blank && CharCell::CutsWide(fast.cells.get(), column, next), cut)
              << "round " << round << ", step " << step;
          if (cut) break;
          ++runs;
          blankRuns += blank ? 1 : 0;
          const char32_t c = U'a' + static_cast<char32_t>(random() % 26);
          for (UnixScreen::Line* line : {&fast, &settled}) {
            for (int at = column; at < next; ++at) CharCell::Put(line->cells.get() + at, c, NormalInk);
            line->extent = std::max(line->extent, next);
          }
        }
      }
    }
    for (int row = 0; row < Rows; ++row) {
      ASSERT_EQ(Row(quick, row), Row(plain, row)) << "round " << round << ", row " << row;
      ASSERT_EQ(quick.LineAt(row).extent, plain.LineAt(row).extent)
          << "round " << round << ", row " << row;
    }
  }
  // The shortcut's own way was taken often, and the other way too.
  EXPECT_GT(blankRuns, 2000);
  EXPECT_GT(runs - blankRuns, 2000);
}

}  // namespace
}  // namespace scrivlet::host
