// Utf8Decoder: bytes in, Unicode code points out, one sequence per call.
//
// The caller keeps the fast path: it runs through bytes below 80h itself and
// calls Decode only at a byte of 80h or more, or while Pending() (a sequence
// that began at the end of the last write goes on in this one). A sequence
// may be cut anywhere between writes; the decoder holds its state, never the
// bytes.
//
// Ill-formed input becomes U+FFFD, one for each maximal subpart: the longest
// start of a well-formed sequence (Unicode's table of well-formed byte
// sequences) that the input holds, or a single byte that starts none. The
// byte that breaks a sequence is not consumed: it starts the next one, so a
// broken sequence never swallows an ASCII byte, an ESC or an LF after it.
// Thus `E1 80 41` is U+FFFD 'A', `F0 80 80` three U+FFFD, `ED A0 80` (a
// surrogate) three, `C0 AF` (overlong) two, and each of F5h-FFh one.
//
// Bytes 80h-9Fh on their own are continuation bytes with nothing to
// continue: U+FFFD, never C1 controls. The C1 controls encoded as UTF-8
// (`C2 80` to `C2 9F`) are decoded but reported as C1Control, so the console
// can drop them without acting on them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace scrivlet::host {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

enum class Utf8Kind : std::uint8_t {
  Pending,    // the bytes ended inside a sequence; it goes on in the next call
  Character,  // a scalar value (including U+0000-U+007F and an encoded U+FFFD)
  C1Control,  // U+0080-U+009F, well formed: never drawn, never acted on
  Invalid,    // U+FFFD in place of one maximal subpart of ill-formed input
};

struct Utf8Step {
  char32_t codePoint;      // U+FFFD when Invalid; 0 when Pending
  std::uint32_t consumed;  // bytes taken from the span (0 when a held start breaks at once)
  Utf8Kind kind;
};

// One well-formed sequence of two to four bytes, whole at bytes[0..left):
// its length, with the character in `c`; 0 for anything else (an ASCII
// byte, an ill-formed or cut sequence, or a C1 control), which is the
// decoder's to take. The same rules as the decoder's, without its state,
// for a caller that takes runs of plain text quickly. Byte by byte.
inline std::size_t DecodeWholeByBytes(const std::uint8_t* bytes, std::size_t left, char32_t& c) {
  const auto Continues = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
  const std::uint8_t lead = bytes[0];
  if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && Continues(bytes[1])) {
    c = (lead & 0x1Fu) << 6 | (bytes[1] & 0x3Fu);
    return c < 0xA0 ? 0 : 2;  // below A0h: a C1 control
  }
  if ((lead & 0xF0) == 0xE0 && left >= 3 && Continues(bytes[1]) && Continues(bytes[2])) {
    c = (lead & 0x0Fu) << 12 | (bytes[1] & 0x3Fu) << 6 | (bytes[2] & 0x3Fu);
    return c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? 0 : 3;  // overlong, or a surrogate
  }
  if (lead >= 0xF0 && lead <= 0xF4 && left >= 4 && Continues(bytes[1]) && Continues(bytes[2]) &&
      Continues(bytes[3])) {
    c = (lead & 0x07u) << 18 | (bytes[1] & 0x3Fu) << 12 | (bytes[2] & 0x3Fu) << 6 |
        (bytes[3] & 0x3Fu);
    return c < 0x10000 || c > 0x10FFFF ? 0 : 4;  // overlong, or past the last code point
  }
  return 0;
}

