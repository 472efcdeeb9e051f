#include "host/vt/pen.h"

#include <array>
#include <utility>

#include "host/screen/colours.h"

namespace scrivlet::host {
namespace {

// What each plain SGR number does to the packed pen: pen = (pen & keep) |
// set. Numbers with no entry, and those a text mode cannot show (italic,
// underline, faint, fonts...), keep everything and set nothing.
struct SgrStep {
  std::uint16_t keep = 0xFFFF;
  std::uint16_t set = 0;
};
constexpr std::uint16_t Keep(std::uint16_t bits) { return static_cast<std::uint16_t>(~bits); }

constexpr std::array<SgrStep, 108> SgrSteps = [] {
  std::array<SgrStep, 108> steps{};
  steps[0] = {0, Pen{}.bits};
  steps[1] = {Keep(Pen::Bold), Pen::Bold};
  steps[5] = steps[6] = {Keep(Pen::Blink), Pen::Blink};
  steps[7] = {Keep(Pen::Reverse), Pen::Reverse};
  steps[8] = {Keep(Pen::Conceal), Pen::Conceal};
  steps[22] = {Keep(Pen::Bold), 0};
  steps[25] = {Keep(Pen::Blink), 0};
  steps[27] = {Keep(Pen::Reverse), 0};
  steps[28] = {Keep(Pen::Conceal), 0};
  steps[39] = {Keep(Pen::Foreground), 7};
  steps[49] = {Keep(Pen::Background), 0};
  for (int c = 0; c < 8; ++c) {
    const std::uint16_t normal = AnsiPcColour[c], bright = normal | 8;
    steps[30 + c] = {Keep(Pen::Foreground), normal};
    steps[90 + c] = {Keep(Pen::Foreground), bright};
    steps[40 + c] = {Keep(Pen::Background), static_cast<std::uint16_t>(normal << 4)};
    steps[100 + c] = {Keep(Pen::Background), static_cast<std::uint16_t>(bright << 4)};
  }
  return steps;
}();

// The extended colour (38, 48 or 58) at parameter i, applied to the pen:
// the semicolon form (`5;n`, `2;r;g;b`) or, when the parameters after the
// selector are sub-parameters, the colon form (`5:n`, `2::r:g:b`, and the
// common `2:r:g:b`). 58, the underline colour, is read and dropped. Gives
// the pen and the first parameter after the colour, or `next` -1 when the
// colour is missing or out of range. Kept out of line and taking the pen
// by value, so that the loop over plain SGR numbers that calls it stays
// small and keeps the pen in a register.
struct AfterColour {
  int next;
  std::uint16_t pen;
};
[[gnu::noinline]] AfterColour ExtendedColour(const VtSequence& s, int i, std::uint16_t pen) {
  const int at = i + 1;
  int subEnd = at;
  while (subEnd < s.parameterCount && s.IsSubParameter(subEnd)) ++subEnd;
  const bool colon = subEnd > at;
  const int end = colon ? subEnd : s.parameterCount;
  constexpr AfterColour bad{-1, 0};
  if (at >= end) return bad;
  std::uint8_t colour = 0;
  int next = end;
  if (s.parameters[at] == 5) {
    if (at + 1 >= end || s.parameters[at + 1] > 255) return bad;
    colour = IndexedColour(s.parameters[at + 1]);
    if (!colon) next = at + 2;
  } else if (s.parameters[at] == 2) {
    int rgbAt = 0;
    if (colon && end - at >= 5) {
      rgbAt = at + 2;  // 2:colour-space:r:g:b
    } else if (end - at >= 4) {
      rgbAt = at + 1;
    } else {
      return bad;
    }
    const int r = s.parameters[rgbAt], g = s.parameters[rgbAt + 1], b = s.parameters[rgbAt + 2];
    if (r > 255 || g > 255 || b > 255) return bad;
    colour = NearestTrueColour(r, g, b);
    if (!colon) next = at + 4;
  } else {
    return bad;
  }
  if (s.parameters[i] == 38) {
    pen = static_cast<std::uint16_t>((pen & Keep(Pen::Foreground)) | colour);
  } else if (s.parameters[i] == 48) {
    pen = static_cast<std::uint16_t>((pen & Keep(Pen::Background)) | colour << 4);
  }
  return {next, pen};
}

// The attribute byte of every pen (AttributeOf), worked out at compile
// time.
constexpr std::array<std::uint8_t, 4096> Attributes = [] {
  std::array<std::uint8_t, 4096> attributes{};
  for (int pen = 0; pen < 4096; ++pen) {
    int fore = (pen & Pen::Foreground) | ((pen & Pen::Bold) != 0 ? 8 : 0);
    int back = (pen & Pen::Background) >> 4;
    if ((pen & Pen::Reverse) != 0) std::swap(fore, back);
    if ((pen & Pen::Conceal) != 0) fore = back;
    const bool bit7 = (back & 8) != 0 || (pen & Pen::Blink) != 0;
    attributes[pen] =
        static_cast<std::uint8_t>(((back & 7) << 4) | (fore & 15) | (bit7 ? 0x80 : 0));
  }
  return attributes;
}();

}  // namespace

std::uint16_t ApplySgr(const VtSequence& s, std::uint16_t pen) {
  if (s.parameterCount == 0) return Pen{}.bits;
  const int count = s.parameterCount;
  const std::uint32_t subParameters = s.subParameters;
  for (int i = 0; i < count; ++i) {
    // A sub-parameter belongs to the number before it.
    if (subParameters != 0 && ((subParameters >> i) & 1u) != 0) continue;
    const int p = s.parameters[i];
    if (p == 38 || p == 48 || p == 58) {
      const AfterColour after = ExtendedColour(s, i, pen);
      if (after.next < 0) break;
      pen = after.pen;
      i = after.next - 1;
    } else if (p < static_cast<int>(SgrSteps.size())) {
      pen = static_cast<std::uint16_t>((pen & SgrSteps[p].keep) | SgrSteps[p].set);
    }
  }
  return pen;
}

std::uint8_t AttributeOf(Pen pen) { return Attributes[pen.bits & 0xFFF]; }

}  // namespace scrivlet::host
