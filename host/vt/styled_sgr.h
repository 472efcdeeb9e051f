// The Unix console's pass for a plain SGR sequence when it keeps styles:
// the bytes read once for both the packed pen (ApplySgr) and the whole
// style (ApplySgrStyle), and a memo of the sequences seen, so that the
// ones a capture repeats are not read again.
//
// A plain sequence is a fixed step on both: on the pen an and-or of its
// bits, on the style each colour set or kept and an and-or of the flags
// (the link always kept). The step of each number is worked out from
// ApplySgr and ApplySgrStyle themselves, on a number alone, and a
// sequence's step is its numbers' steps one after the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/screen/cell_style.h"
#include "host/vt/plain_sgr_memo.h"

namespace scrivlet::host {

struct StyledSgrStep {
  static constexpr std::uint8_t SetsForeground = 1, SetsBackground = 2;
  std::uint16_t penKeep = 0xFFFF;
  std::uint16_t penSet = 0;
  std::uint16_t flagsKeep = 0xFFFF;
  std::uint16_t flagsSet = 0;
  std::uint8_t colours = 0;  // which colours the step sets
  CellColour foreground;
  CellColour background;

  std::uint16_t OnPen(std::uint16_t pen) const {
    return static_cast<std::uint16_t>((pen & penKeep) | penSet);
  }
  CellStyle OnStyle(CellStyle style) const {
    if ((colours & SetsForeground) != 0) style.foreground = foreground;
    if ((colours & SetsBackground) != 0) style.background = background;
    style.flags = static_cast<std::uint16_t>((style.flags & flagsKeep) | flagsSet);
    return style;
  }
  friend bool operator==(const StyledSgrStep&, const StyledSgrStep&) = default;
  // `next` after this step.
  void Then(const StyledSgrStep& next);
};

// The step of each number alone, worked out from ApplySgr and
// ApplySgrStyle when made (by the one who reads sequences, so that a run
// that keeps no styles pays nothing); from 108 on, numbers do nothing. 38,
// 48 and 58 alone are incomplete colours and never read from here.
class StyledSgrSteps {
 public:
  StyledSgrSteps();
  static constexpr std::uint32_t Count = 108;
  const StyledSgrStep& Of(std::uint32_t number) const { return steps_[number]; }

 private:
  std::array<StyledSgrStep, Count> steps_{};
};

// `p` is just after `ESC [`. When the sequence is plain, as ApplyPlainSgr
// takes it (digits and ';', at most MaxParameters parameters, then 'm',
// all before `end`; 38, 48 and 58 only as `5;n` or `2;r;g;b` in range),
// `step` becomes what it does and the byte after the 'm' is returned; for
// anything else nullptr, and `step` is left as it was.
const std::uint8_t* ReadPlainSgrStyled(const std::uint8_t* p, const std::uint8_t* end,
                                       const StyledSgrSteps& steps, StyledSgrStep& step);

// The same applied: `pen` and `style` become what ApplySgr and
// ApplySgrStyle make of the parsed sequence, or stay untouched (nullptr).
const std::uint8_t* ApplyPlainSgrStyled(const std::uint8_t* p, const std::uint8_t* end,
                                        const StyledSgrSteps& steps, std::uint16_t& pen,
                                        CellStyle& style);

// ReadPlainSgrStyled through a memo of the sequences it took, by their
// bytes up to the 'm' (those of at most KeyBytes bytes): one slot per hash
// of the bytes, the last sequence read there kept.
class StyledSgrMemo {
 public:
  static constexpr int KeyBytes = 16;
  // Inline while KeyBytes bytes are left to read: a sequence found, or a
  // longer one read; a sequence not yet kept is read and kept out of line,
  // and so is one near `end` (ReadNearEnd, the same on fewer bytes).
  const std::uint8_t* Read(const std::uint8_t* p, const std::uint8_t* end, StyledSgrStep& step) {
    if (end - p < KeyBytes) return ReadNearEnd(p, end, step);
    std::uint64_t low, high;
    std::memcpy(&low, p, sizeof low);
    std::memcpy(&high, p + sizeof low, sizeof high);
    const int bytes = PlainSgrKey(low, high);
    if (bytes == 0) return ReadPlainSgrStyled(p, end, steps_, step);
    Entry& entry = entries_[SlotOf(low, high)];
    if (entry.low != low || entry.high != high) return ReadAndKeep(entry, low, high, p, end, step);
    step = entry.step;
    return p + bytes;
  }

 private:
  struct Entry {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint32_t length = 0;  // 0: empty; else the bytes up to the 'm', the 'm' too
    StyledSgrStep step;
  };
  static constexpr int SlotBits = 10;
  static std::size_t SlotOf(std::uint64_t low, std::uint64_t high) {
    return static_cast<std::size_t>((low * 0x9E3779B97F4A7C15ull ^ high * 0xC2B2AE3D27D4EB4Full) >>
                                    (64 - SlotBits));
  }
  [[gnu::noinline]] const std::uint8_t* ReadNearEnd(const std::uint8_t* p, const std::uint8_t* end,
                                                    StyledSgrStep& step);
  [[gnu::noinline]] const std::uint8_t* ReadAndKeep(Entry& entry, std::uint64_t low,
                                                    std::uint64_t high, const std::uint8_t* p,
                                                    const std::uint8_t* end, StyledSgrStep& step);
  StyledSgrSteps steps_;
  std::array<Entry, std::size_t{1} << SlotBits> entries_{};
};

}  // namespace scrivlet::host
