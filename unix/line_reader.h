// LineReader: the lines of a file or pipe, cut at LF, in bounded pieces.
//
// It reads the descriptor in chunks of ChunkSize bytes into one buffer and
// hands out each line's bytes up to its LF as they lie there, so a line
// longer than the buffer comes in several pieces and memory stays the same
// whatever the input holds. A last line without LF counts; an empty input
// has no lines, and an LF at the end adds no empty line. Every byte other
// than LF is the line's, CR and Ctrl-Z included.
//
// A read interrupted by a signal is tried again. A failed read ends the
// data: what was read before it is handed out (a line it cut short is
// ended), then Next returns false and Error() holds the errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "runtime/byte_ops.h"
#include "unix/line_source.h"

namespace scrivlet::unixmode {

// Asked before every read whether to go on: it may wait for the descriptor
// together with something else (a key that stops the run, a signal), and
// ends the data where it stands by returning false.
class ReadGate {
 public:
  virtual bool Ready(int descriptor) = 0;

 protected:
  ~ReadGate() = default;
};

class LineReader final : public LineSource {
 public:
  static constexpr std::size_t ChunkSize = 64 * 1024;

  // Reads `descriptor`, which it does not own or close. `chunkSize` is for
  // tests that want small chunks.
  explicit LineReader(int descriptor, std::size_t chunkSize = ChunkSize);

  bool Next(std::span<const std::uint8_t>& piece, bool& lineEnds) override {
    return NextLine(piece, lineEnds);
  }

  // Next, inlined where the caller holds a LineReader (ScriptFraming does).
  [[gnu::always_inline]] bool NextLine(std::span<const std::uint8_t>& piece, bool& lineEnds) {
    if (TakeWholeLine(piece)) {
      lineEnds = true;
      return true;
    }
    return NextPiece(piece, lineEnds);
  }

  // Next's common case alone: the rest of a line whose LF is in the
  // buffer, the whole line when it is short. False, and nothing taken,
  // when the buffer holds no LF: Next then has the piece or the read.
  [[gnu::always_inline]] bool TakeWholeLine(std::span<const std::uint8_t>& line) {
    const std::size_t available = static_cast<std::size_t>(end_ - at_);
    // Inline, not memchr: most lines are short, and the call cost more
    // than the search.
    const std::size_t length = FindEitherByte(at_, available, '\n', '\n');
    if (length == available) return false;
    line = {at_, length};
    at_ += length + 1;
    inLine_ = false;
    return true;
  }

  // Hands out `start` first: bytes already read from the descriptor (at
  // most the chunk size), by someone who looked at the input's beginning.
  // `error` and `stopped` are how that look ended (a failed read, a gate
  // that refused): the data then ends after `start`.
  void Preload(std::span<const std::uint8_t> start, int error, bool stopped);

  // The errno of the read that failed, or 0.
  int Error() const { return error_; }

  // Every read first asks `gate` (nullptr: none), a read that a signal
  // interrupted too. A refusal ends the data as the end of the file does,
  // and Stopped() says so.
  void SetGate(ReadGate* gate) { gate_ = gate; }
  bool Stopped() const { return stopped_; }

 private:
  // The buffer holds no LF from at_ on: the piece up to its end, else what
  // a read brings, else the end of the data.
  bool NextPiece(std::span<const std::uint8_t>& piece, bool& lineEnds);
  bool Fill();  // false at the end of the data or on an error

  int descriptor_;
  std::size_t chunkSize_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  const std::uint8_t* at_;   // the bytes not handed out yet: [at_, end_)
  const std::uint8_t* end_;
  bool inLine_ = false;  // pieces of a line have been handed out, its end not yet
  bool finished_ = false;
  int error_ = 0;
  ReadGate* gate_ = nullptr;
  bool stopped_ = false;
};

}  // namespace scrivlet::unixmode
