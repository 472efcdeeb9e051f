#include "host/vt/character_sets.h"

#include <array>

namespace scrivlet::host {
namespace {

// The DEC special graphics set (5Fh-7Eh) drawn in the code page: its box
// drawing and symbols where the code page has them, the nearest ASCII for
// the rest (the control pictures, scan lines 1, 3, 7 and 9, not-equal).
// Every other byte stands for itself.
constexpr std::array<std::uint8_t, 256> DecGraphics = [] {
  std::array<std::uint8_t, 256> map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<std::uint8_t>(b);
  constexpr std::uint8_t drawn[32] = {
      0x20,  // _  blank
      0x04,  // `  diamond
      0xB1,  // a  checker board
      'H',   // b  HT symbol
      'F',   // c  FF symbol
      'C',   // d  CR symbol
      'L',   // e  LF symbol
      0xF8,  // f  degree
      0xF1,  // g  plus or minus
      'N',   // h  NL symbol
      'V',   // i  VT symbol
      0xD9,  // j  lower right corner
      0xBF,  // k  upper right corner
      0xDA,  // l  upper left corner
      0xC0,  // m  lower left corner
      0xC5,  // n  crossing lines
      '-',   // o  scan line 1
      '-',   // p  scan line 3
      0xC4,  // q  horizontal line (scan line 5)
      '-',   // r  scan line 7
      '_',   // s  scan line 9
      0xC3,  // t  left tee
      0xB4,  // u  right tee
      0xC1,  // v  bottom tee
      0xC2,  // w  top tee
      0xB3,  // x  vertical line
      0xF3,  // y  less than or equal
      0xF2,  // z  greater than or equal
      0xE3,  // {  pi
      '!',   // |  not equal
      0x9C,  // }  pound sign
      0xFA,  // ~  centred dot
  };
  for (int i = 0; i < 32; ++i) map[0x5F + i] = drawn[i];
  return map;
}();

}  // namespace

bool CharacterSets::Designate(std::uint8_t intermediate, std::uint8_t final) {
  CharacterSet& set = g[intermediate == ')' ? 1 : 0];
  switch (final) {
    case '0': set = CharacterSet::DecGraphics; return true;
    case 'B': set = CharacterSet::Ascii; return true;
    default: return false;
  }
}

void DrawLineDrawing(const std::uint8_t* bytes, std::uint8_t* drawn, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) drawn[i] = DecGraphics[bytes[i]];
}

}  // namespace scrivlet::host
