#include "host/vt/styled_sgr.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/screen/colours.h"
#include "host/vt/pen.h"
#include "host/vt/vt_sequence.h"

namespace scrivlet::host {
namespace {

// What a parsed sequence does, as a step: the pen's and the flags' and-or
// read from ApplySgr and ApplySgrStyle on all bits clear and all bits set
// (f(x) = (x & keep) | set gives set at 0 and keep | set, as good a keep,
// at all ones), each colour set when the sequence replaced a colour no SGR
// can make.
StyledSgrStep StepOf(const VtSequence& s) {
  constexpr CellColour Unmade{0xFF000001};
  StyledSgrStep step;
  step.penSet = ApplySgr(s, 0);
  step.penKeep = ApplySgr(s, 0xFFFF);
  CellStyle probe;
  probe.foreground = probe.background = Unmade;
  const CellStyle none = ApplySgrStyle(s, probe);
  probe.flags = 0xFFFF;
  const CellStyle all = ApplySgrStyle(s, probe);
  step.flagsSet = none.flags;
  step.flagsKeep = all.flags;
  if (none.foreground != Unmade) {
    step.colours |= StyledSgrStep::SetsForeground;
    step.foreground = none.foreground;
  }
  if (none.background != Unmade) {
    step.colours |= StyledSgrStep::SetsBackground;
    step.background = none.background;
  }
  return step;
}

// An extended colour in the semicolon form, `p` just after its selector:
// `;5;n` or `;2;r;g;b`, each number at most 255. Gives the byte after its
// last number and adds its step, `count` counting the parameters it took;
// nullptr for any other form or a number out of range.
[[gnu::noinline]] const std::uint8_t* ReadExtendedColour(const std::uint8_t* p,
                                                         const std::uint8_t* end,
                                                         std::uint32_t selector, int& count,
                                                         StyledSgrStep& step) {
  std::uint32_t kind = 0;
  if (p == end || *p != ';') return nullptr;
  p = ReadPlainNumber(p + 1, end, kind);
  const int numbers = kind == 5 ? 1 : kind == 2 ? 3 : 0;
  if (numbers == 0) return nullptr;
  std::array<std::uint32_t, 3> v{};
  for (int i = 0; i < numbers; ++i) {
    if (p == end || *p != ';') return nullptr;
    p = ReadPlainNumber(p + 1, end, v[static_cast<std::size_t>(i)]);
    if (v[static_cast<std::size_t>(i)] > 255) return nullptr;
  }
  count += 1 + numbers;
  if (count > VtSequence::MaxParameters) return nullptr;
  if (selector == 58) return p;  // the underline colour: read and dropped
  const int r = static_cast<int>(v[0]), g = static_cast<int>(v[1]), b = static_cast<int>(v[2]);
  const std::uint8_t pc = kind == 5 ? IndexedColour(r) : NearestTrueColour(r, g, b);
  const CellColour colour = kind == 5 ? CellColour::Index(r) : CellColour::FromRgb(r, g, b);
  StyledSgrStep next;
  if (selector == 38) {
    next.penKeep = static_cast<std::uint16_t>(~Pen::Foreground);
    next.penSet = pc;
    next.colours = StyledSgrStep::SetsForeground;
    next.foreground = colour;
  } else {
    next.penKeep = static_cast<std::uint16_t>(~Pen::Background);
    next.penSet = static_cast<std::uint16_t>(pc << 4);
    next.colours = StyledSgrStep::SetsBackground;
    next.background = colour;
  }
  step.Then(next);
  return p;
}

}  // namespace

StyledSgrSteps::StyledSgrSteps() {
  VtSequence s;
  s.parameterCount = 1;
  for (std::uint32_t n = 0; n < Count; ++n) {
    s.parameters[0] = static_cast<std::uint16_t>(n);
    steps_[n] = StepOf(s);
  }
}

void StyledSgrStep::Then(const StyledSgrStep& next) {
  penSet = static_cast<std::uint16_t>((penSet & next.penKeep) | next.penSet);
  penKeep &= next.penKeep;
  flagsSet = static_cast<std::uint16_t>((flagsSet & next.flagsKeep) | next.flagsSet);
  flagsKeep &= next.flagsKeep;
  if ((next.colours & SetsForeground) != 0) foreground = next.foreground;
  if ((next.colours & SetsBackground) != 0) background = next.background;
  colours |= next.colours;
}

const std::uint8_t* ReadPlainSgrStyled(const std::uint8_t* p, const std::uint8_t* end,
                                       const StyledSgrSteps& steps, StyledSgrStep& step) {
  StyledSgrStep out;
  int count = 1;
  for (;;) {
    std::uint32_t value = 0;
    p = ReadPlainNumber(p, end, value);
    if (p == end) return nullptr;
    if (value == 38 || value == 48 || value == 58) {
      p = ReadExtendedColour(p, end, value, count, out);
      if (p == nullptr || p == end) return nullptr;
    } else if (value < StyledSgrSteps::Count) {
      out.Then(steps.Of(value));
    }
    if (*p == 'm') {
      step = out;
      return p + 1;
    }
    if (*p != ';' || count == VtSequence::MaxParameters) return nullptr;
    ++count;
    ++p;
  }
}

const std::uint8_t* ApplyPlainSgrStyled(const std::uint8_t* p, const std::uint8_t* end,
                                        const StyledSgrSteps& steps, std::uint16_t& pen,
                                        CellStyle& style) {
  StyledSgrStep step;
  const std::uint8_t* const after = ReadPlainSgrStyled(p, end, steps, step);
  if (after == nullptr) return nullptr;
  pen = step.OnPen(pen);
  style = step.OnStyle(style);
  return after;
}

// The first KeyBytes bytes (those before `end`, zeros after) as two words;
// the key is them up to the first 'm', the bytes after it cleared. A
// sequence read whole up to that 'm' is read whole again from the same
// bytes, whatever follows: the pass looks at nothing after its 'm'.
const std::uint8_t* StyledSgrMemo::Read(const std::uint8_t* p, const std::uint8_t* end,
                                        StyledSgrStep& step) {
  std::uint64_t words[2] = {0, 0};
  const auto have = static_cast<std::size_t>(end - p);
  if (have >= KeyBytes) {
    std::memcpy(words, p, KeyBytes);
  } else {
    std::memcpy(words, p, have);
  }
  constexpr std::uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
  const auto firstM = [](std::uint64_t word) {
    const std::uint64_t x = word ^ (Ones * 'm');
    return std::countr_zero((x - Ones) & ~x & Highs) / 8;  // 8: none
  };
  int at = firstM(words[0]);
  if (at == 8) at = 8 + firstM(words[1]);
  if (at == KeyBytes) return ReadPlainSgrStyled(p, end, steps_, step);
  const auto length = static_cast<std::uint32_t>(at + 1);
  const auto below = [](int bytes) {
    return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
  };
  const std::uint64_t low = words[0] & below(at + 1);
  const std::uint64_t high = at < 8 ? 0 : words[1] & below(at - 7);
  Entry& entry =
      entries_[(low * 0x9E3779B97F4A7C15ull ^ high * 0xC2B2AE3D27D4EB4Full) >> (64 - SlotBits)];
  if (entry.length == length && entry.low == low && entry.high == high) {
    step = entry.step;
    return p + length;
  }
  StyledSgrStep read;
  const std::uint8_t* const after = ReadPlainSgrStyled(p, end, steps_, read);
  if (after == nullptr) return nullptr;
  entry = {low, high, length, read};
  step = read;
  return after;
}

}  // namespace scrivlet::host
