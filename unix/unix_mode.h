// The Unix capture mode's run: main calls it with the screen size asked for
// and the names after the options (at most an input and an output name).
#pragma once

#include "unix/output_format.h"

namespace scrivlet::unixmode {

// What the command line asks of a run: the screen's size (0 where not
// set) and the output's format.
struct UnixRun {
  int width = 0;
  int height = 0;
  OutputFormat format = OutputFormat::Text;
  // The terminal's history and final screen instead of each line as it is
  // written (UnixConsole::StartHistory).
  bool scrollback = false;
};

// Opens the files (a missing or "-" name is standard input or output),
// converts, and returns the exit status: 0 when the input ended or Esc
// stopped the run, 1 when a file could not be opened, read or written (said
// on standard error), 128 + the signal that ended the run.
int RunUnixMode(const UnixRun& run, int names, const char* const* name);

}  // namespace scrivlet::unixmode
