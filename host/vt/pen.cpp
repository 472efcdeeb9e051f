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

// The extended colour (38, 48 or 58) at parameter i: the semicolon form
// (`5;n`, `2;r;g;b`) or, when the parameters after the selector are
// sub-parameters, the colon form (`5:n`, `2::r:g:b`, and the common
// `2:r:g:b`). Gives the colour and the first parameter after it, or `next`
// -1 when the colour is missing or out of range.
struct ExtendedColour {
  int next;
  CellColour colour;
};
ExtendedColour ReadExtendedColour(const VtSequence& s, int i) {
  const int at = i + 1;
  int subEnd = at;
  while (subEnd < s.parameterCount && s.IsSubParameter(subEnd)) ++subEnd;
  const bool colon = subEnd > at;
  const int end = colon ? subEnd : s.parameterCount;
  constexpr ExtendedColour bad{-1, {}};
  if (at >= end) return bad;
  if (s.parameters[at] == 5) {
    if (at + 1 >= end || s.parameters[at + 1] > 255) return bad;
    return {colon ? end : at + 2, CellColour::Index(s.parameters[at + 1])};
  }
  if (s.parameters[at] == 2) {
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
    return {colon ? end : at + 4, CellColour::FromRgb(r, g, b)};
  }
  return bad;
}

// The extended colour at parameter i applied to the packed pen as the
// nearest VGA colour; 58, the underline colour, is read and dropped. Gives
// the pen and the first parameter after the colour, or `next` -1. Kept out
// of line and taking the pen by value, so that the loop over plain SGR
// numbers that calls it stays small and keeps the pen in a register.
struct AfterColour {
  int next;
  std::uint16_t pen;
};
[[gnu::noinline]] AfterColour ExtendedColourOnPen(const VtSequence& s, int i, std::uint16_t pen) {
  const ExtendedColour read = ReadExtendedColour(s, i);
  if (read.next < 0) return {-1, 0};
  const std::uint8_t colour = VgaColourOf(read.colour);
  if (s.parameters[i] == 38) {
    pen = static_cast<std::uint16_t>((pen & Keep(Pen::Foreground)) | colour);
  } else if (s.parameters[i] == 48) {
    pen = static_cast<std::uint16_t>((pen & Keep(Pen::Background)) | colour << 4);
  }
  return {read.next, pen};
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
      const AfterColour after = ExtendedColourOnPen(s, i, pen);
      if (after.next < 0) break;
      pen = after.pen;
      i = after.next - 1;
    } else if (p < static_cast<int>(SgrSteps.size())) {
      pen = static_cast<std::uint16_t>((pen & SgrSteps[p].keep) | SgrSteps[p].set);
    }
  }
  return pen;
}

namespace {

// A step (pen & keep) | set taken on the pen, or on a step: the two
// composed, as PlainSgrStepOf builds a whole sequence's.
inline void Take(std::uint16_t& pen, std::uint16_t keep, std::uint16_t set) {
  pen = static_cast<std::uint16_t>((pen & keep) | set);
}
inline void Take(PlainSgrStep& step, std::uint16_t keep, std::uint16_t set) {
  step.keep = static_cast<std::uint16_t>(step.keep & keep);
  step.set = static_cast<std::uint16_t>((step.set & keep) | set);
}

// One plain SGR number on the pen: the table's step, or false for an
// extended colour, which the shortcut leaves to the states.
template <typename P>
inline bool PlainSgrNumber(std::uint32_t value, P& pen) {
  if (value >= SgrSteps.size()) return true;
  if (value == 38 || value == 48 || value == 58) return false;
  Take(pen, SgrSteps[value].keep, SgrSteps[value].set);
  return true;
}

}  // namespace

const std::uint8_t* ReadPlainNumber(const std::uint8_t* p, const std::uint8_t* end,
                                    std::uint32_t& value) {
  value = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned>(*p) - '0';
    if (digit > 9) break;
    value = value * 10 + digit;
    if (value > VtSequence::MaxParameterValue) value = VtSequence::MaxParameterValue;
  }
  return p;
}

