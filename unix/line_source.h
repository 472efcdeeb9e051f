// LineSource: the lines of an input, handed out as pieces of bytes.
#pragma once

#include <cstdint>
#include <span>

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

}  // namespace scrivlet::unixmode
