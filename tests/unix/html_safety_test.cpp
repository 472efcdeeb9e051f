// The HTML output stays inert whatever the input: hostile captures (quotes,
// tags, script, URIs of every scheme in OSC 8 and as text, entities, broken
// UTF-8, every byte value, SGR noise) give documents of the formats' own
// elements and attributes only, every link of an allowed scheme, checked by
// a strict scanner of the test's own. In process through the formats, and
// through the built program with hostile file names as the title.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/unix/split_source.h"
#include "unix/converter.h"
#include "unix/formats.h"

namespace scrivlet::testing {
namespace {

// --- the scanner ----------------------------------------------------------------

// Reads a document the formats wrote and lists what is not theirs: a `<`
// that does not start an allowed tag, an element out of place, an attribute
// other than class (of the formats' classes), style (of their properties),
// href (on <a>, of an allowed scheme), id or meta's charset, a value not in
// double quotes or holding `"` or `<`, an `&` that is not one of the
// escapes, a raw quote or `>` in text, a control character, broken UTF-8.
class HtmlScanner {
 public:
  // An empty result means nothing was found. The state is reset here, so one scanner can read
  // document after document. The loop relies on Tag and Text moving at_ forward by at least one
  // byte; a new path that returned without doing so would hang the test. The limit of five is
  // looked at between steps, so one run of bad text can still report more.
  std::vector<std::string> Scan(const std::string& html) {
    html_ = html;
    at_ = 0;
    problems_.clear();
    open_.clear();
    once_.clear();
    CheckUtf8();
    // A whole document starts with these 15 characters, which Tag would refuse because of the '!'.
    // A fragment has no doctype and is read from byte 0.
    if (html_.starts_with("<!DOCTYPE html>")) at_ = 15;
    while (at_ < html_.size() && problems_.size() < 5) {
      if (html_[at_] == '<') {
        Tag();
      } else {
        Text();
      }
    }
    // What is still on the stack never met its closing tag, as in a document cut short.
    if (!open_.empty()) Problem("not closed: <" + open_.back() + ">");
    return problems_;
  }

 private:
  void Problem(const std::string& what) {
    // The report describes wherever at_ stands, so a caller that wants to point at a spot moves
    // at_ there first. The excerpt starts up to 40 bytes before it and runs for at most 100: at_
    // 100 shows bytes 60 to 159.
    problems_.push_back(what + " at byte " + std::to_string(at_) + ": " +
                        html_.substr(at_ > 40 ? at_ - 40 : 0, 100));
  }

  void CheckUtf8() {
    for (std::size_t i = 0; i < html_.size();) {
      const auto b = static_cast<unsigned char>(html_[i]);
      // Length of the sequence by its first byte, 0 for a byte refused as a start: a stray
      // continuation byte, C0 and C1, or F5 and above. For E4 B8 at the end of the document n is 3
      // and i + n passes the size, so it is refused before a missing byte is read.
      const std::size_t n = b < 0x80                 ? 1
                            : b >= 0xC2 && b <= 0xDF ? 2
                            : (b & 0xF0) == 0xE0     ? 3
                            : b >= 0xF0 && b <= 0xF4 ? 4
                                                     : 0;
      bool ok = n != 0 && i + n <= html_.size();
      for (std::size_t k = 1; ok && k < n; ++k)
        ok = (static_cast<unsigned char>(html_[i + k]) & 0xC0) == 0x80;
      if (!ok) {
        at_ = i;
        Problem("broken UTF-8");
        return;
      }
      i += n;
    }
  }

  // The empty string stands for the top level, and the table of places in Tag uses the same value
  // for elements that may stand there.
  std::string Parent() const { return open_.empty() ? "" : open_.back(); }

