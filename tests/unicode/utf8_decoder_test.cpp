/*
 * Checks a streaming UTF-8 decoder against hand-written results, against a second decoder driven
 * by a table, and on the encoding of every scalar value. The helpers turn the decoder's steps into
 * a list of Decoded values, so one input cut in different ways can be compared directly: the cuts
 * must never change the list. The decoder's own bookkeeping (bytes consumed, Pending, Finish) is
 * checked while that list is built. The last test leaves the streaming decoder aside and holds a
 * word-at-a-time function to its byte-at-a-time twin.
 */
#include "host/vt/utf8_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace scrivlet::host {
namespace {

// One result that is not Pending. The kind has to be compared along with the code point: an
// encoded U+FFFD is a Character and a broken sequence is Invalid, yet both carry U+FFFD.
struct Decoded {
  Utf8Kind kind;
  char32_t codePoint;
  bool operator==(const Decoded&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Decoded.
void PrintTo(const Decoded& d, std::ostream* os) {
  // Indexed by the numeric value of Utf8Kind, so the names must keep the enum's order.
  static const char* const names[] = {"Pending", "Character", "C1Control", "Invalid"};
  *os << names[static_cast<int>(d.kind)] << " U+" << std::hex
      << static_cast<std::uint32_t>(d.codePoint);
}

Decoded Ch(char32_t c) { return {Utf8Kind::Character, c}; }
Decoded C1(char32_t c) { return {Utf8Kind::C1Control, c}; }
const Decoded Bad{Utf8Kind::Invalid, ReplacementCharacter};

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Feeds the bytes in the pieces given by `cuts` (offsets where a new write
// starts), the way a console gets them, then ends the data.
std::vector<Decoded> DecodeInPieces(const std::vector<std::uint8_t>& bytes,
                                    const std::vector<std::size_t>& cuts) {
  // One decoder serves all the pieces, since a sequence begun in one write has to be completed or
  // rejected in the next.
  std::vector<Decoded> out;
  Utf8Decoder decoder;
  std::size_t begin = 0;
  for (std::size_t piece = 0; piece <= cuts.size(); ++piece) {
    const std::size_t end = piece < cuts.size() ? cuts[piece] : bytes.size();
    std::size_t at = begin;
    while (at < end) {
      // A step may consume nothing. With E1, 80 and 41 in separate writes, the 41 breaks the
      // pending start: the first step on it reports Invalid and consumes 0 bytes, the second reads
      // the same byte as 'A'.
      const Utf8Step step = decoder.Decode(std::span(bytes.data() + at, end - at));
      EXPECT_LE(step.consumed, end - at);
      at += step.consumed;
      if (step.kind == Utf8Kind::Pending) {
        // Pending is allowed only when the write is used up; earlier, the next byte was there to
        // settle the sequence.
        EXPECT_EQ(at, end) << "pending before the write's end";
        EXPECT_TRUE(decoder.Pending());
      } else {
        out.push_back({step.kind, step.codePoint});
      }
    }
    begin = end;
  }
  // Finish reports a sequence cut off by the end of the data, which counts as one replacement
  // however many of its bytes arrived. It must also leave nothing pending.
  if (decoder.Finish()) out.push_back(Bad);
  EXPECT_FALSE(decoder.Pending());
  return out;
}

std::vector<Decoded> DecodeWhole(const std::vector<std::uint8_t>& bytes) {
  return DecodeInPieces(bytes, {});
}

std::vector<Decoded> DecodeByteByByte(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::size_t> cuts;
  // Starts at 1 because a cut at 0 would only add an empty piece. Inputs of no or one byte get no
  // cuts and decode as a whole.
  for (std::size_t i = 1; i < bytes.size(); ++i) cuts.push_back(i);
  return DecodeInPieces(bytes, cuts);
}

struct DecodeCase {
  const char* what;
  std::string bytes;
  std::vector<Decoded> expected;
};

TEST(Utf8Decoder, DecodesAndReplacesEachMaximalSubpart) {
  using namespace std::string_literals;
  // The s suffix matters where a case holds a NUL: a plain literal would end there on its way into
  // std::string.
  const std::vector<DecodeCase> cases = {
      {"ASCII, C0 controls and NUL", "A\x1b\n\0"s, {Ch('A'), Ch(0x1B), Ch('\n'), Ch(0)}},
      {"two bytes", "\xc3\xa9", {Ch(0xE9)}},
      {"three bytes", "\xe4\xb8\xad", {Ch(0x4E2D)}},
      {"four bytes", "\xf0\x9f\x98\x80", {Ch(0x1F600)}},
      {"the smallest of each length",
       "\xc2\xa0\xe0\xa0\x80\xf0\x90\x80\x80",
       {Ch(0xA0), Ch(0x800), Ch(0x10000)}},
      {"the largest code point", "\xf4\x8f\xbf\xbf", {Ch(0x10FFFF)}},
      {"an encoded U+FFFD is a character", "\xef\xbf\xbd", {Ch(0xFFFD)}},
      {"text around characters", "a\xc3\xa9z", {Ch('a'), Ch(0xE9), Ch('z')}},
      {"encoded C1 controls", "\xc2\x80\xc2\x9b\xc2\x9f", {C1(0x80), C1(0x9B), C1(0x9F)}},
      {"raw C1 bytes are lone continuations", "\x80\x9b\x9f", {Bad, Bad, Bad}},
      {"a broken start keeps the ASCII after it", "\xe1\x80\x41", {Bad, Ch('A')}},
      {"a broken start keeps the ESC after it", "\xc3\x1b[m", {Bad, Ch(0x1B), Ch('['), Ch('m')}},
      {"a broken start keeps the LF after it", "\xf0\x9f\x98\n", {Bad, Ch('\n')}},
      {"a broken start keeps the lead after it", "\xe4\xb8\xc3\xa9", {Bad, Ch(0xE9)}},
      {"overlong three bytes: three subparts", "\xf0\x80\x80", {Bad, Bad, Bad}},
      {"overlong E0", "\xe0\x80\xaf", {Bad, Bad, Bad}},
      {"overlong C0 AF", "\xc0\xaf", {Bad, Bad}},
      {"C1 lead byte", "\xc1\xbf", {Bad, Bad}},
      {"a surrogate", "\xed\xa0\x80", {Bad, Bad, Bad}},
      {"the last scalar before the surrogates", "\xed\x9f\xbf", {Ch(0xD7FF)}},
      {"past U+10FFFF", "\xf4\x90\x80\x80", {Bad, Bad, Bad, Bad}},
      {"F5 to FF are one each", "\xf5\xf8\xfc\xfe\xff", {Bad, Bad, Bad, Bad, Bad}},
      {"F5 with continuations", "\xf5\x80\x80", {Bad, Bad, Bad}},
      {"a cut-off end is one", "ab\xe4\xb8", {Ch('a'), Ch('b'), Bad}},
      {"a lone lead at the end", "\xf0", {Bad}},
      {"a continuation too many", "\xc3\xa9\xa9", {Ch(0xE9), Bad}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeWhole(Bytes(c.bytes)), c.expected);
    EXPECT_EQ(DecodeByteByByte(Bytes(c.bytes)), c.expected);
  }
}

// A second decoder written straight from the table of well-formed byte
// sequences: at each position it finds the longest start of any row that the
// input holds. A whole row is a character; otherwise that start (at least
// one byte) is one U+FFFD.
std::vector<Decoded> ReferenceDecode(const std::vector<std::uint8_t>& bytes) {
  struct Row {
    int length;
    std::uint8_t low[4], high[4];
  };
  // The lead ranges do not overlap, so at most one row matches a given first byte. The narrowed
  // second bytes shut out overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4);
  // C0, C1 and F5 to FF match no row.
  static const Row rows[] = {
      {1, {0x00}, {0x7F}},
      {2, {0xC2, 0x80}, {0xDF, 0xBF}},
      {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
      {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
      {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
      {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
      {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
      {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
      {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
  };
  std::vector<Decoded> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t longest = 0;
    bool whole = false;
    for (const Row& row : rows) {
      std::size_t k = 0;
      while (k < static_cast<std::size_t>(row.length) && at + k < bytes.size() &&
             bytes[at + k] >= row.low[k] && bytes[at + k] <= row.high[k]) {
        ++k;
      }
      if (k == static_cast<std::size_t>(row.length)) {
        // Bits: the lead keeps 7, 5, 4 or 3 of its low bits, each continuation 6.
        static const std::uint8_t leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        char32_t c = bytes[at] & leadMask[row.length];
        // For E4 B8 AD the lead leaves 4, B8 makes it 0x138 and AD makes it 0x4E2D.
        for (std::size_t i = 1; i < k; ++i) c = c << 6 | (bytes[at + i] & 0x3F);
        out.push_back(c >= 0x80 && c <= 0x9F ? C1(c) : Ch(c));
        at += k;
        whole = true;
        break;
      }
      if (k > longest) longest = k;
    }
    if (!whole) {
      out.push_back(Bad);
      // F0 9F 98 0A matches three bytes of the F0 row, so one Bad covers them and the 0A is read
      // next. A byte that starts no row has a longest of 0 and must still be stepped over, or the
      // loop would not end.
      at += longest > 0 ? longest : 1;
    }
  }
  return out;
}

TEST(Utf8Decoder, AgreesWithTheTableOnRandomBytesCutAnywhere) {
  // Bytes drawn mostly from the interesting places: leads, continuations
  // near the range edges, ASCII and bytes that start nothing.
  static const std::uint8_t pool[] = {'a',  0x1B, '\n', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                      0xC0, 0xC1, 0xC2, 0xC3, 0xDF, 0xE0, 0xE1, 0xEC, 0xED,
                                      0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  // The fixed seed gives the same inputs on every run, so a reported round can be reproduced.
  std::mt19937 random(14);
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 23, so empty input is covered too.
    std::vector<std::uint8_t> bytes(random() % 24);
    for (std::uint8_t& b : bytes) {
      b = random() % 4 == 0 ? static_cast<std::uint8_t>(random())
                            : pool[random() % std::size(pool)];
    }
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      if (random() % 3 == 0) cuts.push_back(i);
    }
    const std::vector<Decoded> expected = ReferenceDecode(bytes);
    ASSERT_EQ(DecodeWhole(bytes), expected) << "round " << round;
    ASSERT_EQ(DecodeInPieces(bytes, cuts), expected) << "round " << round;
  }
}

TEST(Utf8Decoder, AgreesWithTheTableOnEveryScalarValue) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values and have no well-formed encoding.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::vector<std::uint8_t> bytes;
    if (c < 0x80) {
      bytes = {static_cast<std::uint8_t>(c)};
    } else if (c < 0x800) {
      // The shift binds tighter than the bitwise or: U+00E9 gives C0 | 3 = C3, then 80 | 29h = A9.
      bytes = {static_cast<std::uint8_t>(0xC0 | c >> 6),
               static_cast<std::uint8_t>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      bytes = {static_cast<std::uint8_t>(0xE0 | c >> 12),
               static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F)),
               static_cast<std::uint8_t>(0x80 | (c & 0x3F))};
    } else {
      bytes = {static_cast<std::uint8_t>(0xF0 | c >> 18),
               static_cast<std::uint8_t>(0x80 | (c >> 12 & 0x3F)),
               static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F)),
               static_cast<std::uint8_t>(0x80 | (c & 0x3F))};
    }
    Utf8Decoder decoder;
    const Utf8Step step = decoder.Decode(bytes);
    const Decoded expected = c >= 0x80 && c <= 0x9F ? C1(c) : Ch(c);
    ASSERT_EQ((Decoded{step.kind, step.codePoint}), expected);
    // A complete sequence must be taken in a single step, with nothing held back.
    ASSERT_EQ(step.consumed, bytes.size());
  }
}

// DecodeWhole reads the bytes as a word: it gives what the byte by byte
// way gives on every three bytes followed by bytes that continue and that
// do not, on every four-byte lead with every two bytes after it and the
// edges of the last, and on every length of what is left (the word's
// missing bytes must fail as the missing bytes do).
TEST(Utf8Decoder, DecodeWholeByTheWordIsByTheBytes) {
  const auto same = [](const std::uint8_t* bytes, std::size_t left) {
    char32_t byWord = 0, byBytes = 0;
    // The host:: is needed: unqualified, the name would find this file's helper that takes a
    // vector.
    const std::size_t word = host::DecodeWhole(bytes, left, byWord);
    const std::size_t plain = DecodeWholeByBytes(bytes, left, byBytes);
    // The code point is compared only when a character was found; what either function leaves
    // there on failure is not checked.
    if (word != plain || (plain != 0 && byWord != byBytes)) {
      ADD_FAILURE() << "bytes " << std::hex << int{bytes[0]} << " " << int{bytes[1]} << " "
                    << int{bytes[2]} << " " << int{bytes[3]} << ", " << left << " left: " << word
                    << " U+" << std::uint32_t{byWord} << " by the word, " << plain << " U+"
                    << std::uint32_t{byBytes} << " by the bytes";
      // The callers stop at the first false, so one defect does not print millions of failures.
      return false;
    }
    return true;
  };
  // Values on both sides of the continuation range's edges, 7F and 80, BF and C0, with a few
  // inside and outside it.
  static const std::uint8_t lasts[] = {0x00, 0x41, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  std::uint8_t bytes[5] = {};
  for (std::uint32_t three = 0; three < (1u << 24); ++three) {
    bytes[0] = static_cast<std::uint8_t>(three >> 16);
    if (bytes[0] < 0xC0) continue;  // no lead: both give 0 at a glance
    bytes[1] = static_cast<std::uint8_t>(three >> 8);
    bytes[2] = static_cast<std::uint8_t>(three);
    // Each triple gets just one last byte, in rotation; the loop over four-byte leads below tries
    // all nine.
    bytes[3] = lasts[three % std::size(lasts)];
    // The array keeps its real bytes past left, so a result that leaned on them would show up as a
    // difference.
    for (std::size_t left = 0; left <= 5; ++left)
      if (!same(bytes, left)) return;
  }
  for (int lead = 0xF0; lead <= 0xFF; ++lead)
    for (std::uint32_t two = 0; two < (1u << 16); ++two)
      for (const std::uint8_t last : lasts) {
        bytes[0] = static_cast<std::uint8_t>(lead);
        bytes[1] = static_cast<std::uint8_t>(two >> 8);
        bytes[2] = static_cast<std::uint8_t>(two);
        bytes[3] = last;
        if (!same(bytes, 4)) return;
      }
  for (int b = 0; b < 0xC0; ++b) {  // ASCII and continuations start nothing
    bytes[0] = static_cast<std::uint8_t>(b);
    // Three valid continuations follow, so the first byte alone decides the outcome.
    bytes[1] = bytes[2] = bytes[3] = 0x80;
    if (!same(bytes, 4)) return;
  }
}

}  // namespace
}  // namespace scrivlet::host
