#include "host/pc/host_bios.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace scrivlet::host {
namespace {

constexpr std::uint8_t TextMode80x25Colour = 3;
constexpr std::uint8_t ColourCrtcPortLow = 0xD4;  // CRTC at 3D4h
constexpr std::uint8_t VgaColourDisplayCode = 0x08;
constexpr std::uint16_t StatusPort = 0x3DA;
constexpr std::uint8_t StatusToggleBits = 0x09;  // bit 0 display enable, bit 3 retrace
constexpr std::uint8_t OpenBus = 0xFF;

// Where segment:offset lies in the video buffer (B800:0000 on), when the
// `length` bytes from there lie inside it and do not wrap around their
// segment; nothing otherwise.
std::optional<std::size_t> VideoOffset(std::uint16_t segment, std::uint16_t offset,
                                       std::size_t length) {
  const std::uint32_t linear = std::uint32_t{segment} * 16 + offset;
  constexpr std::uint32_t videoStart = std::uint32_t{ColourVideoSegment} * 16;
  if (linear < videoStart || linear - videoStart + length > VideoBufferSize ||
      std::size_t{offset} + length > 0x10000)
    return std::nullopt;
  return linear - videoStart;
}

}  // namespace

HostBios::HostBios(PcScreen& screen, KeyBuffer& keys, std::function<void()> beforeKeyPeek)
    : screen_(screen), keys_(keys), beforeKeyPeek_(std::move(beforeKeyPeek)) {}

VideoModeInfo HostBios::GetVideoMode() {
  return {TextMode80x25Colour, static_cast<std::uint8_t>(ScreenColumns), 0};
}

void HostBios::SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  if (page >= PageCount) return;  // no such page: the BIOS would write outside its table
  if (page == 0) {
    screen_.SetCursor(row, column);  // clamps to the screen
    return;
  }
  otherPages_[page] = {row, column};
}

CursorInfo HostBios::GetCursorPosition(std::uint8_t page) {
  CursorInfo info;  // underline cursor shape, lines 6-7
  if (page == 0) {
    info.row = static_cast<std::uint8_t>(screen_.CursorRow());
    info.column = static_cast<std::uint8_t>(screen_.CursorColumn());
  } else if (page < PageCount) {
    info.row = otherPages_[page].row;
    info.column = otherPages_[page].column;
  }
  return info;
}

void HostBios::ScrollWindowUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                              std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
  // Corners beyond the screen are clamped to it, as the BIOS does; an
  // inverted window is empty.
  const int t = std::min<int>(top, ScreenRows - 1);
  const int l = std::min<int>(left, ScreenColumns - 1);
  const int b = std::min<int>(bottom, ScreenRows - 1);
  const int r = std::min<int>(right, ScreenColumns - 1);
  if (t > b || l > r) return;
  const int height = b - t + 1;
  const bool whole = IsWholeScreen(t, l, b, r);
  if (lines == 0 || lines >= height) {
    // Clearing the whole screen in the normal attribute goes through Clear
    // so that the display sees a clear, not just blank cells.
    if (whole) screen_.Clear();
    if (!whole || attribute != NormalAttribute) screen_.Fill(t, l, b, r, attribute);
    return;
  }
  screen_.ScrollUp(t, l, b, r, lines, attribute);
}

EgaInfo HostBios::GetEgaInfo() {
  // Colour mode (BH=0), 256 KiB of memory (BL=3), switches 9 (CL): what a
  // VGA on a colour monitor reports.
  return {0x00, 0x03, 0x00, 0x09};
}

DisplayCombination HostBios::ReadDisplayCombination() { return {0x1A, VgaColourDisplayCode, 0x00}; }

KeystrokePeek HostBios::PeekKeystroke() {
  if (beforeKeyPeek_) beforeKeyPeek_();
  // Nearly always nothing waits, which the count says without building
  // the optional key.
  if (keys_.Size() == 0) return {};
  const Key key = *keys_.Peek();
  return {true, key.ascii, key.scan};
}

std::uint8_t HostBus::ReadMemory(std::uint16_t segment, std::uint16_t offset) {
  if (const auto video = VideoOffset(segment, offset, 1)) return screen_.ReadVideoByte(*video);
  switch (std::uint32_t{segment} * 16 + offset) {
    case 0x449: return TextMode80x25Colour;  // current video mode
    case 0x44A: return static_cast<std::uint8_t>(ScreenColumns);
    case 0x44B: return 0;
    case 0x450: return static_cast<std::uint8_t>(screen_.CursorColumn());  // page 0 cursor
    case 0x451: return static_cast<std::uint8_t>(screen_.CursorRow());
    case 0x462: return 0;  // active page
    case 0x463: return ColourCrtcPortLow;
    case 0x464: return 0x03;
    case 0x484: return static_cast<std::uint8_t>(ScreenRows - 1);
    default: return OpenBus;
  }
}

void HostBus::ReadMemoryBlock(std::uint16_t segment, std::uint16_t offset,
                              std::span<std::uint8_t> bytes) {
  // A run inside the video buffer is copied from the screen a row at a
  // time; anything else byte by byte.
  if (const auto video = VideoOffset(segment, offset, bytes.size())) {
    screen_.ReadVideoBytes(*video, bytes);
    return;
  }
  MachineBus::ReadMemoryBlock(segment, offset, bytes);
}

std::span<const std::uint8_t> HostBus::ViewMemory(std::uint16_t segment, std::uint16_t offset,
                                                  std::size_t length) {
  // B800h, the read-back's segment: the offset is the buffer's own, and a
  // run the screen can show lies inside one row of page 0, so far inside
  // both the buffer and the segment that VideoOffset has nothing to refuse.
  if (segment == ColourVideoSegment) return screen_.ViewVideoBytes(offset, length);
  const auto video = VideoOffset(segment, offset, length);
  return video ? screen_.ViewVideoBytes(*video, length) : std::span<const std::uint8_t>{};
}

std::uint8_t HostBus::ReadPort(std::uint16_t port) {
  if (port != StatusPort) return OpenBus;
  retrace_ = !retrace_;
  return retrace_ ? StatusToggleBits : 0x00;
}

}  // namespace scrivlet::host
