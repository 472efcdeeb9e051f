// The byte operations of the hot paths, each in two versions side by side:
// the fast one the program uses, which looks at a word or a vector register
// of bytes at a time, and a plain byte loop in `reference`, which states what
// it does. tests/runtime/byte_ops_test.cpp holds every fast version to its
// reference over a sweep of lengths and offsets.
//
// The vector paths use SSE2 (every x86-64). Building with SCRIVLET_SIMD=OFF
// (CMake) defines SCRIVLET_NO_SIMD, and every operation is then its
// reference, for a machine without SSE2 or to rule the fast paths out when
// hunting a fault.
//
// Both halves of the system use these: the program's line reader, copies and
// read-back, and the host's console driver. Nothing here allocates, and no
// operation reads outside the bytes it is given.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(SCRIVLET_NO_SIMD)
#define SCRIVLET_BYTE_OPS_SSE2 1
#include <emmintrin.h>
#else
#define SCRIVLET_BYTE_OPS_SSE2 0
#endif
#if defined(SCRIVLET_NO_SIMD)
#define SCRIVLET_BYTE_OPS_WORDS 0
#else
#define SCRIVLET_BYTE_OPS_WORDS 1
#endif

// The fast versions are always inlined: each is small once its caller's
// constants are in, and called on every line.
#define SCRIVLET_BYTE_OP [[gnu::always_inline]] inline
// The same for the steps that a fast version writes as lambdas, which the
// compiler would otherwise weigh one by one at each place of use.
#define SCRIVLET_INLINE_LAMBDA __attribute__((always_inline))

