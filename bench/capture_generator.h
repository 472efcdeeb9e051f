// CaptureGenerator: synthetic captured-terminal text for the benchmarks.
//
// Produces the kind of file Scrivlet is given, with CR LF line ends, from a
// seed alone: the same variant, size and seed give the same bytes on every
// machine and with every compiler, because the only source of chance is the
// SplitMix64 below (no std::*_distribution, whose output the standard leaves
// to the library) and every choice is a plain integer reduction of it.
//
// Variants:
//   mixed  plain log lines of 40-120 characters; lines coloured with SGR in
//          16-colour, 256-colour and true-colour forms; progress bars
//          overwritten after CR, each state ending in ESC[K; cursor moves
//          (ESC[nC, ESC[nD, ESC[nA with ESC[nB, ESC[nG, ESC[r;cH); OSC
//          titles and hyperlinks; tabs and backspaces; lines of 150-400
//          characters.
//   short  lines of 10-20 characters of plain text.
//   art    rows of 80 cells of bytes B0h-DBh, the colour changing every few
//          cells.
//
// Each comes in two forms. The DOS form (the default) is the above with CR
// LF line ends. The Unix form is what a Linux terminal records: LF line
// ends (a CR inside a line, as between progress states, stays), UTF-8 words
// (accents, Greek, CJK, Hangul, box drawing, emoji, combining and joined
// sequences) among about a quarter of the mixed variant's words, and the
// art drawn with the Unicode characters of those bytes' code page 437
// shapes. Lines cut to a length are cut between characters, so the Unix
// form is valid UTF-8 throughout. The DOS form's bytes do not depend on the
// Unix form's existence: the same seed gives the same file as before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlet::bench {

enum class CaptureVariant { Mixed, Short, Art };
enum class CaptureForm { Dos, Unix };

std::optional<CaptureVariant> ParseVariant(std::string_view name);

// SplitMix64 (Steele, Lea and Flood): tiny, fast and fully specified.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [low, high], both included. The modulo bias is far below
  // anything a benchmark corpus could notice, and it is deterministic.
  int Between(int low, int high) {
    return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  // True `percent` times in a hundred.
  bool Chance(int percent) { return Between(0, 99) < percent; }

 private:
  std::uint64_t state_;
};

class CaptureGenerator {
 public:
  CaptureGenerator(CaptureVariant variant, std::uint64_t seed, CaptureForm form = CaptureForm::Dos);

  // Appends the next line, its line end included, to `out`. A progress bar
  // appends several CR-separated states before its line end.
  void NextLine(std::string& out);

  // Appends a plain line of exactly `size` bytes, line end included, to
  // close a file at an exact size (a size shorter than the line end comes
  // out as letters).
  void FillerLine(std::size_t size, std::string& out);

 private:
  // Mixed variant, one member per kind of line.
  void PlainLog(std::string& out);
  void ColouredLog(std::string& out);
  void ProgressBar(std::string& out);
  void CursorMoves(std::string& out);
  void OscLine(std::string& out);
  void TabsAndBackspaces(std::string& out);
  void LongLine(std::string& out);

  void ShortLine(std::string& out);
  void ArtRow(std::string& out);

  // Pieces.
  void EndLine(std::string& out) const;
  // Cuts `out` to `size` bytes; in the Unix form a character the cut would
  // split is replaced by spaces, so the size is kept and the text stays
  // UTF-8.
  void CutTo(std::size_t size, std::string& out) const;
  void Timestamp(std::string& out);
  void Words(std::size_t visible, std::string& out);  // appends about `visible` characters
  std::string_view Word();       // UTF-8 now and then in the Unix form of mixed
  std::string_view AsciiWord();  // for overstriking, one byte at a time
  void Number(std::uint64_t value, std::string& out);
  void Sgr16(std::string& out);
  void Sgr256(std::string& out);
  void SgrTrueColour(std::string& out);
  void Csi(int value, char final, std::string& out);

  CaptureVariant variant_;
  CaptureForm form_;
  SplitMix64 random_;
  std::uint64_t clock_ = 0;  // milliseconds into the fake session, for timestamps
};

// Writes exactly `size` bytes of `variant` to `sink` (a callable taking a
// std::string_view and returning false to stop), in pieces of about a
// megabyte. Returns false when the sink stopped it. The file ends with a
// whole line: the last one is a plain filler of the length that is left.
template <typename Sink>
bool GenerateCapture(CaptureVariant variant, std::uint64_t size, std::uint64_t seed, Sink&& sink,
                     CaptureForm form = CaptureForm::Dos) {
  constexpr std::size_t Chunk = 1 << 20;
  CaptureGenerator generator(variant, seed, form);
  std::string buffer;
  buffer.reserve(Chunk + 64 * 1024);
  std::string line;
  std::uint64_t left = size;
  while (left > 0) {
    line.clear();
    generator.NextLine(line);
    // Never leave a single byte over: it could not form a line of its own.
    if (line.size() > left || left - line.size() == 1) {
      line.clear();
      generator.FillerLine(static_cast<std::size_t>(left), line);
    }
    buffer += line;
    left -= line.size();
    if (buffer.size() >= Chunk) {
      if (!sink(std::string_view(buffer))) return false;
      buffer.clear();
    }
  }
  return buffer.empty() || sink(std::string_view(buffer));
}

}  // namespace scrivlet::bench
