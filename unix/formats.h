// The output formats of the Unix mode: each captured line as plain text
// (the default), as text with the SGR and OSC 8 that give it its styles
// (ansi), or as HTML (a whole document, or its style sheet and <pre> for a
// page of one's own). The formats write a line from its StyledLine and the
// console's StyleTable, to a string or in place into a LineWriter's buffer;
// they do no I/O of their own.
//
// Choices where terminals and converters differ, for both ansi and html:
// bold is a heavier weight, not a brighter colour (VTE's, iTerm2's and
// Konsole's default); faint is a lighter colour (HTML: 60% opacity);
// inverse swaps the two colours, a default one becoming the other default;
// invisible draws the text in its background; blink blinks in HTML unless
// the reader asks for reduced motion. The 16 colours are xterm's; the page
// is dark unless the reader's system prefers a light one.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen/cell_style.h"
#include "host/terminal/terminal_text.h"
#include "host/vt/unix_console.h"
#include "unix/converter.h"
#include "unix/output_format.h"

namespace scrivlet::unixmode {

namespace detail {
template <std::size_t Size>
inline char* Entity(char* to, const char (&name)[Size]) {
  std::memcpy(to, name, Size - 1);
  return to + Size - 1;
}
}  // namespace detail

// Appends `text` with &, <, >, " and ' as entities.
void AppendHtmlEscaped(std::string_view text, std::string& out);
// The same into `to`, which has room for six bytes for each byte of
// `text` (the longest entity); returns the end of what it wrote. The bytes
// up to each special one in one copy, each entity in one move of its
// length, with no check of room on the way (the copy may write ahead, within
// the room); inline, as each run takes it.
[[gnu::always_inline]] inline char* CopyHtmlEscaped(std::string_view text, char* to) {
  const char* const end = text.data() + text.size();
  const char* from = text.data();
  for (;;) {
    const char* special = CopyToHtmlSpecial(from, end, to);
    to += special - from;
    if (special == end) return to;
    switch (*special) {
      case '&': to = detail::Entity(to, "&amp;"); break;
      case '<': to = detail::Entity(to, "&lt;"); break;
      case '>': to = detail::Entity(to, "&gt;"); break;
      case '"': to = detail::Entity(to, "&quot;"); break;
      default: to = detail::Entity(to, "&#39;"); break;
    }
    from = special + 1;
  }
}

// Where the formats write a line: appended to a string (StringOut), or
// straight into a LineWriter's buffer (WriterOut), which spares the copy of
// each line and a string's checks and calls on each append.
class StringOut {
 public:
  explicit StringOut(std::string& out) : out_(out) {}
  void Bytes(std::string_view bytes) { out_ += bytes; }
  void Escaped(std::string_view text) { AppendHtmlEscaped(text, out_); }
  void TerminalSafe(std::string_view text) { host::AppendTerminalSafe(text, out_); }

 private:
  std::string& out_;
};
// A line in place in the writer's buffer, ended by EndLine (false when the
// output failed). A piece that does not fit writes the buffer out first; one
// longer than Piece goes in parts. Nothing else may write to the writer
// until the line has ended.
class WriterOut {
 public:
  static constexpr std::size_t Piece = LineWriter::BufferSize / 8;
  static_assert(6 * Piece <= LineWriter::RoomMost, "a part escaped fits in the buffer");
  explicit WriterOut(LineWriter& writer) : writer_(writer) { Take(writer.Room(0)); }
  // Inline at every piece: a check of room and a copy.
  [[gnu::always_inline]] void Bytes(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(end_ - at_)) return Spill(bytes, false);
    CopyBytes(reinterpret_cast<std::uint8_t*>(at_),
              reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    at_ += bytes.size();
  }
  [[gnu::always_inline]] void Escaped(std::string_view text) {
    if (6 * text.size() > static_cast<std::size_t>(end_ - at_)) return Spill(text, true);
    at_ = CopyHtmlEscaped(text, at_);
  }
  // Seldom used (a line written straight to a terminal goes through a
  // string): the text as host::AppendTerminalSafe gives it.
  void TerminalSafe(std::string_view text);
  bool EndLine() {
    writer_.Used(at_);
    return writer_.EndLine();
  }

 private:
  void Take(LineWriter::Space space) {
    at_ = space.at;
    end_ = space.end;
  }
  // A piece that does not fit in what is left of the buffer, in parts of at
  // most Piece bytes, each with the room it needs.
  [[gnu::noinline]] void Spill(std::string_view bytes, bool escaped);

