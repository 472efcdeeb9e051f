// The colours of the text mode: the order of the attribute byte's colour
// numbers, the VGA palette behind them, and the nearest of its 16 colours
// to a 256-colour index or a true colour.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace scrivlet::host {

// The attribute of a blank screen: light grey on black.
inline constexpr std::uint8_t NormalAttribute = 0x07;

// ANSI colour numbers (SGR 30-37: red is 1, blue is 4) against the
// attribute byte's (the PC's: blue is 1, red is 4). Swapping blue and red
// is its own inverse, so the one table serves both ways: ANSI colour c is
// PC colour AnsiPcColour[c], and PC colour c is ANSI colour AnsiPcColour[c].
inline constexpr std::array<std::uint8_t, 8> AnsiPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
  int r, g, b;
};
// The 16 colours of a VGA text mode, in the PC's order.
inline constexpr std::array<Rgb, 16> VgaPalette = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// The nearest of the palette colours whose bits are set in `candidates`,
// by squared distance; on a tie, the first in palette order.
constexpr std::uint8_t NearestAmong(std::uint32_t candidates, int r, int g, int b) {
  int best = 0;
  int bestDistance = 1 << 30;
  while (candidates != 0) {  // lowest bit first: palette order
    const int i = std::countr_zero(candidates);
    candidates &= candidates - 1;
    const int dr = r - VgaPalette[i].r, dg = g - VgaPalette[i].g, db = b - VgaPalette[i].b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

// The nearest of all 16: the plain search, for tables built at compile time.
constexpr std::uint8_t NearestColour(int r, int g, int b) { return NearestAmong(0xFFFF, r, g, b); }

// The same answer for a true colour (0-255 a channel) at run time, from the
// few colours that can be the nearest in its part of the colour cube.
std::uint8_t NearestTrueColour(int r, int g, int b);

// xterm's 256-colour palette (0-255) in VGA colours: indexes 0-15 are the
// 16 colours themselves, the 6x6x6 cube and the grey ramp their nearest.
std::uint8_t IndexedColour(int index);

}  // namespace scrivlet::host