  // Text up to the next tag, by where it is.
  void Text() {
    const std::string parent = Parent();
    // With no further tag, find gives npos and the minimum turns it into the end of the document.
    // at_ stays at the start of the run until the last line, so a report from the loop shows where
    // the run begins, not the byte at fault.
    const std::size_t end = std::min(html_.find('<', at_), html_.size());
    const std::string text = html_.substr(at_, end - at_);
    if (parent == "style") {
      // Raw text up to `</style`: the style sheet, which has no `<` and no
      // `</`; what may stand in it is checked by the closing tag's place.
    } else if (parent == "pre" || parent == "span" || parent == "a" || parent == "title") {
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '>' || c == '"' || c == '\'') Problem("raw quote or > in text");
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) Problem("a control in text");
        // Looking at the & alone is enough for doubled escapes: in &amp;lt; the first five
        // characters match and the rest is plain text. &#106; fails, as &#39; is the one numeric
        // escape on the list.
        if (c == '&' && !Entity(text, i)) Problem("& that is no escape");
        if (c == '\n' && parent == "title") Problem("LF in the title");
      }
    } else if (text.find_first_not_of(" \n") != std::string::npos) {
      Problem("text in <" + parent + ">");
    }
    at_ = end;
  }

  static bool Entity(const std::string& text, std::size_t at) {
    // compare clamps the length at the end of the text, so a cut-off escape such as &am is simply
    // unequal and needs no check of its own.
    for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"})
      if (text.compare(at, std::string_view(e).size(), e) == 0) return true;
    return false;
  }

  void Tag() {
    // Kept for the failure paths: they go on at start + 1, so the rest of a bad tag is read again
    // as text.
    const std::size_t start = at_;
    const bool closing = html_.compare(at_, 2, "</") == 0;
    std::size_t i = at_ + (closing ? 2 : 1);
    std::size_t nameEnd = i;
    while (nameEnd < html_.size() && html_[nameEnd] >= 'a' && html_[nameEnd] <= 'z') ++nameEnd;
    // The name takes letters from a to z alone, so a comment opener or a tag in capitals gives an
    // empty name, which is not in Elements.
    const std::string name = html_.substr(i, nameEnd - i);
    static const std::set<std::string> Elements = {"html", "head", "meta", "title", "style",
                                                   "body", "pre",  "span", "a"};
    if (!Elements.contains(name)) {
      Problem("a < that starts no allowed tag");
      at_ = start + 1;
      return;
    }
    i = nameEnd;
    if (closing) {
      if (html_.compare(i, 1, ">") != 0) Problem("a closing tag with more in it");
      if (Parent() != name) Problem("</" + name + "> closes <" + Parent() + ">");
      // The stack is popped even on a mismatch, so the closing tags that follow are still held
      // against what is left. An extra closing tag on an empty stack is reported by the line
      // above, where Parent is empty.
      if (!open_.empty()) open_.pop_back();
      at_ = i + 1;
      return;
    }
    // Where each element may stand.
    const std::string parent = Parent();
    // The empty string is the top level, where a fragment has its style and pre. The last case is
    // span, which may stand in pre or in a, but not in another span. As a may stand in pre alone,
    // links cannot nest and a span cannot hold one.
    const std::set<std::string> places =
        name == "html"                      ? std::set<std::string>{""}
        : name == "head" || name == "body"  ? std::set<std::string>{"html"}
        : name == "meta" || name == "title" ? std::set<std::string>{"head"}
        : name == "style"                   ? std::set<std::string>{"head", ""}
        : name == "pre"                     ? std::set<std::string>{"body", ""}
        : name == "a"                       ? std::set<std::string>{"pre"}
                                            : std::set<std::string>{"pre", "a"};
    if (!places.contains(parent)) Problem("<" + name + "> in <" + parent + ">");
    // insert tells whether the name is new. When a capture closes pre and opens a second one with
    // the right class, the tags balance and the place is right, so this is the check that refuses
    // it.
    if (name != "span" && name != "a" && !once_.insert(name).second)
      Problem("a second <" + name + ">");
    // One space goes before each attribute. After two, the name is read from the second space,
    // comes out empty and fails the check for a quoted value; a tab or a slash ends the loop and
    // fails the check for > after it.
    while (i < html_.size() && html_[i] == ' ') {
      ++i;
      std::size_t eq = i;
      while (eq < html_.size() && html_[eq] >= 'a' && html_[eq] <= 'z') ++eq;
      const std::string attribute = html_.substr(i, eq - i);
      if (html_.compare(eq, 2, "=\"") != 0) {
        // at_ moves to the spot for the report, then back to just past the < where the scan goes
        // on.
        at_ = eq;
        Problem("an attribute without a quoted value");
        at_ = start + 1;
        return;
      }
      // The value runs to the next double quote, whatever lies between. In <a href="x"> eq is 7
      // and close is 10, so the value is the one byte at 9 and i goes to the > at 11. A quote that
      // slipped in unescaped ends the value early, and what follows it then has to pass as an
      // attribute or as the end of the tag.
      const std::size_t close = html_.find('"', eq + 2);
      if (close == std::string::npos) {
        Problem("an attribute value that does not end");
        // An open quote takes in the whole rest, so there is nothing left to read as tags.
        at_ = html_.size();
        return;
      }
      const std::string value = html_.substr(eq + 2, close - eq - 2);
      at_ = i;
      Attribute(name, attribute, value);
      i = close + 1;
    }
    if (html_.compare(i, 1, ">") != 0) {
      at_ = i;
      Problem("a tag that does not end where its attributes do");
      at_ = start + 1;
      return;
    }
    at_ = i + 1;
    // meta has no closing tag. If it were pushed, it would become the parent of the title and
    // style after it and their place checks would fail.
    if (name != "meta") open_.push_back(name);
    if (name == "style" || name == "title") {
      // Raw text and escapable raw text end only at their closing tag.
      const std::size_t end = html_.find("</" + name, at_);
      // name.size() + 3 is the length of the closing tag, 8 for style. A title with a raw closing
      // tag inside would end at that one, and whatever came after it would be read by the main
      // loop as tags and text in head.
      if (end == std::string::npos || html_.compare(end, name.size() + 3, "</" + name + ">") != 0)
        Problem("<" + name + "> not closed");
      if (name == "style" && html_.substr(at_, end - at_).find('<') != std::string::npos)
        Problem("a < in the style sheet");
    }
  }

  // The checks on the raw value come first and hold whatever the attribute is. A single quote or >
  // would be legal HTML between double quotes, but here they count as problems unless written as
  // escapes.
  void Attribute(const std::string& element, const std::string& name, const std::string& value) {
    if (value.find('<') != std::string::npos) Problem("a < in an attribute value");
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto c = static_cast<unsigned char>(value[i]);
      if (c == '&' && !Entity(value, i)) Problem("& that is no escape in an attribute");
      if (c < 0x20 || c == 0x7F || c == '\'' || c == '>') Problem("a control or quote in a value");
    }
    if (name == "class") {
      static const std::set<std::string> Classes = [] {
        std::set<std::string> all = {"fx", "bx", "w",  "d",  "i",  "k",  "u",
                                     "s",  "o",  "us", "uo", "so", "uso"};
        // Adds f0 to f15 and b0 to b15 to the fixed names. The set is static, so this runs once.
        for (int i = 0; i < 16; ++i) {
          all.insert("f" + std::to_string(i));
          all.insert("b" + std::to_string(i));
        }
        return all;
      }();
      std::size_t from = 0;
      // The <= makes an empty value count as one empty token, which is refused, as are those from
      // a double or trailing space. For "f1 w" the tokens start at 0 and 3, then from becomes 5,
      // past the size of 4.
      while (from <= value.size()) {
        const std::size_t space = std::min(value.find(' ', from), value.size());
        const std::string token = value.substr(from, space - from);
        if (!(element == "pre" ? token == "scrivlet"
                               : element == "span" && Classes.contains(token)))
          Problem("class " + token + " on <" + element + ">");
        from = space + 1;
      }
    } else if (name == "style") {
      if (element != "span") Problem("style on <" + element + ">");
      std::size_t from = 0;
      // Each turn must consume one whole declaration. In "color:#00ff00;background-color:#123456;"
      // the first has its digits at 7 and its semicolon at 13, so from becomes 14; the second has
      // its digits at 32 and ends at 39, the size of the value.
      while (from < value.size()) {
        bool known = false;
        for (const std::string property : {"color:#", "background-color:#"}) {
          if (value.compare(from, property.size(), property) != 0) continue;
          const std::size_t hex = from + property.size();
          // The length is tested first, which keeps value[hex + 6] in range. Six lower-case digits
          // and the semicolon are required, the last declaration's included.
          known = hex + 7 <= value.size() && value[hex + 6] == ';' &&
                  value.substr(hex, 6).find_first_not_of("0123456789abcdef") == std::string::npos;
          if (known) from = hex + 7;
          break;
        }
        if (!known) {
          Problem("style " + value);
          break;
        }
      }
    } else if (name == "href") {
      if (element != "a") Problem("href on <" + element + ">");
      // The scheme as a browser reads it: entities decoded, then the letters
      // before the first ':'; nothing a URL parser strips may be there.
      std::string decoded;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
          decoded += value[i];
          continue;
        }
        const std::size_t end = value.find(';', i);
        const std::string entity = value.substr(i, end - i + 1);
        decoded += entity == "&amp;"    ? "&"
                   : entity == "&lt;"   ? "<"
                   : entity == "&gt;"   ? ">"
                   : entity == "&quot;" ? "\""
                                        : "'";
        i = end;
      }
      // With no colon the scheme is the whole string, which the equal sizes below catch; "https:"
      // gives 5 against 6 and passes. Nothing is trimmed, so a leading space makes the scheme "
      // http" and it is refused.
      std::string scheme = decoded.substr(0, decoded.find(':'));
      for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (scheme.size() == decoded.size() ||
          !(scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto"))
        Problem("href of scheme " + scheme.substr(0, 20));
      // This covers the whole URI, not the scheme alone. char may be signed: without the cast the
      // bytes from 0x80 up would be negative and count as controls.
      for (const char c : decoded)
        if (static_cast<unsigned char>(c) <= 0x20) Problem("a blank or control in an href");
    } else if (name == "id") {
    } else if (!(element == "meta" && name == "charset" && value == "utf-8")) {
      // Reached by names with no branch of their own, such as onclick or src, and by a charset
      // other than utf-8 or on another element. id has an empty branch, so it has to meet just the
      // general checks on values.
      Problem("attribute " + name + " on <" + element + ">");
    }
  }

  std::string html_;
  // Both the reading position and the place that Problem reports.
  std::size_t at_ = 0;
  std::vector<std::string> problems_;
  // The elements now open, outermost first; Parent reads the back.
  std::vector<std::string> open_;
  std::set<std::string> once_;  // the elements a document has one of, seen
};

