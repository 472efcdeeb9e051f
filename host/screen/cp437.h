// Code page 437, the PC's character set, as Unicode glyphs for the real
// terminal. Every one of the 256 codes maps to a printable character in the
// Basic Multilingual Plane, so a cell can never reach the terminal as a
// control byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace scrivlet::host {

char16_t Cp437Glyph(std::uint8_t character);
// Appends the glyph of `character` in UTF-8 (1 to 3 bytes) and returns the count.
std::size_t AppendCp437AsUtf8(std::uint8_t character, std::vector<std::uint8_t>& out);
// Text for a terminal: CR and LF stay line ends, every other byte becomes its
// glyph, so nothing in `text` can make the terminal act.
void AppendCp437Text(std::span<const std::uint8_t> text, std::vector<std::uint8_t>& out);

}  // namespace scrivlet::host
