/*
 * Turns the command line into an Options record and carries out the outcomes that need no
 * conversion. ReadOptions walks argv once from the left and stops at the first name, after "--",
 * or at the first help, version or mistake, which returns from inside the loop. Values pass
 * through takeSize and takeFormat, which fill the same record and hand back a problem text that is
 * empty on success. Main gives a record whose action is not Run to Answer; otherwise programWords
 * tells it where the names start, and CheckUnixNames tests their number in Unix mode before the
 * conversion begins.
 */
#include "app/options.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/shell_quote.h"

#ifndef SCRIVLET_VERSION
#error "SCRIVLET_VERSION must be defined by the build"
#endif

namespace scrivlet::app {
namespace {

enum class Kind { Help, Version, Unix, Width, Height, Format, Scrollback };

struct LongOption {
  std::string_view name;  // without the leading "--"
  Kind kind;
};

// Names are matched whole, so an abbreviation such as --wid is unknown. ReadOptions takes a kind
// that none of its branches handles for --version, so a new row with a new kind also needs its own
// branch before that last step.
constexpr LongOption LongOptions[] = {
    {"help", Kind::Help},
    {"version", Kind::Version},
    {"unix", Kind::Unix},
    {"width", Kind::Width},
    {"height", Kind::Height},
    {"format", Kind::Format},
    {"scrollback", Kind::Scrollback},
};

// The accepted sizes of the --unix screen.
constexpr int MinWidth = 20, MaxWidth = 1000, MinHeight = 2, MaxHeight = 500;

// The size limits stand here as plain text, and again in the messages of takeSize, so a change to
// MinWidth or its neighbours has to be made in all these places.
constexpr std::string_view Usage =
    "Usage: scrivlet -u [OPTION]... [InputFile [OutputFile]]\n"
    "  or:  scrivlet [--] InputFile OutputFile\n"
    "Turn a captured terminal session, text full of ANSI escape sequences, into\n"
    "the plain text its lines showed on the screen.\n"
    "\n"
    "-u, the Unix mode, is for what Linux and other Unix systems record: `script`\n"
    "logs, build and CI logs, any output saved to a file (lines end at LF, text\n"
    "is UTF-8). Each line comes out as the terminal showed it: the whole line,\n"
    "however many rows it wrapped over, in UTF-8 and LF. The screen's size is\n"
    "the one the `script` header names, else 1000 columns (a log that was never\n"
    "on a terminal was not wrapped) by 24 rows. A missing or '-' name is\n"
    "standard input or standard output.\n"
    "\n"
    "Without -u, the PC mode is for captures made for a PC console (lines end at\n"
    "CR or CR LF, one byte per character): each line is drawn on an 80x25 PC\n"
    "screen and comes out as 79 characters and CR LF. The text scrolls by as it\n"
    "is converted; Esc stops the run. With fewer than two names a usage screen\n"
    "is shown.\n"
    "\n"
    "  -u, --unix         convert a Unix capture\n"
    "  -w, --width=N      the terminal's columns with -u (20-1000; default: the\n"
    "                     header's COLUMNS, else 1000)\n"
    "      --height=N     the terminal's rows with -u (2-500; default: the\n"
    "                     header's LINES, else 24)\n"
    "  -f, --format=FORMAT\n"
    "                     the output with -u: text (the default); ansi, the\n"
    "                     text with the colours, attributes and links the\n"
    "                     terminal showed (SGR and OSC 8); html, a web page;\n"
    "                     html-fragment, its style sheet and <pre> alone\n"
    "      --scrollback   with -u: write what the terminal holds at the end, its\n"
    "                     history of lines that scrolled off and its last screen,\n"
    "                     instead of each line as it was written\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "  --                 end the options: a name after it may begin with '-'\n"
    "\n"
    "The manual page scrivlet(1) has the details.\n";

// Starts from a fresh record, so settings read before the mistake are dropped.
Options Wrong(std::string problem) {
  Options options;
  options.action = Action::Wrong;
  options.problem = std::move(problem);
  return options;
}

// The length of the character that begins word: one byte, or a whole UTF-8
// sequence, so that an unknown letter is reported as the user typed it.
std::size_t CharacterLength(std::string_view word) {
  // The word must not be empty. Without the cast, a lead byte such as C3h would be negative where
  // char is signed and would count as a single byte.
  const auto lead = static_cast<unsigned char>(word[0]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > word.size()) return 1;
  // For the bytes C3 A9 the lead gives 2 and the second byte passes the continuation test, so both
  // are taken. A lead followed by anything else counts as one byte, which keeps the caller's scan
  // inside the word and moving.
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) return 1;
  return length;
}

// A --width or --height value: decimal digits within [low, high]; 0 when
// it is not one.
int SizeValue(std::string_view text, int low, int high) {
  // At most five digits keep the value below 100000, so the sum cannot overflow an int. Leading
  // zeros count towards the five: 00080 is 80, but 000080 is refused.
  if (text.empty() || text.size() > 5) return 0;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // Zero can stand for a refusal because both lower limits are above it.
  return value >= low && value <= high ? value : 0;
}

}  // namespace

std::string_view UsageText() { return Usage; }

