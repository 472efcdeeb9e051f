/*
 * Edits a PcScreen by hand, lets PcDisplay turn it into terminal bytes, and replays them through
 * FakeTerminal to compare what a user would see with the cells. The bytes collect in a
 * RecordingSink until Show takes them out, so a test that also examines the raw bytes must copy
 * them before calling Show. Time comes from a FakeClock that moves only when a test advances it,
 * which decides whether Written may paint; Frame and Finish are called directly where a test needs
 * output at a known point. The last test covers Passthrough, which forwards bytes unchanged and
 * has no screen.
 */
#include "host/terminal/pc_display.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/screen/cp437.h"
#include "tests/host_terminal/fake_terminal.h"

namespace scrivlet::host {
namespace {

using scrivlet::testing::FakeTerminal;

// With fail set, a Write is still counted but its bytes are dropped, so tests can tell an attempt
// from a delivery.
struct RecordingSink : OutputSink {
  std::string bytes;
  int writes = 0;
  bool fail = false;
  bool Write(std::span<const std::uint8_t> b) override {
    ++writes;
    if (fail) return false;
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    return true;
  }
  // The exchange leaves bytes empty, so the next Take returns only what was written after this
  // one.
  std::string Take() { return std::exchange(bytes, {}); }
};

struct FakeClock : Clock {
  std::int64_t now = 5'000 * Milliseconds;
  std::int64_t Now() override { return now; }
};

// Writes `text` at the start of the cursor's row, then does what CR LF does.
void WriteLine(PcScreen& screen, const std::string& text, std::uint8_t attribute = 0x07) {
  const int row = screen.CursorRow();
  // Text past the last column is cut, and cells to the right of a short text keep what they held.
  for (std::size_t i = 0; i < text.size() && i < ScreenColumns; ++i)
    screen.At(row, static_cast<int>(i)) = {static_cast<std::uint8_t>(text[i]), attribute};
  // On the bottom row the rows move up instead of the cursor moving down, so the next line lands
  // on the same, now blank, row.
  if (row == ScreenRows - 1)
    screen.ScrollUp(0, 0, ScreenRows - 1, ScreenColumns - 1, 1, NormalAttribute);
  else
    screen.SetCursor(row + 1, 0);
}

// These tests change the PcScreen themselves, and the display draws from that, so Written needs no
// bytes and serves only as the signal that something may have changed.
const std::span<const std::uint8_t> NoBytes;

struct DisplayFixture : ::testing::Test {
  PcScreen screen;
  RecordingSink sink;
  FakeClock clock;

