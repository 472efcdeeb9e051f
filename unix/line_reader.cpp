/*
 * Cuts a descriptor's bytes into lines without copying them: Next hands out spans into the one
 * buffer and calls Fill only when at_ has reached end_. Fill overwrites that buffer, so earlier
 * pieces die with it. Once finished_ is set no more reads happen, but bytes still buffered go out
 * first.
 */
#include "unix/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/byte_ops.h"

namespace scrivlet::unixmode {

LineReader::LineReader(int descriptor, std::size_t chunkSize)
    : descriptor_(descriptor), chunkSize_(chunkSize), buffer_(new std::uint8_t[chunkSize]) {}

void LineReader::Preload(std::span<const std::uint8_t> start, int error, bool stopped) {
  const std::size_t count = std::min(start.size(), chunkSize_);
  CopyBytes(buffer_.get(), start.data(), count);
  at_ = 0;
  end_ = count;
  error_ = error;
  stopped_ = stopped;
  finished_ = error != 0 || stopped;
}

bool LineReader::Fill() {
  // Emptied before the gate or read can fail, so that Next then finds at_ == end_ and no stale
  // bytes.
  at_ = 0;
  end_ = 0;
  for (;;) {
    if (gate_ != nullptr && !gate_->Ready(descriptor_)) {
      stopped_ = true;
      finished_ = true;
      return false;
    }
    const ssize_t got = read(descriptor_, buffer_.get(), chunkSize_);
    if (got > 0) {
      end_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error_ = errno;
    finished_ = true;
    return false;
  }
}

bool LineReader::Next(std::span<const std::uint8_t>& piece, bool& lineEnds) {
  if (at_ == end_ && (finished_ || !Fill())) {
    if (!inLine_) return false;
    inLine_ = false;  // the data ended inside a line: that ends it
    piece = {};
    lineEnds = true;
    return true;
  }
  const std::uint8_t* start = buffer_.get() + at_;
  const std::size_t available = end_ - at_;
  // Inline, not memchr: most lines are short, and the call cost more than
  // the search.
  const std::size_t length = FindEitherByte(start, available, '\n', '\n');
  if (length != available) {
    piece = {start, length};
    // The extra 1 skips the LF: with "ab\ncd" buffered, at_ goes from 0 to 3.
    at_ += length + 1;
    lineEnds = true;
    inLine_ = false;
  } else {
    piece = {start, available};
    // If the next chunk begins with the LF, the line ends with an empty piece.
    at_ = end_;
    lineEnds = false;
    inLine_ = true;
  }
  return true;
}

}  // namespace scrivlet::unixmode
