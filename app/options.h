// The option words this host's command line takes before the program's
// names, read in main before the emulated PC is built.
//
// Words are read as GNU tools read them: every word that begins with '-'
// before the first name is an option; "--" ends the options; a lone "-" is a
// name. Once a name is seen, it and every word after it belong to the
// program, unchanged, as does every word after "--". An empty word is no
// name (the program skips it as it would blanks), so options may follow it.
//
// Long options (--help, --version, --unix, --width, --height, --format,
// --scrollback) and
// their GNU short forms (-h, -V, -u, -w, -f); short ones may be grouped
// (-uw132). --width, --height and --format take their value after '=' or as
// the next word, -w and -f as the rest of their word or the next word. --height has no short form:
// -h is the help, and a -H a typo away from it would surprise.
//
// Options act in the order given: the first that asks for an action
// (--help, --version) or is wrong decides the run. A new option is one row
// of the table in options.cpp; an option that sets something for the run
// becomes a field of Options.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "unix/output_format.h"

namespace scrivlet::app {

enum class Action {
  Run,      // convert: hand the program its words
  Help,     // print the usage text on standard output
  Version,  // print "scrivlet VERSION" on standard output
  Wrong,    // an unknown or malformed option: say so on standard error
};

struct Options {
  Action action = Action::Run;
  // For Run: the index in argv of the first word that goes to the program.
  int programWords = 1;
  // For Wrong: what is wrong, e.g. "unknown option --x"; a word is shown
  // as every message shows it (ShellQuote, runtime/shell_quote.h).
  std::string problem;
  // -u, --unix: the mode for Unix captures (LF lines, UTF-8).
  bool unixMode = false;
  // -w N, --width=N, --height=N (only with --unix): the screen's size; 0
  // when not given.
  int width = 0;
  int height = 0;
  // -f FORMAT, --format=FORMAT (only with --unix).
  unixmode::OutputFormat format = unixmode::OutputFormat::Text;
  // --scrollback (only with --unix): the terminal's history and last screen.
  bool scrollback = false;
};

Options ReadOptions(int argc, const char* const* argv);

// The usage text of both modes, as --help prints it.
std::string_view UsageText();

// The Unix mode's names: more than two, or none while standard input is a
// terminal (there is nothing to read), is a wrong command line, said on
// standard error with status 2; otherwise 0.
int CheckUnixNames(int names, const char* const* name);

// Does what a Help, Version or Wrong asks, writing to out or err, and
// returns the exit status: 0 for help and version, 2 for a wrong option,
// 1 when standard output could not be written.
int Answer(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace scrivlet::app
