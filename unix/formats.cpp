#include "unix/formats.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/terminal/terminal_text.h"
#include "runtime/byte_ops.h"

namespace scrivlet::unixmode {
namespace {

using host::CellColour;
using host::CellStyle;

// The decimal digits of each byte's value, and their count in the last
// byte, so that a number is one move of four bytes.
constexpr std::array<std::array<char, 4>, 256> Decimal = [] {
  std::array<std::array<char, 4>, 256> digits{};
  for (unsigned value = 0; value < 256; ++value) {
    std::array<char, 4>& d = digits[value];
    char count = 0;
    if (value >= 100) d[count++] = static_cast<char>('0' + value / 100);
    if (value >= 10) d[count++] = static_cast<char>('0' + value / 10 % 10);
    d[count++] = static_cast<char>('0' + value % 10);
    d[3] = count;
  }
  return digits;
}();

// Short text built in a buffer of its own, with no string of its own to
// grow: a style's SGR (the longest, every attribute and two 24-bit colours,
// is 57 bytes), a span's classes (at most 20) and properties (at most 39),
// or its start tag (at most 82).
template <std::size_t Capacity>
class ShortText {
 public:
  void Char(char c) { bytes_[n_++] = c; }
  // A literal, in one move of its length known when compiled.
  template <std::size_t Size>
  void Text(const char (&text)[Size]) {
    std::memcpy(bytes_ + n_, text, Size - 1);
    n_ += Size - 1;
  }
  void Text(std::string_view text) {
    std::memcpy(bytes_ + n_, text.data(), text.size());
    n_ += text.size();
  }
  // A number under 256 (a colour's part, an SGR number), its digits from
  // the table (the buffer has room for the fourth byte moved with them).
  void Number(unsigned value) {
    const std::array<char, 4>& digits = Decimal[value & 0xFF];
    std::memcpy(bytes_ + n_, digits.data(), 4);
    n_ += static_cast<std::size_t>(digits[3]);
  }
  bool Empty() const { return n_ == 0; }
  std::string_view View() const { return {bytes_, n_}; }
  // The whole buffer in one move of its capacity, known when compiled
  // (the bytes past the text with it); `to` has room for Capacity bytes.
  std::size_t CopyTo(char* to) const {
    std::memcpy(to, bytes_, Capacity);
    return n_;
  }
  // Another's text from its `from`th byte, the same way: this one has room
  // for its whole capacity past the text.
  template <std::size_t Other>
  void Append(const ShortText<Other>& text, std::size_t from) {
    std::memcpy(bytes_ + n_, text.bytes_ + from, Other - from);
    n_ += text.n_ - from;
  }