const std::uint8_t* ReadPlainExtendedColour(const std::uint8_t* p, const std::uint8_t* end,
                                            int& count, CellColour& colour) {
  std::uint32_t kind = 0;
  if (p == end || *p != ';') return nullptr;
  p = ReadShortPlainNumber(p + 1, end, kind);
  const int numbers = kind == 5 ? 1 : kind == 2 ? 3 : 0;
  if (numbers == 0) return nullptr;
  std::array<std::uint32_t, 3> v{};
  for (int i = 0; i < numbers; ++i) {
    if (p == end || *p != ';') return nullptr;
    p = ReadShortPlainNumber(p + 1, end, v[i]);
    if (v[i] > 255) return nullptr;
  }
  if (count + 1 + numbers > VtSequence::MaxParameters) return nullptr;
  count += 1 + numbers;
  const int r = static_cast<int>(v[0]), g = static_cast<int>(v[1]), b = static_cast<int>(v[2]);
  colour = kind == 5 ? CellColour::Index(r) : CellColour::FromRgb(r, g, b);
  return p;
}

std::uint8_t VgaColourOf(CellColour c) {
  return c.kind() == CellColour::Indexed ? IndexedColour(c.index())
                                         : NearestTrueColour(static_cast<int>(c.rgb() >> 16),
                                                             static_cast<int>(c.rgb() >> 8 & 0xFF),
                                                             static_cast<int>(c.rgb() & 0xFF));
}

namespace {

// An extended colour in the semicolon form, `p` just after its selector
// (38, 48 or 58): `;5;n` or `;2;r;g;b`, each number at most 255, applied
// as ExtendedColourOnPen applies it. Gives the byte after its last number
// and the pen, `count` counting the parameters it took; `p` nullptr for
// any other form or a number out of range (the states then take the whole
// sequence). Out of line, everything by value, so that the shortcut's loop
// keeps its pen and count in registers.
template <typename P>
struct AfterPlainColour {
  const std::uint8_t* p;
  P pen;
  int count;
};
template <typename P>
[[gnu::noinline]] AfterPlainColour<P> PlainExtendedColour(const std::uint8_t* p,
                                                          const std::uint8_t* end,
                                                          std::uint32_t selector, P pen,
                                                          int count) {
  CellColour read;
  p = ReadPlainExtendedColour(p, end, count, read);
  if (p == nullptr) return {nullptr, {}, 0};
  const std::uint8_t colour = VgaColourOf(read);
  if (selector == 38) {
    Take(pen, Keep(Pen::Foreground), colour);
  } else if (selector == 48) {
    Take(pen, Keep(Pen::Background), static_cast<std::uint16_t>(colour << 4));
  }
  return {p, pen, count};
}

}  // namespace

namespace {
// ApplyPlainSgr's pass, one copy in each console's entry below, and
// PlainSgrStepOf's on a step.
template <typename P>
[[gnu::always_inline]] inline const std::uint8_t* PlainSgrPass(const std::uint8_t* p,
                                                               const std::uint8_t* end, P& pen) {
  P out = pen;
  int count = 1;
  // Parameters of at most two digits (nearly all of them), read whole while
  // three bytes are left: the parameter and the byte after it.
  while (end - p >= 3) {
    std::uint32_t value = 0;
    if (const unsigned first = static_cast<unsigned>(p[0]) - '0'; first <= 9) {
      const unsigned second = static_cast<unsigned>(p[1]) - '0';
      if (second > 9) {
        value = first;
        p += 1;
      } else if (static_cast<unsigned>(p[2]) - '0' > 9) {
        value = first * 10 + second;
        p += 2;
      } else {
        break;  // three digits or more: the loop below reads it
      }
    }
    if (value == 38 || value == 48 || value == 58) {
      const AfterPlainColour<P> after = PlainExtendedColour(p, end, value, out, count);
      if (after.p == nullptr || after.p == end) return nullptr;
      p = after.p;
      out = after.pen;
      count = after.count;
    } else {
      // At most two digits: always in the table.
      Take(out, SgrSteps[value].keep, SgrSteps[value].set);
    }
    if (*p == 'm') {
      pen = out;
      return p + 1;
    }
    if (*p != ';' || count == VtSequence::MaxParameters) return nullptr;
    ++count;
    ++p;
  }
  // A byte at a time from the start of a parameter.
  std::uint32_t value = 0;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned>(*p) - '0';
    if (digit <= 9) {
      value = value * 10 + digit;
      if (value > VtSequence::MaxParameterValue) value = VtSequence::MaxParameterValue;
      continue;
    }
    if (!PlainSgrNumber(value, out)) return nullptr;
    if (*p == 'm') {
      pen = out;
      return p + 1;
    }
    if (*p != ';' || count == VtSequence::MaxParameters) return nullptr;
    ++count;
    value = 0;
  }
  return nullptr;
}
}  // namespace

