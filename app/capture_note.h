// The note the PC mode leaves when its input looks like a Unix capture: the
// obvious first try on a Linux recording is the default mode, which chops
// its header, doubles its line breaks and keeps one row of a long line.
//
// The input is looked at before the run, by the name the program will use
// (the first of the words it takes as names), opened read-only, up to
// LookLimit bytes read, closed again; only a regular file is read, so a
// pipe or a terminal loses nothing to the look. The note is printed after
// the run, once, on standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivlet::app {

enum class CaptureLook {
  Pc,            // nothing says otherwise
  ScriptHeader,  // it begins with the header `script` writes
  LfLineEnds,    // it holds LF line ends and no CR
};

inline constexpr std::size_t LookLimit = 64 * 1024;

// What the start of an input (at most LookLimit bytes of it) looks like.
CaptureLook LookAt(std::string_view start);

// The note for the PC mode's command words (those after the options): one
// line ending in LF, e.g.
//   scrivlet: note: session.log looks like a Unix capture (LF line ends);
//   try 'scrivlet -u session.log'
// with the name quoted as every message quotes it. Empty when there is
// nothing to say: fewer than two names (the usage screen), an input that
// cannot be opened or is not a regular file, or one that looks like a PC
// capture.
std::string UnixCaptureNote(int words, const char* const* word);

}  // namespace scrivlet::app
