/*
 * Reads a descriptor chunk by chunk into one buffer and hands out views into it, so a piece holds
 * only until the next refill.
 */
#include "unix/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/byte_ops.h"

namespace scrivlet::unixmode {

LineReader::LineReader(int descriptor, std::size_t chunkSize)
    : descriptor_(descriptor),
      chunkSize_(chunkSize),
      buffer_(new std::uint8_t[chunkSize]),
      at_(buffer_.get()),
      end_(buffer_.get()) {}

void LineReader::Preload(std::span<const std::uint8_t> start, int error, bool stopped) {
  const std::size_t count = std::min(start.size(), chunkSize_);
  CopyBytes(buffer_.get(), start.data(), count);
  at_ = buffer_.get();
  end_ = at_ + count;
  error_ = error;
  stopped_ = stopped;
  // Preloaded bytes are still handed out after an error or stop; only further reads are barred.
  finished_ = error != 0 || stopped;
}

bool LineReader::Fill() {
  at_ = end_ = buffer_.get();
  for (;;) {
    // Asked again after an EINTR too, so a stop can end an interrupted read.
    if (gate_ != nullptr && !gate_->Ready(descriptor_)) {
      stopped_ = true;
      finished_ = true;
      return false;
    }
    const ssize_t got = read(descriptor_, buffer_.get(), chunkSize_);
    if (got > 0) {
      end_ = at_ + got;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error_ = errno;
    finished_ = true;
    return false;
  }
}

bool LineReader::NextPiece(std::span<const std::uint8_t>& piece, bool& lineEnds) {
  // Takes the whole rest without looking for a line end in it.
  if (at_ != end_) {
    piece = {at_, end_};
    at_ = end_;
    lineEnds = false;
    inLine_ = true;
    return true;
  }
  if (!finished_ && Fill()) return NextLine(piece, lineEnds);
  if (!inLine_) return false;
  // An unended "ab" gives "ab", then an empty piece with lineEnds true, then false.
  inLine_ = false;  // the data ended inside a line: that ends it
  piece = {};
  lineEnds = true;
  return true;
}

}  // namespace scrivlet::unixmode
