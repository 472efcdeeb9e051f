// The PC hardware and BIOS as the console services see them.
//
// BiosServices has one method per BIOS function the console services call,
// with the registers unpacked. MachineBus is the rest of the machine they
// touch directly: memory (the BIOS data bytes and the video buffer), the
// adapter's status port, and the interrupt flag. The host layer provides
// both; tests put fakes of other adapters in their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace scrivlet {

// INT 10h AH=0Fh: AL mode, AH columns, BH active page.
struct VideoModeInfo {
  std::uint8_t mode = 3;
  std::uint8_t columns = 80;
  std::uint8_t activePage = 0;
};

// INT 10h AH=03h: DH row and DL column (0-based), CH and CL the cursor shape.
struct CursorInfo {
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  std::uint8_t startLine = 6;
  std::uint8_t endLine = 7;
};

// INT 10h AH=12h, BL=10h (EGA information): the registers after the call.
// The service has answered when `bl` comes back as anything other than 10h.
struct EgaInfo {
  std::uint8_t bh = 0;
  std::uint8_t bl = 0x10;
  std::uint8_t ch = 0;
  std::uint8_t cl = 0;
};

// INT 10h AX=1A00h (display combination): AL comes back as 1Ah when the
// service exists; BL is the active display code and BH the alternate one.
struct DisplayCombination {
  std::uint8_t al = 0;
  std::uint8_t bl = 0;
  std::uint8_t bh = 0;
};

// INT 16h AH=01h: `waiting` is the zero flag clear; AL the ASCII code and AH
// the scan code of the first keystroke in the buffer, which stays there.
struct KeystrokePeek {
  bool waiting = false;
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
};

class BiosServices {
 public:
  virtual ~BiosServices() = default;

  virtual VideoModeInfo GetVideoMode() = 0;  // INT 10h AH=0Fh
  virtual void SetCursorPosition(std::uint8_t page, std::uint8_t row,
                                 std::uint8_t column) = 0;      // INT 10h AH=02h
  virtual CursorInfo GetCursorPosition(std::uint8_t page) = 0;  // INT 10h AH=03h
  // INT 10h AH=06h: scrolls the window up by `lines`, 0 meaning clear it,
  // filling the new cells with blanks in `attribute`.
  virtual void ScrollWindowUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                              std::uint8_t left, std::uint8_t bottom, std::uint8_t right) = 0;
  virtual EgaInfo GetEgaInfo() = 0;                         // INT 10h AH=12h BL=10h
  virtual DisplayCombination ReadDisplayCombination() = 0;  // INT 10h AX=1A00h
  virtual KeystrokePeek PeekKeystroke() = 0;                // INT 16h AH=01h
};

class MachineBus {
 public:
  virtual ~MachineBus() = default;

  // A byte of memory at segment:offset (the BIOS data bytes at 0:0463h and
  // 0:0484h, the video buffer at B000h or B800h).
  virtual std::uint8_t ReadMemory(std::uint16_t segment, std::uint16_t offset) = 0;
  // Copies memory from segment:offset on into `bytes`, as a string move
  // would; the offset wraps within the segment. This one reads a byte at a
  // time; a bus with faster access to its memory overrides it.
  virtual void ReadMemoryBlock(std::uint16_t segment, std::uint16_t offset,
                               std::span<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = ReadMemory(segment, static_cast<std::uint16_t>(offset + i));
  }
  // Memory the bus can show in place: `length` bytes from segment:offset as
  // one run it holds contiguously, valid until the memory next changes.
  // Empty when it cannot (this one never can): read the bytes instead.
  virtual std::span<const std::uint8_t> ViewMemory(std::uint16_t /*segment*/,
                                                   std::uint16_t /*offset*/,
                                                   std::size_t /*length*/) {
    return {};
  }
  virtual std::uint8_t ReadPort(std::uint16_t port) = 0;  // IN AL, DX
  virtual void DisableInterrupts() = 0;                   // CLI
  virtual void EnableInterrupts() = 0;                    // STI
};

}  // namespace scrivlet
