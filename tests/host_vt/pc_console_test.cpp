// The console driver's table (driver_table.h) on the PC console: bytes in,
// screen rows, cursor and attributes out. Every case runs whole, one byte per
// write and in a random split, and all three must leave the same screen.
#include "host/vt/pc_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/vt/pen.h"
#include "host/vt/sequence_text.h"
#include "host/vt/vt_parser.h"
#include "tests/host_vt/driver_table.h"
#include "tests/host_vt/random_sgr.h"
#include "tests/host_vt/screen_text.h"

namespace scrivlet::host {
namespace {

using namespace driver_table;

// The whole observable state: every cell, the cursor and the pen.
struct Snapshot {
  std::vector<Cell> cells;
  int cursorRow;
  int cursorColumn;
  std::uint8_t attribute;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot RunSplit(const std::string& bytes, const Split& split, std::uint32_t seed) {
  PcScreen screen;
  PcConsole driver(screen);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t at = 0;
  for (std::size_t piece : split.cuts(bytes.size(), seed)) {
    driver.Write({data + at, piece});
    at += piece;
  }
  Snapshot snapshot{{}, screen.CursorRow(), screen.CursorColumn(), driver.Model().Attribute()};
  for (int r = 0; r < ScreenRows; ++r)
    for (const Cell& cell : screen.RowAt(r)) snapshot.cells.push_back(cell);
  return snapshot;
}

class DriverTable : public testing::TestWithParam<Case> {};

TEST_P(DriverTable, RendersAsExpected) {
  const Case& c = GetParam();
  PcScreen screen;
  PcConsole driver(screen);
  driver.Write({reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()});
  for (int r = 0; r < ScreenRows; ++r) {
    const auto expected = c.rows.find(r);
    EXPECT_EQ(TrimmedRow(screen, r), expected == c.rows.end() ? "" : expected->second)
        << "row " << r;
  }
  EXPECT_EQ(screen.CursorRow(), c.cursorRow);
  EXPECT_EQ(screen.CursorColumn(), c.cursorColumn);
  for (const AttributeAt& a : c.attributes) {
    EXPECT_EQ(screen.At(a.row, a.column).attribute, a.attribute)
        << "attribute at " << a.row << "," << a.column;
  }
  if (c.penAttribute >= 0) {
    EXPECT_EQ(driver.Model().Attribute(), c.penAttribute);
  }
}

TEST_P(DriverTable, AnySplitOfTheWritesGivesTheSameScreen) {
  const Case& c = GetParam();
  const Split whole{"whole", Whole};
  const Snapshot expected = RunSplit(c.bytes, whole, 0);
  for (const Split& split :
       {Split{"one byte at a time", OneByteAtATime}, Split{"random split", RandomSplit}}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      EXPECT_TRUE(RunSplit(c.bytes, split, seed) == expected) << split.name << " seed " << seed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverTable, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

// --- Behaviour that needs more than one write or a look beyond the cells.

void Write(PcConsole& driver, const std::string& bytes) {
  driver.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

TEST(PcConsole, CursorMovedByTheBiosBetweenWritesCancelsAPendingWrap) {
  PcScreen screen;
  PcConsole driver(screen);
  Write(driver, Digits80);
  EXPECT_TRUE(driver.Model().PendingWrap());
  screen.SetCursor(5, 0);  // as BIOS function 02h would
  Write(driver, "x");
  EXPECT_EQ(TrimmedRow(screen, 5), "x");
  EXPECT_EQ(TrimmedRow(screen, 6), "");
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(PcConsole, FullClearsGoThroughTheScreenClearAndScrollsTurnTheRing) {
  PcScreen screen;
  PcConsole driver(screen);
  Write(driver, "a" CSI "2J");
  EXPECT_EQ(screen.ClearCount(), 1u);
  Write(driver, "b" ESC "c");
  EXPECT_EQ(screen.ClearCount(), 2u);
  Write(driver, CSI "25;1H\r\n\r\n");
  EXPECT_EQ(screen.ScrollCount(), 2u);
  Write(driver, CSI "J" CSI "K");  // partial erases are not clears
  EXPECT_EQ(screen.ClearCount(), 2u);
}

struct UnhandledList final : PcModel::UnhandledObserver {
  std::vector<std::string> seen;
  void Unhandled(const VtSequence& sequence, bool controlSequence) override {
    seen.push_back(SequenceText(sequence, controlSequence));
  }
};

// What the driver ignores is counted and shown, one by one, to an observer;
// what it knows and deliberately leaves without effect is neither.
TEST(PcConsole, UnknownSequencesReachTheUnhandledHookOnly) {
  PcScreen screen;
  PcConsole driver(screen);
  UnhandledList list;
  driver.ObserveUnhandled(&list);
  Write(driver, "a" CSI "6n" CSI "5i" ESC "#8" ESC "(A" CSI ">4;1m" CSI "1 q" CSI "1$!#p" CSI
                "38:2::1:2:3t" CSI "1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20t");
  EXPECT_EQ(list.seen,
            (std::vector<std::string>{"ESC[6n", "ESC[5i", "ESC#8", "ESC(A", "ESC[>4;1m", "ESC[1 q",
                                      "ESC[1$!...p", "ESC[38:2:0:1:2:3t",
                                      "ESC[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20t"}));
  EXPECT_EQ(driver.Model().UnhandledCount(), list.seen.size());
  EXPECT_EQ(TrimmedRow(screen, 0), "a");
  Write(driver,
        CSI "m" CSI "?25l" CSI "4h" ESC "\\" ESC "=" ESC "(0" ESC ")B" CSI "?1049h" CSI "?1049l");
  EXPECT_EQ(driver.Model().UnhandledCount(), list.seen.size());  // known, some without effect
  driver.ObserveUnhandled(nullptr);
  Write(driver, CSI "6n");
  EXPECT_EQ(driver.Model().UnhandledCount(), list.seen.size() + 1);
}

// A run of characters is drawn in blocks: every length at every column
// must change exactly its own cells, each with the pen's attribute.
TEST(PcConsole, ARunChangesExactlyItsOwnCells) {
  const std::string text = Times(8, "abcdefghij");
  for (int column = 0; column < 12; ++column) {
    for (int length = 1; column + length < ScreenColumns; ++length) {
      PcScreen screen;
      PcConsole driver(screen);
      Write(driver, CSI "2;" + std::to_string(column + 1) + "H" CSI "31m" + text.substr(0, length));
      const auto& row = screen.RowAt(1);
      for (int c = 0; c < ScreenColumns; ++c) {
        const bool inRun = c >= column && c < column + length;
        const Cell expected =
            inRun ? Cell{static_cast<std::uint8_t>(text[c - column]), 0x04} : Cell{};
        ASSERT_EQ(row[c], expected)
            << "column " << column << ", length " << length << ", cell " << c;
      }
      ASSERT_EQ(screen.CursorColumn(), column + length);
    }
  }
}

// What line capture relies on: each line is written with CR LF after it, and
// the row above the cursor then holds the line's rendering, also once the
// screen has filled and every line scrolls.
TEST(PcConsole, TheRowAboveTheCursorAfterCrLfHoldsTheLine) {
  struct Line {
    std::string bytes;
    std::string captured;
  };
  const std::vector<Line> lines = {
      {"plain", "plain"},
      {Digits80, Digits80},         // exactly 80: no lost line
      {Digits80 + "tail", "tail"},  // longer: the last row only
      {CSI "1;32mgreen" CSI "0m text", "green text"},
      {CSI "0m", ""},  // nothing drawn: a blank row
      {"a\tb", "a       b"},
      {"50%\r100%", "100%"},
      {"abc" ESC "]0;title\x07"
       "def",
       "abcdef"},
      {"over" CSI "3Dwrite", "owrite"},
      {CSI "?1049h" CSI "5;1Hjunk" CSI "?1049l"
           "ok",
       "ok"},  // a full-screen program ran
  };
  PcScreen screen;
  PcConsole driver(screen);
  for (int round = 0; round < 4; ++round) {  // the later rounds run on a full screen
    for (const Line& line : lines) {
      Write(driver, line.bytes + "\r\n");
      ASSERT_GE(screen.CursorRow(), 1);
      EXPECT_EQ(screen.CursorColumn(), 0);
      EXPECT_EQ(TrimmedRow(screen, screen.CursorRow() - 1), line.captured)
          << "round " << round << ", line " << line.captured;
    }
  }
  EXPECT_GT(screen.ScrollCount(), 0u);
}

// Invariants under arbitrary input built from sequence fragments: the
// cursor stays on the screen and the screen does not depend on how the
// bytes were cut into writes.
TEST(PcConsole, RandomFragmentsKeepTheInvariants) {
  const std::vector<std::string> fragments = {
      "abc",  "\r", "\n",    "\b",   "\t",     ESC,         CSI,         "[", ";", ":", "?", "=",
      "\"",   "1",  "99999", "m",    "H",      "J",         "K",         "A", "r", "b", "L", "M",
      "@",    "P",  "S",     "T",    "X",      "s",         "u",         "7", "8", "]", "P", "\x07",
      "\x18", "\\", "\xe9",  "\x9b", Digits80, CSI "38;5;", CSI "5;20r", "h", "l"};
  std::mt19937 random(12345);
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    for (int i = 0; i < 60; ++i) bytes += fragments[random() % fragments.size()];
    const Snapshot whole = RunSplit(bytes, Split{"whole", Whole}, 0);
    ASSERT_GE(whole.cursorRow, 0);
    ASSERT_LT(whole.cursorRow, ScreenRows);
    ASSERT_GE(whole.cursorColumn, 0);
    ASSERT_LT(whole.cursorColumn, ScreenColumns);
    ASSERT_TRUE(RunSplit(bytes, Split{"random", RandomSplit}, static_cast<std::uint32_t>(round)) ==
                whole)
        << "round " << round;
  }
}

// A write of CR LF alone takes PcConsole's shortcut; written a byte at a
// time, the same bytes go through the parser's states. Fragments that
// leave a sequence open, a wrap pending or the cursor on the last row of a
// scroll region all come before some CR LF.
TEST(PcConsole, ACrLfWriteIsTheTwoControls) {
  const std::vector<std::string> fragments = {
      "\r\n", "\r\n",     "\r\n", "abc",      Digits80,   ESC,     CSI,       CSI "31",
      "m",    "\x1b]0;t", "\x07", CSI "5;9r", CSI "9;1H", CSI "r", CSI "?7l", CSI "?7h",
      "\r",   "\n",       "\b",   CSI "25H",  CSI "80G",  "\xe9",  "\x0e",    "\x0f"};
  std::mt19937 random(4711);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> writes;
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
      writes.push_back(fragments[random() % fragments.size()]);
      bytes += writes.back();
    }
    PcScreen screen;
    PcConsole driver(screen);
    for (const std::string& w : writes) Write(driver, w);
    Snapshot fragmented{{}, screen.CursorRow(), screen.CursorColumn(), driver.Model().Attribute()};
    for (int r = 0; r < ScreenRows; ++r)
      for (const Cell& cell : screen.RowAt(r)) fragmented.cells.push_back(cell);
    ASSERT_TRUE(fragmented == RunSplit(bytes, Split{"one byte", OneByteAtATime}, 0))
        << "round " << round;
    EXPECT_EQ(driver.Model().PendingWrap(),
              [&] {
                PcScreen other;
                PcConsole bytewise(other);
                for (char c : bytes) Write(bytewise, std::string(1, c));
                return bytewise.Model().PendingWrap();
              }())
        << "round " << round;
  }
}

// The coloured runs' fill takes runs of one to three cells its own way:
// every length fills exactly its cells, as FillCells does, and no other.
TEST(PcConsole, AColouredRunFillsExactlyItsCells) {
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t count = 0; count <= 40; ++count) {
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      TextRow expected, row;
      for (std::size_t i = 0; i < row.size(); ++i)
        expected[i] = row[i] = Cell{static_cast<std::uint8_t>('.' + i % 3), 0x5A};
      for (std::size_t i = 0; i < count; ++i) expected[at + i] = Cell{bytes[i], 0x1E};
      PcModel::FillColouredRun(row.data() + at, bytes, count, 0x1E);
      EXPECT_TRUE(row == expected) << "count " << count << " at " << at;
    }
  }
}

// The shortcut against the states: whole writes take plain SGR sequences
// through PlainSgr, one byte per write never does (the sequence is never
// whole in one write). Every cell's attribute and the pen must agree.
TEST(PcConsole, PlainSgrShortcutGivesWhatTheStatesGive) {
  std::mt19937 random(2024);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += RandomSgr(random);
    const Snapshot states = RunSplit(bytes, Split{"one byte", OneByteAtATime}, 0);
    ASSERT_TRUE(RunSplit(bytes, Split{"whole", Whole}, 0) == states) << "round " << round;
    ASSERT_TRUE(RunSplit(bytes, Split{"random", RandomSplit}, static_cast<std::uint32_t>(round)) ==
                states)
        << "round " << round;
  }
}

// Coloured runs as captures have them, drawn by PlainSgr's loop in whole
// writes and by the states a byte at a time: runs of every length up to
// past the row's end (so the loop meets the last column and a pending
// wrap), code page bytes, a control or another sequence between them, the
// line-drawing set, REP (the last character drawn). A last character
// shows where the cursor and a pending wrap were left.
TEST(PcConsole, ColouredRunsGiveWhatTheStatesGive) {
  const std::vector<std::string> between = {
      "",           "",       "",     "",     "\r",      "\n",      "\b",        CSI "K",
      CSI "3b",     CSI "2C", "\x0e", "\x0f", CSI "?7l", CSI "?7h", CSI "5;30H", CSI "38;5;200m",
      CSI "1;2:3m", ESC};
  static const std::string text = "abcmxyz0123; \xb0\xdb\xfa\x7f";
  std::mt19937 random(99);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    for (int i = 0; i < 60; ++i) {
      std::string sgr = RandomSgr(random);
      sgr.pop_back();  // the character after it
      bytes += sgr;
      const int length =
          random() % 8 == 0 ? static_cast<int>(random() % 100) : static_cast<int>(random() % 7);
      for (int n = 0; n < length; ++n) bytes += text[random() % text.size()];
      if (random() % 3 == 0) bytes += between[random() % between.size()];
    }
    bytes += "y";
    const Snapshot states = RunSplit(bytes, Split{"one byte", OneByteAtATime}, 0);
    ASSERT_TRUE(RunSplit(bytes, Split{"whole", Whole}, 0) == states) << "round " << round;
    ASSERT_TRUE(RunSplit(bytes, Split{"random", RandomSplit}, static_cast<std::uint32_t>(round)) ==
                states)
        << "round " << round;
  }
}

