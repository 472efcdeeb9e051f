#include "console/console_services.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "runtime/byte_ops.h"
#include "system/write_text.h"

namespace scrivlet {

namespace {

constexpr std::uint16_t BiosDataSegment = 0;
constexpr std::uint16_t CrtcBasePortAddress = 0x0463;  // low byte of the CRTC base port
constexpr std::uint16_t RowsMinusOneAddress = 0x0484;
constexpr std::uint8_t MonochromeCrtcLow = 0xB4;  // port 3B4h
constexpr int DefaultScreenRows = 25;
constexpr std::uint8_t EgaInfoNoAnswer = 0x10;
constexpr std::uint8_t DisplayCombinationAnswer = 0x1A;
constexpr std::uint8_t MonochromeVgaDisplay = 7;
constexpr std::uint8_t ColourVgaDisplay = 8;
constexpr std::uint8_t BlankCharacter = 0x20;
constexpr std::uint8_t RetraceBit = 0x01;

// A real adapter enters a retrace interval within a frame, a few thousand
// polls at most. A status port that never changes (no adapter behind it)
// would hold a wait forever, so each wait gives up after this many polls and
// the cell is read regardless.
constexpr int RetracePollLimit = 65536;

// A segment addresses 64K bytes, 32K cells; no page can be larger.
constexpr std::int64_t SegmentCells = 0x8000;

}  // namespace

ConsoleServices::ConsoleServices(DosServices& dos, BiosServices& bios, MachineBus& bus)
    : dos_(dos), bios_(bios), bus_(bus) {}

void ConsoleServices::ConsoleWrite(const TextString& text, bool lineEnd) {
  WriteText(dos_, StandardOutput, text, lineEnd);
}

int ConsoleServices::ScreenColumns() { return bios_.GetVideoMode().columns; }

int ConsoleServices::ScreenRows() {
  if (bios_.GetEgaInfo().bl == EgaInfoNoAnswer) return DefaultScreenRows;
  return bus_.ReadMemory(BiosDataSegment, RowsMinusOneAddress) + 1;
}

void ConsoleServices::ClearScreen() {
  const int columns = ScreenColumns();
  const int rows = ScreenRows();
  bios_.ScrollWindowUp(0, ClearAttribute, 0, 0, static_cast<std::uint8_t>(rows - 1),
                       static_cast<std::uint8_t>(columns - 1));
  bios_.SetCursorPosition(0, 0, 0);
}

int ConsoleServices::CursorRow() {
  const std::uint8_t page = bios_.GetVideoMode().activePage;
  return bios_.GetCursorPosition(page).row + 1;
}

int ConsoleServices::PeekKey() {
  const KeystrokePeek key = bios_.PeekKeystroke();
  if (!key.waiting) return 0;
  if (key.ascii != 0) return key.ascii;
  return -static_cast<int>(key.scan);
}

// The retrace wait is chosen only for a CGA, alone or beside a monochrome
// EGA: reading its buffer outside a retrace interval shows as snow.
void ConsoleServices::VideoAdapterProbe() {
  probed_ = true;
  const std::uint8_t crtcLow = bus_.ReadMemory(BiosDataSegment, CrtcBasePortAddress);
  videoSegment_ = crtcLow == MonochromeCrtcLow ? MonochromeSegment : ColourSegment;
  retraceSyncPort_ = NoRetracePort;

  // A VGA with its monochrome or colour display active.
  const DisplayCombination display = bios_.ReadDisplayCombination();
  if (display.al == DisplayCombinationAnswer &&
      (display.bl == MonochromeVgaDisplay || display.bl == ColourVgaDisplay))
    return;

  // An EGA answers, and is the active adapter unless its switches say a
  // monochrome EGA sits beside a CGA.
  const EgaInfo ega = bios_.GetEgaInfo();
  if (ega.bl != EgaInfoNoAnswer && !((ega.cl & 6) == 6 && ega.bh != 0)) return;

  if (crtcLow == MonochromeCrtcLow) return;

  if (bios_.ReadDisplayCombination().al == 0) retraceSyncPort_ = CgaStatusPort;
}

std::uint8_t ConsoleServices::ReadCharacter(std::uint16_t offset) {
  if (retraceSyncPort_ == NoRetracePort) return bus_.ReadMemory(videoSegment_, offset);

  // Wait for the end of a retrace interval already under way, then, with
  // interrupts off so that nothing delays the read, for the start of the
  // next one.
  int polls = 0;
  while ((bus_.ReadPort(retraceSyncPort_) & RetraceBit) != 0 && ++polls < RetracePollLimit) {}
  bus_.DisableInterrupts();
  polls = 0;
  while ((bus_.ReadPort(retraceSyncPort_) & RetraceBit) == 0 && ++polls < RetracePollLimit) {}
  const std::uint8_t character = bus_.ReadMemory(videoSegment_, offset);
  bus_.EnableInterrupts();
  return character;
}

void ConsoleServices::ReadScreenText(int& row, int& column, TextString& text) {
  if (!probed_) VideoAdapterProbe();
  const int columns = ScreenColumns();
  // The offset from the start of the buffer (page 0, whatever page is
  // active), counted here in cells: byte offset / 2.
  const std::int64_t first =
      (static_cast<std::int64_t>(row) - 1) * columns + (static_cast<std::int64_t>(column) - 1);
  if (text.Empty()) return;

  // Never read outside the text page: a cell before its start (row 0 gives a
  // negative offset) or past its last cell (a row below the last screen row,
  // or a run beyond the end of the last row) reads as a blank. Row 0 happens
  // when the echo never reached the screen and the cursor sat on the top row.
  const std::int64_t pageCells =
      std::min(static_cast<std::int64_t>(ScreenRows()) * columns, SegmentCells);
  const std::int64_t length = static_cast<std::int64_t>(text.Length());
  std::span<std::uint8_t> bytes = text.MutableBytes();
  // The read-back of every line lies wholly inside the page: nothing to
  // clamp and no blank to fill. One call of ReadCharacters either way, so
  // that it stays inline.
  std::int64_t inFirst = 0;
  std::int64_t inEnd = length;
  if (first < 0 || length > pageCells - first) {
    inFirst = std::clamp<std::int64_t>(-first, 0, length);
    inEnd = std::clamp<std::int64_t>(pageCells - first, inFirst, length);
    std::fill(bytes.begin(), bytes.begin() + inFirst, BlankCharacter);
    std::fill(bytes.begin() + inEnd, bytes.end(), BlankCharacter);
  }
  ReadCharacters(first + inFirst, bytes.subspan(inFirst, inEnd - inFirst));
}

void ConsoleServices::ReadCharacters(std::int64_t first, std::span<std::uint8_t> cells) {
  if (retraceSyncPort_ != NoRetracePort) {
    for (std::size_t i = 0; i < cells.size(); ++i)
      cells[i] =
          ReadCharacter(static_cast<std::uint16_t>((first + static_cast<std::int64_t>(i)) * 2));
    return;
  }
  // Without a retrace wait, the character bytes are taken from runs of
  // cells: in place when the bus can show them (no copy, and no reading
  // back bytes just stored), else copied out first.
  constexpr std::size_t ChunkCells = 128;
  std::array<std::uint8_t, 2 * ChunkCells> chunk;
  for (std::size_t done = 0; done < cells.size();) {
    const std::size_t count = std::min(ChunkCells, cells.size() - done);
    const auto offset = static_cast<std::uint16_t>((first + static_cast<std::int64_t>(done)) * 2);
    std::span<const std::uint8_t> pairs = bus_.ViewMemory(videoSegment_, offset, 2 * count);
    if (pairs.size() != 2 * count) {
      bus_.ReadMemoryBlock(videoSegment_, offset, std::span(chunk).first(2 * count));
      pairs = std::span(chunk).first(2 * count);
    }
    TakeCharacters(pairs.data(), cells.data() + done, count);
    done += count;
  }
}

}  // namespace scrivlet
