/*
 * Drives ConsoleServices against a fake BIOS and bus and a recording DOS, covering screen
 * read-back, keyboard peek, screen clearing, cursor row and console output. A test sets up the
 * fake's adapter, mode, video bytes or keys, calls the service, then checks both the result and
 * the trace the fakes kept: segments, offsets and ports read, and an event log. The same FakeBios
 * object is passed as both BIOS and bus, so calls and memory reads share one state. Rows and
 * columns given to the services count from 1, while the fake's cursors and video offsets count
 * from 0.
 */
#include "console/console_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/fakes/fake_bios.h"
#include "tests/fakes/recording_dos.h"

namespace scrivlet {
namespace {

using testing::Adapter;
using testing::FakeBios;
using testing::RecordingDos;

// Each cell is a character byte followed by an attribute byte, so row r, column c starts at (r -
// 1) * RowBytes + (c - 1) * 2.
constexpr std::size_t RowBytes = 160;  // one row of an 80-column mode

// The length of the text passed in decides how many cells are read. It starts out full of '?', so
// a cell that the read leaves unfilled shows up in the comparison.
std::string Read(ConsoleServices& console, int row, int column, std::size_t length) {
  TextString text = TextString::Repeat('?', length);
  console.ReadScreenText(row, column, text);
  return std::string(text.View());
}

// --- The adapter probe ---

struct AdapterCase {
  const char* name;
  Adapter adapter;
  // The segment that all video reads must use for this adapter.
  std::uint16_t segment;
  // Whether read-back must poll the status port and turn interrupts off around each cell.
  bool retraceWait;
};

class AdapterProbeTest : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(AdapterProbeTest, ChoosesSegmentAndRetraceWaitOnce) {
  const AdapterCase& c = GetParam();
  FakeBios bios(c.adapter);
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  bios.PutText(0, "Hi");

