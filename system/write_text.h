// WriteText and the truth values shared by every module.
#pragma once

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
// to go on regardless.
DosError WriteText(DosServices& dos, Handle handle, const TextString& text, bool lineEnd);

}  // namespace scrivlet
