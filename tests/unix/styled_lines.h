// The lines a styled Unix console captures, each character with its whole
// style resolved out of the console's table (the link as its URI), so that
// lines from two consoles, whose ids differ, compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/screen/cell_style.h"
#include "host/vt/unix_console.h"
#include "host/vt/utf8_decoder.h"
#include "tests/unix/split_source.h"
#include "unix/converter.h"
#include "unix/script_framing.h"

namespace scrivlet::testing {

struct StyledChar {
  char32_t code;
  host::CellStyle style;  // link 0: the URI is `link`
  std::string link;
  friend bool operator==(const StyledChar&, const StyledChar&) = default;
};
using StyledChars = std::vector<StyledChar>;

// Each code point of the line (a wide character once, a mark on its own)
// with the style of its run.
inline StyledChars Resolve(const host::StyledLine& line, const host::StyleTable& styles) {
  StyledChars out;
  std::size_t at = 0;
  for (const host::StyledLine::Run& run : line.runs) {
    host::CellStyle style = styles.Style(run.style);
    const std::string link(styles.Link(style.link));
    style.link = 0;
    while (at < run.end) {
      const auto byte = static_cast<unsigned char>(line.text[at]);
      if (byte < 0x80) {
        out.push_back({byte, style, link});
        ++at;
        continue;
      }
      char32_t code = 0;
      const std::size_t length = host::DecodeWhole(
          reinterpret_cast<const std::uint8_t*>(line.text.data()) + at, run.end - at, code);
      if (length == 0) {  // never: a capture is whole characters
        out.push_back({U'\uFFFD', style, link});
        ++at;
        continue;
      }
      out.push_back({code, style, link});
      at += length;
    }
  }
  return out;
}

// The lines of `source` as the mode converts them, on a console that keeps
// styles.
inline std::vector<StyledChars> ConvertStyled(unixmode::LineSource& source,
                                              host::UnixConsole& console) {
  std::vector<StyledChars> lines;
  host::StyledLine line;
  unixmode::ConvertEachLine(
      source, console,
      [&] {
        console.CaptureStyledLine(line);
        lines.push_back(Resolve(line, console.Styles()));
        return true;
      },
      [] { return false; });
  return lines;
}

// `input`'s lines (each ended by CR LF) on a screen of that size.
inline std::vector<StyledChars> StyledLinesOf(const std::string& input, int columns, int rows,
                                              unsigned seed = 0) {
  SplitSourceOrWhole source(input, seed);
  host::UnixConsole console(columns, rows, true);
  return ConvertStyled(source, console);
}

// A log of `script`, at the size its header gives, as the mode runs it.
inline std::vector<StyledChars> StyledLinesOfLog(const std::string& log) {
  SplitSourceOrWhole source(log, 0);
  unixmode::ScriptFraming framing(source);
  framing.ReadHeader();
  const unixmode::ScreenSize size = unixmode::ChooseSize(0, 0, framing.Columns(), framing.Rows());
  host::UnixConsole console(size.columns, size.rows, true);
  return ConvertStyled(framing, console);
}

}  // namespace scrivlet::testing