  EXPECT_EQ(Read(console, 1, 1, 2), "Hi");
  // Taken after the first read, which runs the probe; the two reads that follow must leave this
  // count unchanged.
  const int displayCallsAfterFirst = bios.displayCalls;
  EXPECT_EQ(Read(console, 1, 2, 1), "i");
  EXPECT_EQ(Read(console, 1, 1, 2), "Hi");

  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(bios.segmentsRead.empty());
  for (std::uint16_t segment : bios.segmentsRead) EXPECT_EQ(segment, c.segment);
  const bool readStatusPort =
      std::count(bios.portsRead.begin(), bios.portsRead.end(), FakeBios::StatusPort) > 0;
  EXPECT_EQ(readStatusPort, c.retraceWait);
  // A '-' in the log marks interrupts being turned off, which belongs to the retrace wait and must
  // be absent when there is none.
  EXPECT_EQ(bios.log.find('-') != std::string::npos, c.retraceWait);
  // The probe ran at the first read-back only.
  EXPECT_EQ(bios.crtcByteReads, 1);
  EXPECT_EQ(bios.displayCalls, displayCallsAfterFirst);
}

INSTANTIATE_TEST_SUITE_P(
    EachAdapter, AdapterProbeTest,
    ::testing::Values(AdapterCase{"Monochrome", Adapter::Mda, 0xB000, false},
                      AdapterCase{"CgaAlone", Adapter::CgaAlone, 0xB800, true},
                      AdapterCase{"CgaBesideMonoEga", Adapter::CgaBesideMonoEga, 0xB800, true},
                      AdapterCase{"EgaColour", Adapter::EgaColour, 0xB800, false},
                      AdapterCase{"VgaColour", Adapter::VgaColour, 0xB800, false},
                      AdapterCase{"VgaMono", Adapter::VgaMono, 0xB000, false}),
    [](const ::testing::TestParamInfo<AdapterCase>& p) { return p.param.name; });

// Clearing, cursor and keyboard calls must work without the adapter being known, so none of them
// may trigger the probe.
TEST(AdapterProbe, DoesNotRunBeforeTheFirstReadBack) {
  FakeBios bios;
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  console.ClearScreen();
  console.CursorRow();
  console.PeekKey();
  EXPECT_EQ(bios.crtcByteReads, 0);
  EXPECT_EQ(bios.displayCalls, 0);
}

// --- Read-back offsets ---

TEST(ReadScreenText, ReadsPageZeroWhateverPageIsActive) {
  FakeBios bios;
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  bios.mode.activePage = 2;
  // Row 3, column 5 of page 0: 2 * 160 + 4 * 2 = 328. With page 2 active, a read that followed the
  // active page would use other offsets.
  bios.PutText(2 * RowBytes + 4 * 2, "cell", 0x1F);

  // Variables rather than literals, so that the checks after the call can show the position was
  // not advanced.
  int row = 3, column = 5;
  TextString text = TextString::Repeat('?', 4);
  console.ReadScreenText(row, column, text);

  EXPECT_EQ(text.View(), "cell");  // characters only, attributes dropped
  // Each 2-byte cell is read whole; only its character byte is kept.
  EXPECT_EQ(bios.videoOffsetsRead,
            (std::vector<std::uint16_t>{328, 329, 330, 331, 332, 333, 334, 335}));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 5);
}

// In a 40-column mode a row takes 80 bytes, so row 2 starts at offset 80. A 79-character run from
// row 1 takes its 40 characters and then 39 of row 2.
TEST(ReadScreenText, FortyColumnRunGoesOnIntoTheNextRow) {
  FakeBios bios;
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  bios.mode = {.mode = 1, .columns = 40, .activePage = 0};
  const std::string first = "first row of a forty column mode .......";
  const std::string second = "second row, which the run goes on into.!";
  ASSERT_EQ(first.size(), 40u);
  bios.PutText(0, first);
  bios.PutText(80, second);

  EXPECT_EQ(Read(console, 1, 1, 79), first + second.substr(0, 39));
  EXPECT_EQ(Read(console, 2, 1, 3), "sec");
}

// A bus that shows its memory in place gives the same text with no read.
TEST(ReadScreenText, TakesTheCharactersInPlaceWhenTheBusShowsThem) {
  FakeBios bios;
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  const std::string row = "a row shown in place, with some more text to be longer than sixteen";
  bios.PutText(7 * RowBytes, row, 0x4E);
  bios.offersViews = true;

  EXPECT_EQ(Read(console, 8, 1, static_cast<int>(row.size())), row);
  EXPECT_EQ(Read(console, 8, 3, 5), row.substr(2, 5));
  EXPECT_EQ(bios.views, 2);
  EXPECT_TRUE(bios.videoOffsetsRead.empty());
}

// Uses an adapter that needs the retrace wait, so the empty log also shows that no polling and no
// interrupt switching happens for zero cells.
TEST(ReadScreenText, EmptyTextReadsNothing) {
  FakeBios bios(Adapter::CgaAlone);
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  int row = 1, column = 1;
  TextString text;
  console.ReadScreenText(row, column, text);
  EXPECT_TRUE(text.Empty());
  EXPECT_TRUE(bios.segmentsRead.empty());
  EXPECT_TRUE(bios.portsRead.empty());
  EXPECT_EQ(bios.log, "");
}

// Cells outside the text page read as blanks and are never fetched.
struct OutsideCase {
  const char* name;
  Adapter adapter;
  // Row and column count from 1 and may lie outside the page; the run continues from there cell by
  // cell.
  int row;
  int column;
  std::size_t length;
  const char* expected;
};

class ReadScreenTextOutsideTest : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(ReadScreenTextOutsideTest, ReadsBlanksOutsideThePage) {
  const OutsideCase& c = GetParam();
  FakeBios bios(c.adapter);
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  bios.rowsMinusOne = 42;  // an EGA or VGA in 43-row mode; ignored without one
  bios.PutText(0, "TOPROW");
  bios.PutText(24 * RowBytes + 69 * 2, "0123456789X");  // row 25, columns 70-80
  bios.PutText(25 * RowBytes, "BEYOND");                // row 26: past a 25-row page

  EXPECT_EQ(Read(console, c.row, c.column, c.length), c.expected);
  // BL still at 0x10 means that no EGA service answered, so the page is 25 rows, or 4000 bytes;
  // otherwise rowsMinusOne counts and it is 43 rows, or 6880 bytes.
  const std::size_t pageBytes = (bios.ega.bl == 0x10 ? 25 : 43) * RowBytes;
  for (std::uint16_t offset : bios.videoOffsetsRead) EXPECT_LT(offset, pageBytes);
}

// Row 0, column 75 has six cells before row 1 begins, hence six blanks and then "TOPR". From row
// 25, column 70, eleven cells remain on the page, so a run of 15 ends in four blanks. Row 30000
// would start at byte 4,799,840, far more than a 16-bit offset holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadScreenTextOutsideTest,
    ::testing::Values(
        OutsideCase{"RowZero", Adapter::CgaAlone, 0, 1, 5, "     "},
        OutsideCase{"RowZeroRunsIntoRowOne", Adapter::CgaAlone, 0, 75, 10, "      TOPR"},
        OutsideCase{"RowBelowTheLast", Adapter::CgaAlone, 26, 1, 6, "      "},
        OutsideCase{"RunPastTheLastRow", Adapter::CgaAlone, 25, 70, 15, "0123456789X    "},
        OutsideCase{"FarBeyondTheSegment", Adapter::CgaAlone, 30000, 1, 3, "   "},
        OutsideCase{"FortyThreeRowPageReachesRow26", Adapter::VgaColour, 26, 1, 6, "BEYOND"}),
    [](const ::testing::TestParamInfo<OutsideCase>& p) { return p.param.name; });

