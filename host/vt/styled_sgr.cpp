#include "host/vt/styled_sgr.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/screen/colours.h"
#include "host/vt/pen.h"
#include "host/vt/plain_sgr_memo.h"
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
  CellColour colour;
  p = ReadPlainExtendedColour(p, end, count, colour);
  if (p == nullptr || selector == 58) return p;  // 58, the underline colour: read and dropped
  const std::uint8_t pc = VgaColourOf(colour);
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
    p = ReadShortPlainNumber(p, end, value);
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

// The key is the first KeyBytes bytes up to the first 'm' (PlainSgrKey),
// zeros after them and after `end`. A sequence read whole up to that 'm'
// is read whole again from the same bytes, whatever follows: the pass
// looks at nothing after its 'm'. No key is all zero, so an empty slot
// matches none.
const std::uint8_t* StyledSgrMemo::ReadNearEnd(const std::uint8_t* p, const std::uint8_t* end,
                                               StyledSgrStep& step) {
  std::uint64_t words[2] = {0, 0};
  std::memcpy(words, p, static_cast<std::size_t>(end - p));
  const int bytes = PlainSgrKey(words[0], words[1]);
  if (bytes == 0) return ReadPlainSgrStyled(p, end, steps_, step);
  Entry& entry = entries_[SlotOf(words[0], words[1])];
  if (entry.low == words[0] && entry.high == words[1]) {
    step = entry.step;
    return p + bytes;
  }
  return ReadAndKeep(entry, words[0], words[1], p, end, step);
}

const std::uint8_t* StyledSgrMemo::ReadAndKeep(Entry& entry, std::uint64_t low, std::uint64_t high,
                                               const std::uint8_t* p, const std::uint8_t* end,
                                               StyledSgrStep& step) {
  StyledSgrStep read;
  const std::uint8_t* const after = ReadPlainSgrStyled(p, end, steps_, read);
  if (after == nullptr) return nullptr;
  entry = {low, high, static_cast<std::uint32_t>(after - p), read};
  step = read;
  return after;
}

}  // namespace scrivlet::host
