// The Unix capture mode's run: main calls it with the screen size asked for
// and the names after the options (at most an input and an output name).
#pragma once

namespace scrivlet::unixmode {

// Opens the files (a missing or "-" name is standard input or output),
// converts, and returns the exit status: 0 when the input ended or Esc
// stopped the run, 1 when a file could not be opened, read or written (said
// on standard error), 128 + the signal that ended the run. `width` and
// `height` are 0 where the command line did not set them.
int RunUnixMode(int width, int height, int names, const char* const* name);

}  // namespace scrivlet::unixmode