namespace scrivlet {

// The cells of a screen of characters, as the operations on them here read
// and write them (a screen whose cells they fill says so by asserting its
// cell type against these): eight bytes, the code point as four bytes in
// the machine's order, the attribute byte, the flags byte (0 for a plain
// character), two bytes that are not read. Text cells are two bytes, the
// character then the attribute, and need no names.
struct CharCellLayout {
  static constexpr std::size_t Size = 8, Code = 0, Attribute = 4, Flags = 5, Style = 6;
  // The same places as bit shifts within the cell read as one
  // little-endian word.
  static constexpr unsigned AttributeShift = 8 * Attribute, FlagsShift = 8 * Flags,
                            StyleShift = 8 * Style;
  // The cell's ink: its second double word (attribute, flags, style) with
  // the flags zero, as one value (attribute | style << 16).
  static constexpr std::size_t Ink = Attribute;
};

namespace reference {

// Where the first `a` or `b` lies in bytes[0, count), or count.
inline std::size_t FindEitherByte(const std::uint8_t* bytes, std::size_t count, std::uint8_t a,
                                  std::uint8_t b) {
  for (std::size_t at = 0; at < count; ++at)
    if (bytes[at] == a || bytes[at] == b) return at;
  return count;
}

// The end of the run of characters from p on: the first byte below 20h or
// equal to 7Fh (a C0 control or DEL), or end. Bytes 80h-FFh are characters.
inline const std::uint8_t* FindRunEnd(const std::uint8_t* p, const std::uint8_t* end) {
  while (p != end && *p >= 0x20 && *p != 0x7F) ++p;
  return p;
}

// The first byte from p on that is a C0 control whose bit is set in
// `controls` (bit b for byte b), or end.
inline const std::uint8_t* FindControl(const std::uint8_t* p, const std::uint8_t* end,
                                       std::uint32_t controls) {
  for (; p != end; ++p)
    if (*p < 0x20 && ((controls >> *p) & 1u) != 0) return p;
  return p;
}

// Text cells (a character byte, then an attribute byte) from `count`
// characters, all in `attribute`: cells[2i] = characters[i],
// cells[2i + 1] = attribute.
inline void FillCells(std::uint8_t* cells, const std::uint8_t* characters, std::size_t count,
                      std::uint8_t attribute) {
  for (std::size_t i = 0; i < count; ++i) {
    cells[2 * i] = characters[i];
    cells[2 * i + 1] = attribute;
  }
}

// Character cells (CharCellLayout) from `count` characters (bytes), all
// in `ink` (the attribute in bits 0-7, the style in bits 16-31; bits 8-15,
// the flags, zero).
inline void FillCharCells(std::uint8_t* cells, const std::uint8_t* characters, std::size_t count,
                          std::uint32_t ink) {
  using L = CharCellLayout;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t cell[L::Size] = {};
    const char32_t code = characters[i];
    std::memcpy(cell + L::Code, &code, sizeof code);
    cell[L::Attribute] = static_cast<std::uint8_t>(ink);
    cell[L::Style] = static_cast<std::uint8_t>(ink >> 16);
    cell[L::Style + 1] = static_cast<std::uint8_t>(ink >> 24);
    std::memcpy(cells + L::Size * i, cell, L::Size);
  }
}

// Takes the characters of the plain ASCII character cells (CharCellLayout:
// a code point below 80h, any attribute, no flags) from the start of
// `cells`, up to `count`, and returns how many it took.
inline std::size_t TakePlainCharCells(const std::uint8_t* cells, std::size_t count, char* to) {
  using L = CharCellLayout;
  std::size_t i = 0;
  for (; i < count; ++i) {
    const std::uint8_t* cell = cells + L::Size * i;
    char32_t code;
    std::memcpy(&code, cell + L::Code, sizeof code);
    if (code >= 0x80 || cell[L::Flags] != 0) break;
    to[i] = static_cast<char>(code);
  }
  return i;
}

// The same, taking only the cells whose style (CharCellLayout::Style) is
// `style`: a run of plain text in one style.
inline std::size_t TakePlainCharCellsOfStyle(const std::uint8_t* cells, std::size_t count,
                                             std::uint16_t style, char* to) {
  using L = CharCellLayout;
  std::size_t i = 0;
  for (; i < count; ++i) {
    const std::uint8_t* cell = cells + L::Size * i;
    char32_t code;
    std::uint16_t cellStyle;
    std::memcpy(&code, cell + L::Code, sizeof code);
    std::memcpy(&cellStyle, cell + L::Style, sizeof cellStyle);
    if (code >= 0x80 || cell[L::Flags] != 0 || cellStyle != style) break;
    to[i] = static_cast<char>(code);
  }
  return i;
}

// Whether any of `count` character cells (CharCellLayout) has a style
// other than 0.
inline bool AnyCellStyle(const std::uint8_t* cells, std::size_t count) {
  using L = CharCellLayout;
  for (std::size_t i = 0; i < count; ++i)
    if ((cells[L::Size * i + L::Style] | cells[L::Size * i + L::Style + 1]) != 0) return true;
  return false;
}

// The first byte from p on that is not a printable ASCII character
// (20h-7Eh), or end.
inline const std::uint8_t* FindNonPrintable(const std::uint8_t* p, const std::uint8_t* end) {
  while (p != end && *p >= 0x20 && *p < 0x7F) ++p;
  return p;
}

// The first of the bytes that HTML writes as entities (& < > " ') in
// [p, end), or end.
inline const char* FindHtmlSpecial(const char* p, const char* end) {
  for (; p != end; ++p)
    if (*p == '&' || *p == '<' || *p == '>' || *p == '"' || *p == '\'') return p;
  return p;
}

// Copies [p, end) up to the first byte that HTML writes as an entity to
// `to`, and returns that byte (or end). The fast version may write more of
// the run's bytes at `to`, each at its own place (to[i] = p[i]), never past
// end - p bytes.
inline const char* CopyToHtmlSpecial(const char* p, const char* end, char* to) {
  const char* special = FindHtmlSpecial(p, end);
  for (const char* at = p; at != special; ++at) *to++ = *at;
  return special;
}

// The first byte from p on of 80h or more (not ASCII), or end.
inline const std::uint8_t* FindNonAscii(const std::uint8_t* p, const std::uint8_t* end) {
  while (p != end && *p < 0x80) ++p;
  return p;
}

// The character bytes of `count` text cells: to[i] = cells[2i].
inline void TakeCharacters(const std::uint8_t* cells, std::uint8_t* to, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) to[i] = cells[2 * i];
}

// std::memcpy for runs that do not overlap.
inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
}

// Copies from[0, count) up to its first byte a or b to `to`, and returns
// how many bytes that is (count when there is none). The fast version may
// write more of the run's bytes at `to`, each at its own place
// (to[i] = from[i]), never past to + count.
inline std::size_t CopyToEitherByte(std::uint8_t* to, const std::uint8_t* from, std::size_t count,
                                    std::uint8_t a, std::uint8_t b) {
  const std::size_t run = FindEitherByte(from, count, a, b);
  CopyBytes(to, from, run);
  return run;
}

}  // namespace reference