 private:
  template <std::size_t>
  friend class ShortText;
  char bytes_[Capacity];
  std::size_t n_ = 0;
};

// The SGR of a style.
class SgrBuilder : public ShortText<64> {
 public:
  // `;38;5;n` and the like: a colour's parameters, each after a ';'.
  void Colour(CellColour colour, bool background) {
    if (colour.IsDefault()) return;
    Char(';');
    if (colour.kind() == CellColour::Indexed && colour.index() < 16) {
      const int index = colour.index();
      Number(static_cast<unsigned>((index < 8 ? 30 : 90 - 8) + index + (background ? 10 : 0)));
      return;
    }
    Text(background ? "48" : "38");
    if (colour.kind() == CellColour::Indexed) {
      Text(";5;");
      Number(static_cast<unsigned>(colour.index()));
      return;
    }
    const std::uint32_t rgb = colour.rgb();
    Text(";2;");
    Number(rgb >> 16);
    Char(';');
    Number(rgb >> 8 & 0xFF);
    Char(';');
    Number(rgb & 0xFF);
  }
};

}  // namespace

std::size_t BuildSgr(const CellStyle& style, char* out) {
  SgrBuilder sgr;
  sgr.Text("\x1b[0");
  constexpr std::array<std::pair<std::uint16_t, std::string_view>, 9> Attributes = {{
      {CellStyle::Bold, ";1"},
      {CellStyle::Faint, ";2"},
      {CellStyle::Italic, ";3"},
      {CellStyle::Underline, ";4"},
      {CellStyle::Blink, ";5"},
      {CellStyle::Inverse, ";7"},
      {CellStyle::Invisible, ";8"},
      {CellStyle::Strike, ";9"},
      {CellStyle::Overline, ";53"},
  }};
  if (style.flags != 0)
    for (const auto& [flag, parameter] : Attributes)
      if ((style.flags & flag) != 0) sgr.Text(parameter);
  sgr.Colour(style.foreground, false);
  sgr.Colour(style.background, true);
  sgr.Char('m');
  static_assert(sizeof(SgrBuilder) - sizeof(std::size_t) <= StyleCodes::Room);
  return sgr.CopyTo(out);
}

namespace {

// The SGR of a style of one side's 24-bit colour: `head` (up to the
// colour's parts), each part's digits from the table (four bytes moved,
// the fourth written over), a ';' between and the final 'm'.
template <std::size_t Size>
std::size_t WriteRgbSgr(const char (&head)[Size], std::uint32_t rgb, char* out) {
  std::memcpy(out, head, Size - 1);
  char* to = out + Size - 1;
  for (const int shift : {16, 8, 0}) {
    const std::array<char, 4>& digits = Decimal[rgb >> shift & 0xFF];
    std::memcpy(to, digits.data(), 4);
    to += digits[3];
    *to++ = ';';
  }
  to[-1] = 'm';
  return static_cast<std::size_t>(to - out);
}

}  // namespace

std::size_t WriteSgr(const CellStyle& style, char* out) {
  // The usual style a cache miss meets, as for the spans: one side's
  // 24-bit colour and nothing else.
  if (style.flags == 0) {
    if (style.background.IsDefault() && style.foreground.kind() == CellColour::Rgb)
      return WriteRgbSgr("\x1b[0;38;2;", style.foreground.rgb(), out);
    if (style.foreground.IsDefault() && style.background.kind() == CellColour::Rgb)
      return WriteRgbSgr("\x1b[0;48;2;", style.background.rgb(), out);
  }
  return BuildSgr(style, out);
}

namespace {

template <typename Out>
void AppendOsc8(std::string_view uri, Out& out) {
  out.Bytes("\x1b]8;;");
  out.Bytes(uri);
  out.Bytes("\x1b\\");
}

// --- html -------------------------------------------------------------------

// The 16 colours (xterm's) and the two defaults of each scheme.
constexpr std::array<const char*, 16> Palette = {
    "#000000", "#cd0000", "#00cd00", "#cdcd00", "#0000ee", "#cd00cd", "#00cdcd", "#e5e5e5",
    "#7f7f7f", "#ff0000", "#00ff00", "#ffff00", "#5c5cff", "#ff00ff", "#00ffff", "#ffffff",
};

// The style sheet. Every name is under pre.scrivlet, so a fragment's
// classes touch nothing else of the page it goes in.
std::string StyleSheet(bool fragment) {
  std::string css;
  css += "pre.scrivlet{--fg:#e5e5e5;--bg:#000000;color:var(--fg);background-color:var(--bg);";
  css += "font-family:ui-monospace,\"DejaVu Sans Mono\",Menlo,Consolas,monospace;";
  css += "line-height:1.2;padding:0.5em;margin:0}\n";
  css += "@media (prefers-color-scheme: light){pre.scrivlet{--fg:#000000;--bg:#ffffff}}\n";
  if (!fragment) {
    css += "body{margin:0;background-color:#000000}\n";
    css += "@media (prefers-color-scheme: light){body{background-color:#ffffff}}\n";
  }
  // Classes f0 to f15 colour the text and b0 to b15 the background; AppendPaint writes these names
  // from the colour's index.
  for (int i = 0; i < 16; ++i) {
    const std::string n = std::to_string(i);
    css += "pre.scrivlet .f" + n + "{color:" + Palette[static_cast<std::size_t>(i)] + "}";
    css +=
        "pre.scrivlet .b" + n + "{background-color:" + Palette[static_cast<std::size_t>(i)] + "}\n";
  }
  // The defaults of the scheme, where inverse or invisible draw with them.
  css += "pre.scrivlet .fx{color:var(--bg)}pre.scrivlet .bx{background-color:var(--fg)}\n";
  css += "pre.scrivlet .w{font-weight:bold}pre.scrivlet .d{opacity:0.6}";
  css += "pre.scrivlet .i{font-style:italic}\n";
  css += "pre.scrivlet .u{text-decoration-line:underline}";
  css += "pre.scrivlet .s{text-decoration-line:line-through}";
  css += "pre.scrivlet .o{text-decoration-line:overline}\n";
  // The three lines share one CSS property, so with separate classes the last rule would win and
  // the other lines would vanish. Each combination has a rule of its own, its letters in the order
  // u, s, o in which AppendSpanStart joins them.
  css += "pre.scrivlet .us{text-decoration-line:underline line-through}";
  css += "pre.scrivlet .uo{text-decoration-line:underline overline}";
  css += "pre.scrivlet .so{text-decoration-line:line-through overline}";
  css += "pre.scrivlet .uso{text-decoration-line:underline line-through overline}\n";
  css += "pre.scrivlet a{color:inherit}\n";
  // With steps(1) the text does not fade: it is shown for the first half of each second and hidden
  // for the second half.
  css += "@keyframes scrivlet-blink{50%{opacity:0}}";
  css += "pre.scrivlet .k{animation:scrivlet-blink 1s steps(1) infinite}\n";
  css += "@media (prefers-reduced-motion: reduce){pre.scrivlet .k{animation:none}}\n";
  return css;
}

// The two hexadecimal digits of each byte value.
constexpr std::array<std::array<char, 2>, 256> Hex = [] {
  std::array<std::array<char, 2>, 256> digits{};
  for (unsigned value = 0; value < 256; ++value)
    digits[value] = {"0123456789abcdef"[value >> 4], "0123456789abcdef"[value & 0xF]};
  return digits;
}();

// A colour of the 256 that has no class, and a 24-bit one, as #rrggbb.
template <std::size_t Capacity>
void AppendHex(std::uint32_t rgb, ShortText<Capacity>& out) {
  out.Char('#');
  for (const int shift : {16, 8, 0}) out.Text(std::string_view(Hex[rgb >> shift & 0xFF].data(), 2));
}
std::uint32_t RgbOf256(int index) {
  if (index < 232) {
    constexpr std::array<std::uint32_t, 6> Levels = {0, 95, 135, 175, 215, 255};
    const int n = index - 16;
    return Levels[static_cast<std::size_t>(n / 36)] << 16 |
           Levels[static_cast<std::size_t>(n / 6 % 6)] << 8 |
           Levels[static_cast<std::size_t>(n % 6)];
  }
  const std::uint32_t grey = 8 + 10 * static_cast<std::uint32_t>(index - 232);
  return grey << 16 | grey << 8 | grey;
}

// What a side is painted with once inverse and invisible are resolved: a
// colour, or the default of either side.
struct Paint {
  // `colour` means something only when the kind is Colour.
  enum Kind { DefaultForeground, DefaultBackground, Colour } kind;
  CellColour colour;
};

// A span's classes (each after a space) and inline properties.
using SpanClasses = ShortText<24>;
using SpanProperties = ShortText<48>;

// The classes and inline properties of one side of a span.
void AppendPaint(Paint paint, bool background, SpanClasses& classes, SpanProperties& inline_) {
  const Paint::Kind own = background ? Paint::DefaultBackground : Paint::DefaultForeground;
  if (paint.kind == own) return;
  if (paint.kind != Paint::Colour) {  // the other side's default
    classes.Text(background ? " bx" : " fx");
    return;
  }
  const CellColour c = paint.colour;
  if (c.kind() == CellColour::Indexed && c.index() < 16) {
    classes.Text(background ? " b" : " f");
    classes.Number(static_cast<unsigned>(c.index()));
    return;
  }
  if (background) {
    inline_.Text("background-color:");
  } else {
    inline_.Text("color:");
  }
  AppendHex(c.kind() == CellColour::Indexed ? RgbOf256(c.index()) : c.rgb(), inline_);
  inline_.Char(';');
}

}  // namespace

std::size_t BuildSpanStart(const CellStyle& style, char* out) {
  Paint foreground = style.foreground.IsDefault() ? Paint{Paint::DefaultForeground, {}}
                                                  : Paint{Paint::Colour, style.foreground};
  Paint background = style.background.IsDefault() ? Paint{Paint::DefaultBackground, {}}
                                                  : Paint{Paint::Colour, style.background};
  if ((style.flags & CellStyle::Inverse) != 0) std::swap(foreground, background);
  if ((style.flags & CellStyle::Invisible) != 0) foreground = background;
  SpanClasses classes;
  SpanProperties properties;
  AppendPaint(foreground, false, classes, properties);
  AppendPaint(background, true, classes, properties);
  if ((style.flags & CellStyle::Bold) != 0) classes.Text(" w");
  if ((style.flags & CellStyle::Faint) != 0) classes.Text(" d");
  if ((style.flags & CellStyle::Italic) != 0) classes.Text(" i");
  if ((style.flags & CellStyle::Blink) != 0) classes.Text(" k");
  constexpr std::uint16_t Lines = CellStyle::Underline | CellStyle::Strike | CellStyle::Overline;
  if ((style.flags & Lines) != 0) {
    classes.Char(' ');
    if ((style.flags & CellStyle::Underline) != 0) classes.Char('u');
    if ((style.flags & CellStyle::Strike) != 0) classes.Char('s');
    if ((style.flags & CellStyle::Overline) != 0) classes.Char('o');
  }
  if (classes.Empty() && properties.Empty()) return 0;
  // Room for what is written and the whole buffers moved after it: 13 +
  // 24 after at most 32 bytes, 48 after at most 41.
  ShortText<StyleCodes::Room> tag;
  tag.Text("<span");
  if (!classes.Empty()) {
    tag.Text(" class=\"");
    tag.Append(classes, 1);
    tag.Char('"');
  }
  if (!properties.Empty()) {
    tag.Text(" style=\"");
    tag.Append(properties, 0);
    tag.Char('"');
  }
  tag.Char('>');
  return tag.CopyTo(out);
}

namespace {

// A colour that a span gives as #rrggbb in its properties (no class names
// it): a 24-bit one, or one of the 256 past the 16.
bool InHex(CellColour colour) {
  return colour.kind() == CellColour::Rgb ||
         (colour.kind() == CellColour::Indexed && colour.index() >= 16);
}
// The tag of a span of one side's colour in hex: `head` (up to its '#'),
// the six digits, then `;">`.
template <std::size_t Size>
std::size_t WriteHexSpanStart(const char (&head)[Size], CellColour colour, char* out) {
  const std::uint32_t rgb =
      colour.kind() == CellColour::Indexed ? RgbOf256(colour.index()) : colour.rgb();
  std::memcpy(out, head, Size - 1);
  char* to = out + Size - 1;
  for (const int shift : {16, 8, 0}) {
    std::memcpy(to, Hex[rgb >> shift & 0xFF].data(), 2);
    to += 2;
  }
  std::memcpy(to, ";\">", 3);
  return static_cast<std::size_t>(to + 3 - out);
}

}  // namespace

std::size_t WriteSpanStart(const CellStyle& style, char* out) {
  // The usual style a cache miss meets (a log coloured in 24 bits makes a
  // new one at each change): one side's colour in hex and nothing else.
  if (style.flags == 0) {
    if (style.background.IsDefault() && InHex(style.foreground))
      return WriteHexSpanStart("<span style=\"color:#", style.foreground, out);
    if (style.foreground.IsDefault() && InHex(style.background))
      return WriteHexSpanStart("<span style=\"background-color:#", style.background, out);
  }
  return BuildSpanStart(style, out);
}

// calloc: the pages come zeroed from the system, with no pass over them
// (a cache of the format not used is never touched).
StyleCodes::StyleCodes(Make make)
    : make_(make), entries_(static_cast<Entry*>(std::calloc(Size, sizeof(Entry)))) {
  if (!entries_) throw std::bad_alloc();
}

void StyleCodes::Free::operator()(Entry* entries) const { std::free(entries); }

std::string_view StyleCodes::Made(std::uint16_t id, const host::StyleTable& styles) {
  Entry& entry = entries_.get()[id % Size];
  const CellStyle& style = styles.Style(id);
  // Kept from before a sweep, for an id that still has the same look.
  if (entry.key != 0 && (entry.key & 0xFFFF) == id && entry.colours == style.Colours() &&
      entry.flags == style.flags) {
    entry.key = tag_ | id;
    return {entry.code, entry.size};
  }
  entry.key = tag_ | id;
  entry.colours = style.Colours();
  entry.flags = style.flags;
  entry.size = static_cast<std::uint8_t>(make_(style, entry.code));
  return {entry.code, entry.size};
}

AnsiSgrs::AnsiSgrs()
    : StyleCodes([](const CellStyle& style, char* out) -> std::size_t {
        if (style.foreground.IsDefault() && style.background.IsDefault() && style.flags == 0) {
          std::memcpy(out, "\x1b[0m", 4);
          return 4;
        }
        return WriteSgr(style, out);
      }) {}

// Starts with an empty cache on each call; for many lines, the form below with one AnsiSgrs kept
// between them saves building the same sequences again.
void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    std::string& out) {
  AnsiSgrs sgrs;
  AppendAnsiLine(line, styles, terminalSafe, sgrs, out);
}