// Any run, inside the page or reaching out of it, reads what a cell-by-cell
// reading of the page gives: the runs wholly inside it (every line's
// read-back) take a way of their own that must agree with the clamped one.
TEST(ReadScreenText, AnyRunReadsThePageCellByCell) {
  for (const bool views : {false, true}) {
    FakeBios bios(Adapter::VgaColour);
    RecordingDos dos;
    ConsoleServices console(dos, bios, bios);
    bios.offersViews = views;
    // Fixed seeds keep the runs repeatable, and differ so that the two ways of reading see
    // different pages.
    std::mt19937 random(views ? 7 : 11);
    // Fills character bytes only, with codes 33 to 122. None is a blank, so a blank in the result
    // can come only from a cell outside the page.
    for (std::size_t offset = 0; offset < bios.video.size(); offset += 2)
      bios.video[offset] = static_cast<std::uint8_t>('!' + random() % 90);
    constexpr int PageCells = 25 * 80;
    for (int trial = 0; trial < 2000; ++trial) {
      const int row = static_cast<int>(random() % 28);  // 0 and 26-27 lie outside
      const int column = 1 + static_cast<int>(random() % 80);
      const std::size_t length = random() % 200;
      std::string expected;
      for (std::size_t i = 0; i < length; ++i) {
        // Zero-based cell number, negative above the page: row 0, column 75 starts at -80 + 74 =
        // -6, so six blanks come before cell 0.
        const int cell = (row - 1) * 80 + column - 1 + static_cast<int>(i);
        expected += cell >= 0 && cell < PageCells ? static_cast<char>(bios.video[2 * cell]) : ' ';
      }
      ASSERT_EQ(Read(console, row, column, length), expected)
          << "row " << row << " column " << column << " length " << length;
    }
  }
}

// --- The retrace wait ---

// True when `log` (FakeBios events) is, for each of `cells` cells: any
// reads with bit 0 set, one with it clear, CLI, reads with it clear, one
// with it set, the cell read, STI.
bool EachCellWaitsForRetrace(const std::string& log, int cells) {
  std::size_t i = 0;
  auto skip = [&](char c) {
    while (i < log.size() && log[i] == c) ++i;
  };
  // Consumes a character even when it does not match, which does no harm because the caller
  // returns false at once.
  auto take = [&](char c) { return i < log.size() && log[i++] == c; };
  for (int cell = 0; cell < cells; ++cell) {
    skip('P');
    if (!take('p') || !take('-')) return false;
    skip('p');
    if (!take('P') || !take('m') || !take('+')) return false;
  }
  // Events left over after the last cell also fail, so extra reads or a stray interrupt switch are
  // caught.
  return i == log.size();
}

class RetraceWaitTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RetraceWaitTest, EachCellWaitsForRetraceWithInterruptsOff) {
  FakeBios bios(Adapter::CgaAlone);
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  bios.statusPattern = GetParam();
  bios.PutText(0, "snow");

  EXPECT_EQ(Read(console, 1, 1, 4), "snow");
  for (std::uint16_t port : bios.portsRead) EXPECT_EQ(port, FakeBios::StatusPort);
  // Per cell: leave any retrace under way, CLI, wait until the next one
  // starts, read the cell, STI.
  EXPECT_TRUE(EachCellWaitsForRetrace(bios.log, 4)) << bios.log;
  EXPECT_EQ(bios.interruptsOff, 0);
}

INSTANTIATE_TEST_SUITE_P(StatusPatterns, RetraceWaitTest,
                         ::testing::Values("10", "1100", "0001", "1110000000"));

// A status port that never changes must not hang the read-back.
TEST(RetraceWait, DeadStatusPortGivesUp) {
  // Stuck at 1, the wait for a retrace to end never succeeds; stuck at 0, the wait for the next
  // one to start never does. Each value thus tests the limit on a different loop.
  for (const char* stuck : {"1", "0"}) {
    FakeBios bios(Adapter::CgaAlone);
    RecordingDos dos;
    ConsoleServices console(dos, bios, bios);
    bios.statusPattern = stuck;
    bios.PutText(0, "ok");
    EXPECT_EQ(Read(console, 1, 1, 2), "ok") << stuck;
    // One '-' for each of the two cells: giving up on a wait does not skip the interrupt handling.
    EXPECT_EQ(std::count(bios.log.begin(), bios.log.end(), '-'), 2) << stuck;
    EXPECT_EQ(bios.interruptsOff, 0) << stuck;
  }
}

