// ShellQuote: a word or a file name as a message on standard error shows it,
// the one quoting of both modes and of the options.
#pragma once

#include <string>
#include <string_view>

namespace scrivlet {

// The name as a POSIX shell word that reads back as the same bytes, written
// so that no terminal control can reach the terminal through it:
//   - a name of letters, digits and `%+,-./:=@_` (with `#` and `~` past the
//     first byte) and printable UTF-8 is shown as it is;
//   - a name with other printable characters is put in single quotes (in
//     double quotes when it holds a single quote and nothing a shell would
//     expand there);
//   - control bytes (00h-1Fh), DEL, C1 controls (80h-9Fh, raw or as UTF-8)
//     and bytes that are not UTF-8 are written as $'...' escapes between
//     the quoted pieces: \a \b \t \n \v \f \r, otherwise three octal digits.
// The empty name is ''.
std::string ShellQuote(std::string_view name);

}  // namespace scrivlet
