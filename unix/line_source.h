// LineSource: the lines of an input, handed out as pieces of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/byte_ops.h"

namespace scrivlet::unixmode {

class LineSource {
 public:
  virtual ~LineSource() = default;

  // The next piece of the current line, without its LF. `lineEnds` says
  // whether the line ends after this piece. A piece may be empty (an empty
  // line, or the end of a line whose bytes came earlier) and stays valid
  // until the next call. False at the end of the data: every line has been
  // ended by then.
  virtual bool Next(std::span<const std::uint8_t>& piece, bool& lineEnds) = 0;
};

// The piece of the `available` bytes at `start` that a LineSource hands out
// next: up to the first LF, which ends the line (`lineEnds`), or all of them
// when there is none (the line goes on). Returns how many bytes it used, the
// LF included. Inline, not memchr: most lines are short, and the call cost
// more than the search.
inline std::size_t TakeLinePiece(const std::uint8_t* start, std::size_t available,
                                 std::span<const std::uint8_t>& piece, bool& lineEnds) {
  const std::size_t length = FindEitherByte(start, available, '\n', '\n');
  lineEnds = length != available;
  piece = {start, length};
  return length + (lineEnds ? 1 : 0);
}

}  // namespace scrivlet::unixmode