#if SCRIVLET_BYTE_OPS_WORDS
namespace swar {
constexpr std::uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;

inline std::uint64_t Load(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// A flag (bit 7) in each byte of `word` below `limit` (at most 80h). The
// lowest flag is always exact, a borrow can only raise false flags above a
// true one; a word with no flag has no such byte.
inline std::uint64_t Below(std::uint64_t word, std::uint8_t limit) {
  return (word - limit * Ones) & ~word & Highs;
}
}  // namespace swar
#endif

namespace detail {
// The first flagged byte of [p, end), which holds at least Step bytes:
// `flags(at)` gives the flags of the Step bytes from `at` on, BitsPerByte
// bits a byte (1 for a vector's mask, 8 for a word's high bits), its lowest
// flag exact. A run that ends inside a last partial step is finished with
// the step that ends at `end`, whose bytes before p are known unflagged.
template <int Step, int BitsPerByte, typename Byte, typename Flags>
SCRIVLET_BYTE_OP const Byte* FirstFlagged(const Byte* p, const Byte* end, Flags flags) {
  for (; end - p >= Step; p += Step)
    if (const auto found = flags(p); found != 0) return p + std::countr_zero(found) / BitsPerByte;
  if (p == end) return end;
  const auto found = flags(end - Step);
  return found == 0 ? end : end - Step + std::countr_zero(found) / BitsPerByte;
}
}  // namespace detail

// One pass for both bytes, with SSE2 thirty-two bytes a step: a line of a
// capture is short, two library searches cost more than the search itself,
// and with a step of sixteen whether a short line ended in the first step
// was a coin toss the processor kept guessing wrong.
SCRIVLET_BYTE_OP std::size_t FindEitherByte(const std::uint8_t* bytes, std::size_t count,
                                            std::uint8_t a, std::uint8_t b) {
  std::size_t at = 0;
#if SCRIVLET_BYTE_OPS_SSE2
  const __m128i first = _mm_set1_epi8(static_cast<char>(a));
  const __m128i second = _mm_set1_epi8(static_cast<char>(b));
  const auto hits16 = [&](std::size_t from) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, first), _mm_cmpeq_epi8(chunk, second))));
  };
  for (; count - at >= 32; at += 32) {
    const std::uint32_t hits = hits16(at) | hits16(at + 16) << 16;
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
  if (count - at >= 16) {
    if (const unsigned hits = hits16(at); hits != 0)
      return at + static_cast<std::size_t>(std::countr_zero(hits));
    at += 16;
  }
#endif
  return at + reference::FindEitherByte(bytes + at, count - at, a, b);
}

#if SCRIVLET_BYTE_OPS_WORDS
namespace swar {
// FindRunEnd's flags for eight bytes: a byte is no character when it is
// below 20h (bytes of 80h and up are never flagged) or equal to 7Fh.
inline std::uint64_t NonCharacters(const std::uint8_t* at) {
  const std::uint64_t bytes = Load(at);
  const std::uint64_t del = bytes ^ (0x7F * Ones);
  return Below(bytes, 0x20) | ((del - Ones) & ~del & Highs);
}
}  // namespace swar
#endif

#if SCRIVLET_BYTE_OPS_SSE2
namespace sse2 {
// The same sixteen bytes a step: a byte is no character when
// min(b, 1Fh) == b (it is below 20h, unsigned) or it is 7Fh. Exact flags.
inline unsigned NonCharacters(const std::uint8_t* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, del)));
}
// A flag for each of the sixteen bytes that HTML writes as an entity.
[[gnu::always_inline]] inline unsigned HtmlSpecials(__m128i bytes) {
  const auto is = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_or_si128(_mm_or_si128(is('&'), is('<')), _mm_or_si128(is('>'), is('"'))), is('\''))));
}
}  // namespace sse2
#endif

// Plain text is most of any capture: sixteen bytes a step with SSE2, then
// eight. On a little-endian machine the lowest flag gives the byte that
// ends the run, and a run that ends inside a last partial block is finished
// with the block that ends at `end`, whose bytes before p are already known
// to be characters.
SCRIVLET_BYTE_OP const std::uint8_t* FindRunEnd(const std::uint8_t* p, const std::uint8_t* end) {
#if SCRIVLET_BYTE_OPS_WORDS
  constexpr bool littleEndian = std::endian::native == std::endian::little;
  const std::uint8_t* const start = p;
#if SCRIVLET_BYTE_OPS_SSE2
  if (end - p >= 16) {
    do {
      if (const unsigned mask = sse2::NonCharacters(p); mask != 0)
        return p + std::countr_zero(mask);
      p += 16;
    } while (end - p >= 16);
    if (p == end) return end;
    const unsigned mask = sse2::NonCharacters(end - 16);
    return mask == 0 ? end : end - 16 + std::countr_zero(mask);
  }
#endif
  while (end - p >= 8) {
    if (const std::uint64_t flags = swar::NonCharacters(p); flags != 0) {
      if constexpr (littleEndian) return p + std::countr_zero(flags) / 8;
      break;
    }
    p += 8;
  }
  if constexpr (littleEndian) {
    if (p != end && end - start >= 8) {
      const std::uint64_t flags = swar::NonCharacters(end - 8);
      return flags == 0 ? end : end - 8 + std::countr_zero(flags) / 8;
    }
  }
#endif
  return reference::FindRunEnd(p, end);
}

