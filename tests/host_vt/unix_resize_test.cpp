// UnixConsole::Resize: the main screen's lines reflowed to the new width,
// the cursor on its character, rows leaving the top only as far as the
// cursor needs (into the history), the alternate screen cut; and, over
// random writes and resizes, no half of a wide character, the cursor on
// the screen, every line printed still there in the history, and text
// reflowed laid out as writing it at the new width lays it out.
#include <gtest/gtest.h>

#include <algorithm>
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

// Random lines (letters, colours, blanks within; wide characters and marks in one
// run of three, which the reflow lays out cell by cell; the others it
// copies a row at a time), the last unfinished, reflowed through random
// widths: each cell (character, flags, style), mark, wrap mark, the
// cursor (a pending wrap too: one more letter is written to both) and the
// cursor saved in the middle of the text are what
// writing the same bytes at the last width gives. 500 rows: no row leaves.
TEST(UnixResize, AReflowLaysTextOutAsWritingItAtTheNewWidthDoes) {
  std::mt19937 random(1217);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const char* const letters[] = {"a", "b", " ", ESC "[31m", ESC "[44m", ESC "[0m", ESC "[1m"};
  const char* const others[] = {WIDE, "e\xcc\x81", "\xf0\x9f\x98\x80"};
  for (int run = 0; run < 150; ++run) {
    std::vector<int> widths(static_cast<std::size_t>(pick(2, 5)));
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const int near = i > 0 && pick(0, 4) == 0 ? widths[i - 1] + pick(-1, 1) : pick(20, 120);
      widths[i] = std::clamp(near, 20, 120);
    }
    const int width = widths.back();
    // The cursor is saved once, where no wrap is pending at the first
    // width nor at the last (its cells so far in the line are counted
    // when the line holds no wide character).
    std::string text;
    bool saved = false;
    const int lines = pick(1, 8);
    for (int line = 0; line < lines; ++line) {
      if (line > 0) text += "\r\n";
      const int length = pick(0, 3) == 0 ? pick(0, 3) * 20 : pick(0, 250);
      int cells = 0;
      for (int i = 0; i < length; ++i) {
        if (run % 3 != 0 && !saved && pick(0, 100) == 0 &&
            (cells == 0 || (cells % widths.front() != 0 && cells % width != 0))) {
          text += ESC "7";
          saved = true;
        }
        if (run % 3 == 0 && pick(0, 9) == 0) {
          text += others[pick(0, std::size(others) - 1)];
        } else {
          const std::string letter = letters[pick(0, std::size(letters) - 1)];
          text += letter;
          cells += letter.size() == 1 ? 1 : 0;
        }
      }
      // Blanks after a line's text are kept only as far as its last row,
      // and a cursor past them only as far as the last column: text ends
      // each line.
      if (length > 0) text += "a";
    }
    UnixConsole reflowed(widths.front(), 500);
    Write(reflowed, text);
    for (std::size_t i = 1; i < widths.size(); ++i) reflowed.Resize(widths[i], 500);
    UnixConsole written(width, 500);
    Write(written, text);
    // The cursor at the end, then one more letter; then the saved cursor
    // (the home position if none was saved), and a letter over its cell.
    const char* const then[] = {"Z", ESC "8", "Z", ""};
    for (int pass = 0; pass < 4; ++pass) {
      const UnixScreen& a = reflowed.Screen();
      const UnixScreen& b = written.Screen();
      ASSERT_EQ(a.CursorRow(), b.CursorRow()) << "run " << run << ", pass " << pass;
      ASSERT_EQ(a.CursorColumn(), b.CursorColumn()) << "run " << run << ", pass " << pass;
      for (int row = 0; row < 500; ++row) {
        ASSERT_EQ(a.Wrapped(row), b.Wrapped(row)) << "run " << run << ", row " << row;
        for (int column = 0; column < width; ++column) {
          const CharCell& cell = a.At(row, column);
          ASSERT_EQ(cell, b.At(row, column))
              << "run " << run << ", pass " << pass << ", row " << row << ", column " << column;
          if (cell.HasMarks()) {
            ASSERT_EQ(a.MarksAt(row, column), b.MarksAt(row, column))
                << "run " << run << ", row " << row << ", column " << column;
          }
        }
      }
      Write(reflowed, then[pass]);
      Write(written, then[pass]);
    }
  }
}

}  // namespace
}  // namespace scrivlet::host