namespace {

// The formats' lines, written once for both outputs (StringOut, WriterOut).
template <typename Out>
void AnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
              AnsiSgrs& sgrs, Out& out) {
  sgrs.Follow(styles);
  std::uint16_t current = 0;
  std::uint16_t link = 0;
  std::uint32_t from = 0;
  for (const host::StyledLine::Run& run : line.runs) {
    const CellStyle& style = styles.Style(run.style);
    if (style.link != link) {
      link = style.link;
      AppendOsc8(styles.Link(link), out);
    }
    if (run.style != current) {
      // Two styles can differ only in their link, which needs no SGR.
      const CellStyle& was = styles.Style(current);
      if (!(was.foreground == style.foreground && was.background == style.background &&
            was.flags == style.flags))
        out.Bytes(sgrs.Sgr(run.style, styles));
      current = run.style;
    }
    const std::string_view text(line.text.data() + from, run.end - from);  // runs are in order
    if (terminalSafe) {
      out.TerminalSafe(text);
    } else {
      out.Bytes(text);
    }
    from = run.end;
  }
  const CellStyle& last = styles.Style(current);
  if (!last.foreground.IsDefault() || !last.background.IsDefault() || last.flags != 0)
    out.Bytes("\x1b[0m");
  if (link != 0) AppendOsc8({}, out);
}