// Eight bytes a step while none of them is below the highest control asked
// for (a word with no such byte holds none of them); a word with one is
// looked at a byte at a time, since most such bytes are other controls.
SCRIVLET_BYTE_OP const std::uint8_t* FindControl(const std::uint8_t* p, const std::uint8_t* end,
                                                 std::uint32_t controls) {
#if SCRIVLET_BYTE_OPS_WORDS
  const auto limit = static_cast<std::uint8_t>(32 - std::countl_zero(controls));
  while (p != end) {
    if (end - p >= 8 && swar::Below(swar::Load(p), limit) == 0) {
      p += 8;
      continue;
    }
    if (*p < 0x20 && ((controls >> *p) & 1u) != 0) return p;
    ++p;
  }
  return p;
#else
  return reference::FindControl(p, end, controls);
#endif
}

// Four, eight or sixteen cells a step with SSE2: each character byte is
// paired with the attribute byte by an unpack.
SCRIVLET_BYTE_OP void FillCells(std::uint8_t* cells, const std::uint8_t* characters,
                                std::size_t count, std::uint8_t attribute) {
#if SCRIVLET_BYTE_OPS_SSE2
  if (count >= 8) {
    const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
    const auto eight = [&](std::size_t at) {
      const __m128i text = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(characters + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * at),
                       _mm_unpacklo_epi8(text, attributes));
    };
    std::size_t at = 0;
    for (; count - at >= 16; at += 16) {
      const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * at),
                       _mm_unpacklo_epi8(text, attributes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * at + 16),
                       _mm_unpackhi_epi8(text, attributes));
    }
    if (count - at >= 8) {
      eight(at);
      at += 8;
    }
    // The last few cells: the eight that end the run, rewriting some
    // already written with the same values.
    if (at != count) eight(count - 8);
    return;
  }
  if (count >= 4) {
    // Four to seven cells (short runs between colour changes): the first
    // four and the last four.
    const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
    const auto four = [&](std::size_t at) {
      std::int32_t word;
      std::memcpy(&word, characters + at, 4);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cells + 2 * at),
                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), attributes));
    };
    four(0);
    four(count - 4);
    return;
  }
#endif
  reference::FillCells(cells, characters, count, attribute);
}

// Eight cells a step with SSE2: the bytes widened to words, then to double
// words, each paired with the attribute's double word. The last few cells
// of a run of eight or more are the eight that end it, some written twice
// with the same values; four to seven are the first four and the last four.
SCRIVLET_BYTE_OP void FillCharCells(std::uint8_t* cells, const std::uint8_t* characters,
                                    std::size_t count, std::uint32_t ink) {
#if SCRIVLET_BYTE_OPS_SSE2
  using L = CharCellLayout;
  // Each cell is two double words: the code point, then the ink.
  static_assert(L::Size == 8 && L::Code == 0 && L::Ink == 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i attributes = _mm_set1_epi32(static_cast<int>(ink));
  if (count >= 8) {
    const auto eight = [&](std::size_t at) {
      const __m128i text = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(characters + at));
      const __m128i words = _mm_unpacklo_epi8(text, zero);
      const __m128i low = _mm_unpacklo_epi16(words, zero), high = _mm_unpackhi_epi16(words, zero);
      auto* to = reinterpret_cast<__m128i*>(cells + L::Size * at);
      _mm_storeu_si128(to, _mm_unpacklo_epi32(low, attributes));
      _mm_storeu_si128(to + 1, _mm_unpackhi_epi32(low, attributes));
      _mm_storeu_si128(to + 2, _mm_unpacklo_epi32(high, attributes));
      _mm_storeu_si128(to + 3, _mm_unpackhi_epi32(high, attributes));
    };
    std::size_t at = 0;
    for (; count - at >= 8; at += 8) eight(at);
    if (at != count) eight(count - 8);
    return;
  }
  if (count >= 4) {
    const auto four = [&](std::size_t at) {
      std::int32_t word;
      std::memcpy(&word, characters + at, 4);
      const __m128i low =
          _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
      auto* to = reinterpret_cast<__m128i*>(cells + L::Size * at);
      _mm_storeu_si128(to, _mm_unpacklo_epi32(low, attributes));
      _mm_storeu_si128(to + 1, _mm_unpackhi_epi32(low, attributes));
    };
    four(0);
    four(count - 4);
    return;
  }
  // One to three (a space between two colours): each cell one word. The
  // reference's byte array, copied, was a store the load could not forward.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t word = characters[i] | std::uint64_t{ink} << L::AttributeShift;
    std::memcpy(cells + L::Size * i, &word, L::Size);
  }
  return;
