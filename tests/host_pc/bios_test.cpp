#include <gtest/gtest.h>

#include <vector>

#include "host/pc/host_bios.h"

namespace scrivlet::host {
namespace {

struct BiosFixture : ::testing::Test {
  PcScreen screen;
  KeyBuffer keys;
  int peeks = 0;
  HostBios bios{screen, keys, [this] { ++peeks; }};
  HostBus bus{screen};
};

TEST_F(BiosFixture, AnswersAsAVgaColourAdapterInMode3) {
  const VideoModeInfo mode = bios.GetVideoMode();
  EXPECT_EQ(mode.mode, 3);
  EXPECT_EQ(mode.columns, 80);
  EXPECT_EQ(mode.activePage, 0);

  const EgaInfo ega = bios.GetEgaInfo();
  EXPECT_EQ(ega.bh, 0);
  EXPECT_EQ(ega.bl, 3);
  EXPECT_EQ(ega.ch, 0);
  EXPECT_EQ(ega.cl, 9);

  const DisplayCombination dcc = bios.ReadDisplayCombination();
  EXPECT_EQ(dcc.al, 0x1A);
  EXPECT_EQ(dcc.bl, 0x08);
  EXPECT_EQ(dcc.bh, 0x00);
}

// The console's adapter probe reads these in this order; against this host
// it must settle on B800h and never choose the retrace wait.
TEST_F(BiosFixture, AdapterProbeSeesColourWithoutRetraceWait) {
  EXPECT_NE(bus.ReadMemory(0, 0x463), 0xB4);  // not monochrome: segment B800h
  const DisplayCombination dcc = bios.ReadDisplayCombination();
  EXPECT_TRUE(dcc.al == 0x1A && (dcc.bl == 7 || dcc.bl == 8));  // probe stops at its step 2
  EXPECT_EQ(bus.ReadMemory(0, 0x484) + 1, 25);
}

TEST_F(BiosFixture, BiosDataBytesFollowTheScreen) {
  screen.SetCursor(7, 33);
  const std::pair<std::uint16_t, std::uint8_t> expected[] = {
      {0x449, 3},    {0x44A, 80},   {0x450, 33}, {0x451, 7},    {0x462, 0},
      {0x463, 0xD4}, {0x464, 0x03}, {0x484, 24}, {0x500, 0xFF}, {0x41E, 0xFF}};
  for (const auto& [offset, value] : expected)
    EXPECT_EQ(bus.ReadMemory(0, offset), value) << std::hex << offset;
  // Segment and offset combine into one linear address.
  EXPECT_EQ(bus.ReadMemory(0x0040, 0x0063), 0xD4);
  EXPECT_EQ(bus.ReadMemory(0x0040, 0x0084), 24);
}

TEST_F(BiosFixture, VideoMemoryIsTheScreenAtB800hOnly) {
  screen.At(0, 0) = {'A', 0x1E};
  screen.At(1, 2) = {'B', 0x70};
  EXPECT_EQ(bus.ReadMemory(0xB800, 0), 'A');
  EXPECT_EQ(bus.ReadMemory(0xB800, 1), 0x1E);
  EXPECT_EQ(bus.ReadMemory(0xB800, 160 + 4), 'B');
  EXPECT_EQ(bus.ReadMemory(0xB000, 0x8000 + 160 + 5), 0x70);  // the same linear address
  EXPECT_EQ(bus.ReadMemory(0xB800, 0x7FFE), 0x20);            // beyond page 0: blank
  EXPECT_EQ(bus.ReadMemory(0xB000, 0), 0xFF);                 // no monochrome buffer
  EXPECT_EQ(bus.ReadMemory(0xC000, 0), 0xFF);
}

// A view is offered only for a run the screen holds in one piece, and shows
// exactly the bytes a read would give, after a scroll too (the ring turned).
TEST_F(BiosFixture, ViewsRunsInsideOneRowAndNothingElse) {
  screen.ScrollUp(0, 0, ScreenRows - 1, ScreenColumns - 1, 3, NormalAttribute);
  screen.At(4, 10) = {'V', 0x1F};
  screen.At(4, 11) = {'w', 0x2E};
  const std::uint16_t at = 4 * 160 + 20;
  const std::span<const std::uint8_t> view = bus.ViewMemory(0xB800, at, 4);
  ASSERT_EQ(view.size(), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(view.begin(), view.end()),
            (std::vector<std::uint8_t>{'V', 0x1F, 'w', 0x2E}));
  EXPECT_EQ(bus.ViewMemory(0xB000, 0x8000 + at, 4).size(), 4u);  // the same linear address

  struct Case {
    std::uint16_t segment, offset;
    std::size_t length;
  } const refused[] = {
      {0xB800, 4 * 160 + 100, 62},  // runs into the next row
      {0xB800, 25 * 160, 2},        // beyond page 0
      {0xB800, 0xFFFE, 4},          // wraps around the segment
      {0xB000, 0, 2},               // no monochrome buffer
      {0x0000, 0x0463, 1},          // BIOS data: computed, not stored
  };
  for (const Case& c : refused)
    EXPECT_TRUE(bus.ViewMemory(c.segment, c.offset, c.length).empty())
        << std::hex << c.segment << ':' << c.offset;
}

// Any run of any segment: a view is offered exactly when the run lies inside
// one row of page 0, whatever segment names it, and shows what a read gives.
// (B800h, the read-back's segment, takes a way of its own.)
TEST_F(BiosFixture, ViewsAgreeWithReadsForAnySegmentAndRun) {
  for (int r = 0; r < ScreenRows; ++r)
    for (int c = 0; c < ScreenColumns; ++c)
      screen.At(r, c) = {static_cast<std::uint8_t>('!' + (r * 7 + c) % 90),
                         static_cast<std::uint8_t>(r + c)};
  screen.ScrollUp(0, 0, ScreenRows - 1, ScreenColumns - 1, 5, NormalAttribute);
  constexpr std::uint16_t segments[] = {0xB800, 0xB000, 0xB7F6, 0xB80A, 0xBFFF, 0x0000};
  constexpr std::uint32_t videoStart = 0xB8000, rowBytes = 160, pageBytes = 25 * rowBytes;
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 8; };
  for (int trial = 0; trial < 20000; ++trial) {
    const std::uint16_t segment = segments[trial % std::size(segments)];
    const std::uint16_t offset = trial % 3 == 0 ? static_cast<std::uint16_t>(next() % 4200)
                                                : static_cast<std::uint16_t>(next());
    const std::size_t length = 1 + next() % 170;
    const std::uint32_t linear = std::uint32_t{segment} * 16 + offset;
    const std::uint32_t inBuffer = linear - videoStart;
    const bool shown = linear >= videoStart && offset + length <= 0x10000 &&
                       inBuffer < pageBytes && inBuffer % rowBytes + length <= rowBytes;
    const std::span<const std::uint8_t> view = bus.ViewMemory(segment, offset, length);
    ASSERT_EQ(view.size(), shown ? length : 0u)
        << std::hex << segment << ':' << offset << std::dec << " length " << length;
    if (!shown) continue;
    std::vector<std::uint8_t> read(length);
    bus.ReadMemoryBlock(segment, offset, read);
    ASSERT_EQ(std::vector<std::uint8_t>(view.begin(), view.end()), read)
        << std::hex << segment << ':' << offset << std::dec << " length " << length;
  }
}

TEST_F(BiosFixture, StatusPortBitsToggleOnEveryRead) {
  const std::uint8_t first = bus.ReadPort(0x3DA);
  const std::uint8_t second = bus.ReadPort(0x3DA);
  EXPECT_EQ(first & 0x01, (second & 0x01) ^ 0x01);
  EXPECT_EQ(first & 0x08, (second & 0x08) ^ 0x08);
  EXPECT_EQ(bus.ReadPort(0x3BA), 0xFF);
  bus.DisableInterrupts();
  bus.EnableInterrupts();
  EXPECT_EQ(bus.InterruptToggles(), 2u);
}

TEST_F(BiosFixture, PageZeroCursorIsTheScreensOthersAreKeptApart) {
  bios.SetCursorPosition(0, 5, 9);
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorColumn(), 9);
  bios.SetCursorPosition(3, 12, 40);
  EXPECT_EQ(screen.CursorRow(), 5);
  const CursorInfo page3 = bios.GetCursorPosition(3);
  EXPECT_EQ(page3.row, 12);
  EXPECT_EQ(page3.column, 40);
  const CursorInfo page0 = bios.GetCursorPosition(0);
  EXPECT_EQ(page0.row, 5);
  EXPECT_EQ(page0.column, 9);
  bios.SetCursorPosition(0, 200, 200);  // clamped to the screen
  EXPECT_EQ(bios.GetCursorPosition(0).row, 24);
  EXPECT_EQ(bios.GetCursorPosition(0).column, 79);
}

