#include "host/screen/colours.h"

namespace scrivlet::host {
namespace {

// NearestColour for a true colour at run time, with the same result. Trying
// all 16 colours was most of the cost of a `38;2;r;g;b`, so the colour cube
// is cut into 4x4x4 boxes of 64 values a side, and each box keeps the
// colours that can be the nearest anywhere in it: three or four on
// average, six at most. Colour j is left out of a box when some colour i is
// nearer than j all over the box, or as near and earlier in the palette
// (NearestColour keeps the first on a tie); then j can never be
// NearestColour's answer there.
constexpr int CandidateBoxSide = 64;

// The colour nearest the box's centre is tried first, as it leaves out most
// of the others at once. Boxes of 64 rather than 32 (about one candidate
// more to try) and plain arrays in place of std::array's accessors keep the
// work far below every compiler's limit on constant evaluation (clang's is
// about a million steps).
constexpr std::array<std::uint16_t, 64> NearestCandidates = [] {
  int palette[16][3] = {};
  int square[16] = {};
  for (int i = 0; i < 16; ++i) {
    palette[i][0] = VgaPalette[i].r;
    palette[i][1] = VgaPalette[i].g;
    palette[i][2] = VgaPalette[i].b;
    square[i] = VgaPalette[i].r * VgaPalette[i].r + VgaPalette[i].g * VgaPalette[i].g +
                VgaPalette[i].b * VgaPalette[i].b;
  }
  // Whether colour i leaves colour j out of the box whose lowest corner is
  // `low`. d_j - d_i = |p_j|^2 - |p_i|^2 - 2 x . (p_j - p_i) is affine in
  // x = (r, g, b), so its minimum over the box is at the corner that the
  // signs of its coefficients pick.
  const auto leavesOut = [&](int i, int j, const int* low) {
    int least = square[j] - square[i];
    for (int c = 0; c < 3; ++c) {
      const int slope = -2 * (palette[j][c] - palette[i][c]);
      least += slope * (slope >= 0 ? low[c] : low[c] + CandidateBoxSide - 1);
    }
    return least > 0 || (i < j && least == 0);
  };
  std::uint16_t boxes[64] = {};
  for (int box = 0; box < 64; ++box) {
    const int low[3] = {(box >> 4) * CandidateBoxSide, ((box >> 2) & 3) * CandidateBoxSide,
                        (box & 3) * CandidateBoxSide};
    const int half = CandidateBoxSide / 2;
    const int centre = NearestColour(low[0] + half, low[1] + half, low[2] + half);
    for (int j = 0; j < 16; ++j) {
      bool leftOut = j != centre && leavesOut(centre, j, low);
      for (int i = 0; i < 16 && !leftOut; ++i) leftOut = i != j && leavesOut(i, j, low);
      if (!leftOut) boxes[box] = static_cast<std::uint16_t>(boxes[box] | 1u << j);
    }
  }
  std::array<std::uint16_t, 64> candidates{};
  for (int box = 0; box < 64; ++box) candidates[box] = boxes[box];
  return candidates;
}();

// xterm's 256-colour palette: 16 system colours (taken as the 16 colours
// themselves), a 6x6x6 cube and a grey ramp, each mapped to the nearest VGA
// colour. Worked out once, at compile time.
constexpr std::array<std::uint8_t, 256> IndexedColours = [] {
  std::array<std::uint8_t, 256> colours{};
  constexpr std::array<int, 6> level = {0, 95, 135, 175, 215, 255};
  for (int index = 0; index < 256; ++index) {
    if (index < 8) {
      colours[index] = AnsiPcColour[index];
    } else if (index < 16) {
      colours[index] = static_cast<std::uint8_t>(AnsiPcColour[index - 8] | 8);
    } else if (index < 232) {
      const int i = index - 16;
      colours[index] = NearestColour(level[i / 36], level[(i / 6) % 6], level[i % 6]);
    } else {
      const int grey = 8 + 10 * (index - 232);
      colours[index] = NearestColour(grey, grey, grey);
    }
  }
  return colours;
}();

}  // namespace

std::uint8_t NearestTrueColour(int r, int g, int b) {
  return NearestAmong(NearestCandidates[(r >> 6) << 4 | (g >> 6) << 2 | (b >> 6)], r, g, b);
}

std::uint8_t IndexedColour(int index) { return IndexedColours[static_cast<std::uint8_t>(index)]; }

}  // namespace scrivlet::host
