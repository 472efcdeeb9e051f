/*
 * Turns the command line into one Options value, then into output and an exit status. ReadOptions
 * scans words up to the first name and returns at once on a known option or a mistake, so later
 * words go unread. Answer takes that result: a mistake goes to the error stream with status 2,
 * while help or version text goes to the output stream, with status 1 if it cannot be written.
 */
#include "cli/options.h"

#include <cerrno>
#include <cstring>

#ifndef SCRIVLET_VERSION
#error "SCRIVLET_VERSION must be defined by the build"
#endif

namespace scrivlet::cli {
namespace {

struct LongOption {
  std::string_view name;  // without the leading "--"
  Action action;
};

constexpr LongOption LongOptions[] = {
    {"help", Action::Help},
    {"version", Action::Version},
};

constexpr std::string_view Usage =
    "Usage: scrivlet [OPTION]... InputFile OutputFile\n"
    "Turn a captured terminal session, text full of ANSI escape sequences, into\n"
    "the plain text its lines showed on an 80x25 PC screen: 79 characters and\n"
    "CR LF for each input line. The text scrolls by as it is converted; Esc\n"
    "stops the run. With fewer than two names a usage screen is shown.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --         end the options: a name after it may begin with '-'\n"
    "\n"
    "The manual page scrivlet(1) has the details.\n";

Options Wrong(std::string problem) {
  Options options;
  options.action = Action::Wrong;
  options.problem = std::move(problem);
  return options;
}

// The length of the character that begins word: one byte, or a whole UTF-8
// sequence, so that an unknown letter is reported as the user typed it.
std::size_t CharacterLength(std::string_view word) {
  // The word must not be empty. For C3h A9h the lead byte gives a length of 2 and A9h passes the
  // continuation test, so both bytes are kept; a sequence cut short or broken counts as one byte.
  const auto lead = static_cast<unsigned char>(word[0]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > word.size()) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) return 1;
  return length;
}

}  // namespace

Options ReadOptions(int argc, const char* const* argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view word = argv[i];
    // Skipped before word[0] is read below, which an empty word does not have.
    if (word.empty()) continue;
    if (word == "--") {
      ++i;
      break;
    }
    if (word[0] != '-' || word == "-") break;  // the first name
    if (word.starts_with("--")) {
      const std::string_view body = word.substr(2);
      const std::string_view name = body.substr(0, body.find('='));
      const LongOption* found = nullptr;
      for (const LongOption& option : LongOptions)
        if (option.name == name) found = &option;
      if (!found) return Wrong("unknown option " + Quote(word));
      // The sizes differ as soon as there is an '=', so `--help=` is refused as well as
      // `--help=x`.
      if (name.size() != body.size())
        return Wrong("option " + Quote("--" + std::string(name)) + " takes no value");
      options.action = found->action;
      return options;
    }
    // No single-letter option exists yet: the first letter after '-' is
    // unknown. Letters that are options would be taken one by one here.
    const std::string_view letter = word.substr(1, CharacterLength(word.substr(1)));
    return Wrong("unknown option " + Quote("-" + std::string(letter)));
  }
  // Index of the first word left for the program: 1 for `scrivlet a b`, 2 for `scrivlet -- -a b`,
  // and argc when no name follows. The early returns above leave it unset.
  options.programWords = i;
  return options;
}

std::string Quote(std::string_view word) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string quoted = "'";
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
      quoted += "\\x";
      quoted += Hex[byte >> 4];
      quoted += Hex[byte & 0xF];
    } else if (c == '\\') {
      // Doubled, so that a typed backslash differs from the start of an escape: byte 1Bh comes out
      // as \x1b, those four typed characters as \\x1b.
      quoted += "\\\\";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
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
  // Cleared because ferror also reports a write that failed before the flush; the flush may then
  // succeed and set no errno, and EIO stands in.
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(err, "scrivlet: standard output: %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace scrivlet::cli
