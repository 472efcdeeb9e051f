// UnixConsole::Resize: the main screen's lines reflowed to the new width,
// the cursor on its character, rows leaving the top only as far as the
// cursor needs (into the history), the alternate screen cut; and, over
// random writes and resizes, no half of a wide character, the cursor on
// the screen, and every line printed still there in the history.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/vt/unix_console.h"
#include "tests/host_vt/screen_text.h"

namespace scrivlet::host {
namespace {

#define ESC "\x1b"
#define WIDE "\xe4\xb8\xad"  // U+4E2D, two cells

// Every line that leaves the main screen, then the last screen's lines.
struct History : UnixHistory {
  void LineLeaves(int row) override {
    std::string text;
    console->CaptureLineEndingAt(row, text);
    lines.push_back(text);
  }
  UnixConsole* console = nullptr;
  std::vector<std::string> lines;
};

// A step: bytes to write, or a resize (`columns` not 0).
struct Step {
  std::string bytes;
  int columns = 0;
  int rows = 0;
};
Step Resize(int columns, int rows) { return {"", columns, rows}; }

void Write(UnixConsole& console, const std::string& bytes) {
  console.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void Feed(UnixConsole& console, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (step.columns != 0) {
      console.Resize(step.columns, step.rows);
    } else {
      Write(console, step.bytes);
    }
  }
}

std::vector<std::string> Rows(const UnixConsole& console) {
  std::vector<std::string> rows;
  for (int row = 0; row < console.Screen().Rows(); ++row)
    rows.push_back(TrimmedRow(console.Screen(), row));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// No cell holds half of a wide character.
bool WholeCharacters(const UnixScreen& screen, int row) {
  for (int column = 0; column < screen.Columns(); ++column) {
    const CharCell& cell = screen.At(row, column);
    const bool next = column + 1 < screen.Columns() && screen.At(row, column + 1).IsRightHalf();
    if (cell.IsWide() != next) return false;
    if (cell.IsRightHalf() && (column == 0 || !screen.At(row, column - 1).IsWide())) return false;
  }
  return true;
}

using Text = std::vector<std::string>;
const std::string Digits50 = "01234567890123456789012345678901234567890123456789";

TEST(UnixResize, ReflowsTheMainScreenAndKeepsTheCursorOnItsCharacter) {
  const struct {
    const char* what;
    int columns, rows;
    std::vector<Step> steps;
    Text expected;
    int cursorRow, cursorColumn;
  } cases[] = {
      {"narrower: a wrapped line is wrapped again",
       40,
       5,
       {{"$ " + Digits50}, Resize(20, 5)},
       {"$ 012345678901234567", "89012345678901234567", "890123456789"},
       2,
       12},
      {"wider: its rows are joined",
       20,
       5,
       {{"$ " + Digits50 + "\r\nnext"}, Resize(60, 5)},
       {"$ " + Digits50, "next"},
       1,
       4},
      {"the cursor stays on its character, and writing goes on there",
       40,
       5,
       {{Digits50 + ESC "[1;4H"}, Resize(20, 5), {"X"}},
       {"012X4567890123456789", "01234567890123456789", "0123456789"},
       0,
       4},
      {"a pending wrap: the next character follows the last one",
       40,
       5,
       {{std::string(40, 'a')}, Resize(50, 5), {"Z"}},
       {std::string(40, 'a') + "Z"},
       0,
       41},
      {"text that fills the new row: the next character goes to the next row",
       40,
       5,
       {{std::string(20, 'a')}, Resize(20, 5), {"b"}},
       {std::string(20, 'a'), "b"},
       1,
       1},
      {"a wide character that no longer fits goes to the next row",
       40,
       5,
       {{std::string(19, 'a') + WIDE "b"}, Resize(20, 5)},
       {std::string(19, 'a'), WIDE "b"},
       1,
       3},
      {"the cursor past the end of the text keeps its distance",
       40,
       5,
       {{"ab" ESC "[6G"}, Resize(20, 5), {"c"}},
       {"ab   c"},
       0,
       6},
      {"shorter, cursor at the bottom: the top rows leave",
       20,
       5,
       {{"1\r\n2\r\n3\r\n4\r\n5"}, Resize(20, 3)},
       {"3", "4", "5"},
       2,
       1},
      {"shorter, cursor at the top: the rows below it are cut",
       20,
       5,
       {{"1\r\n2\r\n3\r\n4\r\n5" ESC "[H"}, Resize(20, 3)},
       {"1", "2", "3"},
       0,
       0},
      {"narrower with a full screen: rows leave as the cursor goes down",
       40,
       3,
       {{std::string(30, 'a') + "\r\n" + std::string(30, 'b') + "\r\n" + std::string(30, 'c')},
        Resize(20, 3)},
       {std::string(10, 'b'), std::string(20, 'c'), std::string(10, 'c')},
       2,
       10},
      {"taller: blank rows at the bottom",
       20,
       3,
       {{"1\r\n2\r\n3"}, Resize(20, 6), {"\r\n4"}},
       {"1", "2", "3", "4"},
       3,
       1},
      {"the alternate screen is cut, not reflowed; the main one is, under it",
       40,
       5,
       {{Digits50 + ESC "[?1049h" + std::string(19, 'x') + WIDE "yy"},
        Resize(20, 5),
        {ESC "[?1049l"}},
       {"01234567890123456789", "01234567890123456789", "0123456789"},
       2,
       10},
  };
  for (const auto& c : cases) {
    UnixConsole console(c.columns, c.rows);
    Feed(console, c.steps);
    EXPECT_EQ(Rows(console), c.expected) << c.what;
    EXPECT_EQ(console.Screen().CursorRow(), c.cursorRow) << c.what;
    EXPECT_EQ(console.Screen().CursorColumn(), c.cursorColumn) << c.what;
    for (int row = 0; row < console.Screen().Rows(); ++row)
      EXPECT_TRUE(WholeCharacters(console.Screen(), row)) << c.what << ", row " << row;
  }
}

TEST(UnixResize, CutsTheAlternateScreenAtTheNewEdge) {
  UnixConsole console(40, 5);
  Feed(console, {{ESC "[?1049h" + std::string(19, 'x') + WIDE "yy\r\nsecond"}, Resize(20, 5)});
  EXPECT_EQ(Rows(console), (Text{std::string(19, 'x'), "second"}));
  EXPECT_TRUE(WholeCharacters(console.Screen(), 0));
  EXPECT_FALSE(console.Screen().Wrapped(0));
  // Its cursor stays where it was, clamped.
  EXPECT_EQ(console.Screen().CursorRow(), 1);
  EXPECT_EQ(console.Screen().CursorColumn(), 6);
}

TEST(UnixResize, ResetsTheRegionTheTabStopsPastTheOldWidthAndKeepsStyles) {
  UnixConsole console(20, 5, true);
  Feed(console, {{ESC "[2;4r" ESC "[31mred" ESC "[m"}, Resize(40, 5)});
  EXPECT_EQ(console.Model().ScrollTop(), 0);
  EXPECT_EQ(console.Model().ScrollBottom(), 4);
  EXPECT_NE(console.Screen().At(0, 0).style, 0);
  EXPECT_EQ(console.Screen().At(0, 0).style, console.Screen().At(0, 2).style);
  // A stop cleared before stays cleared; past column 20 every 8 columns.
  Feed(console, {{"\r\t" ESC "[g\r\t|\t|\t|"}});
  EXPECT_EQ(TrimmedRow(console.Screen(), 0), "red             |       |       |");
}

TEST(UnixResize, TheSameSizeChangesNothing) {
  UnixConsole console(40, 5);
  Feed(console, {{std::string(40, 'a')}, Resize(40, 5), {"b"}});
  // The wrap was still pending: b goes to the next row.
  EXPECT_EQ(Rows(console), (Text{std::string(40, 'a'), "b"}));
  // Out of range: clamped as the header's size is.
  console.Resize(5, 1);
  EXPECT_EQ(console.Screen().Columns(), UnixScreen::MinColumns);
  EXPECT_EQ(console.Screen().Rows(), UnixScreen::MinRows);
  console.Resize(99999, 99999);
  EXPECT_EQ(console.Screen().Columns(), UnixScreen::MaxColumns);
  EXPECT_EQ(console.Screen().Rows(), UnixScreen::MaxRows);
}

TEST(UnixResize, TheHistoryHoldsEveryLineInOrder) {
  UnixConsole console(40, 4);
  History history;
  history.console = &console;
  console.KeepHistory(&history);
  Feed(console, {{"one\r\n" + Digits50 + "\r\nthree\r\n"},
                 Resize(20, 3),
                 {"four " + Digits50 + "\r\nfive\r\n"},
                 Resize(60, 2),
                 {"six\r\n"},
                 Resize(25, 6),
                 {"seven"}});
  console.FinishHistory();
  EXPECT_EQ(history.lines,
            (Text{"one", Digits50, "three", "four " + Digits50, "five", "six", "seven"}));
}

// Random lines of ASCII, wide characters and marks, each ended by CR LF,
// with resizes anywhere (inside a line too): the history is the lines, and
// after each step the screen is whole and the cursor on it. Some steps
// also move the cursor, erase, switch screens or set a region, which may
// change what is kept but must keep the screen whole.
TEST(UnixResize, RandomWritesAndResizesKeepTheScreenWholeAndLoseNoLine) {
  std::mt19937 random(20261217);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const char* const pieces[] = {"a", "b", "z", WIDE, "\xc3\xa9", "e\xcc\x81", "\xf0\x9f\x98\x80"};
  for (int run = 0; run < 60; ++run) {
    const bool plain = run % 2 == 0;  // only lines and resizes: nothing may be lost
    UnixConsole console(pick(20, 90), pick(2, 12));
    History history;
    history.console = &console;
    console.KeepHistory(&history);
    std::vector<std::string> printed;
    for (int line = 0; line < 40; ++line) {
      std::string text;
      const int length = pick(0, 200);
      for (int i = 0; i < length; ++i) {
        const std::string piece = pieces[pick(0, std::size(pieces) - 1)];
        text += piece;
        Write(console, piece);
        if (pick(0, 60) == 0) console.Resize(pick(15, 120), pick(1, 14));
        if (!plain && pick(0, 80) == 0) {
          const char* const controls[] = {ESC "[H",      ESC "[2J",   ESC "[K",  ESC "[?1049h",
                                          ESC "[?1049l", ESC "[2;3r", ESC "[5D", ESC "M"};
          Write(console, controls[pick(0, std::size(controls) - 1)]);
        }
        const UnixScreen& screen = console.Screen();
        ASSERT_GE(screen.CursorRow(), 0);
        ASSERT_LT(screen.CursorRow(), screen.Rows());
        ASSERT_LT(screen.CursorColumn(), screen.Columns());
      }
      printed.push_back(text);
      Write(console, "\r\n");
      if (pick(0, 3) == 0) console.Resize(pick(15, 120), pick(1, 14));
      for (int row = 0; row < console.Screen().Rows(); ++row)
        ASSERT_TRUE(WholeCharacters(console.Screen(), row)) << "run " << run << ", row " << row;
    }
    console.FinishHistory();
    if (!plain) continue;
    // The last screen's trailing blank lines are not written.
    while (!printed.empty() && printed.back().empty()) printed.pop_back();
    // The first difference alone: the lines are long.
    std::size_t same = 0;
    while (same < printed.size() && same < history.lines.size() &&
           history.lines[same] == printed[same])
      ++same;
    ASSERT_EQ(same, printed.size())
        << "run " << run << ": line " << same << " is\n"
        << (same < history.lines.size() ? history.lines[same] : "") << "\nnot\n"
        << (same < printed.size() ? printed[same] : "");
    ASSERT_EQ(history.lines.size(), printed.size()) << "run " << run;
  }
}

}  // namespace
}  // namespace scrivlet::host
