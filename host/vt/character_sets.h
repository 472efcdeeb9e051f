// The character sets of the console: G0 and G1 each hold ASCII or the DEC
// special graphics set (line drawing), and SO/SI pick which of the two is
// in use. Line drawing is drawn in the code page's own box-drawing and
// symbol characters, as a PC console shows it with its code-page font.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace scrivlet::host {

enum class CharacterSet : std::uint8_t { Ascii, DecGraphics };

struct CharacterSets {
  std::array<CharacterSet, 2> g{CharacterSet::Ascii, CharacterSet::Ascii};
  std::uint8_t inUse = 0;  // 0: G0, 1: G1

  bool LineDrawing() const { return g[inUse] == CharacterSet::DecGraphics; }
  // SCS: `ESC ( final` designates G0, `ESC ) final` G1; `0` is the DEC
  // special graphics set, `B` ASCII. False, and nothing changed, for a set
  // this console does not have (the national sets and the rest).
  bool Designate(std::uint8_t intermediate, std::uint8_t final);
};

// The code page's characters for `count` bytes in the DEC special graphics
// set: 5Fh-7Eh are its symbols (host/vt/README.md has the table), every
// other byte stands for itself.
void DrawLineDrawing(const std::uint8_t* bytes, std::uint8_t* drawn, std::size_t count);

}  // namespace scrivlet::host
