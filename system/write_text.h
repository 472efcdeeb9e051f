// WriteText and the truth values shared by every module.
#pragma once

#include <array>

#include "system/dos_services.h"
#include "system/text_string.h"

namespace scrivlet {

// Answers to yes-or-no questions are integers: -1 for true, 0 for false.
using Truth = int;
inline constexpr Truth True = -1;
inline constexpr Truth False = 0;

// Writes the bytes of `text` to `handle` with one DOS write (none for an
// empty text), then CR LF with a second write when `lineEnd` is set.
// The first error is returned for callers that care; the DOS convention is
// to go on regardless. Inline: it runs twice a line, and its caller's
// registers are cheaper than a frame of its own.
inline DosError WriteText(DosServices& dos, Handle handle, const TextString& text, bool lineEnd) {
  static constexpr std::array<std::uint8_t, 2> LineEnd = {0x0D, 0x0A};
  // One DOS write each; a short count is taken as it is, as DOS code does.
  DosError first = NoError;
  if (!text.Empty()) first = dos.Write(handle, text.Bytes()).error;
  if (lineEnd) {
    const DosError second = dos.Write(handle, LineEnd).error;
    if (first == NoError) first = second;
  }
  return first;
}

}  // namespace scrivlet
