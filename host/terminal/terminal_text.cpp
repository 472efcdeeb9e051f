/*
 * Filters UTF-8 for a terminal: runs of printable ASCII are copied whole, and anything else is
 * decoded, mapped by TerminalCharacter and encoded again. No state outlives a call, so a character
 * cut at the end of one call becomes U+FFFD there.
 */
#include "host/terminal/terminal_text.h"

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/screen/unix_screen.h"
#include "host/vt/char_width.h"
#include "host/vt/utf8_decoder.h"

namespace scrivlet::host {

char32_t TerminalCharacterOutsideAscii(char32_t c) {
  // Printable ASCII must be handled by the caller: 'A' (0x41) would become U+FFFD here.
  if (c < 0xA0) return ControlStandIn;  // C0, DEL, C1
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return ControlStandIn;
  // Tested before the next line, which would drop both as format characters.
  if (c == 0x200C || c == 0x200D) return c;
  if (IsUnicodeFormat(c) || c == 0x2028 || c == 0x2029 || (c >= 0x2060 && c <= 0x206F)) return 0;
  return c;
}

void AppendTerminalSafe(std::string_view utf8, std::string& out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::size_t size = utf8.size();
  Utf8Decoder decoder;
  std::size_t at = 0;
  while (at < size) {
    // A run of printable ASCII goes as it is.
    std::size_t end = at;
    while (end < size && bytes[end] >= 0x20 && bytes[end] < 0x7F) ++end;
    out.append(utf8.data() + at, end - at);
    if (end == size) break;
    at = end;
    char32_t c;
    std::size_t taken = DecodeWhole(bytes + at, size - at, c);
    if (taken == 0) {
      const Utf8Step step = decoder.Decode({bytes + at, size - at});
      if (step.kind == Utf8Kind::Pending) {
        c = ReplacementCharacter;  // cut at the end: one maximal subpart
        // Taking all that is left ends the loop, so the cut character gives one U+FFFD.
        taken = size - at;
        decoder.Reset();
      } else {
        c = step.codePoint;  // C1 controls are caught below
        taken = step.consumed;
      }
    }
    at += taken;
    const char32_t shown = TerminalCharacter(c);
    if (shown != 0) {
      char encoded[4];
      out.append(encoded, EncodeUtf8(shown, encoded));
    }
  }
}

}  // namespace scrivlet::host