// --- hostile input --------------------------------------------------------------

const std::vector<std::string>& Pieces() {
  // HostileInput picks by index modulo the size, so adding or moving a piece changes the inputs
  // that a given seed produces. Some literals are split in two because a \x escape would otherwise
  // take a following letter such as b as one more hex digit. The NUL is built by count, as a plain
  // literal of it would give an empty string.
  static const std::vector<std::string> pieces = {
      "\"",
      "'",
      "`",
      "<",
      ">",
      "&",
      "<script>alert(1)</script>",
      "</pre>",
      "</pre><script>",
      "<a href=\"javascript:alert(1)\">x</a>",
      "<img src=x onerror=alert(1)>",
      "</style>",
      "</title><script>",
      "<!--",
      "-->",
      "<![CDATA[",
      "javascript:",
      "JaVaScRiPt:",
      "data:",
      "data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==",
      "vbscript:",
      "&#106;",
      "&#x6A;avascript:",
      "&#60;script&#62;",
      "&lt;",
      "&amp;",
      "&quot;",
      "&#0;",
      "&#xD800;",
      "&NotAnEntity;",
      "\" onmouseover=\"alert(1)",
      "' onload='x",
      "style=\"x:expression(1)\"",
      // OSC 8: hostile URIs and params, with ST and BEL, and one left open.
      "\x1b]8;;javascript:alert(1)\x1b\\",
      "\x1b]8;;JaVaScRiPt:alert(1)\a",
      "\x1b]8;;http://x/\"onmouseover=\"alert(1)\x1b\\",
      "\x1b]8;;https://x/<script>\x1b\\",
      "\x1b]8;;https://x/'><svg/onload=alert(1)>\a",
      "\x1b]8;;http:&#x27;x\x1b\\",
      "\x1b]8;;data:text/html,<script>alert(1)</script>\x1b\\",
      "\x1b]8;;mailto:a@b\"><script>\x1b\\",
      "\x1b]8;;ftp://a/b?c=1&d=2\x1b\\",
      "\x1b]8;;http://a\x01"
      "b\x1b\\",
      "\x1b]8;;\xc2\xa0javascript:x\x1b\\",
      "\x1b]8;; javascript:x\x1b\\",
      "\x1b]8;;java\tscript:x\x1b\\",
      "\x1b]8;;ftp:\xe2\x80\xa8x\x1b\\",
      "\x1b]8;;HTTPS://EXAMPLE.ORG/&amp;\x1b\\",
      "\x1b]8;;http\xef\xbc\x9a//x\x1b\\",
      "\x1b]8;;https://\xff\xfe/\x1b\\",
      "\x1b]8;id=\"><script>;http://x/\x1b\\",
      "\x1b]8;id=a:b;javascript:x\a",
      "\x1b]8;;\x1b\\",
      "\x1b]8;;\a",
      "\x1b]8;;https://open/",
      "\x1b]8;",
      "\x1b]",
      "\x1b]0;<title>\a",
      "\x1b]2;</title><script>\x1b\\",
      // SGR noise and other controls.
      "\x1b[",
      "\x1b[m",
      "\x1b[0m",
      "\x1b[1;2;3;4;5;7;8;9;53m",
      "\x1b[38;5;300m",
      "\x1b[38;2;999;-1m",
      "\x1b[38:2::1:2:3m",
      "\x1b[48;5;17m",
      "\x1b[7;8m",
      "\x1b[4:3m",
      "\x1b[;;;m",
      "\x1b[K",
      "\x1b[2K",
      "\x1b[5D",
      "\x1b[3@",
      "\x1b[2P",
      "\x1b[H",
      "\x1b[2J",
      "\x1b[?1049h",
      "\x1b[?1049l",
      "\x1b(0lqk\x1b(B",
      "\xc2\x9b"
      "31m",
      "\r",
      "\t",
      "\b",
      "\x7f",
      std::string(1, '\0'),
      "\x1bP<script>\x1b\\",
      "\x1b_</pre>\x1b\\",
      // Characters: wide, marks, format characters, broken UTF-8.
      "中文",
      "😀",
      "e\xcc\x81",
      "\xe2\x80\xae",
      "\xe2\x80\xa8",
      "\xef\xbb\xbf",
      "\xf4\x8f\xbf\xbf",
      "\xc0\xbc",
      "\xe0\x80\xbc",
      "\xed\xa0\x80",
      "\xf8\x88\x80\x80\x80",
      "\xff",
      "\xc3",
      "\xe4\xb8",
  };
  return pieces;
}

