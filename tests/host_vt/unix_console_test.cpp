// The console of the Unix capture mode: whole logical lines out of rows
// that wrapped, wide characters, marks and erases. Each case's lines are
// written whole and in random splits, each followed by CR LF and a capture,
// as the converter does.
#include "host/vt/unix_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/vt/styled_sgr.h"
#include "tests/host_vt/driver_table.h"
#include "tests/host_vt/random_sgr.h"
#include "tests/host_vt/screen_text.h"

namespace scrivlet::host {
namespace {

// --- The driver's table (driver_table.h) at 80x25, as on the PC console.

// The whole observable state: every cell, the wrap marks, the cursor and
// the pen.
struct UnixSnapshot {
  std::vector<CharCell> cells;
  std::vector<bool> wrapped;
  int cursorRow;
  int cursorColumn;
  std::uint8_t attribute;
  friend bool operator==(const UnixSnapshot&, const UnixSnapshot&) = default;
};

constexpr int TableColumns = 80, TableRows = 25;

UnixSnapshot RunSplit(const std::string& bytes, const driver_table::Split& split,
                      std::uint32_t seed) {
  UnixConsole console(TableColumns, TableRows);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t at = 0;
  for (std::size_t piece : split.cuts(bytes.size(), seed)) {
    console.Write({data + at, piece});
    at += piece;
  }
  const UnixScreen& screen = console.Screen();
  UnixSnapshot snapshot{
      {}, {}, screen.CursorRow(), screen.CursorColumn(), console.Model().Attribute()};
  for (int r = 0; r < TableRows; ++r) {
    snapshot.wrapped.push_back(screen.LineAt(r).wrapped);
    for (int c = 0; c < TableColumns; ++c) snapshot.cells.push_back(screen.At(r, c));
  }
  return snapshot;
}

bool IsAscii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

class DriverTableOnUnix : public testing::TestWithParam<driver_table::Case> {};

TEST_P(DriverTableOnUnix, RendersAsOnThePc) {
  const driver_table::Case& c = GetParam();
  if (c.notOnUnix != nullptr) GTEST_SKIP() << "differs by design: " << c.notOnUnix;
  // A case left in must be one that reads back the same: ASCII in and out.
  // A case left in reads back as ASCII on both (its bytes may hold more,
  // inside a string); one that draws past ASCII needs a reason to be left out.
  for (const auto& [row, text] : c.rows)
    ASSERT_TRUE(IsAscii(text)) << "row " << row << " is past ASCII: give the case a notOnUnix";
  UnixConsole console(TableColumns, TableRows);
  console.Write({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
  const UnixScreen& screen = console.Screen();
  for (int r = 0; r < TableRows; ++r) {
    const auto expected = c.rows.find(r);
    EXPECT_EQ(TrimmedRow(screen, r), expected == c.rows.end() ? "" : expected->second)
        << "row " << r;
  }
  EXPECT_EQ(screen.CursorRow(), c.cursorRow);
  EXPECT_EQ(screen.CursorColumn(), c.cursorColumn);
  for (const driver_table::AttributeAt& a : c.attributes) {
    EXPECT_EQ(screen.At(a.row, a.column).attribute, a.attribute)
        << "attribute at " << a.row << "," << a.column;
  }
  if (c.penAttribute >= 0) {
    EXPECT_EQ(console.Model().Attribute(), c.penAttribute);
  }
  if (c.wrappedRows) {
    std::vector<int> wrapped;
    for (int r = 0; r < TableRows; ++r)
      if (screen.LineAt(r).wrapped) wrapped.push_back(r);
    EXPECT_EQ(wrapped, *c.wrappedRows) << "rows marked wrapped";
  }
}

// Every case, those whose meaning differs too: however it is drawn, it must
// be drawn the same whatever the splits.
TEST_P(DriverTableOnUnix, AnySplitOfTheWritesGivesTheSameScreen) {
  const driver_table::Case& c = GetParam();
  using driver_table::Split;
  const UnixSnapshot expected = RunSplit(c.bytes, Split{"whole", driver_table::Whole}, 0);
  for (const Split& split : {Split{"one byte at a time", driver_table::OneByteAtATime},
                             Split{"random split", driver_table::RandomSplit}}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      EXPECT_TRUE(RunSplit(c.bytes, split, seed) == expected) << split.name << " seed " << seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverTableOnUnix, testing::ValuesIn(driver_table::Cases()),
                         [](const testing::TestParamInfo<driver_table::Case>& param) {
                           return param.param.name;
                         });

// --- The Unix console's own cases.

std::vector<std::string> Convert(int columns, int rows, const std::vector<std::string>& lines,
                                 unsigned seed) {
  UnixConsole console(columns, rows);
  std::mt19937 random(seed);
  std::vector<std::string> out;
  std::string text;
  for (const std::string& line : lines) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t n =
          seed == 0 ? line.size() : std::min<std::size_t>(line.size() - at, 1 + random() % 7);
      console.Write({bytes + at, n});
      at += n;
    }
    console.Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\r\n"), 2));
    console.CaptureLine(text);
    std::string storage;
    EXPECT_EQ(console.CaptureLineView(storage), text);
    out.push_back(text);
    EXPECT_LT(console.Screen().CursorRow(), rows);
    EXPECT_LT(console.Screen().CursorColumn(), columns);
  }
  return out;
}

std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string Zhong = "\xe4\xb8\xad", Wen = "\xe6\x96\x87", Acute = "\xcc\x81";

TEST(UnixConsole, CapturesWholeLogicalLines) {
  struct Case {
    const char* what;
    int columns, rows;
    std::vector<std::string> lines;
    std::vector<std::string> captured;
  };
  std::string digits;
  for (int i = 0; i < 10'000; ++i) digits += static_cast<char>('0' + i % 10);
  // Rows of 20 columns with marks and wide characters: 14 rows, and 6.
  const std::string marked = Times(100, "a" + Acute) + Times(90, Zhong);
  const std::string wide = Times(50, Wen) + "b" + Acute;
  // clang-format off
  const Case cases[] = {
      {"a 300-character line on 80 columns", 80, 24, {Times(300, "x")}, {Times(300, "x")}},
      {"rows of 1000 columns, longer than a row's text buffer", 1000, 3,
       {Times(2500, "y") + Zhong + Times(600, Acute + "z")}, {Times(2500, "y") + Zhong + Times(600, Acute + "z")}},
      {"a 10,000-character line scrolls off the top of 80x24", 80, 24, {"before", digits, "after"},
       {"before", digits, "after"}},
      {"rows that left the top keep their marks and wide characters, and the rows that replace them "
       "are blank",
       20, 5, {"before", marked, "x", wide, "y", "z"}, {"before", marked, "x", wide, "y", "z"}},
      {"80 characters then CR LF is one row, no empty line", 80, 24, {Times(80, "c"), "d"},
       {Times(80, "c"), "d"}},
      {"a wide character at the last column moves down; its padding is no text", 80, 24,
       {Times(79, "a") + Zhong + Wen}, {Times(79, "a") + Zhong + Wen}},
      {"a wide character that fits the last two columns", 20, 5, {Times(18, "b") + Zhong + "z"},
       {Times(18, "b") + Zhong + "z"}},
      {"after a wide character that fits the last two columns the cursor is on the last", 20, 5,
       {Times(18, "b") + Zhong + "\x1b[Dz"}, {Times(18, "b") + "z"}},
      {"a bar redrawn after CR comes out once, as its last frame", 80, 24,
       {"bar  10%\rbar  50%\rbar 100%", "\r\x1b[Kdone"}, {"bar 100%", "done"}},
      {"a mark after a wrap joins the last character of the row above", 20, 5,
       {Times(20, "f") + Acute + "g"}, {Times(20, "f") + Acute + "g"}},
      {"a mark with nothing before it keeps a cell of its own", 20, 5, {Acute + "x"}, {Acute + "x"}},
      {"a mark on a blank past the row's text is text", 20, 5, {"abc\x1b[10G" + Acute}, {"abc      " + Acute}},
      {"erasing the end of a row ends the line there", 20, 5,
       {Times(25, "e") + "\x1b[A\x1b[2K\x1b[B"}, {Times(5, "e")}},
      {"erases inside, across and past a row's text, in the normal colours and others", 20, 5,
       {"abcdefgh\r\x1b[4C\x1b[1K", "abcdefgh\r\x1b[4C\x1b[K\x1b[2Cxy", "abcdefgh\r\x1b[2C\x1b[3X",
        "abcdefgh\r\x1b[6C\x1b[44m\x1b[K\x1b[0m\x1b[2Cz", "ab\x1b[10C\x1b[Kc\r\x1b[K\x1b[3Cd"},
       {"     fgh", "abcd  xy", "ab   fgh", "abcdef  z", "   d"}},
      {"deleting a half of a wide character blanks it", 20, 5, {Zhong + Wen + "\r\x1b[P"}, {" " + Wen}},
      {"inserting into a wide character blanks it", 20, 5, {Zhong + Wen + "\r\x1b[C\x1b[@"}, {"   " + Wen}},
      {"overwriting a half of a wide character blanks the other", 20, 5, {Zhong + "\rx"}, {"x"}},
      {"DEC line drawing draws Unicode", 20, 5, {"\x1b(0lqk\x1b(B q"}, {"\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 q"}},
      {"C1 controls, encoded or raw, are never acted on", 20, 5, {"a\xc2\x9b" "1mb\x9b" "c"},
       {"a1mb\xef\xbf\xbd" "c"}},
      {"a UTF-8 sequence cut by a control is one U+FFFD", 20, 5, {"\xe4\xb8\t!"}, {"\xef\xbf\xbd       !"}},
      {"a tab with a wrap pending keeps it: the next character starts the next row", 20, 6,
       {Times(20, "0") + "\tX", Times(20, "1") + "\x1b[IY"}, {Times(20, "0") + "X", Times(20, "1") + "Y"}},
      {"a line feed from the first row of a wrapped line leaves it whole", 20, 6,
       {Times(20, "a") + "bbbbb\x1b[A\r", "", "end"}, {Times(20, "a"), Times(20, "a") + "bbbbb", "end"}},
      {"a row written over to its end and ended by CR LF keeps its mark, as in tmux", 20, 6,
       {Times(25, "a") + "\x1b[A\r" + Times(20, "c"), "", "end"},
       {Times(20, "c"), Times(20, "c") + "aaaaa", "end"}},
      {"the alternate screen keeps nothing; the main one comes back", 20, 5,
       {"main", "\x1b[?1049hfull screen", "\x1b[?1049lback"}, {"main", "full screen", "back"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const unsigned seed : {0u, 1u, 2u})
      EXPECT_EQ(Convert(c.columns, c.rows, c.lines, seed), c.captured)
          << c.what << ", seed " << seed;
  }
}

// Past 64 KiB of rows that scrolled off, the start of the line is dropped:
// what comes out is its end, in whole characters, and memory stays flat.
TEST(UnixConsole, KeepsTheEndOfALineTooLongToHold) {
  std::string line;
  for (int i = 0; i < 50'000; ++i) line += i % 2 ? "x" : "\xc3\xa9";
  const std::vector<std::string> out = Convert(80, 24, {line}, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GE(out[0].size(), UnixScrollback::Limit);
  EXPECT_LE(out[0].size(), UnixScrollback::Limit + 4 * 80 * 24);
  EXPECT_TRUE(line.ends_with(out[0]));
  EXPECT_NE(static_cast<unsigned char>(out[0][0]) & 0xC0, 0x80);
}

// A run of characters is drawn the same however the writes cut it: whole,
// most of it goes by the run's own decoding; one byte a write, every
// sequence goes through the decoder. Random text from pieces that stop the
// run (broken, cut, overlong and surrogate sequences, C1 controls, marks,
// wide characters at the row's end, ASCII, the alternate line drawing, a
// cursor move back over wide characters) must leave the same cells, cursor
// and lines both ways.
TEST(UnixConsole, DrawsARunTheSameHoweverTheWritesCutIt) {
  const std::vector<std::string> pieces = {"a",
                                           " ",
                                           "xyz",
                                           "\xc3\xa9",
                                           "\xce\xbb",
                                           "\xe2\x94\x80",
                                           Zhong,
                                           Wen,
                                           "\xf0\x9f\x98\x80",
                                           "\xf0\x90\x8c\xb0",
                                           Acute,
                                           "\xe2\x80\x8d",
                                           "\xef\xb8\x8f",
                                           "\xc2\x85",
                                           "\xc2\xa0",
                                           "\xc3",
                                           "\xe4\xb8",
                                           "\xf0\x9f\x98",
                                           "\x80",
                                           "\xbf",
                                           "\xc0\xaf",
                                           "\xe0\x80\x80",
                                           "\xed\xa0\x80",
                                           "\xf4\x90\x80\x80",
                                           "\xf5",
                                           "\xff",
                                           "\xef\xbf\xbd",
                                           "\x1b(0q\x1b(B",
                                           "\x1b[3D",
                                           "\x1b[?7l",
                                           "\x1b[?7h",
                                           "\x1b[1;31m",
                                           "\r",
                                           "\n"};
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const int columns = 20 + static_cast<int>(random() % 3);
    std::string text;
    const int count = 20 + static_cast<int>(random() % 120);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    UnixConsole whole(columns, 4), bytewise(columns, 4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    whole.Write({bytes, text.size()});
    for (std::size_t i = 0; i < text.size(); ++i) bytewise.Write({bytes + i, 1});
    const UnixScreen& a = whole.Screen();
    const UnixScreen& b = bytewise.Screen();
    ASSERT_EQ(a.CursorRow(), b.CursorRow()) << "round " << round;
    ASSERT_EQ(a.CursorColumn(), b.CursorColumn()) << "round " << round;
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(a.LineAt(row).wrapped, b.LineAt(row).wrapped)
          << "round " << round << ", row " << row;
      for (int column = 0; column < columns; ++column)
        ASSERT_EQ(a.At(row, column), b.At(row, column))
            << "round " << round << ", row " << row << ", column " << column;
    }
    whole.Write(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x1b[b\r\n"), 6));
    bytewise.Write(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x1b[b\r\n"), 6));
    std::string lineA, lineB;
    whole.CaptureLine(lineA);
    bytewise.CaptureLine(lineB);
    EXPECT_EQ(lineA, lineB) << "round " << round << " (REP repeats the last character drawn)";
  }
}

// A long line's rows keep their text from one capture to the next: a
// line captured again after each of a run of changes to its rows (text,
// wide characters, marks, erases, inserts and deletes, REP, scrolls, the
// alternate screen) gives what a console that never captured before gives
// for the same bytes.
TEST(UnixConsole, ALongLineCapturedAgainShowsEveryChangeToItsRows) {
  constexpr int Columns = 1000, Rows = 6;  // four rows of 1000 cells take the long way
  const std::string line = Times(3500, "a" + Acute);
  const std::string below = "\x1b[4H\r\n";  // the line ends on row 3
  const std::vector<std::string> changes = {
      "",
      "\x1b[2;5HZ",
      "\x1b[3;7H" + Zhong + "b",
      "\x1b[1;10H" + Acute,
      "\x1b[2;20H\x1b[3X",
      "\x1b[1;1H\x1b[4@",
      "\x1b[4;1H\x1b[2P",
      "\x1b[2;1Hq\x1b[5b",
      "\x1b[?1049hx\x1b[?1049l",
      "\x1b[2;50H\x1b[1K",
      "\x1b[4;999H" + Zhong + Wen,
      "\x1b[S",
      "\x1b[1;1H\x1b[L",
      "\x1b[3;900H\x1b[K",
  };
  const auto write = [](UnixConsole& console, const std::string& bytes) {
    console.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  };
  UnixConsole again(Columns, Rows);
  std::string bytes = "\x1b[H" + line + below;
  write(again, bytes);
  std::string text, want;
  again.CaptureLine(text);
  ASSERT_EQ(text, line);
  for (const std::string& change : changes) {
    write(again, change + below);
    bytes += change + below;
    UnixConsole fresh(Columns, Rows);
    write(fresh, bytes);
    again.CaptureLine(text);
    fresh.CaptureLine(want);
    EXPECT_EQ(text, want) << "after " << change.substr(1);
  }
}

// REP leaves what writing its character that many more times would, one
// character at a time (a byte a write, so each goes through the decoder
// and PutCharacter): every cell, the wrap marks, the cursor, the pending
// wrap, the count of scrolls, the rows kept of what scrolled off the top
// and the line captured after CR LF. Its rows are filled as one mark
// each and the rows it scrolls go in one step, from any column, in any
// scroll region, above and below one, with autowrap off, on the alternate
// screen, over rows with text and wrap marks. Past a screen of full rows
// the count is cut to one that leaves the same screen (host/vt/README.md),
// and the characters are written that many times.
TEST(UnixConsole, RepeatDrawsWhatItsCharacterWouldOneAtATime) {
  struct Size {
    int columns, rows;
  };
  struct Place {
    const char* what;
    std::string setup;  // before the cursor's move
    int row;            // 1-based, where the first character is drawn
  };
  const auto rowsOf = [](const Size& size) {
    const int r = size.rows;
    const std::string n = std::to_string(r);
    return std::vector<Place>{
        {"the bottom row", "", r},
        {"the top row", "", 1},
        {"the bottom of a region in the middle", "\x1b[2;" + std::to_string(r - 1) + "r", r - 1},
        {"the bottom of a region from the top", "\x1b[1;" + std::to_string(r - 1) + "r", r - 1},
        {"below a region", "\x1b[1;" + std::to_string(r - 2) + "r", r - 1},
        {"above a region", "\x1b[3;" + n + "r", 1},
        {"the alternate screen", "\x1b[?1049h", r},
        {"autowrap off", "\x1b[?7l", r},
    };
  };
  const std::string screenText = "one\r\n" + Times(30, "w") + "\r\nthree\x1b[1;44m";
  const Size sizes[] = {{20, 4}, {21, 5}, {33, 7}};
  const std::string characters[] = {"\xc3\xa9", Zhong};  // é, and one of two cells
  const auto write = [](UnixConsole& console, const std::string& bytes, bool bytewise) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!bytewise) {
      console.Write({data, bytes.size()});
      return;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) console.Write({data + i, 1});
  };
  for (const Size& size : sizes) {
    for (const std::string& character : characters) {
      const int width = character == Zhong ? 2 : 1;
      const int perRow = size.columns / width;
      const int bound = perRow * (size.rows + 1);
      for (const Place& place : rowsOf(size)) {
        for (const int column : {1, 2, size.columns - 1, size.columns}) {
          for (const int count :
               {1, 2, perRow - 1, perRow, perRow + 1, 2 * perRow - 1, 2 * perRow + 1, 3 * perRow,
                size.rows * perRow, size.rows * perRow + 5, bound + 3, 1000, 65535}) {
            const int drawn = count > bound ? bound + (count - bound) % perRow : count;
            const std::string start = screenText + place.setup + "\x1b[" +
                                      std::to_string(place.row) + ";" + std::to_string(column) +
                                      "H";
            UnixConsole repeated(size.columns, size.rows), plain(size.columns, size.rows);
            write(repeated, start + character + "\x1b[" + std::to_string(count) + "b", false);
            write(plain, start, false);
            write(plain, Times(1 + drawn, character), true);
            const std::string what = std::string(place.what) + ", " + std::to_string(size.columns) +
                                     "x" + std::to_string(size.rows) + ", width " +
                                     std::to_string(width) + ", column " + std::to_string(column) +
                                     ", REP " + std::to_string(count);
            const UnixScreen& a = repeated.Screen();
            const UnixScreen& b = plain.Screen();
            ASSERT_EQ(a.CursorRow(), b.CursorRow()) << what;
            ASSERT_EQ(a.CursorColumn(), b.CursorColumn()) << what;
            ASSERT_EQ(repeated.Model().PendingWrap(), plain.Model().PendingWrap()) << what;
            ASSERT_EQ(a.ScrollCount(), b.ScrollCount()) << what;
            for (int row = 0; row < size.rows; ++row) {
              ASSERT_EQ(a.Wrapped(row), b.Wrapped(row)) << what << ", row " << row;
              for (int c = 0; c < size.columns; ++c)
                ASSERT_EQ(a.At(row, c), b.At(row, c))
                    << what << ", row " << row << ", column " << c;
            }
            const UnixScrollback& keptA = repeated.Model().Scrollback();
            const UnixScrollback& keptB = plain.Model().Scrollback();
            ASSERT_EQ(keptA.Count(), keptB.Count()) << what;
            for (int i = 0; i < keptA.Count(); ++i) {
              std::string textA, textB;
              UnixScreen::AppendText(keptA.Row(i), textA, size.columns);
              UnixScreen::AppendText(keptB.Row(i), textB, size.columns);
              ASSERT_EQ(textA, textB) << what << ", kept row " << i;
            }
            write(repeated, "\r\n", false);
            write(plain, "\r\n", false);
            std::string lineA, lineB;
            repeated.CaptureLine(lineA);
            plain.CaptureLine(lineB);
            ASSERT_EQ(lineA, lineB) << what;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace scrivlet::host

namespace scrivlet::host {
namespace {

// A line of plain ASCII drawn by WritePlainLine leaves what writing it and
// CR LF through the parser leaves, and the captures after it (text, styled,
// the plain view of a styled capture) are the same: random lines, plain
// ones of every length around the width and with trailing blanks among
// lines that move the cursor, set regions, colours, line drawing, the
// alternate screen, wide characters and cut sequences, on two small
// screens, captured as the converter captures them.
TEST(UnixConsole, APlainLineDrawnDirectlyLeavesWhatTheParserLeaves) {
  const std::vector<std::string> others = {
      "\x1b[A",        "\x1b[2A",     "\x1b[3;2H",      "\x1b[2J",  "\x1b[K",
      "\x1b[1;44m",    "\x1b[m",      "\x1b[2;3r",      "\x1b[r",   "\x1b(0",
      "\x1b(B",        "\x1b[?1049h", "\x1b[?1049l",    "\x1b[?7l", "\x1b[?7h",
      "\xe4\xb8\xad",  "\xc3",        "\x1b]0;t",       "\x1b[5G",  "\r",
      "ab\x1b[3D",     "\x1b[4b",     "x\xe4\xb8\xadz", "\x1b[1S",  "\x1b[2L",
      "\x1b[41m\x1b[K"};
  struct Size {
    int columns, rows;
  };
  for (const Size size : {Size{10, 4}, Size{17, 6}}) {
    std::mt19937 random(static_cast<std::uint32_t>(size.columns));
    const auto plainLine = [&] {
      const int lengths[] = {
          0, 1, 3, size.columns - 2, size.columns - 1, size.columns, size.columns + 1};
      std::string line(static_cast<std::size_t>(std::max(0, lengths[random() % 7])), ' ');
      for (char& c : line) c = static_cast<char>(' ' + random() % 95);
      if (random() % 4 == 0) line += "  ";
      return line;
    };
    UnixConsole direct(size.columns, size.rows, true), parsed(size.columns, size.rows, true);
    std::string textA, textB, storageA, storageB;
    StyledLine styledA, styledB;
    int taken = 0;
    for (int step = 0; step < 4000; ++step) {
      std::string line = random() % 2 == 0 ? plainLine() : others[random() % others.size()];
      if (random() % 3 == 0) line = others[random() % others.size()] + line;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
      const std::string ended = line + "\r\n";
      if (direct.PlainLineWritable({bytes, line.size()}) &&
          direct.WritePlainLine({bytes, line.size()})) {
        ++taken;
      } else {
        direct.Write({reinterpret_cast<const std::uint8_t*>(ended.data()), ended.size()});
      }
      parsed.Write({reinterpret_cast<const std::uint8_t*>(ended.data()), ended.size()});
      const std::string what = "step " + std::to_string(step) + ", line \"" + line + "\"";
      std::string_view viewA, viewB;
      const bool plainA = direct.PlainLineView(storageA, viewA);
      const bool plainB = parsed.PlainLineView(storageB, viewB);
      ASSERT_EQ(plainA, plainB) << what;
      if (plainA) {
        ASSERT_EQ(viewA, viewB) << what;
      }
      ASSERT_EQ(direct.CaptureLineView(storageA), parsed.CaptureLineView(storageB)) << what;
      direct.CaptureStyledLine(styledA);
      parsed.CaptureStyledLine(styledB);
      ASSERT_EQ(styledA.text, styledB.text) << what;
      ASSERT_EQ(styledA.runs.size(), styledB.runs.size()) << what;
      const UnixScreen& a = direct.Screen();
      const UnixScreen& b = parsed.Screen();
      ASSERT_EQ(a.CursorRow(), b.CursorRow()) << what;
      ASSERT_EQ(a.CursorColumn(), b.CursorColumn()) << what;
      ASSERT_EQ(direct.Model().PendingWrap(), parsed.Model().PendingWrap()) << what;
      for (int row = 0; row < size.rows; ++row) {
        ASSERT_EQ(a.Wrapped(row), b.Wrapped(row)) << what << ", row " << row;
        for (int column = 0; column < size.columns; ++column)
          ASSERT_EQ(a.At(row, column), b.At(row, column))
              << what << ", row " << row << ", column " << column;
      }
    }
    // The shortcut was taken often, and not always.
    EXPECT_GT(taken, 500);
    EXPECT_LT(taken, 3000);
  }
}

// The places where the row a plain line was drawn on is, or is not, the
// line above the cursor after its line feed (WritePlainLine tells from the
// line feed, PlainLineAboveCursor looks): each case's lines go through
// the parser, then the last one is drawn directly on one console and
// parsed on another, and the captures must agree.
TEST(UnixConsole, APlainLineKnowsWhetherItIsTheLineAboveTheCursor) {
  struct Case {
    const char* name;
    int rows;
    std::vector<std::string> before;
    std::string plain;
  };
  const std::string wraps(23, 'w');  // a row and three more on a screen 20 wide
  const std::vector<Case> cases = {
      {"the row above wrapped into it", 6, {wraps, "\x1b[2A"}, "abc"},
      {"the row above wrapped into it, at the bottom", 3, {"x", wraps, "\x1b[A"}, "abc"},
      {"moved down a row", 6, {"x"}, "abc"},
      {"the whole screen scrolled", 3, {"x", "y", "z"}, "abc"},
      {"the top row after the scroll", 2, {"x", "y"}, "abc"},
      {"the bottom of a region", 6, {"\x1b[2;4r\x1b[4H"}, "abc"},
      {"below the region, on the last row", 6, {"\x1b[2;4r\x1b[6H"}, "abc"},
      {"text after it on the row", 6, {"x", "0123456789", "\x1b[2A"}, "abc"},
      {"blanks in a colour after it on the row",
       6,
       {"x", "\x1b[44m\x1b[K\x1b[m", "\x1b[2A"},
       "abc  "},
      {"only blanks", 6, {"x"}, "   "},
      {"the alternate screen turned", 3, {"\x1b[?1049h", "x", "y", "z"}, "abc"},
  };
  for (const Case& c : cases) {
    UnixConsole direct(20, c.rows, true), parsed(20, c.rows, true);
    for (const std::string& line : c.before) {
      const std::string ended = line + "\r\n";
      for (UnixConsole* console : {&direct, &parsed})
        console->Write({reinterpret_cast<const std::uint8_t*>(ended.data()), ended.size()});
    }
    ASSERT_TRUE(direct.WritePlainLine(
        {reinterpret_cast<const std::uint8_t*>(c.plain.data()), c.plain.size()}))
        << c.name;
    const std::string ended = c.plain + "\r\n";
    parsed.Write({reinterpret_cast<const std::uint8_t*>(ended.data()), ended.size()});
    std::string storageA, storageB;
    std::string_view viewA, viewB;
    const bool plainA = direct.PlainLineView(storageA, viewA);
    ASSERT_EQ(plainA, parsed.PlainLineView(storageB, viewB)) << c.name;
    if (plainA) {
      EXPECT_EQ(viewA, viewB) << c.name;
    }
    EXPECT_EQ(direct.CaptureLineView(storageA), parsed.CaptureLineView(storageB)) << c.name;
    StyledLine styledA, styledB;
    direct.CaptureStyledLine(styledA);
    parsed.CaptureStyledLine(styledB);
    EXPECT_EQ(styledA.text, styledB.text) << c.name;
    EXPECT_EQ(styledA.runs.size(), styledB.runs.size()) << c.name;
  }
}

// The plain SGR shortcut on the Unix console (the text format's; with
// styles kept the states take every SGR): whole writes take plain
// sequences through it, one byte per write never does. Some sequences
// follow a UTF-8 character cut short, which must end in the pen it had.
TEST(UnixConsole, PlainSgrShortcutGivesWhatTheStatesGive) {
  std::mt19937 random(2026);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += (random() % 6 == 0 ? "\xe4\xb8" : "") + RandomSgr(random);
    UnixConsole whole(40, 6), bytewise(40, 6), styled(40, 6, true);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    whole.Write({data, bytes.size()});
    styled.Write({data, bytes.size()});
    for (std::size_t i = 0; i < bytes.size(); ++i) bytewise.Write({data + i, 1});
    for (const UnixConsole* console : {&whole, &styled}) {
      ASSERT_EQ(console->Model().Attribute(), bytewise.Model().Attribute()) << "round " << round;
      ASSERT_EQ(console->Screen().CursorRow(), bytewise.Screen().CursorRow()) << "round " << round;
      ASSERT_EQ(console->Screen().CursorColumn(), bytewise.Screen().CursorColumn())
          << "round " << round;
      for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 40; ++column) {
          const CharCell& a = console->Screen().At(row, column);
          const CharCell& b = bytewise.Screen().At(row, column);
          ASSERT_EQ(a.code, b.code) << "round " << round << ", " << row << "," << column;
          ASSERT_EQ(a.attribute, b.attribute) << "round " << round << ", " << row << "," << column;
        }
    }
  }
}

// SGR sequences for the styled pass: RandomSgr's, and plain ones of the
// numbers only the style reads (faint, italic, the underlines, strike,
// overline and their ends), mixed with colours and resets.
std::string RandomStyledSgr(std::mt19937& random) {
  if (random() % 2 == 0) return RandomSgr(random);
  static const std::vector<std::string> numbers = {
      "",   "0",  "1",  "2",  "3",  "4",  "9",  "21",       "22",         "23",
      "24", "29", "53", "55", "31", "39", "49", "38;5;200", "48;2;1;2;3", "107"};
  std::string bytes = "\x1b[";
  const int count = static_cast<int>(random() % 5);
  for (int i = 0; i < count; ++i) {
    if (i > 0) bytes += ";";
    bytes += numbers[random() % numbers.size()];
  }
  return bytes + "mx";
}

CellStyle RandomStyle(std::mt19937& random) {
  const auto colour = [&random] {
    switch (random() % 3) {
      case 0: return CellColour{};
      case 1: return CellColour::Index(static_cast<int>(random() % 256));
      default:
        return CellColour::FromRgb(static_cast<int>(random() % 256),
                                   static_cast<int>(random() % 256),
                                   static_cast<int>(random() % 256));
    }
  };
  CellStyle style;
  style.foreground = colour();
  style.background = colour();
  style.flags = static_cast<std::uint16_t>(random() & 0x1FF);
  style.link = static_cast<std::uint16_t>(random() % 3);
  return style;
}

// The styled pass gives what ApplySgr and ApplySgrStyle give the parsed
// sequence, pen and style alike, takes every plain sequence without an
// extended colour, never one cut short, and leaves both alone when it
// declines.
TEST(StyledSgr, OnePassIsApplySgrAndApplySgrStyle) {
  std::mt19937 random(1234);
  const StyledSgrSteps steps;
  int taken = 0, takenExtended = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string bytes = RandomStyledSgr(random);
    bytes.pop_back();  // the character after it
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const ParsedSgr parsed = ParseSgr(bytes);
    const VtSequence& s = parsed.sequence;
    const bool plain = parsed.plain, extended = parsed.extended;
    const auto startPen = static_cast<std::uint16_t>(random() & 0xFFF);
    const CellStyle startStyle = RandomStyle(random);
    std::uint16_t pen = startPen;
    CellStyle style = startStyle;
    const std::uint8_t* after =
        ApplyPlainSgrStyled(data + 2, data + bytes.size(), steps, pen, style);
    if (!extended) {
      ASSERT_EQ(after != nullptr, plain) << bytes;
    }
    if (after == nullptr) {
      EXPECT_EQ(pen, startPen) << bytes;
      EXPECT_EQ(style, startStyle) << bytes;
      continue;
    }
    ASSERT_TRUE(plain) << bytes;
    ++taken;
    takenExtended += extended ? 1 : 0;
    EXPECT_EQ(after, data + bytes.size()) << bytes;
    EXPECT_EQ(pen, ApplySgr(s, startPen)) << bytes;
    EXPECT_EQ(style, ApplySgrStyle(s, startStyle)) << bytes;
    std::uint16_t untouchedPen = startPen;
    CellStyle untouchedStyle = startStyle;
    EXPECT_EQ(ApplyPlainSgrStyled(data + 2, data + 2 + random() % (bytes.size() - 2), steps,
                                  untouchedPen, untouchedStyle),
              nullptr)
        << bytes;
    EXPECT_EQ(untouchedPen, startPen);
    EXPECT_EQ(untouchedStyle, startStyle);
  }
  EXPECT_GT(taken, 10000);
  EXPECT_GT(takenExtended, 1000);
}

// The memo gives what the pass gives, on a stream where the same
// sequences come again and again (a few dozen, more than share a slot),
// each followed by other bytes or cut at the write's end, some longer than
// the key.
TEST(StyledSgr, MemoIsThePass) {
  std::mt19937 random(99);
  std::vector<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    std::string bytes = RandomStyledSgr(random);
    bytes.pop_back();
    seen.push_back(bytes.substr(2));
  }
  seen.push_back("0;1;38;2;255;255;255;48;2;1;2;3m");
  seen.push_back("38;2;100;100;100m");
  // Keys alike in their first eight bytes, thousands of them, so that many
  // share a slot whatever the hash: only the second word tells them apart.
  std::vector<std::string> alike;
  for (int a = 0; a < 108; ++a)
    for (int b = 0; b < 256; ++b) {
      std::string bytes = "48;5;12;" + std::to_string(a) + ";" + std::to_string(b) + "m";
      if (bytes.size() <= StyledSgrMemo::KeyBytes) alike.push_back(bytes);
    }
  StyledSgrMemo memo;
  const StyledSgrSteps steps;
  int hits = 0;
  for (int round = 0; round < 50000; ++round) {
    std::string bytes =
        random() % 4 == 0 ? alike[random() % alike.size()] : seen[random() % seen.size()];
    static const std::vector<std::string> tails = {"", "x", "m", "31m", "\x1b[0m..........."};
    const std::size_t cut = random() % 8 == 0 ? random() % (bytes.size() + 1) : bytes.size();
    bytes = bytes.substr(0, cut) + tails[random() % tails.size()];
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint8_t* end = data + bytes.size();
    StyledSgrStep expected{}, got{};
    expected.penSet = got.penSet = 0x123;  // left alone on a decline
    const std::uint8_t* const afterPass = ReadPlainSgrStyled(data, end, steps, expected);
    const std::uint8_t* const afterMemo = memo.Read(data, end, got);
    ASSERT_EQ(afterMemo, afterPass) << bytes;
    ASSERT_EQ(got, expected) << bytes;
    hits += afterPass != nullptr ? 1 : 0;
  }
  EXPECT_GT(hits, 20000);
}

// A styled console that takes plain SGR whole draws what one fed a byte at
// a time (which never takes it) draws: the same attributes, the same
// styles in every cell and the same pen.
TEST(UnixConsole, StyledPlainSgrGivesWhatTheStatesGive) {
  std::mt19937 random(515);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
      if (random() % 6 == 0) bytes += "\xe4\xb8";  // a character cut short before it
      bytes += RandomStyledSgr(random);
    }
    UnixConsole whole(40, 6, true), bytewise(40, 6, true);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    whole.Write({data, bytes.size()});
    for (std::size_t i = 0; i < bytes.size(); ++i) bytewise.Write({data + i, 1});
    ASSERT_EQ(whole.Model().Attribute(), bytewise.Model().Attribute()) << "round " << round;
    ASSERT_EQ(whole.Model().CurrentStyle(), bytewise.Model().CurrentStyle()) << "round " << round;
    for (int row = 0; row < 6; ++row)
      for (int column = 0; column < 40; ++column) {
        const CharCell& a = whole.Screen().At(row, column);
        const CharCell& b = bytewise.Screen().At(row, column);
        ASSERT_EQ(a.code, b.code) << "round " << round << ", " << row << "," << column;
        ASSERT_EQ(a.attribute, b.attribute) << "round " << round << ", " << row << "," << column;
        ASSERT_EQ(whole.Styles().Style(a.style), bytewise.Styles().Style(b.style))
            << "round " << round << ", " << row << "," << column;
      }
  }
}

// The plain view of a styled capture (PlainLineView) reads a row's plain
// ASCII in the default style once for its test and its text: it is the
// plain capture's text exactly when no cell of the row, up to its extent
// or in its fill, has a style. Rows of ASCII, accents, wide characters,
// colours that come and go, erases in a colour after the text or under
// it, and lines that wrap, each written through the parser.
TEST(UnixConsole, APlainViewIsTheCaptureOfARowWithNoStyle) {
  std::mt19937 random(404);
  static const std::vector<std::string> pieces = {"word ",
                                                  "ab",
                                                  "  ",
                                                  "\xc3\xa9",
                                                  "\xe4\xb8\xad",
                                                  "x\xcc\x81",
                                                  "\x1b[31m",
                                                  "\x1b[m",
                                                  "\x1b[44m\x1b[K\x1b[m",
                                                  "\x1b[K",
                                                  "\x1b[7m \x1b[m",
                                                  "\x1b[3D"};
  int plainRows = 0, plainAscii = 0;
  UnixConsole console(30, 5, true);
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const int count = static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) {
      const std::size_t pick = random() % 3 != 0 ? random() % 3 : random() % pieces.size();
      line += pieces[pick];
    }
    line += "\x1b[m\r\n";
    console.Write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    // The view first, while the row's fill may still be unwritten.
    std::string storage, viewStorage;
    std::string_view view;
    const bool plain = console.PlainLineView(viewStorage, view);
    const bool ascii = plain && view.data() != viewStorage.data();
    const std::string viewed(view);
    const std::string captured(console.CaptureLineView(storage));
    const UnixScreen& screen = console.Screen();
    const int row = screen.CursorRow() - 1;
    bool unstyled = row > 0 && !screen.Wrapped(row - 1);
    for (int column = 0; column < 30 && unstyled; ++column)
      unstyled = screen.At(row, column).style == 0;
    ASSERT_EQ(plain, unstyled) << "round " << round;
    if (unstyled) {
      ASSERT_EQ(viewed, captured) << "round " << round;
      ++plainRows;
      plainAscii += ascii ? 1 : 0;
    }
  }
  // Both ways were taken often: all ASCII, and ASCII then other characters.
  EXPECT_GT(plainAscii, 1000);
  EXPECT_GT(plainRows - plainAscii, 1000);
}

// The line above the cursor's text as each cell's code point encodes it
// (blanks left out), and its runs: the cells grouped by style.
std::string CellsRunByRun(const UnixConsole& console, std::vector<StyledLine::Run>& runs) {
  std::string expected;
  const UnixScreen& screen = console.Screen();
  const int row = screen.CursorRow() - 1;
  for (int column = 0; column < screen.Columns(); ++column) {
    const CharCell& cell = screen.At(row, column);
    if (cell.IsRightHalf() || cell.IsPadding() || cell.code == U' ') continue;
    char bytes[4];
    expected.append(bytes, EncodeUtf8(cell.code, bytes));
    if (cell.HasMarks())
      for (const char32_t mark : screen.LineAt(row).marks[static_cast<std::size_t>(column)])
        if (mark != 0) expected.append(bytes, EncodeUtf8(mark, bytes));
    if (runs.empty() || runs.back().style != cell.style) runs.push_back({0, cell.style});
    runs.back().end = static_cast<std::uint32_t>(expected.size());
  }
  return expected;
}

// A styled capture's runs are the cells' characters grouped by style, as
// each cell's code point encodes, and its text is the plain capture's (and
// the plain view's, which takes the plain ASCII before the first other
// character its own way): on the top row and below it, on rows of one- to
// three-byte characters and wide ones, styles changing anywhere, marks on
// some, long enough to fill the capture's buffer more than once.
TEST(UnixConsole, StyledCaptureIsTheCellsRunByRun) {
  std::mt19937 random(31);
  static const std::vector<std::string> pieces = {
      "a",        "\xe2\x94\x80", "\xc3\xa9", "\xe4\xb8\xad",  "\xcc\x81",
      "\x1b[31m", "\x1b[1m",      "\x1b[0m",  "\x1b[38;5;200m"};
  for (int round = 0; round < 200; ++round) {
    UnixConsole console(1000, 4, true);
    // On the top row, or below it (where the plain view reads the row alone).
    std::string line = round % 2 == 0 ? "" : "\r\n";
    const int count = 1 + static_cast<int>(random() % 440);
    for (int i = 0; i < count; ++i) {
      // Mostly box drawing, as in coloured art; a style change now and then.
      const std::size_t pick = random() % 4 != 0 ? 1 : random() % pieces.size();
      line += pieces[pick];
    }
    line += "\r\n";
    console.Write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    std::vector<StyledLine::Run> runs;
    const std::string expected = CellsRunByRun(console, runs);
    const UnixScreen& screen = console.Screen();
    const int row = screen.CursorRow() - 1;
    StyledLine styled;
    console.CaptureStyledLine(styled);
    std::string plain, storage;
    console.CaptureLine(plain);
    ASSERT_EQ(plain, expected) << "round " << round;
    ASSERT_EQ(console.CaptureLineView(storage), expected) << "round " << round;
    // The plain view of a styled capture: the same text when the line is
    // one row below the top and no cell of it has a style, else none.
    bool unstyled = row > 0;
    for (int column = 0; column < 1000; ++column) unstyled &= screen.At(row, column).style == 0;
    std::string_view view;
    ASSERT_EQ(console.PlainLineView(storage, view), unstyled) << "round " << round;
    if (unstyled) {
      ASSERT_EQ(view, expected) << "round " << round;
    }
    ASSERT_EQ(styled.text, expected) << "round " << round;
    ASSERT_EQ(styled.runs.size(), runs.size()) << "round " << round;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(styled.runs[i].end, runs[i].end) << "round " << round << ", run " << i;
      ASSERT_EQ(styled.runs[i].style, runs[i].style) << "round " << round << ", run " << i;
    }
  }
}

// The styled capture's run of three-byte characters (its own encoding, a
// cell tested as one word) against each cell's code point encoded: any
// character from U+0800 to U+FFFF but the surrogates (the ends of the
// range and those beside the surrogates among them), next to two- and
// four-byte ones and ASCII, in runs of one style or changing at any cell.
TEST(UnixConsole, StyledCaptureEncodesEveryThreeByteCharacterAsItsCodePoint) {
  std::mt19937 random(3003);
  static const char32_t edges[] = {0x800, 0xFFF, 0x1000, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF};
  static const char32_t others[] = {U'a', 0xE9, 0x7FF, 0x10000, 0x1F600};
  int threeByte = 0;
  for (int round = 0; round < 300; ++round) {
    // Wide enough for every character to take two cells: one row.
    UnixConsole console(600, 4, true);
    std::string line = "\r\n";
    const int count = 1 + static_cast<int>(random() % 250);
    for (int i = 0; i < count; ++i) {
      char32_t c;
      const unsigned pick = random() % 16;
      if (pick < 10) {
        do c = 0x800 + random() % (0x10000 - 0x800);
        while (c >= 0xD800 && c < 0xE000);
      } else if (pick < 12) {
        c = edges[random() % std::size(edges)];
      } else if (pick < 14) {
        c = others[random() % std::size(others)];
      } else {
        line += random() % 2 == 0 ? "\x1b[3" + std::to_string(random() % 8) + "m" : "\x1b[m";
        continue;
      }
      threeByte += c >= 0x800 && c < 0x10000 ? 1 : 0;
      char bytes[4];
      line.append(bytes, EncodeUtf8(c, bytes));
    }
    line += "\x1b[m\r\n";
    console.Write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    std::vector<StyledLine::Run> runs;
    const std::string expected = CellsRunByRun(console, runs);
    StyledLine styled;
    console.CaptureStyledLine(styled);
    ASSERT_EQ(styled.text, expected) << "round " << round;
    ASSERT_EQ(styled.runs.size(), runs.size()) << "round " << round;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(styled.runs[i].end, runs[i].end) << "round " << round << ", run " << i;
      ASSERT_EQ(styled.runs[i].style, runs[i].style) << "round " << round << ", run " << i;
    }
  }
  EXPECT_GT(threeByte, 20000);
}

}  // namespace
}  // namespace scrivlet::host
