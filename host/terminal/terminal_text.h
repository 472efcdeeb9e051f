// What text may reach a terminal: one rule for the Unix mode's live display
// (UnixDisplay) and for text written straight to a terminal.
//
// A terminal acts on controls, and format characters change how it lays out
// or orders text without showing anything (bidirectional overrides can
// reorder a line on screen, as in "Trojan Source"). So a control becomes a
// visible stand-in, U+FFFD, and a format character is left out: Unicode's
// format characters (general category Cf, as libutf8proc knows it) but the
// zero-width non-joiner and joiner (U+200C, U+200D), which emoji and
// scripts need; the line and paragraph separators (U+2028, U+2029); and the
// rest of the block of invisible operators (U+2060-206F).
#pragma once

#include <string>
#include <string_view>

namespace scrivlet::host {

inline constexpr char32_t ControlStandIn = 0xFFFD;

char32_t TerminalCharacterOutsideAscii(char32_t c);

// What a terminal is sent for `c`: `c` itself, ControlStandIn for a control
// (C0, DEL, C1; also for a surrogate or a value past U+10FFFF, which are no
// characters), or 0 for nothing. Printable ASCII costs one comparison.
inline char32_t TerminalCharacter(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return c;
  return TerminalCharacterOutsideAscii(c);
}

// Appends `utf8` to `out` as a terminal may show it: each character as
// TerminalCharacter says, ill-formed UTF-8 as U+FFFD (one for each maximal
// subpart). Nothing else is added: the caller writes its own line ends.
void AppendTerminalSafe(std::string_view utf8, std::string& out);

}  // namespace scrivlet::host