// The whole pen, flags and all (not only the attribute byte it draws
// with): whenever ApplyPlainSgr takes a sequence it gives ApplySgr's pen,
// and it takes every plain one; otherwise it leaves the pen alone.
TEST(PcConsole, ApplyPlainSgrIsApplySgrOnThePlainSequences) {
  std::mt19937 random(77);
  int taken = 0;
  int takenExtended = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = RandomSgr(random);
    bytes.pop_back();  // the character after it
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const ParsedSgr parsed = ParseSgr(bytes);
    const VtSequence& s = parsed.sequence;
    const bool plain = parsed.plain, extended = parsed.extended;
    const auto start = static_cast<std::uint16_t>(random() & 0xFFF);
    std::uint16_t pen = start;
    const std::uint8_t* after = ApplyPlainSgr(data + 2, data + bytes.size(), pen);
    // Every plain sequence without an extended colour is taken; one with
    // them may be left to the states (a form or a value it does not read).
    if (!extended) {
      ASSERT_EQ(after != nullptr, plain) << bytes;
    }
    if (after == nullptr) {
      EXPECT_EQ(pen, start) << bytes;
      continue;
    }
    ASSERT_TRUE(plain) << bytes;
    ++taken;
    takenExtended += extended ? 1 : 0;
    EXPECT_EQ(after, data + bytes.size()) << bytes;
    EXPECT_EQ(pen, ApplySgr(s, start)) << bytes;
    // Cut anywhere before its end, it is never taken.
    std::uint16_t untouched = start;
    EXPECT_EQ(ApplyPlainSgr(data + 2, data + 2 + random() % (bytes.size() - 2), untouched), nullptr)
        << bytes;
    EXPECT_EQ(untouched, start);
  }
  EXPECT_GT(taken, 5000);
  EXPECT_GT(takenExtended, 500);
}

}  // namespace
}  // namespace scrivlet::host
