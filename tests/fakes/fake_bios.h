// A fake PC for tests of the console services: the BIOS video and keyboard
// functions and the machine bus, set up as one of the adapters a PC may
// carry, with a video buffer and a keyboard buffer that a test fills.
//
// It records what the code under test did: how often each BIOS function was
// called, the last clear, and a log of the bus events that matter for the
// retrace wait.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/bios_services.h"

namespace scrivlet::testing {

enum class Adapter {
  Mda,               // monochrome display adapter, no EGA or VGA BIOS
  CgaAlone,          // colour graphics adapter, no EGA or VGA BIOS
  CgaBesideMonoEga,  // CGA active, a monochrome EGA as the second adapter
  EgaColour,         // EGA with a colour display
  VgaColour,         // VGA with its colour display active
  VgaMono,           // VGA with its monochrome display active
};

class FakeBios : public BiosServices, public MachineBus {
 public:
  static constexpr std::uint16_t StatusPort = 0x03DA;
  static constexpr std::size_t VideoBytes = 0x8000;

  // One entry of the bus log.
  enum Event : char {
    PortOff = 'p',  // a read of the status port with bit 0 clear
    PortOn = 'P',   // ... with bit 0 set
    Cli = '-',
    Sti = '+',
    VideoRead = 'm',
  };

  explicit FakeBios(Adapter adapter = Adapter::VgaColour) {
    switch (adapter) {
      case Adapter::Mda: crtcBaseLow = 0xB4; break;
      case Adapter::CgaAlone: break;
      case Adapter::CgaBesideMonoEga:
        // The EGA answers for its monochrome display (BH=1) with switch
        // settings whose bits 1 and 2 are both set.
        ega = {.bh = 1, .bl = 3, .ch = 0, .cl = 0x07};
        break;
      case Adapter::EgaColour: ega = {.bh = 0, .bl = 3, .ch = 0, .cl = 0x09}; break;
      case Adapter::VgaColour:
        ega = {.bh = 0, .bl = 3, .ch = 0, .cl = 0x09};
        display = {.al = 0x1A, .bl = 8, .bh = 0};
        break;
      case Adapter::VgaMono:
        crtcBaseLow = 0xB4;
        ega = {.bh = 1, .bl = 3, .ch = 0, .cl = 0x0B};
        display = {.al = 0x1A, .bl = 7, .bh = 0};
        break;
    }
    videoSegment = crtcBaseLow == 0xB4 ? 0xB000 : 0xB800;
    video.fill(0);
    for (std::size_t i = 0; i < VideoBytes; i += 2) video[i] = ' ';
  }

  // --- the machine as set up ---
  std::uint8_t crtcBaseLow = 0xD4;  // byte at 0:0463h
  std::uint8_t rowsMinusOne = 24;   // byte at 0:0484h
  EgaInfo ega;                      // registers after AH=12h BL=10h
  DisplayCombination display;       // registers after AX=1A00h
  VideoModeInfo mode;               // registers after AH=0Fh
  std::array<CursorInfo, 8> cursors{};
  std::uint16_t videoSegment;
  std::array<std::uint8_t, VideoBytes> video{};
  std::deque<std::pair<std::uint8_t, std::uint8_t>> keys;  // ASCII, scan; front is first
  // Bit 0 of the status port, one entry per read, repeated from the start
  // once used up: "10" alternates retrace and display, "1" is a port stuck
  // in retrace and "0" one that never enters it.
  std::string statusPattern = "10";
  // Whether the bus shows video memory in place (as the host's does) or
  // only reads it.
  bool offersViews = false;

  // --- what was done to it ---
  int modeCalls = 0;
  int egaCalls = 0;
  int displayCalls = 0;
  int crtcByteReads = 0;
  int views = 0;
  struct Scroll {
    std::uint8_t lines, attribute, top, left, bottom, right;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  std::vector<Scroll> scrolls;
  std::vector<std::uint16_t> portsRead;
  std::vector<std::uint16_t> segmentsRead;  // every read outside segment 0
  std::vector<std::uint16_t> videoOffsetsRead;
  std::string log;        // Event letters in order
  int interruptsOff = 0;  // CLI less STI

  // Writes `text` into the video buffer as characters from `offset` (a
  // byte offset, even), with attribute `attribute`.
  void PutText(std::size_t offset, std::string_view text, std::uint8_t attribute = 0x07) {
    for (char c : text) {
      video[offset] = static_cast<std::uint8_t>(c);
      video[offset + 1] = attribute;
      offset += 2;
    }
  }

  // --- BiosServices ---
  VideoModeInfo GetVideoMode() override {
    ++modeCalls;
    return mode;
  }
  void SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) override {
    cursors[page].row = row;
    cursors[page].column = column;
  }
  CursorInfo GetCursorPosition(std::uint8_t page) override { return cursors[page]; }
  void ScrollWindowUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                      std::uint8_t left, std::uint8_t bottom, std::uint8_t right) override {
    scrolls.push_back({lines, attribute, top, left, bottom, right});
  }
  EgaInfo GetEgaInfo() override {
    ++egaCalls;
    return ega;
  }
  DisplayCombination ReadDisplayCombination() override {
    ++displayCalls;
    return display;
  }
  KeystrokePeek PeekKeystroke() override {
    if (keys.empty()) return {};
    return {true, keys.front().first, keys.front().second};
  }

  // --- MachineBus ---
  std::uint8_t ReadMemory(std::uint16_t segment, std::uint16_t offset) override {
    if (segment == 0) {
      if (offset == 0x0463) {
        ++crtcByteReads;
        return crtcBaseLow;
      }
      if (offset == 0x0484) return rowsMinusOne;
      return 0;
    }
    segmentsRead.push_back(segment);
    if (segment != videoSegment) return 0xFF;  // nothing answers there
    videoOffsetsRead.push_back(offset);
    log += VideoRead;
    return offset < VideoBytes ? video[offset] : 0xFF;
  }
  std::span<const std::uint8_t> ViewMemory(std::uint16_t segment, std::uint16_t offset,
                                           std::size_t length) override {
    if (!offersViews || segment != videoSegment || offset + length > VideoBytes) return {};
    ++views;
    return {video.data() + offset, length};
  }
  std::uint8_t ReadPort(std::uint16_t port) override {
    portsRead.push_back(port);
    if (port != StatusPort) return 0xFF;
    const bool on =
        statusPattern.empty() || statusPattern[statusAt_++ % statusPattern.size()] == '1';
    log += on ? PortOn : PortOff;
    return on ? 0x09 : 0x00;
  }
  void DisableInterrupts() override {
    ++interruptsOff;
    log += Cli;
  }
  void EnableInterrupts() override {
    --interruptsOff;
    log += Sti;
  }

 private:
  std::size_t statusAt_ = 0;
};

}  // namespace scrivlet::testing