  LineWriter& writer_;
  char* at_;
  char* end_;
};

// What a format writes for each style (its SGR, or its <span> tag), made
// when first asked for and kept in a cache by style id (direct-mapped, so
// that its memory is bounded however many styles the screen uses). Each
// code is kept in its entry's own bytes, not a string of its own (no
// allocation, no pointer to follow). 1024 entries of 136 bytes: enough for
// the styles a coloured log uses at once, and small enough that a screen
// of a million 24-bit colours stays within 1 MiB of the text format's
// memory (4096 of them did not). A sweep of the table, after which an id may name another
// style, makes every entry doubtful rather than empty: Follow, before each
// line's codes, notes it (no sweep comes within a line, only while the
// console draws), and an entry kept from before is used again when its
// id still has the look it was made for. A code is valid until the next
// For.
class StyleCodes {
 public:
  // The longest code is 82 bytes; a Make may write up to Room bytes into
  // its `out` (whole buffers, past the code), and returns the code's length.
  static constexpr std::size_t Room = 112;
  using Make = std::size_t (*)(const host::CellStyle& style, char* out);
  explicit StyleCodes(Make make);
  void Follow(const host::StyleTable& styles) { tag_ = TagOf(styles.Sweeps()); }
  // Inline when the code was made since the last sweep (the usual case),
  // else looked at or made out of line.
  std::string_view For(std::uint16_t id, const host::StyleTable& styles) {
    const Entry& entry = entries_.get()[id % Size];
    if (entry.key == (tag_ | id)) return {entry.code, entry.size};
    return Made(id, styles);
  }

 private:
  [[gnu::noinline]] std::string_view Made(std::uint16_t id, const host::StyleTable& styles);
  static constexpr std::size_t Size = 1024;
  // An entry's key: its id, the sweep it was checked in, and a bit that no
  // key of an empty entry (all zero) has.
  static std::uint64_t TagOf(std::uint32_t sweeps) {
    return std::uint64_t{sweeps} << 17 | std::uint64_t{1} << 16;
  }
  struct Entry {  // all zero: empty
    std::uint64_t key;
    // What the code depends on: the style's colours and attributes.
    std::uint64_t colours;
    std::uint16_t flags;
    std::uint8_t size;
    char code[Room];
  };
  struct Free {
    void operator()(Entry* entries) const;
  };
  Make make_;
  std::unique_ptr<Entry, Free> entries_;  // Size of them, zeroed by the system
  std::uint64_t tag_ = TagOf(0);
};
// Appends the line as text with SGR and OSC 8: from the default state,
// one SGR for each run of one style, the link opened and closed where it
// changes, everything back to the default at the end. No other control.
// `terminalSafe`: the text passes the live display's rule (what may reach a
// terminal), for output written straight to one.
// The SGR of the styles.
class AnsiSgrs : public StyleCodes {
 public:
  AnsiSgrs();
  std::string_view Sgr(std::uint16_t id, const host::StyleTable& styles) { return For(id, styles); }
};
// The SGR that sets `style` from the default state (ESC [ 0 ; ... m), into
// `out` (room for StyleCodes::Room bytes); returns its length. BuildSgr
// builds any style's; WriteSgr is the same with a shortcut for a style of
// one 24-bit colour alone, from a fixed head and the parts' digits (what
// AnsiSgrs makes).
std::size_t BuildSgr(const host::CellStyle& style, char* out);
std::size_t WriteSgr(const host::CellStyle& style, char* out);
void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    AnsiSgrs& sgrs, std::string& out);
void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    AnsiSgrs& sgrs, StringOut& out);
void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    AnsiSgrs& sgrs, WriterOut& out);
void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    std::string& out);

// The HTML before the first line and after the last: `title` (any bytes;
// shown as text) names the document; a fragment is the style sheet and
// the <pre> alone.
std::string HtmlStart(std::string_view title, bool fragment);
std::string_view HtmlEnd(bool fragment);
// The <span> tags of the styles.
class HtmlSpans : public StyleCodes {
 public:
  HtmlSpans();
  std::string_view Start(std::uint16_t id, const host::StyleTable& styles) {
    return For(id, styles);
  }
};

// The opening tag of a span in `style`, into `out` (room for
// StyleCodes::Room bytes); returns its length, 0 for the default look.
// BuildSpanStart builds any style's from its classes and properties;
// WriteSpanStart is the same with a shortcut for a style of one colour in
// hex alone, its tag from fixed pieces (what HtmlSpans makes).
std::size_t BuildSpanStart(const host::CellStyle& style, char* out);
std::size_t WriteSpanStart(const host::CellStyle& style, char* out);

// Appends the line as HTML: each run of one style in one <span> with the
// classes and properties that give it, a link as <a href> when its scheme
// is http, https, ftp or mailto, everything else escaped.
void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, HtmlSpans& spans,
                    std::string& out);
void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, HtmlSpans& spans,
                    StringOut& out);
void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, HtmlSpans& spans,
                    WriterOut& out);
void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, std::string& out);
// The id of the empty anchor a recording's marker becomes: "marker-N", then
// "-" and the label with every byte but ASCII letters, digits, '-', '_'
// and '.' as '-' (at most 64 of them), so that it is unique and needs no
// escape.
std::string HtmlAnchorId(std::string_view label, int number);
// Whether a link to `uri` may be an <a href>: its scheme is one of those.
bool HtmlLinkAllowed(std::string_view uri);

}  // namespace scrivlet::unixmode