// DecodeWholeByBytes with the bytes read as one word (four, or as many as
// are left, zeros after them: a zero is no continuation byte, so a
// sequence cut short fails its test): the lead's and the continuations'
// high bits tested at once, three-byte sequences (box drawing, CJK)
// first.
inline std::size_t DecodeWhole(const std::uint8_t* bytes, std::size_t left, char32_t& c) {
  if constexpr (std::endian::native != std::endian::little) {
    return DecodeWholeByBytes(bytes, left, c);
  } else {
    std::uint32_t w;  // bytes[0] in the low byte
    if (left >= 4) {
      std::memcpy(&w, bytes, sizeof w);
    } else if (left >= 2) {
      std::uint16_t two;
      std::memcpy(&two, bytes, sizeof two);
      w = left == 3 ? std::uint32_t{two} | std::uint32_t{bytes[2]} << 16 : two;
    } else {
      return 0;  // one byte is no sequence of two or more
    }
    if ((w & 0xC0C0F0) == 0x8080E0) {  // 1110xxxx 10xxxxxx 10xxxxxx
      // The character's bits from 800h up are the lead's four and the
      // second byte's bit 5: none is an overlong form, D and 1 a surrogate.
      const std::uint32_t top = w & 0x200F;
      if (top == 0 || top == 0x200D) return 0;
      c = (w & 0x0Fu) << 12 | (w & 0x3F00u) >> 2 | (w >> 16 & 0x3Fu);
      return 3;
    }
    if ((w & 0xC0E0) == 0x80C0) {  // 110xxxxx 10xxxxxx
      c = (w & 0x1Fu) << 6 | (w >> 8 & 0x3Fu);
      return c < 0xA0 ? 0 : 2;  // overlong (C0h, C1h), or a C1 control
    }
    if ((w & 0xC0C0C0F8) == 0x808080F0) {  // 11110xxx and three continuations
      c = (w & 0x07u) << 18 | (w & 0x3F00u) << 4 | (w >> 10 & 0xFC0u) | (w >> 24 & 0x3Fu);
      return c < 0x10000 || c > 0x10FFFF ? 0 : 4;  // overlong, or past the last code point
    }
    return 0;
  }
}

class Utf8Decoder {
 public:
  // True while the start of a sequence is held from an earlier call.
  bool Pending() const { return needed_ != 0; }

  // Decodes the sequence that starts at bytes[0] (or goes on there, while
  // Pending). `bytes` must not be empty. A byte below 80h with nothing
  // pending is returned as it is, consumed. Every call either consumes a
  // byte or ends what was pending, so a loop over Decode always advances.
  Utf8Step Decode(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    if (needed_ == 0) {
      const std::uint8_t lead = bytes[0];
      if (lead < 0x80) return {lead, 1, Utf8Kind::Character};
      if (!Start(lead)) return {ReplacementCharacter, 1, Utf8Kind::Invalid};
      at = 1;
    }
    for (; at < bytes.size(); ++at) {
      const std::uint8_t next = bytes[at];
      if (next < lower_ || next > upper_) {
        Reset();
        return {ReplacementCharacter, static_cast<std::uint32_t>(at), Utf8Kind::Invalid};
      }
      lower_ = 0x80;
      upper_ = 0xBF;
      codePoint_ = codePoint_ << 6 | (next & 0x3Fu);
      if (--needed_ == 0) {
        const char32_t decoded = codePoint_;
        return {decoded, static_cast<std::uint32_t>(at + 1),
                decoded <= 0x9F ? Utf8Kind::C1Control : Utf8Kind::Character};
      }
    }
    return {0, static_cast<std::uint32_t>(at), Utf8Kind::Pending};
  }

  // The data has ended. True when a sequence was left unfinished: that
  // maximal subpart is one U+FFFD, which the caller emits.
  bool Finish() {
    const bool held = Pending();
    Reset();
    return held;
  }

  // Forgets a held start without reporting it.
  void Reset() {
    needed_ = 0;
    lower_ = 0x80;
    upper_ = 0xBF;
  }

 private:
  // Reads a lead byte: how many continuation bytes follow and the range the
  // first of them must lie in (narrower after E0, ED, F0 and F4, which rules
  // out overlong forms, surrogates and values past U+10FFFF).
  bool Start(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
      needed_ = 1;
      codePoint_ = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed_ = 2;
      codePoint_ = lead & 0x0Fu;
      if (lead == 0xE0) lower_ = 0xA0;
      if (lead == 0xED) upper_ = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed_ = 3;
      codePoint_ = lead & 0x07u;
      if (lead == 0xF0) lower_ = 0x90;
      if (lead == 0xF4) upper_ = 0x8F;
    } else {
      return false;  // 80h-C1h, F5h-FFh: no well-formed sequence starts here
    }
    return true;
  }

  char32_t codePoint_ = 0;
  std::uint8_t needed_ = 0;  // continuation bytes still to come
  std::uint8_t lower_ = 0x80;
  std::uint8_t upper_ = 0xBF;
};

}  // namespace scrivlet::host
