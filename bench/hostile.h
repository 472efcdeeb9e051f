// Hostile corpora: small inputs that once cost far more than their size,
// for the Unix mode (`scrivlet -u`). Each is a prefix and a unit repeated
// to the size asked for, with the screen size it was found at; the
// comparison script times each per megabyte (compare.sh --hostile). The
// recordings among them (asciicast version 2: a header with the screen
// size, then event lines) are run at the sizes they record, since a size
// given on the command line would pin it.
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
  std::string_view unit;   // repeated while it fits; the rest is letters, then LF
  bool marks = false;      // the long line of LongLineMark with a combining mark on every cell
  bool recording = false;  // an asciicast recording: prefix and unit are event lines
};

// The long line of the last two: 499,000 cells from the home position, so
// that rows 0-498 of a 1000x500 screen hold one wrapped line.
inline constexpr std::string_view LongLineMark = "\x1b[H<long line>\n";

// The first event of a recording: a screen of text (500 lines of 1000
// `x`, filling 1000x500), or a line of 70,000 `x` left unfinished.
inline constexpr std::string_view FullScreenEvent = "<full screen>";
inline constexpr std::string_view LongLineEvent = "<unfinished line>";

inline constexpr std::array<HostileCorpus, 17> HostileCorpora = {{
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
    {"resize-empty", "resizes between 1000x500 and 1x1, nothing drawn", 1000, 500, "",
     "[1, \"r\", \"1x1\"]\n[1, \"r\", \"1000x500\"]\n", false, true},
    {"resize-full", "a screen of text, then the same resizes", 1000, 500, FullScreenEvent,
     "[1, \"r\", \"1x1\"]\n[1, \"r\", \"1000x500\"]\n", false, true},
    {"resize-line", "a line of 70,000 cells, then the same resizes", 1000, 500, LongLineEvent,
     "[1, \"r\", \"1x1\"]\n[1, \"r\", \"1000x500\"]\n", false, true},
    {"resize-line-out", "the same with a byte drawn after each resize", 1000, 500, LongLineEvent,
     "[1, \"r\", \"1x1\"]\n[1, \"o\", \"x\"]\n[1, \"r\", \"1000x500\"]\n[1, \"o\", \"x\"]\n", false,
     true},
    {"resize-full-out", "a screen of text, then 999 and 1000 columns, a byte drawn after each",
     1000, 500, FullScreenEvent,
     "[1, \"r\", \"999x500\"]\n[1, \"o\", \"x\"]\n[1, \"r\", \"1000x500\"]\n[1, \"o\", "
     "\"x\"]\n",
     false, true},
}};

// Writes `size` bytes of `corpus` to `sink` (a callable taking a
// std::string_view and returning false to stop); the long line of
// LongLineMark is made of `x`, or of `x` and U+0301 for `marks`.
template <typename Sink>
bool GenerateHostile(const HostileCorpus& corpus, std::uint64_t size, Sink&& sink) {
  std::string buffer;
  if (corpus.recording) {
    buffer = "{\"version\": 2, \"width\": " + std::to_string(corpus.columns) +
             ", \"height\": " + std::to_string(corpus.rows) + "}\n";
    if (corpus.prefix == FullScreenEvent || corpus.prefix == LongLineEvent) {
      buffer += "[0.5, \"o\", \"";
      if (corpus.prefix == FullScreenEvent) {
        for (int row = 0; row < corpus.rows; ++row) {
          buffer.append(static_cast<std::size_t>(corpus.columns), 'x');
          if (row + 1 < corpus.rows) buffer += "\\r\\n";
        }
      } else {
        buffer.append(70'000, 'x');
      }
      buffer += "\"]\n";
    } else {
      buffer += corpus.prefix;
    }
    // Whole events only: the last unit that fits ends the recording.
    std::uint64_t left = size > buffer.size() ? size - buffer.size() : 0;
    for (; left >= corpus.unit.size(); left -= corpus.unit.size()) {
      buffer += corpus.unit;
      if (buffer.size() >= (1 << 20)) {
        if (!sink(std::string_view(buffer))) return false;
        buffer.clear();
      }
    }
    return sink(std::string_view(buffer));
  }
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
