// TerminalCharacter and AppendTerminalSafe: what text may reach a terminal.
// A table of characters and byte strings, and a sweep of every code point
// through the terminal audit, which knows the rule from Unicode's
// categories and not from this code.
#include "host/terminal/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/screen/unix_screen.h"
#include "tests/reliability/terminal_audit.h"

namespace scrivlet::host {
namespace {

std::string U8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

std::string Safe(const std::string& text) {
  std::string out = "[";
  AppendTerminalSafe(text, out);
  return out + "]";  // what was there before and after is kept
}

TEST(TerminalText, EachCharacterIsKeptReplacedOrLeftOut) {
  // U+FFFD as its UTF-8 bytes, the mark expected for each control character and each ill-formed
  // piece.
  const std::string fffd = U8(0xFFFD);
  struct Case {
    const char* what;
    std::string in, out;
  };
  // Controls become U+FFFD, the listed format characters vanish, and joiners and text stay. In
  // "\x1b[31m" just the ESC is replaced, so "[31m" remains as plain text. Literals are split after
  // some hex escapes because a following 6 or A would be read as another hex digit. In the
  // ill-formed row, \xe1\x80 is one cut sequence and gives one mark; after the A, \xed\xa0\x80
  // gives three, \xf0\x80\x80 three, \xc0\xaf two and \xfe one, nine in all.
  const std::vector<Case> cases = {
      {"printable ASCII", " plain ~text! ", " plain ~text! "},
      {"C0 controls and DEL", "a\tb\x1b[31mc\r\n\x07\x7f\x01",
       "a" + fffd + "b" + fffd + "[31mc" + fffd + fffd + fffd + fffd + fffd},
      {"NUL", std::string("a\0b", 3), "a" + fffd + "b"},
      {"C1 controls in UTF-8",
       "\xc2\x9b"
       "6n\xc2\x85\xc2\x9f",
       fffd + "6n" + fffd + fffd},
      {"raw C1 bytes (ill-formed)",
       "\x9b"
       "6n\x85",
       fffd + "6n" + fffd},
      {"bidirectional embeddings, overrides and marks",
       "a" + U8(0x202A) + U8(0x202B) + U8(0x202C) + U8(0x202D) + U8(0x202E) + U8(0x200E) +
           U8(0x200F) + U8(0x061C) + "b",
       "ab"},
      {"bidirectional isolates", "a" + U8(0x2066) + U8(0x2067) + U8(0x2068) + U8(0x2069) + "b",
       "ab"},
      {"line and paragraph separators", "a" + U8(0x2028) + "b" + U8(0x2029) + "c", "abc"},
      {"byte order mark, zero-width space, word joiner, soft hyphen",
       U8(0xFEFF) + "a" + U8(0x200B) + "b" + U8(0x2060) + "c" + U8(0x00AD) + "d", "abcd"},
      {"tag characters", "a" + U8(0xE0001) + U8(0xE0020) + U8(0xE0041) + U8(0xE007F) + "b", "ab"},
      {"other format characters, from Unicode's category",
       U8(0x0600) + "1" + U8(0x110BD) + U8(0x1D173) + U8(0xFFF9) + U8(0x13430), "1"},
      {"joiners kept", U8(0x1F469) + U8(0x200D) + U8(0x1F4BB) + " " + U8(0x0645) + U8(0x200C),
       U8(0x1F469) + U8(0x200D) + U8(0x1F4BB) + " " + U8(0x0645) + U8(0x200C)},
      {"text kept",
       "caf" + U8(0xE9) + U8(0xA0) + U8(0x4E2D) + "e" + U8(0x0301) + U8(0x2764) + U8(0xFE0F) +
           U8(0x1F600) + U8(0xFFFD) + U8(0xE000) + U8(0x10FFFD),
       "caf" + U8(0xE9) + U8(0xA0) + U8(0x4E2D) + "e" + U8(0x0301) + U8(0x2764) + U8(0xFE0F) +
           U8(0x1F600) + U8(0xFFFD) + U8(0xE000) + U8(0x10FFFD)},
      {"ill-formed UTF-8, one U+FFFD a maximal subpart",
       "\xe1\x80"
       "A\xed\xa0\x80\xf0\x80\x80\xc0\xaf\xfe",
       fffd + "A" + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd},
      {"a sequence cut by the end", "x\xf0\x9f\x98", "x" + fffd},
  };
  // EXPECT lets the remaining rows run after a failure, and the row's name says which one failed.
  for (const Case& c : cases) EXPECT_EQ(Safe(c.in), "[" + c.out + "]") << c.what;
}

TEST(TerminalText, EveryCodePointPassesTheAudit) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // no characters: never in UTF-8
    // Cast to a number for the failure message, since C++20 does not let a char32_t be streamed to
    // a narrow stream.
    const auto hex = static_cast<unsigned>(c);
    const char32_t shown = TerminalCharacter(c);
    ASSERT_TRUE(shown == c || shown == 0 || shown == ControlStandIn) << std::hex << hex;
    // Nothing printable is lost.
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !testing::IsFormatCharacter(c)) {
      ASSERT_EQ(shown, c) << std::hex << hex;
    }
    std::string out;
    AppendTerminalSafe(U8(c), out);
    // The string function must agree with the per-character one: "A" comes out as "A", while
    // U+200E, which is left out, gives an empty string.
    ASSERT_EQ(out, shown == 0 ? "" : U8(shown)) << std::hex << hex;
    // Agreement alone would not catch a mistake both functions share, so the output is audited as
    // well.
    ASSERT_EQ(testing::TerminalAudit(out).Forbidden(), 0u) << std::hex << hex;
  }
}

}  // namespace
}  // namespace scrivlet::host
