#include "host/screen/colours.h"

#include <gtest/gtest.h>

#include <random>

namespace scrivlet::host {
namespace {

// The plain search over all 16 colours.
int Nearest(int r, int g, int b) {
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    const int dr = r - VgaPalette[i].r, dg = g - VgaPalette[i].g, db = b - VgaPalette[i].b;
    if (dr * dr + dg * dg + db * db < bestDistance) {
      bestDistance = dr * dr + dg * dg + db * db;
      best = i;
    }
  }
  return best;
}

// True colours are looked up among a few candidates per box of the colour
// cube, not all 16: the answer must still be the nearest VGA colour by
// squared distance, the first in palette order on a tie. Every box edge and
// every value halfway between two palette levels, and a random sample.
TEST(Colours, TrueColourIsTheNearestVgaColourTheFirstOnATie) {
  const int values[] = {0,   1,   31,  32,  42,  43,  63,  64,  84,  85,  86,  95,  96,  127,
                        128, 159, 160, 169, 170, 171, 191, 192, 212, 213, 223, 224, 254, 255};
  for (const int r : values) {
    for (const int g : values) {
      for (const int b : values)
        ASSERT_EQ(NearestTrueColour(r, g, b), Nearest(r, g, b)) << r << ";" << g << ";" << b;
    }
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> channel(0, 255);
  for (int i = 0; i < 20000; ++i) {
    const int r = channel(random), g = channel(random), b = channel(random);
    ASSERT_EQ(NearestTrueColour(r, g, b), Nearest(r, g, b)) << r << ";" << g << ";" << b;
  }
}

TEST(Colours, IndexedColoursAreTheSixteenThenTheNearest) {
  struct Case {
    int index;
    int colour;
  };
  for (const Case c : {Case{0, 0},
                       {1, 4},
                       {4, 1},
                       {3, 6},
                       {9, 12},
                       {12, 9},
                       {15, 15},
                       {16, 0},
                       {21, 1},
                       {196, 4},
                       {226, 14},
                       {231, 15},
                       {232, 0},
                       {244, 7},
                       {250, 7},
                       {255, 15}}) {
    EXPECT_EQ(IndexedColour(c.index), c.colour) << "index " << c.index;
  }
}

TEST(Colours, TheColourOrderSwapIsItsOwnInverse) {
  for (int c = 0; c < 8; ++c) EXPECT_EQ(AnsiPcColour[AnsiPcColour[c]], c);
  EXPECT_EQ(AnsiPcColour[1], 4);   // ANSI red is the PC's colour 4
  EXPECT_EQ(VgaPalette[6].g, 85);  // colour 6 is brown, not dark yellow
}

}  // namespace
}  // namespace scrivlet::host
