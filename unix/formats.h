// The output formats of the Unix mode: each captured line as plain text
// (the default), as text with the SGR and OSC 8 that give it its styles
// (ansi), or as HTML (a whole document, or its style sheet and <pre> for a
// page of one's own). The formats write a line from its StyledLine and the
// console's StyleTable; they do no I/O.
//
// Choices where terminals and converters differ, for both ansi and html:
// bold is a heavier weight, not a brighter colour (VTE's, iTerm2's and
// Konsole's default); faint is a lighter colour (HTML: 60% opacity);
// inverse swaps the two colours, a default one becoming the other default;
// invisible draws the text in its background; blink blinks in HTML unless
// the reader asks for reduced motion. The 16 colours are xterm's; the page
// is dark unless the reader's system prefers a light one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/screen/cell_style.h"
#include "host/vt/unix_console.h"
#include "unix/output_format.h"

namespace scrivlet::unixmode {

// What a format writes for each style (its SGR, or its <span> tag), made
// when first asked for and kept in a small cache of the styles asked for
// last (a direct-mapped one, so that its memory is bounded however many
// styles the screen uses). A sweep of the table, after which an id may
// name another style, empties it.
class StyleCodes {
 public:
  using Make = void (*)(const host::CellStyle& style, std::string& out);
  explicit StyleCodes(Make make) : make_(make) {}
  std::string_view For(std::uint16_t id, const host::StyleTable& styles);

 private:
  static constexpr std::size_t Size = 1024;
  struct Entry {
    std::uint16_t id = 0;
    bool made = false;
    std::string code;
  };
  Make make_;
  std::vector<Entry> entries_ = std::vector<Entry>(Size);
  std::uint32_t sweeps_ = 0;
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
void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    AnsiSgrs& sgrs, std::string& out);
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

// Appends the line as HTML: each run of one style in one <span> with the
// classes and properties that give it, a link as <a href> when its scheme
// is http, https, ftp or mailto, everything else escaped.
void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, HtmlSpans& spans,
                    std::string& out);
void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, std::string& out);
// The id of the empty anchor a recording's marker becomes: "marker-N", then
// "-" and the label with every byte but ASCII letters, digits, '-', '_'
// and '.' as '-' (at most 64 of them), so that it is unique and needs no
// escape.
std::string HtmlAnchorId(std::string_view label, int number);
// Appends `text` with &, <, >, " and ' as entities.
void AppendHtmlEscaped(std::string_view text, std::string& out);
// Whether a link to `uri` may be an <a href>: its scheme is one of those.
bool HtmlLinkAllowed(std::string_view uri);

}  // namespace scrivlet::unixmode
