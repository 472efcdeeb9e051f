// The pen: what SGR sets, and the attribute byte it draws with.
//
// Packed in one word: foreground in bits 0-3 and background in bits 4-7
// (colours 0-15 in the PC's order, blue is 1, red is 4), then the flags.
// Packed because SGR runs once every few characters in coloured captures:
// each plain SGR number is then one and-or step from a table, and the
// attribute byte one look-up in a table built at compile time.
#pragma once

#include <cstdint>

#include "host/screen/cell_style.h"
#include "host/vt/vt_sequence.h"

namespace scrivlet::host {

struct Pen {
  static constexpr std::uint16_t Foreground = 0x000F, Background = 0x00F0, Bold = 0x0100,
                                 Blink = 0x0200, Reverse = 0x0400, Conceal = 0x0800;
  std::uint16_t bits = 0x07;  // light grey on black, no flags
};

// SGR - ECMA-48 8.3.117: the pen `sequence` leaves, from `pen`. No
// parameter at all is a reset. Attributes that a text mode cannot show
// (italic, underline, faint, crossed out, fonts) are accepted and change
// nothing. A parameter's sub-parameters (after ':') are never read as
// attributes of their own. `38`/`48` with `5;n`, `2;r;g;b`, `5:n`,
// `2::r:g:b` or `2:r:g:b` set the nearest VGA colour; `58` (underline
// colour) is read and dropped. An extended colour that is incomplete or out
// of range ends the sequence: what came before it stays applied.
std::uint16_t ApplySgr(const VtSequence& sequence, std::uint16_t pen);

// The consoles' shortcut for the SGR sequences of nearly every
// coloured capture: `p` is just after `ESC [`, and the sequence is plain
// (parameters of digits and ';' only, at most MaxParameters of them, then
// 'm', all before `end`; 38, 48 and 58 only as `5;n` or `2;r;g;b` in
// range, and only where three bytes are left). Then `pen` becomes what
// ApplySgr would make of the parsed sequence and the byte after the 'm' is
// returned; for anything else nullptr, `pen` untouched, and the parser's
// states take the sequence as they would have.
const std::uint8_t* ApplyPlainSgr(const std::uint8_t* p, const std::uint8_t* end,
                                  std::uint16_t& pen);
// A whole plain sequence is one step on the pen, (pen & keep) | set, as
// each of its numbers is: the step of the sequence ApplyPlainSgr takes at
// `p`, composed onto `step` (from {0xFFFF, 0}: the sequence's own), and
// the byte after the 'm'; nullptr and `step` untouched where ApplyPlainSgr
// gives nullptr.
struct PlainSgrStep {
  std::uint16_t keep = 0xFFFF;
  std::uint16_t set = 0;
};
const std::uint8_t* PlainSgrStepOf(const std::uint8_t* p, const std::uint8_t* end,
                                   PlainSgrStep& step);
// The digits from `p` on as one SGR parameter (none is 0), saturating at
// VtSequence::MaxParameterValue as the parser does; gives the first byte
// that is not a digit, or `end`. The plain passes' number reader.
const std::uint8_t* ReadPlainNumber(const std::uint8_t* p, const std::uint8_t* end,
                                    std::uint32_t& value);
// ReadPlainNumber, a number of at most three digits (every number an
// extended colour keeps) read whole while four bytes are left: no loop,
// no saturation test. Longer numbers, and the last bytes, go to
// ReadPlainNumber.
[[gnu::always_inline]] inline const std::uint8_t* ReadShortPlainNumber(const std::uint8_t* p,
                                                                       const std::uint8_t* end,
                                                                       std::uint32_t& value) {
  if (end - p >= 4) {
    const unsigned first = static_cast<unsigned>(p[0]) - '0';
    const unsigned second = static_cast<unsigned>(p[1]) - '0';
    const unsigned third = static_cast<unsigned>(p[2]) - '0';
    if (first > 9) {
      value = 0;
      return p;
    }
    if (second > 9) {
      value = first;
      return p + 1;
    }
    if (third > 9) {
      value = first * 10 + second;
      return p + 2;
    }
    if (static_cast<unsigned>(p[3]) - '0' > 9) {
      value = first * 100 + second * 10 + third;
      return p + 3;
    }
  }
  return ReadPlainNumber(p, end, value);
}
// An extended colour of a plain sequence, `p` just after its selector
// (38, 48 or 58): `;5;n` or `;2;r;g;b`, each number at most 255. Sets
// `colour` (one of 256, or 24-bit), adds the parameters it took to
// `count` (those before it) and gives the byte after its last number;
// nullptr for any other form, a number out of range, or more than
// VtSequence::MaxParameters parameters in all, `count` then untouched.
const std::uint8_t* ReadPlainExtendedColour(const std::uint8_t* p, const std::uint8_t* end,
                                            int& count, CellColour& colour);
// The VGA colour a colour of 256 or 24-bit draws in on the PC: the
// palette's own for 0-15, the nearest of the 16 for the rest.
std::uint8_t VgaColourOf(CellColour colour);
// The same for the Unix console: a copy of its own, kept out of line. With
// the pass inlined into both consoles' parsers, link-time optimisation
// stopped inlining it into the PC console's, whose coloured captures then
// took 6 % more instructions.
const std::uint8_t* ApplyPlainSgrOnUnix(const std::uint8_t* p, const std::uint8_t* end,
                                        std::uint16_t& pen);

// The attribute byte of a pen: foreground in bits 0-3 (bold sets the
// intensity bit 3), background in bits 4-6, bit 7 for blink and for a
// bright background (as the one bit means either on a PC). Reverse swaps
// the two nibbles; conceal makes the foreground the background.
std::uint8_t AttributeOf(Pen pen);

// SGR on the whole pen, as the formats that write colour keep it: the same
// numbers and forms as ApplySgr, each colour as given (default, one of
// 256, or 24-bit), and every attribute: 1 bold, 2 faint, 3 italic, 4
// underline (`4:0` none, `4:1`-`4:5` the single, double, curly, dotted and
// dashed ones, all underline here), 21 double underline, 5 and 6 blink,
// 7 inverse, 8 invisible, 9 strikethrough, 53 overline, and their ends (22
// ends bold and faint, 23 italic, 24 underline, 25 blink, 27, 28, 29, 55).
// The link is not SGR's: it is kept as it is (0 resets it neither).
CellStyle ApplySgrStyle(const VtSequence& sequence, CellStyle style);

}  // namespace scrivlet::host