// --- Keyboard ---

struct KeyCase {
  const char* name;
  // Pairs of character code and scan code, oldest first.
  std::deque<std::pair<std::uint8_t, std::uint8_t>> keys;
  int expected;
};

class PeekKeyTest : public ::testing::TestWithParam<KeyCase> {};

// The second peek and the comparison of the whole queue show that the keystroke is not consumed.
TEST_P(PeekKeyTest, ReportsTheFirstKeystrokeAndLeavesIt) {
  const KeyCase& c = GetParam();
  FakeBios bios;
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  bios.keys = c.keys;

  EXPECT_EQ(console.PeekKey(), c.expected);
  EXPECT_EQ(console.PeekKey(), c.expected);
  EXPECT_EQ(bios.keys, c.keys);
}

// A non-zero character code is returned as 0 to 255, so 0xE0 gives 224 and not a negative number.
// With a zero character code the result is the negated scan code: 0x3B gives -59. Zero stands for
// no key, and a keystroke with both codes zero looks the same.
INSTANTIATE_TEST_SUITE_P(
    Keys, PeekKeyTest,
    ::testing::Values(KeyCase{"NoKey", {}, 0}, KeyCase{"Ordinary", {{'a', 0x1E}}, 97},
                      KeyCase{"Esc", {{27, 0x01}}, 27},
                      KeyCase{"HighAsciiIsUnsigned", {{0xE0, 0x48}}, 224},
                      KeyCase{"ExtendedF1", {{0, 0x3B}}, -59},
                      KeyCase{"EscBehindF1IsNotSeen", {{0, 0x3B}, {27, 0x01}}, -59},
                      KeyCase{"BothCodesZero", {{0, 0}}, 0}),
    [](const ::testing::TestParamInfo<KeyCase>& p) { return p.param.name; });

// --- Screen and cursor ---

TEST(ClearScreen, ClearsTheWholeScreenAndHomesTheCursor) {
  struct Case {
    Adapter adapter;
    std::uint8_t columns;
    // Bottom and right are the last row and column counted from 0, so 43 rows give 42 and 40
    // columns give 39.
    std::uint8_t bottom;
    std::uint8_t right;
  };
  // rowsMinusOne is 42 throughout: only an answering EGA service makes it count.
  for (const Case& c :
       {Case{Adapter::CgaAlone, 80, 24, 79}, Case{Adapter::Mda, 80, 24, 79},
        Case{Adapter::VgaColour, 80, 42, 79}, Case{Adapter::EgaColour, 40, 42, 39}}) {
    FakeBios bios(c.adapter);
    RecordingDos dos;
    ConsoleServices console(dos, bios, bios);
    bios.rowsMinusOne = 42;
    bios.mode.columns = c.columns;
    // Starts away from the top left, so that a missing cursor move would be noticed.
    bios.cursors[0] = {.row = 17, .column = 33};

    console.ClearScreen();

    const FakeBios::Scroll expected{0, 0x07, 0, 0, c.bottom, c.right};
    ASSERT_EQ(bios.scrolls.size(), 1u);
    EXPECT_EQ(bios.scrolls[0], expected);
    EXPECT_EQ(console.CursorRow(), 1);
    EXPECT_EQ(bios.cursors[0].column, 0);
    EXPECT_TRUE(dos.writes.empty());  // not through the console driver
  }
}

// The pages hold different cursor rows, so a result taken from a fixed page would fail one of the
// two checks.
TEST(CursorRow, ReportsTheActivePage) {
  FakeBios bios;
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  bios.cursors[0].row = 3;
  bios.cursors[2].row = 9;
  EXPECT_EQ(console.CursorRow(), 4);
  bios.mode.activePage = 2;
  EXPECT_EQ(console.CursorRow(), 10);
}

// The line end goes out as a write of its own, so the first call makes two writes and the second
// makes one. The escape sequence must pass through unchanged.
TEST(ConsoleWrite, WritesToStandardOutputWithOptionalLineEnd) {
  FakeBios bios;
  RecordingDos dos;
  ConsoleServices console(dos, bios, bios);
  console.ConsoleWrite(TextString("\x1b[31mred"), true);
  console.ConsoleWrite(TextString("no end"), false);
  ASSERT_EQ(dos.writes.size(), 3u);
  for (const auto& w : dos.writes) EXPECT_EQ(w.handle, StandardOutput);
  EXPECT_EQ(dos.Written(StandardOutput), "\x1b[31mred\r\nno end");
}

}  // namespace
}  // namespace scrivlet