// Joins 1 to 40 random parts with nothing between them, so a sequence that one piece leaves open
// swallows or changes the next. The numbers come from the caller's generator, which lets a test
// with a fixed seed go on from input to input.
std::string HostileInput(std::mt19937& random) {
  const std::vector<std::string>& pieces = Pieces();
  std::string input;
  const int count = 1 + static_cast<int>(random() % 40);
  for (int i = 0; i < count; ++i) {
    // Five of the eight values fall to the default, so most parts are whole pieces from the list.
    switch (random() % 8) {
      case 0:  // any byte
        input += static_cast<char>(random() % 256);
        break;
      case 1:  // a line end
        input += '\n';
        break;
      case 2: {  // a random SGR
        input += "\x1b[";
        // Zero to five numbers up to 299, each with a separator after it, so the last one leaves
        // an empty parameter before the m. With none the result is the bare reset.
        for (int n = static_cast<int>(random() % 6); n > 0; --n)
          input += std::to_string(random() % 300) + (random() % 4 == 0 ? ":" : ";");
        input += 'm';
        break;
      }
      default: input += pieces[random() % pieces.size()];
    }
  }
  return input;
}

std::string RenderHtml(const std::string& input, std::string_view title, bool fragment, int columns,
                       int rows) {
  // The parts are appended to one string in document order: the start with the title, one
  // converted line after another with its LF, then the end. The fragment flag must be the same for
  // start and end, or the tags would not balance.
  std::string html = unixmode::HtmlStart(title, fragment);
  SplitSourceOrWhole source(input, 0);
  host::UnixConsole console(columns, rows, true);
  host::StyledLine line;
  unixmode::ConvertEachLine(
      source, console,
      [&] {
        console.CaptureStyledLine(line);
        unixmode::AppendHtmlLine(line, console.Styles(), html);
        html += '\n';
        return true;
      },
      [] { return false; });
  html += unixmode::HtmlEnd(fragment);
  return html;
}

