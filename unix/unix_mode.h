// The Unix capture mode's run: main calls it with the options read and the
// words after them (at most an input and an output name).
#pragma once

#include "cli/options.h"

namespace scrivlet::unixmode {

// Opens the files (a missing or "-" name is standard input or output),
// converts, and returns the exit status: 0 when the input ended or Esc
// stopped the run, 1 when a file could not be opened, read or written (said
// on standard error), 2 for a wrong command line or no input to read, 128 +
// the signal that ended the run.
int RunUnixMode(const cli::Options& options, int names, const char* const* name);

}  // namespace scrivlet::unixmode