template <typename Out>
void HtmlLine(const host::StyledLine& line, const host::StyleTable& styles, HtmlSpans& spans,
              Out& out) {
  spans.Follow(styles);
  std::uint16_t link = 0;  // the link of the <a> open, if any
  std::uint32_t from = 0;
  for (const host::StyledLine::Run& run : line.runs) {
    const CellStyle& style = styles.Style(run.style);
    const std::uint16_t wanted =
        style.link != 0 && HtmlLinkAllowed(styles.Link(style.link)) ? style.link : 0;
    if (wanted != link) {
      if (link != 0) out.Bytes("</a>");
      if (wanted != 0) {
        out.Bytes("<a href=\"");
        out.Escaped(styles.Link(wanted));
        out.Bytes("\">");
      }
      link = wanted;
    }
    const std::string_view start = run.style != 0 ? spans.Start(run.style, styles) : "";
    const bool span = !start.empty();
    out.Bytes(start);
    out.Escaped({line.text.data() + from, run.end - from});
    if (span) out.Bytes("</span>");
    from = run.end;
  }
  if (link != 0) out.Bytes("</a>");
}

}  // namespace

void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    AnsiSgrs& sgrs, std::string& out) {
  StringOut to(out);
  AnsiLine(line, styles, terminalSafe, sgrs, to);
}
void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    AnsiSgrs& sgrs, StringOut& out) {
  AnsiLine(line, styles, terminalSafe, sgrs, out);
}
void AppendAnsiLine(const host::StyledLine& line, const host::StyleTable& styles, bool terminalSafe,
                    AnsiSgrs& sgrs, WriterOut& out) {
  AnsiLine(line, styles, terminalSafe, sgrs, out);
}