#endif
  reference::FillCharCells(cells, characters, count, ink);
}

// Eight cells a step with SSE2: each cell tested, and the eight code points
// packed down to bytes and stored whether plain or not, so that the step
// that finds the end of the run says where it is without a second look or
// a branch per cell; bytes of `to` past those taken may be overwritten, up
// to `count`. The last few cells of a run of eight or more are the eight
// that end at `count` (those before them are known to be plain); fewer
// than eight go four a step.
namespace detail {
// TakePlainCharCells, and with `ofStyle` TakePlainCharCellsOfStyle.
template <bool ofStyle>
SCRIVLET_BYTE_OP std::size_t TakePlainCells(const std::uint8_t* cells, std::size_t count,
                                            [[maybe_unused]] std::uint16_t style, char* to) {
  using L = CharCellLayout;
  std::size_t at = 0;
#if SCRIVLET_BYTE_OPS_SSE2
  // A cell is plain when the bits of its code point from 80h up and its
  // flags byte are all zero (and its style bytes are `style`): in each
  // cell's two double words, these bits are those of `wanted`.
  static_assert(L::Size == 8 && L::Code == 0 && L::Flags >= 4 && L::Style == 6);
  constexpr auto Code = static_cast<int>(0xFFFFFF80u);
  constexpr int Flags = static_cast<int>((ofStyle ? 0xFFFFFF00u : 0xFF00u) << 8 * (L::Flags - 5));
  const __m128i notPlain = _mm_set_epi32(Flags, Code, Flags, Code);
  const int styleBits = ofStyle ? static_cast<int>(std::uint32_t{style} << 16) : 0;
  const __m128i wanted = _mm_set_epi32(styleBits, 0, styleBits, 0);
  const auto load = [&](std::size_t cell) SCRIVLET_INLINE_LAMBDA {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + L::Size * cell));
  };
  const auto plainBytes =
      [&](__m128i two) SCRIVLET_INLINE_LAMBDA {  // a bit for each byte of two cells that passes
        return static_cast<std::uint64_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(two, notPlain), wanted)));
      };
  const auto codes = [](__m128i a,
                        __m128i b) SCRIVLET_INLINE_LAMBDA {  // the code points of four cells
    return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08));
  };
  if (count >= 8) {
    const auto eight =
        [&](std::size_t from)
            SCRIVLET_INLINE_LAMBDA {  // how many of the eight are plain before one that is not
              const __m128i a = load(from), b = load(from + 2), c = load(from + 4),
                            d = load(from + 6);
              const __m128i words = _mm_packs_epi32(codes(a, b), codes(c, d));
              _mm_storel_epi64(reinterpret_cast<__m128i*>(to + from),
                               _mm_packus_epi16(words, words));
              const std::uint64_t plain =
                  plainBytes(a) | plainBytes(b) << 16 | plainBytes(c) << 32 | plainBytes(d) << 48;
              return static_cast<std::size_t>(std::countr_one(plain)) / 8;
            };
    for (; count - at >= 8; at += 8)
      if (const std::size_t taken = eight(at); taken != 8) return at + taken;
    if (at == count) return count;
    return count - 8 + eight(count - 8);
  }
  const auto four = [&](std::size_t from) SCRIVLET_INLINE_LAMBDA {
    const __m128i a = load(from), b = load(from + 2);
    if ((plainBytes(a) & plainBytes(b)) != 0xFFFF) return false;
    const __m128i words = _mm_packs_epi32(codes(a, b), codes(a, b));
    const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(to + from, &packed, 4);
    return true;
  };
  if (count >= 4 && four(0)) {
    if (count == 4 || four(count - 4)) return count;
    at = 4;
  }
