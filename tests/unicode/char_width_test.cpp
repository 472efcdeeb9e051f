/*
 * Checks that CharWidth gives each code point the number of terminal cells it takes: 0, 1 or 2.
 * The table has samples of every class, and the outcome depends on the code point alone, with no
 * look at its neighbours.
 */
#include "host/vt/char_width.h"

#include <gtest/gtest.h>

namespace scrivlet::host {
namespace {

TEST(CharWidth, GivesTheCellsATerminalUses) {
  struct Case {
    const char* what;
    char32_t c;
    int width;
  };
  // Emoji that default to text, such as U+2764, stay at 1 and those that default to pictures, such
  // as U+231A, take 2. Controls and joining marks take 0, while unassigned values and values past
  // U+10FFFF fall back to 1.
  const Case cases[] = {
      {"ASCII letter", 'A', 1},
      {"space", ' ', 1},
      {"tilde, the last printable ASCII", '~', 1},
      {"accented letter", 0xE9, 1},
      {"box drawing", 0x2500, 1},
      {"replacement character", 0xFFFD, 1},
      {"no-break space", 0xA0, 1},
      {"private use (icon fonts)", 0xE000, 1},
      {"supplementary private use", 0xF0000, 1},
      {"unassigned", 0x0378, 1},
      {"text-presentation emoji (heavy heart)", 0x2764, 1},
      {"CJK ideograph", 0x4E2D, 2},
      {"CJK extension B", 0x20000, 2},
      {"fullwidth Latin", 0xFF21, 2},
      {"ideographic space", 0x3000, 2},
      {"Hangul leading consonant", 0x1100, 2},
      {"emoji", 0x1F600, 2},
      {"emoji-presentation symbol in the BMP (watch)", 0x231A, 2},
      {"skin tone modifier", 0x1F3FB, 2},
      {"combining acute accent", 0x0301, 0},
      {"combining kana voiced mark", 0x3099, 0},
      {"zero-width joiner", 0x200D, 0},
      {"zero-width space", 0x200B, 0},
      {"variation selector 16", 0xFE0F, 0},
      {"variation selector 15", 0xFE0E, 0},
      {"supplementary variation selector", 0xE0100, 0},
      {"byte order mark", 0xFEFF, 0},
      {"NUL", 0, 0},
      {"ESC", 0x1B, 0},
      {"DEL", 0x7F, 0},
      {"C1 control", 0x85, 0},
      {"past U+10FFFF", 0x110000, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharWidth(c.c), c.width) << c.what;
  }
}

}  // namespace
}  // namespace scrivlet::host
