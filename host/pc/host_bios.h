// HostBios and HostBus: the BIOS video and keyboard services and the rest of
// the PC bus, as a VGA colour adapter in 80x25 text mode would answer them.
//
// Both are thin: they unpack what the console services ask and read or change
// the one home of each piece of state, the PcScreen (cells and cursor) and
// the KeyBuffer. The BIOS data bytes the bus serves are computed from the
// screen on every read, never stored, so they cannot drift from it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "console/bios_services.h"
#include "host/screen/pc_screen.h"
#include "host/terminal/keyboard.h"

namespace scrivlet::host {

class HostBios final : public BiosServices {
 public:
  // `beforeKeyPeek` runs at every INT 16h call, before the buffer is looked
  // at: the machine fills the buffer from the terminal there.
  HostBios(PcScreen& screen, KeyBuffer& keys, std::function<void()> beforeKeyPeek = {});

  VideoModeInfo GetVideoMode() override;
  void SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  CursorInfo GetCursorPosition(std::uint8_t page) override;
  void ScrollWindowUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                      std::uint8_t left, std::uint8_t bottom, std::uint8_t right) override;
  EgaInfo GetEgaInfo() override;
  DisplayCombination ReadDisplayCombination() override;
  KeystrokePeek PeekKeystroke() override;

 private:
  // A colour adapter has 8 display pages in 80x25 mode. Only page 0 is
  // shown and drawn; the other pages keep just their cursors, as the BIOS
  // data area does.
  static constexpr int PageCount = 8;
  struct Position {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
  };

  PcScreen& screen_;
  KeyBuffer& keys_;
  std::function<void()> beforeKeyPeek_;
  std::array<Position, PageCount> otherPages_{};  // index 0 unused: page 0 is the screen's
};

class HostBus final : public MachineBus {
 public:
  explicit HostBus(const PcScreen& screen) : screen_(screen) {}

  std::uint8_t ReadMemory(std::uint16_t segment, std::uint16_t offset) override;
  void ReadMemoryBlock(std::uint16_t segment, std::uint16_t offset,
                       std::span<std::uint8_t> bytes) override;
  // A run inside one row of the screen, which the ring keeps contiguous.
  std::span<const std::uint8_t> ViewMemory(std::uint16_t segment, std::uint16_t offset,
                                           std::size_t length) override;
  // The input status register at 3DAh: bit 0 (display enable off) and bit 3
  // (vertical retrace) flip on every read, so a loop waiting for either
  // state always ends. Every other port reads as an open bus, FFh.
  std::uint8_t ReadPort(std::uint16_t port) override;
  void DisableInterrupts() override { ++interruptToggles_; }
  void EnableInterrupts() override { ++interruptToggles_; }

  // CLI and STI change nothing here; tests may count them.
  std::uint64_t InterruptToggles() const { return interruptToggles_; }

 private:
  const PcScreen& screen_;
  bool retrace_ = false;
  std::uint64_t interruptToggles_ = 0;
};

}  // namespace scrivlet::host
