// TerminalAudit: what a program sent to a terminal, checked against what a
// safe display may send. Used by the display filter test, the Unix display's
// tests, fuzz_display and fuzz_unix_display.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "host/vt/char_width.h"

namespace scrivlet::testing {

// Characters that show nothing and change how a terminal lays out or orders
// text: Unicode's format characters (category Cf: the bidirectional
// controls, the zero-width space, the soft hyphen, the byte order mark, the
// tag characters...) but the zero-width non-joiner and joiner, which emoji
// and scripts need; the line and paragraph separators; and the rest of the
// block of invisible operators (U+2060-206F). A safe display never sends one.
inline bool IsFormatCharacter(char32_t c) {
  if (c == 0x200C || c == 0x200D) return false;
  return host::IsUnicodeFormat(c) || c == 0x2028 || c == 0x2029 || (c >= 0x2060 && c <= 0x206F);
}

// Reads a terminal's input stream and counts the bytes outside what the
// display is allowed to send. Written from the rules alone, not from the
// display's code.
class TerminalAudit {
 public:
  explicit TerminalAudit(const std::string& bytes) : s_(bytes) {
    while (i_ < s_.size()) Step();
  }
  std::size_t Forbidden() const { return forbidden_; }
  // Each kind of forbidden input with how many bytes of it were seen.
  const std::map<std::string, std::size_t>& Kinds() const { return kinds_; }

 private:
  std::uint8_t At(std::size_t k) const { return static_cast<std::uint8_t>(s_[k]); }
  void Bad(const std::string& kind, std::size_t count) {
    forbidden_ += count;
    kinds_[kind] += count;
    i_ += count;
  }

  void Step() {
    const std::uint8_t b = At(i_);
    if (b >= 0x20 && b < 0x7F) return void(++i_);
    if (b == '\r' || b == '\n') return void(++i_);
    if (b == 0x1B) return Escape();
    if (b < 0x20 || b == 0x7F) return Bad("C0 control " + Hex(b), 1);
    Utf8();
  }

  // Only CSI with digits and semicolons, no intermediates, and a final
  // from the display's set: SGR, cursor moves, erase in line and display.
  void Escape() {
    if (i_ + 1 >= s_.size() || At(i_ + 1) != '[') {
      const std::size_t n = i_ + 1 < s_.size() ? 2 : 1;
      return Bad("ESC " + s_.substr(i_ + 1, n - 1), n);
    }
    std::size_t k = i_ + 2;
    bool plain = true;
    while (k < s_.size() && At(k) >= 0x30 && At(k) <= 0x3F) {
      if (!(std::isdigit(At(k)) || At(k) == ';')) plain = false;
      ++k;
    }
    while (k < s_.size() && At(k) >= 0x20 && At(k) <= 0x2F) {
      plain = false;
      ++k;
    }
    if (k >= s_.size() || At(k) < 0x40 || At(k) > 0x7E) return Bad("broken CSI", k - i_);
    const std::string final(1, static_cast<char>(At(k)));
    if (plain && std::string("mHfABCDGdKJ").find(final) != std::string::npos)
      return void(i_ = k + 1);
    Bad("CSI " + s_.substr(i_ + 2, k - i_ - 1), k + 1 - i_);
  }

  void Utf8() {
    const std::uint8_t b = At(i_);
    std::size_t n = 0;
    std::uint32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF)
      n = 1, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
      n = 2, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
      n = 3, cp = b & 0x07, min = 0x10000;
    else
      return Bad("raw byte " + Hex(b), 1);
    if (i_ + n >= s_.size()) return Bad("cut UTF-8", 1);
    for (std::size_t k = 1; k <= n; ++k) {
      if ((At(i_ + k) & 0xC0) != 0x80) return Bad("bad UTF-8", 1);
      cp = (cp << 6) | (At(i_ + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Bad("bad UTF-8", 1);
    if (cp >= 0x80 && cp <= 0x9F) return Bad("C1 control in UTF-8", n + 1);
    if (IsFormatCharacter(cp)) return Bad("format character " + std::to_string(cp), n + 1);
    i_ += n + 1;
  }

  static std::string Hex(std::uint8_t b) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[b >> 4], digits[b & 15], 'h'};
  }

  const std::string& s_;
  std::size_t i_ = 0;
  std::size_t forbidden_ = 0;
  std::map<std::string, std::size_t> kinds_;
};

}  // namespace scrivlet::testing