  // Runs what the display wrote through a terminal and checks it stayed
  // within the allowed sequences and never wrapped.
  void Show(FakeTerminal& terminal) {
    // Taking the bytes means they are fed once, so Show can be called repeatedly on one terminal.
    // Violations and wraps add up over the terminal's life.
    terminal.Feed(sink.Take());
    EXPECT_EQ(terminal.Violations(), std::vector<std::string>{});
    EXPECT_EQ(terminal.Wraps(), 0);
  }
};

TEST_F(DisplayFixture, TextWithoutAClearAppearsBelowTheCommandLine) {
  FakeTerminal terminal(30, 100);
  terminal.Preset(3, U"$ earlier output");
  terminal.Preset(4, U"$ scrivlet missing.txt out.txt");
  terminal.SetCursor(5, 0);

  // The size is passed separately from the terminal's and must match it. The display is not told
  // the cursor's row; its output has to work from wherever the cursor stands.
  PcDisplay display(screen, sink, clock, {30, 100});
  WriteLine(screen, "File not found - missing.txt");
  display.Written(NoBytes);
  display.Finish();
  Show(terminal);

  EXPECT_EQ(terminal.Row(3), "$ earlier output");
  EXPECT_EQ(terminal.Row(4), "$ scrivlet missing.txt out.txt");
  EXPECT_EQ(terminal.Row(5), "File not found - missing.txt");
  EXPECT_EQ(terminal.Row(6), "");
  EXPECT_EQ(terminal.CursorRow(), 6);
  EXPECT_EQ(terminal.CursorColumn(), 0);
  EXPECT_EQ(terminal.Sgr(), "");  // attributes reset at the end
}

TEST_F(DisplayFixture, ScrollingFlowsIntoTheTerminalsHistoryInOrder) {
  FakeTerminal terminal(40, 80);
  terminal.Preset(37, U"$ scrivlet big.cap out.txt");
  // Row 38 of 40 leaves too little room for the emulated screen, so the terminal must scroll from
  // early on.
  terminal.SetCursor(38, 0);
  PcDisplay display(screen, sink, clock, {40, 80});

  for (int i = 0; i < 300; ++i) {
    WriteLine(screen, "line " + std::to_string(i), static_cast<std::uint8_t>(i % 3 ? 0x07 : 0x1E));
    display.Written(NoBytes);
    // The steps run from 1 to 7 ms, about 1.2 seconds over the 300 lines, so many lines share a
    // frame and some are never drawn.
    clock.now += (i % 7 + 1) * Milliseconds;  // frames come every few lines
    if (i % 50 == 0) Show(terminal);
  }
  display.Finish();
  Show(terminal);
  EXPECT_LT(display.Frames(), 100u);

  // Everything the terminal ever showed, top to bottom.
  std::vector<std::string> all = terminal.History();
  for (int r = 0; r < 40; ++r) all.push_back(terminal.Row(r));
  // Skipped lines are allowed; what is shown is in order, with no blank gap
  // in the run, and the last 25 lines are there whole, the cursor below them.
  int previous = -1;
  bool started = false;
  for (const std::string& text : all) {
    // The preset command line comes before the first "line " row, so it is passed over while
    // started is still false. The strict comparison below also catches a line shown twice.
    if (text.rfind("line ", 0) != 0) {
      if (started && !text.empty()) ADD_FAILURE() << "stray row: " << text;
      continue;
    }
    started = true;
    const int n = std::stoi(text.substr(5));
    EXPECT_GT(n, previous);
    previous = n;
  }
  EXPECT_EQ(previous, 299);
  const int cursor = terminal.CursorRow();
  EXPECT_EQ(terminal.CursorColumn(), 0);
  for (int k = 1; k <= 25; ++k)
    EXPECT_EQ(terminal.Row(cursor - k), "line " + std::to_string(300 - k));
  EXPECT_EQ(terminal.Row(cursor), "");
}

TEST_F(DisplayFixture, ClearingTheScreenClearsTheTerminalAndStartsAtItsTop) {
  FakeTerminal terminal(30, 80);
  terminal.Preset(10, U"$ scrivlet in out");
  terminal.SetCursor(11, 0);
  PcDisplay display(screen, sink, clock, {30, 80});
  WriteLine(screen, "before");
  // This frame puts "before" on the terminal, so the clear has old output to remove as well as the
  // preset row.
  display.Frame();

  screen.Clear();
  // WriteLine writes on the cursor's row, so the cursor must be at the top before the new text.
  screen.SetCursor(0, 0);
  WriteLine(screen, "Usage: first line", 0x0F);
  WriteLine(screen, "second line");
  display.Finish();
  Show(terminal);

  EXPECT_EQ(terminal.Row(0), "Usage: first line");
  EXPECT_EQ(terminal.Row(1), "second line");
  for (int r = 2; r < 30; ++r) EXPECT_EQ(terminal.Row(r), "") << r;
  EXPECT_EQ(terminal.CursorRow(), 2);
}

TEST_F(DisplayFixture, ASmallTerminalShowsTheBottomRowsCutToItsWidth) {
  FakeTerminal terminal(10, 40);
  PcDisplay display(screen, sink, clock, {10, 40});
  screen.Clear();
  // The 24 lines leave the cursor on row 24, so ten terminal rows can hold only rows 15 to 24.
  for (int r = 0; r < 24; ++r)
    WriteLine(screen, "row " + std::to_string(r) + std::string(70, static_cast<char>('a' + r)));
  display.Finish();
  Show(terminal);

  // Rows 15 to 23 and the cursor's row 24, each cut to 39 columns.
  for (int k = 0; k < 9; ++k) {
    const int r = 15 + k;
    // For k = 0 this is "row 15" followed by 70 letters p; the first 39 columns are those six
    // characters and 33 of the letters.
    const std::string expected =
        "row " + std::to_string(r) + std::string(70, static_cast<char>('a' + r));
    EXPECT_EQ(terminal.Row(k), expected.substr(0, 39));
  }
  EXPECT_EQ(terminal.Row(9), "");
  EXPECT_EQ(terminal.CursorRow(), 9);
}

TEST_F(DisplayFixture, AnEightyColumnTerminalGetsWholeRowsAndNoWrap) {
  FakeTerminal terminal(25, 80);
  PcDisplay display(screen, sink, clock, {25, 80});
  // The last character leaves a wrap pending in FakeTerminal. The display has to cancel it, as a
  // CR does, before it prints again, or Wraps would no longer be 0.
  const std::string full(80, '#');
  WriteLine(screen, full);
  WriteLine(screen, full);
  display.Finish();
  Show(terminal);
  EXPECT_EQ(terminal.Row(0), full);
  EXPECT_EQ(terminal.Row(1), full);
  EXPECT_EQ(terminal.CursorRow(), 2);
}

TEST_F(DisplayFixture, ManyLinesBetweenFramesCostOneRepaint) {
  PcDisplay display(screen, sink, clock, {50, 120});
  WriteLine(screen, "first");
  display.Written(NoBytes);  // the first write paints at once
  EXPECT_EQ(display.Frames(), 1u);
  // Emptying the sink here makes the size check at the end measure the second frame alone.
  sink.Take();
  const int writesBefore = sink.writes;

  for (int i = 0; i < 5000; ++i) {
    WriteLine(screen, "line " + std::to_string(i) + std::string(60, 'x'));
    display.Written(NoBytes);
  }
  EXPECT_EQ(display.Frames(), 1u);
  EXPECT_EQ(sink.writes, writesBefore);

  // Exactly one interval has passed since the first frame, so this also fixes the limit as
  // inclusive: a frame is due at the interval, not just after it.
  clock.now += PcDisplay::FrameInterval;
  WriteLine(screen, "last");
  display.Written(NoBytes);
  EXPECT_EQ(display.Frames(), 2u);
  EXPECT_EQ(sink.writes, writesBefore + 1);  // one write per frame
  // One screenful at most, not 5000 lines.
  EXPECT_LT(sink.bytes.size(), std::size_t{ScreenRows} * (ScreenColumns + 16));
}

TEST_F(DisplayFixture, AFrameSendsOnlyWhatChanged) {
  PcDisplay display(screen, sink, clock, {30, 80});
  for (int i = 0; i < 10; ++i) WriteLine(screen, "steady line " + std::to_string(i));
  display.Frame();
  sink.Take();
  display.Frame();
  // Frame is not held back by the interval: the clock stands still throughout this test, yet the
  // changed cell below must be sent.
  EXPECT_LE(sink.Take().size(), 1u);  // nothing changed: at most a cursor nudge

  screen.At(3, 7) = {'Q', 0x07};
  display.Frame();
  const std::string sent = sink.Take();
  EXPECT_NE(sent.find('Q'), std::string::npos);
  EXPECT_LT(sent.size(), 24u);
}

TEST_F(DisplayFixture, ColoursComeFromTheAttributeByte) {
  FakeTerminal terminal(30, 80);
  PcDisplay display(screen, sink, clock, {30, 80});
  WriteLine(screen, "A", 0x1E);  // yellow on blue
  WriteLine(screen, "B", 0x07);  // the terminal's own colours
  WriteLine(screen, "C", 0x4F);  // bright white on red
  display.Finish();
  // Show empties the sink, so the bytes are copied first.
  const std::string sent = sink.bytes;
  Show(terminal);
  // The SGR in force when each letter was sent.
  auto sgrFor = [&](char letter) {
    // The first occurrence counts, so a letter must not appear earlier in the bytes, not even as
    // the final of a cursor movement.
    const std::size_t at = sent.find(letter);
    const std::size_t start = sent.rfind("\x1b[", at);
    return sent.substr(start, sent.find('m', start) + 1 - start);
  };
  // In 1Eh the low digit Eh is bright yellow, 93, and the high digit 1 is blue, which is 4 in ANSI
  // order, hence 44. The leading 0 clears whatever was set before.
  EXPECT_EQ(sgrFor('A'), "\x1b[0;93;44m");
  EXPECT_EQ(sgrFor('B'), "\x1b[0m");
  EXPECT_EQ(sgrFor('C'), "\x1b[0;97;41m");
}

// Whatever the cells hold (a driver bug, a BIOS write, bytes 80h-9Fh), the
// terminal gets printable glyphs only: injection strings that reach cells
// as characters arrive as harmless text.
TEST_F(DisplayFixture, CellsOfAnyByteReachTheTerminalAsGlyphsOnly) {
  // The C1 string is split into pieces because a hex escape takes in all the hex digits after it:
  // "\x9b" directly followed by 6 would be read as one larger number.
  const std::string corpus[] = {
      "\x1b]52;c;aGVsbG8=\x07",             // clipboard
      "\x1b]0;title\x07\x1b[21t",           // title set and report
      "\x1b[6n\x1b[c\x1b[>c",               // cursor position, device attributes
      "\x1bP$qm\x1b\\",                     // DECRQSS
      "\x1b[?2004h\x1b[?1000h\x1b[?1049h",  // paste, mouse, alternate screen
      "\x9b"
      "6n\x9d"
      "0;t\x07\x90q\x9c\x85\x8d\x9a",  // raw C1 bytes
      "\x1b[0;68;\"dir\";13p",         // key reassignment
  };
  int row = 0;
  for (const std::string& s : corpus) {
    for (std::size_t i = 0; i < s.size() && i < ScreenColumns; ++i)
      screen.At(row, static_cast<int>(i)) = {static_cast<std::uint8_t>(s[i]),
                                             static_cast<std::uint8_t>(i * 37)};
    ++row;
  }
  // The 256 values fill four rows of 64, each value also serving as its own attribute. Byte 9Bh
  // (155) lands in the third of these rows, at column 27.
  for (int b = 0; b < 256; ++b)
    screen.At(row + b / 64, b % 64) = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b)};
  screen.SetCursor(row + 4, 0);

