// CopyBytes: the byte copy of the per-line path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scrivlet {

// std::memcpy for the copies made on every line: the line reader's chunk,
// the line itself, the captured row, the output's row and its CR LF. Inline,
// and never as a string instruction: for a copy whose size the compiler can
// see (the 256-byte chunk, once the program is optimised as a whole) GCC
// emits `rep movsq`, whose start-up alone took 8 % of a conversion of short
// lines, and a library call costs more than copying a CR LF.
// The two runs must not overlap.
inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
#if defined(__SSE2__)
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
  // Short runs as two overlapping moves of the largest size that fits.
  const auto move = [&](std::size_t at, auto word) {
    std::memcpy(&word, from + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
  };
  if (count >= 8) {
    move(0, std::uint64_t{});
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
}

}  // namespace scrivlet