std::string HtmlStart(std::string_view title, bool fragment) {
  std::string out;
  if (!fragment) {
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
    std::string shown;  // a name is any bytes: whole characters, no control
    host::AppendTerminalSafe(title, shown);
    AppendHtmlEscaped(shown, out);
    out += "</title>\n";
  }
  out += "<style>\n" + StyleSheet(fragment) + "</style>\n";
  if (!fragment) out += "</head>\n<body>\n";
  // An LF right after <pre> is dropped by every HTML parser: this one goes,
  // and an empty first line stays.
  out += "<pre class=\"scrivlet\">\n";
  return out;
}

std::string_view HtmlEnd(bool fragment) {
  return fragment ? "</pre>\n" : "</pre>\n</body>\n</html>\n";
}

// Copies the stretches between special characters whole: `a<b` is appended as `a`, `&lt;` and `b`.
// Both kinds of quote are escaped too, so the result fits a quoted attribute, such as the href in
// AppendHtmlLine, as well as text.
void AppendHtmlEscaped(std::string_view text, std::string& out) {
  const char* const end = text.data() + text.size();
  const char* from = text.data();
  for (;;) {
    const char* special = FindHtmlSpecial(from, end);
    out.append(from, special);
    if (special == end) return;
    switch (*special) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += "&#39;"; break;
    }
    from = special + 1;
  }
}

