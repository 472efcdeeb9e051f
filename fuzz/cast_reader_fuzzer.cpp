// fuzz_cast_reader: the asciicast reader on any bytes, with any chunk size.
//
// Input layout: 1 header byte, then the recording's bytes.
//   header[0]  the chunk size: 16 + the byte (so buffers of 16 to 271
//              bytes, which puts every chunk and output boundary in reach)
//              and bits 0-1 again: the format the reader is told (0: the
//              one DetectCast finds, else version 1, 2 or 3 whatever the
//              bytes say)
//
// Invariants: the reader ends (Next keeps returning false once it has),
// no piece is larger than the output buffer, the output is never more than
// the input (a JSON escape is never shorter than what it decodes to), a
// failure has a line within the input's and a reason, and a cut and a
// failure never come together. A second pass with the whole input as the
// start bytes and the largest chunk must fail or succeed in the same way,
// and a pass with the reader's shortcuts off must give the same text, cut
// and failure as the first.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "unix/cast_reader.h"

namespace {

using namespace scrivlet::unixmode;

struct Counter : CastEvents {
  std::size_t events = 0;
  void Resize(std::uint32_t, std::uint32_t, bool) override { ++events; }
  void Marker(std::string_view label) override {
    if (label.size() > CastReader::LabelLimit) std::abort();
    ++events;
  }
};

struct Outcome {
  std::string text;
  bool failed;
  bool cut;
};

Outcome Run(const std::uint8_t* data, std::size_t size, CastFormat format, std::size_t chunk,
            bool shortcuts = true) {
  const int fd = memfd_create("cast", 0);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  CastReader reader(fd, format, {}, chunk);
  reader.SetShortcuts(shortcuts);
  Counter counter;
  reader.SetEvents(&counter);
  Outcome outcome{{}, false, false};
  std::span<const std::uint8_t> piece;
  bool lineEnds = false;
  std::size_t lines = 0;
  while (reader.Next(piece, lineEnds)) {
    if (piece.size() > chunk + 8) std::abort();
    outcome.text.append(piece.begin(), piece.end());
    if (lineEnds) outcome.text += '\n', ++lines;
    if (outcome.text.size() > size + lines + 1) std::abort();
  }
  if (reader.Next(piece, lineEnds)) std::abort();
  close(fd);
  std::size_t inputLines = 1;
  for (std::size_t i = 0; i < size; ++i) inputLines += data[i] == '\n';
  if (reader.Failure()) {
    if (reader.Failure()->line == 0 || reader.Failure()->line > inputLines) std::abort();
    if (reader.Failure()->reason.empty()) std::abort();
    if (reader.CutLine() != 0) std::abort();
  }
  if (reader.CutLine() > inputLines) std::abort();
  outcome.failed = reader.Failure().has_value();
  outcome.cut = reader.CutLine() != 0;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t header = data[0];
  ++data, --size;
  CastFormat format = static_cast<CastFormat>(header & 3);
  if (format == CastFormat::None) {
    bool decided = false;
    format = DetectCast({data, size}, decided);
    if (format == CastFormat::None) return 0;
  }
  const Outcome small = Run(data, size, format, 16 + header);
  const Outcome large = Run(data, size, format, CastReader::ChunkSize);
  if (small.failed != large.failed) std::abort();
  const Outcome plain = Run(data, size, format, 16 + header, false);
  if (plain.text != small.text || plain.failed != small.failed || plain.cut != small.cut)
    std::abort();
  return 0;
}