#endif
  if constexpr (ofStyle)
    return at +
           reference::TakePlainCharCellsOfStyle(cells + L::Size * at, count - at, style, to + at);
  return at + reference::TakePlainCharCells(cells + L::Size * at, count - at, to + at);
}
}  // namespace detail

SCRIVLET_BYTE_OP std::size_t TakePlainCharCells(const std::uint8_t* cells, std::size_t count,
                                                char* to) {
  return detail::TakePlainCells<false>(cells, count, 0, to);
}

// Bytes of `to` past those taken may be overwritten, up to `count`, as above.
SCRIVLET_BYTE_OP std::size_t TakePlainCharCellsOfStyle(const std::uint8_t* cells, std::size_t count,
                                                       std::uint16_t style, char* to) {
  return detail::TakePlainCells<true>(cells, count, style, to);
}

// Each cell read as one word, eight cells or'd together a step (which the
// compiler does in vector registers), the style's bits looked at once a
// step; the last few cells one by one, or'd the same way.
SCRIVLET_BYTE_OP bool AnyCellStyle(const std::uint8_t* cells, std::size_t count) {
#if SCRIVLET_BYTE_OPS_WORDS
  using L = CharCellLayout;
  constexpr std::uint64_t StyleBits = std::uint64_t{0xFFFF} << L::StyleShift;
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) {
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < 8; ++k) any |= swar::Load(cells + L::Size * (i + k));
    if ((any & StyleBits) != 0) return true;
  }
  std::uint64_t any = 0;
  for (; i < count; ++i) any |= swar::Load(cells + L::Size * i);
  return (any & StyleBits) != 0;
#else
  return reference::AnyCellStyle(cells, count);
#endif
}

// Sixteen bytes a step with SSE2 (20h-7Eh are the bytes above 1Fh and
// below 7Fh as signed bytes), else eight; a run that ends inside a last
// partial step is finished with the step that ends at `end`.
SCRIVLET_BYTE_OP const std::uint8_t* FindNonPrintable(const std::uint8_t* p,
                                                      const std::uint8_t* end) {
#if SCRIVLET_BYTE_OPS_SSE2
  if (end - p >= 16) {
    const auto misses16 = [](const std::uint8_t* at) SCRIVLET_INLINE_LAMBDA {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1F)),
                                              _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
      return static_cast<unsigned>(_mm_movemask_epi8(printable)) ^ 0xFFFFu;
    };
    return detail::FirstFlagged<16, 1>(p, end, misses16);
  }
#endif
#if SCRIVLET_BYTE_OPS_WORDS
  if constexpr (std::endian::native == std::endian::little) {
    // A byte is not printable when it is below 20h, or 7Fh and up (7Fh
    // plus one reaches the high bit; so does any byte from 80h).
    const auto misses8 = [](const std::uint8_t* at) SCRIVLET_INLINE_LAMBDA {
      const std::uint64_t bytes = swar::Load(at);
      return swar::Below(bytes, 0x20) | ((bytes | (bytes + swar::Ones)) & swar::Highs);
    };
    if (end - p >= 8) return detail::FirstFlagged<8, 8>(p, end, misses8);
  }
#endif
  return reference::FindNonPrintable(p, end);
}

// Sixteen bytes a step with SSE2: five comparisons, one mask. Four to
// fifteen (a short line, a word of a styled one) in one step too: the first
// eight and the last eight in one register, or the first and last four.
SCRIVLET_BYTE_OP const char* FindHtmlSpecial(const char* p, const char* end) {
#if SCRIVLET_BYTE_OPS_SSE2
  const auto hits = sse2::HtmlSpecials;
  const auto hits16 = [&](const char* at) SCRIVLET_INLINE_LAMBDA {
    return hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  };
  if (end - p >= 16) return detail::FirstFlagged<16, 1>(p, end, hits16);
  if (end - p >= 8) {
    const unsigned found =
        hits(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8))));
    if (found == 0) return end;
    // None in the first eight: the first is in the last eight, whose bytes
    // before p + 8 are known to be none.
    return (found & 0xFF) != 0 ? p + std::countr_zero(found)
                               : end - 8 + std::countr_zero(found >> 8);
  }
  if (end - p >= 4) {  // the same with four and four
    std::uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, end - 4, 4);
    const unsigned found =
        hits(_mm_cvtsi64_si128(static_cast<long long>(first | std::uint64_t{last} << 32))) & 0xFF;
    if (found == 0) return end;
    return (found & 0xF) != 0 ? p + std::countr_zero(found)
                              : end - 4 + std::countr_zero(found >> 4);
  }