Options ReadOptions(int argc, const char* const* argv) {
  Options options;
  // How the first size, format or --scrollback given was written (--width,
  // -w, --height, --format, -f, --scrollback), for one without --unix.
  std::string sizeOption;
  const auto takeFormat = [&](std::string_view value) -> std::string {
    const std::optional<unixmode::OutputFormat> format = unixmode::FormatNamed(value);
    if (!format)
      return "invalid format " + ShellQuote(value) + " (text, ansi, html or html-fragment)";
    // A later valid format replaces an earlier one, as a later size does in takeSize.
    options.format = *format;
    return {};
  };
  // Reads a size's value into the options; the problem when it is wrong.
  const auto takeSize = [&](Kind kind, std::string_view value) -> std::string {
    const bool width = kind == Kind::Width;
    const int size =
        width ? SizeValue(value, MinWidth, MaxWidth) : SizeValue(value, MinHeight, MaxHeight);
    if (size == 0)
      return std::string(width ? "invalid width " : "invalid height ") + ShellQuote(value) +
             (width ? " (20 to 1000 columns)" : " (2 to 500 rows)");
    (width ? options.width : options.height) = size;
    return {};
  };
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.empty()) continue;
    if (word == "--") {
      // Steps past the "--" itself, so that i is the index of the first name, just as when the
      // loop stops at a name.
      ++i;
      break;
    }
    if (word[0] != '-' || word == "-") break;  // the first name
    if (word.starts_with("--")) {
      const std::string_view body = word.substr(2);
      // Without an '=' find gives npos and the name is the whole body, so comparing the two
      // lengths later tells whether a value was attached. For width=90 they are 5 and 8.
      const std::string_view name = body.substr(0, body.find('='));
      const LongOption* found = nullptr;
      for (const LongOption& option : LongOptions)
        if (option.name == name) found = &option;
      if (!found) return Wrong("unknown option " + ShellQuote(word));
      const std::string shown = "--" + std::string(name);
      if (found->kind == Kind::Width || found->kind == Kind::Height ||
          found->kind == Kind::Format) {
        std::string_view value;
        if (name.size() != body.size()) {
          // An attached value may be empty: --width= is reported as an invalid width, not as a
          // missing value.
          value = body.substr(name.size() + 1);
        } else if (i + 1 < argc) {
          // The next word is the value whatever it looks like, so "--width --unix" is an invalid
          // width. The increment keeps the loop from reading that word a second time.
          value = argv[++i];
        } else {
          return Wrong("option " + shown + " needs a value");
        }
        std::string problem =
            found->kind == Kind::Format ? takeFormat(value) : takeSize(found->kind, value);
        if (!problem.empty()) return Wrong(std::move(problem));
        if (sizeOption.empty()) sizeOption = shown;
        continue;
      }
      if (name.size() != body.size()) return Wrong("option " + shown + " takes no value");
      if (found->kind == Kind::Unix) {
        options.unixMode = true;
        continue;
      }
      if (found->kind == Kind::Scrollback) {
        options.scrollback = true;
        if (sizeOption.empty()) sizeOption = shown;
        continue;
      }
      options.action = found->kind == Kind::Help ? Action::Help : Action::Version;
      return options;
    }
    // Short options, one or more after one '-'. -w takes the rest of the
    // word as its value, else the next word.
    for (std::size_t at = 1; at < word.size();) {
      const std::string_view letter = word.substr(at, CharacterLength(word.substr(at)));
      at += letter.size();
      if (letter == "u") {
        options.unixMode = true;
      } else if (letter == "h" || letter == "V") {
        options.action = letter == "h" ? Action::Help : Action::Version;
        return options;
      } else if (letter == "w" || letter == "f") {
        std::string_view value;
        if (at < word.size()) {
          // In -uw90 the u moves at to 2 and the w moves it to 3, which leaves 90 as the value. An
          // '=' is not skipped here, so -w=90 is an invalid width.
          value = word.substr(at);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          return Wrong("option -" + std::string(letter) + " needs a value");
        }
        std::string problem = letter == "f" ? takeFormat(value) : takeSize(Kind::Width, value);
        if (!problem.empty()) return Wrong(std::move(problem));
        if (sizeOption.empty()) sizeOption = "-" + std::string(letter);
        break;
      } else {
        return Wrong("unknown option " + ShellQuote("-" + std::string(letter)));
      }
    }
  }
  // Tested after the loop because -u may come later than the option that needs it: "-w 90 -u" is
  // accepted.
  if (!options.unixMode && !sizeOption.empty())
    return Wrong("option " + sizeOption + " needs --unix");
  // This equals argc when no name was given, which makes main's count of names 0.
  options.programWords = i;
  return options;
}

int Answer(const Options& options, std::FILE* out, std::FILE* err) {
  if (options.action == Action::Wrong) {
    std::fprintf(err, "scrivlet: %s\nTry 'scrivlet --help'.\n", options.problem.c_str());
    return 2;
  }
  if (options.action == Action::Help)
    std::fwrite(Usage.data(), 1, Usage.size(), out);
  else if (options.action == Action::Version)
    std::fputs("scrivlet " SCRIVLET_VERSION "\n", out);
  // Flushing here brings out a write error while the exit status can still report it. When ferror
  // reports an earlier failure but the flush itself succeeds, errno may still be 0, and EIO then
  // stands for the unknown cause.
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(err, "scrivlet: standard output: %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}

int CheckUnixNames(int names, const char* const* name) {
  if (names > 2) {
    std::fprintf(stderr, "scrivlet: unexpected name %s\nTry 'scrivlet --help'.\n",
                 ShellQuote(name[2]).c_str());
    return 2;
  }
  // A lone '-' counts as a name, so it passes this test even at a terminal. The usage text goes to
  // standard error here because it answers a mistake, while --help has it on standard output.
  if (names == 0 && ::isatty(STDIN_FILENO)) {
    std::fwrite(Usage.data(), 1, Usage.size(), stderr);
    return 2;
  }
  return 0;
}

}  // namespace scrivlet::app