// Only the four schemes, in any case, and only as the whole scheme.
TEST(HtmlSafety, LinksAllowedByTheirSchemeAlone) {
  const std::pair<const char*, bool> cases[] = {
      {"http://x/", true},
      {"HTTPS://X/", true},
      {"Ftp://x", true},
      {"mailto:a@b", true},
      {"MAILTO:", true},
      {"https:", true},
      {"http", false},
      {"", false},
      {":", false},
      {"httpx://x", false},
      {"htt://x", false},
      {"mailtos:a", false},
      {"javascript:x", false},
      {"javascript:http://x", false},
      {" http://x", false},
      {"http\t://x", false},
      {"h\xc3\xa9ttp://x", false},
      {"data:text/html,x", false},
      {"file:///etc", false},
  };
  for (const auto& [uri, allowed] : cases)
    EXPECT_EQ(unixmode::HtmlLinkAllowed(uri), allowed) << uri;
}

// A few documents the scanner must refuse, so that it is known to look.
TEST(HtmlSafety, TheScannerRefusesWhatTheFormatsNeverWrite) {
  const std::string head =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>t"
      "</title>\n<style>\npre{}\n</style>\n</head>\n<body>\n<pre class=\"scrivlet\">\n";
  const std::string end = "\n</pre>\n</body>\n</html>\n";
  HtmlScanner scanner;
  // The good document comes first because the loop below proves nothing without it: a scanner that
  // refused everything would pass there. It also shows that head and end are accepted, so a
  // problem found later comes from the piece put between them.
  EXPECT_EQ(scanner.Scan(
                head + "<span class=\"f1 w\">a</span><a href=\"https://x/?a&amp;b\">l</a>" +
                "<span style=\"color:#00ff00;background-color:#123456;\">&lt;&#39;</span>" + end),
            std::vector<std::string>{});
  for (const char* bad : {
           "<script>x</script>",
           "<img src=x>",
           "<span onclick=\"x\">a</span>",
           "<a href=\"javascript:x\">a</a>",
           "<a href=\"JaVaScRiPt:x\">a</a>",
           "<a href=\" http://x\">a</a>",
           "<a href=\"data:x\">a</a>",
           "<span class='f1'>a</span>",
           "<span class=\"evil\">a</span>",
           "<span style=\"background:url(x)\">a</span>",
           "<span class=f1>a</span>",
           "a\"b",
           "a &#106; b",
           "</pre><pre class=\"scrivlet\">",
           "<span>a",
           "<a href=\"http://x\"><a href=\"http://y\">a</a></a>",
           "\xff",
           "a\x01",
       })
    EXPECT_NE(scanner.Scan(head + std::string(bad) + end), std::vector<std::string>{}) << bad;
}