#endif
#if SCRIVLET_BYTE_OPS_WORDS
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes a step: " is 22h, & and ' are 26h-27h (with bit 0 set,
    // 27h), < and > are 3Ch and 3Eh (with bit 1 set, 3Eh); a byte equal
    // to its value is a zero after the exclusive or. The lowest flag is
    // exact, a borrow only raises flags above it.
    const auto hits8 = [](const char* at) SCRIVLET_INLINE_LAMBDA {
      std::uint64_t bytes;
      std::memcpy(&bytes, at, 8);
      const auto zero = [](std::uint64_t word) {
        return (word - swar::Ones) & ~word & swar::Highs;
      };
      return zero(bytes ^ (0x22 * swar::Ones)) | zero((bytes | swar::Ones) ^ (0x27 * swar::Ones)) |
             zero((bytes | (0x02 * swar::Ones)) ^ (0x3E * swar::Ones));
    };
    if (end - p >= 8) return detail::FirstFlagged<8, 8>(p, end, hits8);
  }
#endif
  // Fewer than eight (the runs of a styled line often are) a byte at a
  // time, through a table of the five.
  static constexpr auto Special = [] {
    struct Table {
      bool is[256];
    } table{};
    for (const char c : "&<>\"'") table.is[static_cast<unsigned char>(c)] = c != 0;
    return table;
  }();
  while (p != end && !Special.is[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Sixteen bytes a step with SSE2 (the high bits are the mask itself), else
// eight; a run that ends inside a last partial step is finished with the
// step that ends at `end`, whose bytes before p are known to be ASCII.
SCRIVLET_BYTE_OP const std::uint8_t* FindNonAscii(const std::uint8_t* p, const std::uint8_t* end) {
#if SCRIVLET_BYTE_OPS_SSE2
  if (end - p >= 16) {
    const auto mask16 = [](const std::uint8_t* at) SCRIVLET_INLINE_LAMBDA {
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
    };
    return detail::FirstFlagged<16, 1>(p, end, mask16);
  }
#endif
#if SCRIVLET_BYTE_OPS_WORDS
  if constexpr (std::endian::native == std::endian::little) {
    const auto high8 = [](const std::uint8_t* at)
                           SCRIVLET_INLINE_LAMBDA { return swar::Load(at) & swar::Highs; };
    if (end - p >= 8) return detail::FirstFlagged<8, 8>(p, end, high8);
  }
#endif
  return reference::FindNonAscii(p, end);
}

// Sixteen cells a step with SSE2 (the low bytes of sixteen words, packed);
// the last few of a run of sixteen or more are the sixteen that end it,
// some taken twice.
SCRIVLET_BYTE_OP void TakeCharacters(const std::uint8_t* cells, std::uint8_t* to,
                                     std::size_t count) {
#if SCRIVLET_BYTE_OPS_SSE2
  if (count >= 16) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    const auto sixteen = [&](std::size_t at) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 2 * at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 2 * at + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                       _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    };
    std::size_t at = 0;
    for (; count - at >= 16; at += 16) sixteen(at);
    if (at != count) sixteen(count - 16);
    return;
  }
#endif
  reference::TakeCharacters(cells, to, count);
}

// The copies made on every line: the line reader's chunk, the line itself,
// the captured row, the output's row and its CR LF. Inline, and never as a
// string instruction: for a copy whose size the compiler can see (the
// 256-byte chunk, once the program is optimised as a whole) GCC emits
// `rep movsq`, whose start-up alone took 8 % of a conversion of short lines,
// and a library call costs more than copying a CR LF.
SCRIVLET_BYTE_OP void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
#if SCRIVLET_BYTE_OPS_SSE2
  if (count >= 16) {
    // Sixteen bytes a step; the last step ends at the last byte and may
    // copy a few again.
    for (std::size_t at = 0; count - at > 16; at += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16)));
    return;
  }
#endif
#if SCRIVLET_BYTE_OPS_WORDS
  // Short runs as two overlapping moves of the largest size that fits
  // (without SSE2, longer ones eight bytes a step, the last step ending at
  // the last byte).
  const auto move = [&](std::size_t at, auto word) {
    std::memcpy(&word, from + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
  };
  if (count >= 8) {
#if !SCRIVLET_BYTE_OPS_SSE2
    for (std::size_t at = 0; count - at > 8; at += 8) move(at, std::uint64_t{});
#else
    move(0, std::uint64_t{});
#endif
    move(count - 8, std::uint64_t{});
  } else if (count >= 4) {
    move(0, std::uint32_t{});
    move(count - 4, std::uint32_t{});
  } else if (count >= 2) {
    move(0, std::uint16_t{});
    move(count - 2, std::uint16_t{});
  } else if (count == 1) {
    to[0] = from[0];
  }
#else
  reference::CopyBytes(to, from, count);
#endif
}

