// Hostile corpora: small inputs that once cost far more than their size,
// for the Unix mode (`scrivlet -u`). Each is a prefix and a unit repeated
// to the size asked for, with the screen size it was found at; the
// comparison script times each per megabyte (compare.sh --hostile).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrivlet::bench {

struct HostileCorpus {
  std::string_view name;
  std::string_view what;  // one line for the table
  int columns;
  int rows;
  std::string_view prefix;
  std::string_view unit;  // repeated while it fits; the rest is letters, then LF
  bool marks = false;     // the long line of LongLineMark with a combining mark on every cell
};

// The long line of the last two: 499,000 cells from the home position, so
// that rows 0-498 of a 1000x500 screen hold one wrapped line.
inline constexpr std::string_view LongLineMark = "\x1b[H<long line>\n";

inline constexpr std::array<HostileCorpus, 12> HostileCorpora = {{
    {"ed2-red", "ESC[41m, then ESC[2J again and again", 1000, 500, "\x1b[41m", "\x1b[2J"},
    {"home-ed-red", "ESC[41m, then ESC[H ESC[J again and again", 1000, 500, "\x1b[41m",
     "\x1b[H\x1b[J"},
    {"altscreen-red", "ESC[41m, then ?1049h ?1049l again and again", 1000, 500, "\x1b[41m",
     "\x1b[?1049h\x1b[?1049l"},
    {"il-red", "ESC[41m, then IL of the whole screen again and again", 1000, 500, "\x1b[41m",
     "\x1b[9999L"},
    {"sd-red", "ESC[41m, then SD of the whole screen again and again", 1000, 500, "\x1b[41m",
     "\x1b[9999T"},
    {"su-red", "ESC[41m, then SU of the whole screen again and again", 1000, 500, "\x1b[41m",
     "\x1b[9999S"},
    {"dl-red", "ESC[41m, then DL of the whole screen again and again", 1000, 500, "\x1b[41m",
     "\x1b[9999M"},
    {"rep-wide", "a wide character, then REP 65535 again and again", 1000, 500, "\xe4\xb8\xad",
     "\x1b[65535b"},
    {"rep-wide-80", "the same on 80x24", 80, 24, "\xe4\xb8\xad", "\x1b[65535b"},
    {"ed2-red-80", "ESC[41m, then ESC[2J again and again, on 80x24", 80, 24, "\x1b[41m", "\x1b[2J"},
    {"long-line", "a line of 499 rows, then lines that only move below it", 1000, 500, LongLineMark,
     "\x1b[499H\n"},
    {"long-line-marks", "the same with a combining mark on every cell", 1000, 500, LongLineMark,
     "\x1b[499H\n", true},
}};

// Writes `size` bytes of `corpus` to `sink` (a callable taking a
// std::string_view and returning false to stop); the long line of
// LongLineMark is made of `x`, or of `x` and U+0301 for `marks`.
template <typename Sink>
bool GenerateHostile(const HostileCorpus& corpus, std::uint64_t size, Sink&& sink) {
  std::string buffer;
  if (corpus.prefix == LongLineMark) {
    buffer = "\x1b[H";
    for (int i = 0; i < 499'000; ++i) buffer += corpus.marks ? "x\xcc\x81" : "x";
    buffer += '\n';
  } else {
    buffer = corpus.prefix;
  }
  std::uint64_t left = size > buffer.size() ? size - buffer.size() : 0;
  constexpr std::size_t Chunk = 1 << 20;
  while (left > corpus.unit.size() + 1) {
    buffer += corpus.unit;
    left -= corpus.unit.size();
    if (buffer.size() >= Chunk) {
      if (!sink(std::string_view(buffer))) return false;
      buffer.clear();
    }
  }
  buffer.append(left > 0 ? left - 1 : 0, 'x');
  buffer += '\n';
  return sink(std::string_view(buffer));
}

}  // namespace scrivlet::bench
