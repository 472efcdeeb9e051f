// FilterDriver: the program's main routine.
#pragma once

#include "console/console_services.h"
#include "system/dos_services.h"
#include "textfile/text_channels.h"

namespace scrivlet {

inline constexpr int EscapeKey = 27;

// Reads the command line, shows the usage screen when the two names are
// missing, reports a missing input file, and otherwise passes every line of
// the input through line capture into the output, until the input ends or
// Esc is waiting. Every path closes all channels and ends the run through
// DOS terminate:
//   0  a complete run, a run stopped by Esc, the usage screen;
//   1  the conversion failed: input not found, not openable or unreadable,
//      output not creatable or not writable, input and output the same file,
//      or either of them the file standard output goes to.
// Failures are reported on standard error as "scrivlet: NAME: REASON"; a
// missing input gets the console's not-found line, and the standard error
// line too when the reason is another (a directory, a name too long) or the
// console's output is redirected.
[[noreturn]] void FilterDriver(DosServices& dos, ConsoleServices& console, TextChannels& files);

}  // namespace scrivlet