// CopyToEitherByte with SSE2: each sixteen bytes stored as they are
// loaded, then looked in (so the step holding the byte found is stored
// whole, its bytes past it the run's own); what is left under sixteen as
// FindEitherByte and CopyBytes take it.
SCRIVLET_BYTE_OP std::size_t CopyToEitherByte(std::uint8_t* to, const std::uint8_t* from,
                                              std::size_t count, std::uint8_t a, std::uint8_t b) {
  std::size_t at = 0;
#if SCRIVLET_BYTE_OPS_SSE2
  const __m128i first = _mm_set1_epi8(static_cast<char>(a));
  const __m128i second = _mm_set1_epi8(static_cast<char>(b));
  for (; count - at >= 16; at += 16) {
    const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), step);
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(step, first), _mm_cmpeq_epi8(step, second))));
    if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
  }
#endif
  const std::size_t run = FindEitherByte(from + at, count - at, a, b);
  CopyBytes(to + at, from + at, run);
  return at + run;
}

// CopyBytes for runs that are often longer than 32 bytes (a captured row
// of 79, on its way into the row's string and the output's buffer): with
// SSE2, 32 bytes a step, where CopyBytes takes 16 (a row of 79 is two
// steps and the last 32, not four turns of the loop and the last 16). A
// copy of its own so that the short copies elsewhere keep their small
// inline code.
SCRIVLET_BYTE_OP void CopyLongBytes(std::uint8_t* to, const std::uint8_t* from,
                                    std::size_t count) {
#if SCRIVLET_BYTE_OPS_SSE2
  if (count > 32) {
    const auto move32 = [&](std::size_t at) SCRIVLET_INLINE_LAMBDA {
      const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at + 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at + 16), second);
    };
    // The last step ends at the last byte and may copy a few again.
    for (std::size_t at = 0; count - at > 32; at += 32) move32(at);
    move32(count - 32);
    return;
  }
#endif
  CopyBytes(to, from, count);
}

// The search and the copy in one pass with SSE2: each sixteen bytes are
// stored as they are loaded, the step holding the special one too (its
// bytes past it are the run's own, at their own places; what comes next
// writes over them); the last step ends at `end` and stores again bytes
// already copied, none special. Four to fifteen bytes as FindHtmlSpecial
// takes them, both halves stored.
SCRIVLET_BYTE_OP const char* CopyToHtmlSpecial(const char* p, const char* end, char* to) {
#if SCRIVLET_BYTE_OPS_SSE2
  if (end - p >= 16) {
    for (; end - p >= 16; p += 16, to += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
      if (const unsigned found = sse2::HtmlSpecials(bytes); found != 0)
        return p + std::countr_zero(found);
    }
    if (p == end) return end;
    const std::ptrdiff_t back = 16 - (end - p);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to - back), bytes);
    const unsigned found = sse2::HtmlSpecials(bytes);
    return found == 0 ? end : end - 16 + std::countr_zero(found);
  }
  const std::size_t count = static_cast<std::size_t>(end - p);
  if (count >= 8) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + count - 8), last);
    const unsigned found = sse2::HtmlSpecials(_mm_unpacklo_epi64(first, last));
    if (found == 0) return end;
    return (found & 0xFF) != 0 ? p + std::countr_zero(found)
                               : end - 8 + std::countr_zero(found >> 8);
  }
  if (count >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, end - 4, 4);
    std::memcpy(to, &first, 4);
    std::memcpy(to + count - 4, &last, 4);
    const unsigned found = sse2::HtmlSpecials(_mm_cvtsi64_si128(
                               static_cast<long long>(first | std::uint64_t{last} << 32))) &
                           0xFF;
    if (found == 0) return end;
    return (found & 0xF) != 0 ? p + std::countr_zero(found)
                              : end - 4 + std::countr_zero(found >> 4);
  }
#endif
  const char* special = FindHtmlSpecial(p, end);
  CopyBytes(reinterpret_cast<std::uint8_t*>(to), reinterpret_cast<const std::uint8_t*>(p),
            static_cast<std::size_t>(special - p));
  return special;
}

}  // namespace scrivlet