TEST(HtmlSafety, HostileInputsGiveOnlyTheFormatsElementsAndAttributes) {
  std::mt19937 random(20261217);
  HtmlScanner scanner;
  constexpr int Inputs = 10000;
  std::size_t inputBytes = 0, outputBytes = 0, links = 0;
  int violations = 0;
  for (int n = 0; n < Inputs; ++n) {
    const std::string input = HostileInput(random);
    // Every tenth title is hostile and every third document a fragment; both meet at n 0, 30, 60
    // and so on.
    const std::string title = n % 10 == 0 ? HostileInput(random) : "capture";
    const bool fragment = n % 3 == 0;
    // Widths run from 10 to 89 columns and heights from 3 to 24 rows.
    const int columns = 10 + static_cast<int>(random() % 80);
    const std::string html = RenderHtml(input, title, fragment, columns, 3 + n % 22);
    inputBytes += input.size();
    outputBytes += html.size();
    for (std::size_t at = html.find("<a href"); at != std::string::npos;
         at = html.find("<a href", at + 1))
      ++links;
    const std::vector<std::string> problems = scanner.Scan(html);
    if (problems.empty()) continue;
    // The counter goes up for every bad input, while the details are printed for the first five.
    if (++violations <= 5)
      ADD_FAILURE() << problems.front() << "\ninput (" << input.size() << " bytes): " << input;
  }
  EXPECT_EQ(violations, 0);
  // Without a lower bound, formats that dropped every link would pass the scan with nothing to
  // check.
  EXPECT_GT(links, 1000u);  // the allowed links came through as links
  std::cout << "[ figures  ] " << Inputs << " inputs, " << inputBytes << " bytes in, "
            << outputBytes << " bytes of HTML, " << links << " links, " << violations
            << " violations\n";
}