const std::uint8_t* ApplyPlainSgr(const std::uint8_t* p, const std::uint8_t* end,
                                  std::uint16_t& pen) {
  return PlainSgrPass(p, end, pen);
}

[[gnu::noinline]] const std::uint8_t* ApplyPlainSgrOnUnix(const std::uint8_t* p,
                                                          const std::uint8_t* end,
                                                          std::uint16_t& pen) {
  return PlainSgrPass(p, end, pen);
}

// Out of line: only a sequence the PC console's memo missed comes here, and
// inlined the link-time optimiser laid out the Unix console's parser worse
// (0.6 % more instructions on coloured captures).
[[gnu::noinline]] const std::uint8_t* PlainSgrStepOf(const std::uint8_t* p, const std::uint8_t* end,
                                                     PlainSgrStep& step) {
  return PlainSgrPass(p, end, step);
}

std::uint8_t AttributeOf(Pen pen) { return Attributes[pen.bits & 0xFFF]; }

CellStyle ApplySgrStyle(const VtSequence& s, CellStyle style) {
  if (s.parameterCount == 0) return CellStyle::LinkOnly(style.link);
  using S = CellStyle;
  const auto set = [&style](std::uint16_t flags, bool on) {
    style.flags = static_cast<std::uint16_t>(on ? style.flags | flags : style.flags & ~flags);
  };
  for (int i = 0; i < s.parameterCount; ++i) {
    if (s.IsSubParameter(i)) continue;  // belongs to the number before it
    const int p = s.parameters[i];
    if (p == 38 || p == 48 || p == 58) {
      const ExtendedColour read = ReadExtendedColour(s, i);
      if (read.next < 0) break;
      if (p == 38) style.foreground = read.colour;
      if (p == 48) style.background = read.colour;
      i = read.next - 1;
      continue;
    }
    if (p >= 30 && p <= 37) {
      style.foreground = CellColour::Index(p - 30);
    } else if (p >= 90 && p <= 97) {
      style.foreground = CellColour::Index(p - 90 + 8);
    } else if (p >= 40 && p <= 47) {
      style.background = CellColour::Index(p - 40);
    } else if (p >= 100 && p <= 107) {
      style.background = CellColour::Index(p - 100 + 8);
    } else {
      switch (p) {
        case 0: style = CellStyle::LinkOnly(style.link); break;
        case 1: set(S::Bold, true); break;
        case 2: set(S::Faint, true); break;
        case 3: set(S::Italic, true); break;
        case 4:
          // 4:0 is no underline; 4:1 to 4:5 are its kinds, all underline.
          set(S::Underline,
              !(i + 1 < s.parameterCount && s.IsSubParameter(i + 1) && s.parameters[i + 1] == 0));
          break;
        case 5:
        case 6: set(S::Blink, true); break;
        case 7: set(S::Inverse, true); break;
        case 8: set(S::Invisible, true); break;
        case 9: set(S::Strike, true); break;
        case 21: set(S::Underline, true); break;  // double underline
        case 22: set(S::Bold | S::Faint, false); break;
        case 23: set(S::Italic, false); break;
        case 24: set(S::Underline, false); break;
        case 25: set(S::Blink, false); break;
        case 27: set(S::Inverse, false); break;
        case 28: set(S::Invisible, false); break;
        case 29: set(S::Strike, false); break;
        case 39: style.foreground = {}; break;
        case 49: style.background = {}; break;
        case 53: set(S::Overline, true); break;
        case 55: set(S::Overline, false); break;
        default: break;
      }
    }
  }
  return style;
}

}  // namespace scrivlet::host