// The number alone keeps ids apart, so equal or empty labels do no harm as long as the caller
// never repeats a number. At most 64 bytes of the label follow, each byte outside the kept set
// becoming a dash, so a character of several bytes gives several dashes. Label `build #2` with
// number 3 gives `marker-3-build--2`.
std::string HtmlAnchorId(std::string_view label, int number) {
  std::string id = "marker-" + std::to_string(number);
  if (label.empty()) return id;
  id += '-';
  for (const char c : label.substr(0, 64)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    id += kept ? c : '-';
  }
  return id;
}

bool HtmlLinkAllowed(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon > 6) return false;
  // The scheme in lower case, in a word of its own (no string to make).
  char scheme[6] = {};
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = uri[i];
    scheme[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view lower(scheme, colon);
  return lower == "http" || lower == "https" || lower == "ftp" || lower == "mailto";
}

HtmlSpans::HtmlSpans()
    : StyleCodes(WriteSpanStart) {}

void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles,
                    std::string& out) {
  HtmlSpans spans;
  AppendHtmlLine(line, styles, spans, out);
}

void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, HtmlSpans& spans,
                    std::string& out) {
  StringOut to(out);
  HtmlLine(line, styles, spans, to);
}
void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, HtmlSpans& spans,
                    StringOut& out) {
  HtmlLine(line, styles, spans, out);
}
void AppendHtmlLine(const host::StyledLine& line, const host::StyleTable& styles, HtmlSpans& spans,
                    WriterOut& out) {
  HtmlLine(line, styles, spans, out);
}

void WriterOut::TerminalSafe(std::string_view text) {
  std::string safe;
  host::AppendTerminalSafe(text, safe);
  Bytes(safe);
}

void WriterOut::Spill(std::string_view bytes, bool escaped) {
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, Piece);
    writer_.Used(at_);
    Take(writer_.Room(escaped ? 6 * part.size() : part.size()));
    if (escaped) {
      Escaped(part);
    } else {
      Bytes(part);
    }
    bytes.remove_prefix(part.size());
  }
}

}  // namespace scrivlet::unixmode
