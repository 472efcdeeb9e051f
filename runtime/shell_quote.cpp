#include "runtime/shell_quote.h"

#include <cstdint>

namespace scrivlet {

namespace {

// The length of the printable character that starts `rest`: 1 for printable
// ASCII, 2 to 4 for a well-formed UTF-8 sequence that is not a C1 control,
// a surrogate or past U+10FFFF; 0 for a byte that must be escaped.
std::size_t PrintableLength(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(rest[i]); };
  const std::uint8_t lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // U+0080 to U+009F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF above
  } else {
    return 0;
  }
  if (rest.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// Printable ASCII that a shell takes as it is in a word.
bool PlainInWord(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '=':
    case '@':
    case '_': return true;
    case '#':
    case '~':  // a comment or the home folder only at the start of a word
      return !first;
    default: return false;
  }
}

void AppendEscape(std::string& out, std::uint8_t byte) {
  switch (byte) {
    case 0x07: out += "\\a"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0B: out += "\\v"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    default:
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
  }
}

}  // namespace

std::string ShellQuote(std::string_view name) {
  if (name.empty()) return "''";
  bool plain = true, escapes = false, singleQuote = false, expands = false;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = PrintableLength(name.substr(at));
    if (length == 0) {
      escapes = true;
      ++at;
      continue;
    }
    if (length == 1) {
      const char c = name[at];
      if (!PlainInWord(c, at == 0)) plain = false;
      if (c == '\'') singleQuote = true;
      if (c == '"' || c == '$' || c == '`' || c == '\\' || c == '!') expands = true;
    }
    at += length;
  }
  if (plain && !escapes) return std::string(name);
  if (singleQuote && !expands && !escapes) return '"' + std::string(name) + '"';

  // Quoted pieces and $'...' escapes side by side, one shell word.
  std::string out = "'";
  bool quoted = true;  // inside '...' (otherwise inside $'...')
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = PrintableLength(name.substr(at));
    if (length == 0) {
      if (quoted) out += "'$'";
      quoted = false;
      AppendEscape(out, static_cast<std::uint8_t>(name[at++]));
      continue;
    }
    if (!quoted) out += "''";
    quoted = true;
    if (name[at] == '\'')
      out += "'\\''";
    else
      out.append(name.substr(at, length));
    at += length;
  }
  out += '\'';  // closes the last piece, quoted or escaped
  return out;
}

}  // namespace scrivlet
