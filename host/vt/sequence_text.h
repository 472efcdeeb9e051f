// A sequence as a developer reads it: `ESC[?1000h`, `ESC#8`, `ESC[1;2:3t`.
// For tools and tests; the driver itself never needs it.
#pragma once

#include <string>

#include "host/vt/vt_sequence.h"

namespace scrivlet::host {

// `controlSequence`: introduced by CSI (`ESC[`), else by ESC alone.
// Parameters are joined by `;`, or `:` before a sub-parameter; a sequence
// that held a DOS quoted string shows `"..."` in its place.
std::string SequenceText(const VtSequence& sequence, bool controlSequence);

}  // namespace scrivlet::host