// The same through the built program, the file's hostile name as the title.
TEST(HtmlSafety, HostileCapturesAndNamesThroughTheProgram) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("scrivlet-html-safety-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::mt19937 random(17);
  HtmlScanner scanner;
  constexpr int Runs = 200;
  std::size_t outputBytes = 0;
  int violations = 0;
  for (int n = 0; n < Runs; ++n) {
    // The number in front means the name is not empty even if the filter leaves nothing. A slash
    // would name a folder and a NUL would end the path, so those two are left out; the cap of 200
    // bytes stays below the usual limit of 255 for a file name.
    std::string name = std::to_string(n);
    for (const char c : HostileInput(random))
      if (c != '/' && c != '\0' && name.size() < 200) name += c;
    const std::filesystem::path file = folder / name;
    WriteFile(file, HostileInput(random) + HostileInput(random));
    const RunResult run = RunProgram(
        SCRIVLET_BINARY, {"-u", "-f", n % 4 == 0 ? "html-fragment" : "html", file.string()});
    // Expectations here do not return from the test, so the loop runs on and the folder is still
    // removed after a failure; an ASSERT would leave it behind.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    outputBytes += run.out.size();
    const std::vector<std::string> problems = scanner.Scan(run.out);
    if (!problems.empty() && ++violations <= 5) ADD_FAILURE() << problems.front();
  }
  std::filesystem::remove_all(folder);
  EXPECT_EQ(violations, 0);
  std::cout << "[ figures  ] " << Runs << " runs, " << outputBytes << " bytes of HTML, "
            << violations << " violations\n";
}

}  // namespace
}  // namespace scrivlet::testing