  FakeTerminal terminal(30, 80);
  PcDisplay display(screen, sink, clock, {30, 80});
  display.Finish();
  const std::string sent = sink.bytes;
  Show(terminal);
  for (char c : sent) {
    const auto b = static_cast<std::uint8_t>(c);
    // Bytes from 80h up pass here because they belong to UTF-8 glyphs; Show has already checked
    // that they decode to code points from A0h up.
    EXPECT_TRUE(b >= 0x20 || b == 0x1B || b == '\r' || b == '\n') << int{b};
  }
  // Each row shows the glyphs of its cells.
  for (int r = 0; r < row + 4; ++r) {
    std::u32string expected;
    for (const Cell& cell : screen.RowAt(r)) expected += Cp437Glyph(cell.character);
    while (!expected.empty() && expected.back() == U' ') expected.pop_back();
    EXPECT_EQ(terminal.WideRow(r), expected) << "row " << r;
  }
}

TEST_F(DisplayFixture, AFailedWriteStopsDrawingButNotTheRun) {
  PcDisplay display(screen, sink, clock, {30, 80});
  sink.fail = true;
  WriteLine(screen, "lost");
  display.Frame();
  // The sink accepts writes again from here, so the empty result below shows that the display
  // itself remembers the failure.
  sink.fail = false;
  WriteLine(screen, "not drawn either");
  display.Frame();
  EXPECT_EQ(sink.bytes, "");
  display.Finish();
  EXPECT_EQ(sink.bytes, "\x1b[0m");  // the attributes are still reset
}

