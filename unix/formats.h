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

#include "host/screen/cell_style.h"
#include "host/vt/unix_console.h"
#include "unix/output_format.h"

namespace scrivlet::unixmode {

// Appends the line as text with SGR and OSC 8: from the default state,
// one SGR for each run of one style, the link opened and closed where it
// changes, everything back to the default at the end. No other control.
// `terminalSafe`: the text passes the live display's rule (what may reach a
// terminal), for output written straight to one.
void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    std::string& out);

// The HTML before the first line and after the last: `title` (any bytes;
// shown as text) names the document; a fragment is the style sheet and
// the <pre> alone.
std::string HtmlStart(std::string_view title, bool fragment);
std::string_view HtmlEnd(bool fragment);
// Appends the line as HTML: each run of one style in one <span> with the
// classes and properties that give it, a link as <a href> when its scheme
// is http, https, ftp or mailto, everything else escaped.
void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, std::string& out);
// Appends `text` with &, <, >, " and ' as entities.
void AppendHtmlEscaped(std::string_view text, std::string& out);
// Whether a link to `uri` may be an <a href>: its scheme is one of those.
bool HtmlLinkAllowed(std::string_view uri);

}  // namespace scrivlet::unixmode