TEST_F(BiosFixture, ScrollWindowUpClearsScrollsAndClamps) {
  for (int r = 0; r < ScreenRows; ++r) screen.At(r, 0) = {static_cast<std::uint8_t>('a' + r), 0x07};

  // A window: scrolled by 2 inside its rows, blanks in the given attribute.
  bios.ScrollWindowUp(2, 0x1F, 1, 0, 4, 79);
  EXPECT_EQ(screen.At(1, 0).character, 'd');
  EXPECT_EQ(screen.At(2, 0).character, 'e');
  EXPECT_EQ(screen.At(3, 0), (Cell{0x20, 0x1F}));
  EXPECT_EQ(screen.At(5, 0).character, 'f');
  EXPECT_EQ(screen.ClearCount(), 0u);

  // More lines than the window has clears it; coordinates past the edge clamp.
  bios.ScrollWindowUp(30, 0x07, 20, 0, 200, 200);
  EXPECT_EQ(screen.At(24, 0), Cell{});
  EXPECT_EQ(screen.At(19, 0).character, 't');
  EXPECT_EQ(screen.ClearCount(), 0u);

  // The whole screen with AL=0 is a clear the display can see.
  bios.ScrollWindowUp(0, 0x07, 0, 0, 24, 79);
  EXPECT_EQ(screen.ClearCount(), 1u);
  EXPECT_EQ(screen.At(0, 0), Cell{});
}

TEST_F(BiosFixture, PeekKeystrokeNeverRemovesTheKey) {
  EXPECT_FALSE(bios.PeekKeystroke().waiting);
  keys.Push({0, 0x3B});
  keys.Push(EscKey);
  for (int i = 0; i < 3; ++i) {
    const KeystrokePeek peek = bios.PeekKeystroke();
    EXPECT_TRUE(peek.waiting);
    EXPECT_EQ(peek.ascii, 0);
    EXPECT_EQ(peek.scan, 0x3B);
  }
  EXPECT_EQ(keys.Size(), 2u);
  EXPECT_EQ(peeks, 4);  // the terminal is polled at every peek
}

}  // namespace
}  // namespace scrivlet::host