// Random edits, scrolls, clears and cursor moves between frames at random
// moments. After every frame, on a terminal of 25 rows or more, the rows
// from the one showing emulated row 0 down show exactly the emulated rows;
// on a smaller one, the cursor's row shows, cut to the terminal's width.
void CheckFramesUnderRandomEdits(FakeClock& clock, TerminalSize size) {
  // The fixed seed lets a failure be repeated. The generator is made once per call, so the 20
  // rounds differ from each other.
  std::mt19937 random(20261216);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const bool whole = size.rows >= ScreenRows && size.columns >= ScreenColumns;
  // A terminal narrower than the screen leaves its last column unused: 50 columns show 49.
  const int width = size.columns >= ScreenColumns ? ScreenColumns : size.columns - 1;
  auto glyphs = [&](const PcScreen& model, int r) {
    std::u32string text;
    for (int c = 0; c < width; ++c) text += Cp437Glyph(model.At(r, c).character);
    while (!text.empty() && text.back() == U' ') text.pop_back();
    return text;
  };
  for (int round = 0; round < 20; ++round) {
    PcScreen model;
    RecordingSink out;
    FakeTerminal terminal(size.rows, size.columns);
    // A random starting row covers both a picture that fits below the cursor and one that makes
    // the terminal scroll.
    terminal.SetCursor(pick(size.rows), 0);
    PcDisplay display(model, out, clock, size);
    for (int step = 0; step < 300; ++step) {
      switch (pick(10)) {
        case 0:
        case 1:
        case 2:
        case 3:
          // This writes 1 to 40 lines, so one step can replace the whole screen between two
          // frames.
          for (int n = pick(40); n >= 0; --n)
            WriteLine(
                model,
                std::string(static_cast<std::size_t>(pick(80)), static_cast<char>('a' + pick(26))),
                static_cast<std::uint8_t>(pick(3) ? 0x07 : pick(256)));
          break;
        case 4:
          model.At(pick(ScreenRows), pick(ScreenColumns)) = {static_cast<std::uint8_t>(pick(256)),
                                                             static_cast<std::uint8_t>(pick(256))};
          break;
        case 5: model.SetCursor(pick(ScreenRows), pick(ScreenColumns)); break;
        case 6:
          model.Fill(pick(5) + 20, 0, ScreenRows - 1, ScreenColumns - 1, NormalAttribute);
          break;
        case 7:
          // The top is row 0 to 9 and the bottom 10 to 24, so the region is never upside down and
          // often leaves rows outside it unmoved.
          model.ScrollUp(pick(10), 0, 10 + pick(15), ScreenColumns - 1, 1 + pick(3), 0x07);
          break;
        case 8:
          if (pick(8) == 0) {
            model.Clear();
            model.SetCursor(0, 0);
          }
          break;
        default: break;
      }
      // A third of the steps draw a frame and a fifth of the others call Finish, after which
      // drawing must still work. The rest skip the checks, so their edits pile up for a later
      // frame.
      if (pick(3) == 0)
        display.Frame();
      else if (pick(5) == 0)
        display.Finish();
      else
        continue;
      terminal.Feed(out.Take());
      // A failed ASSERT leaves only this function, so a caller with a second size still runs it.
      ASSERT_EQ(terminal.Violations(), std::vector<std::string>{});
      ASSERT_EQ(terminal.Wraps(), 0);
      // A cursor beyond the shown width is held at its last column: on 50 columns, emulated column
      // 79 becomes 48.
      ASSERT_EQ(terminal.CursorColumn(), std::min(model.CursorColumn(), width - 1));
      ASSERT_EQ(terminal.WideRow(terminal.CursorRow()), glyphs(model, model.CursorRow()))
          << "round " << round << " step " << step;
      if (!whole) continue;
      // The cursor's row is known on both sides, so the difference locates emulated row 0.
      // Emulated rows that would lie below the terminal's last row are not compared.
      const int rowZero = terminal.CursorRow() - model.CursorRow();
      ASSERT_GE(rowZero, 0);
      for (int r = 0; r < ScreenRows && rowZero + r < size.rows; ++r)
        ASSERT_EQ(terminal.WideRow(rowZero + r), glyphs(model, r))
            << "round " << round << " step " << step << " row " << r;
    }
  }
}

TEST_F(DisplayFixture, AfterEveryFrameTheTerminalShowsTheScreen) {
  // The first size has room to spare; the second fits the screen exactly, so the last row and
  // column are in use.
  CheckFramesUnderRandomEdits(clock, {40, 90});
  CheckFramesUnderRandomEdits(clock, {25, 80});
}

TEST_F(DisplayFixture, AfterEveryFrameASmallTerminalShowsTheCursorsRow) {
  CheckFramesUnderRandomEdits(clock, {12, 50});
}

TEST(Passthrough, DeliversExactlyTheBytesWrittenAndSurvivesFailures) {
  RecordingSink sink;
  Passthrough pass(sink);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    std::string chunk = "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
    // The varying length makes chunks end at many different offsets in the buffer.
    chunk.insert(0, static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));  // 0-96 more
    if (i == 1000) chunk += std::string(100'000, '\x9b');  // larger than the buffer
    expected += chunk;
    pass.Written({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
  }
  pass.Finish();
  EXPECT_EQ(sink.bytes, expected);
  // The 3000 calls carry about 300,000 bytes, so fewer than ten writes means that small chunks are
  // gathered, with Finish sending the remainder.
  EXPECT_LT(sink.writes, 10);

  RecordingSink broken;
  broken.fail = true;
  Passthrough dropped(broken);
  const std::uint8_t line[] = {'a', 'b', '\r', '\n'};
  for (int i = 0; i < 100'000; ++i) dropped.Written(line);  // goes on after every failure
  dropped.Finish();
  // More than one refused write shows that Passthrough tries again after a failure, unlike
  // PcDisplay, which stops drawing.
  EXPECT_GT(broken.writes, 1);
}

}  // namespace
}  // namespace scrivlet::host
