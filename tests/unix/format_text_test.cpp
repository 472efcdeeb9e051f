// The same text in every format: for every capture under tests/captures
// (the Unix logs, the asciicast recordings, and the PC captures run in the
// Unix mode too), the built program's HTML with its tags taken out and its
// entities read, and its ANSI with the SGR and OSC 8 taken out, are the
// text output, line for line (a styled line keeps the blanks that show a
// colour at its end, so trailing blanks are aside).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/screen/unix_screen.h"
#include "tests/e2e/run_program.h"

namespace scrivlet::testing {
namespace {

std::vector<std::string> LinesWithoutTrailingBlanks(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The text of the <pre> as a browser reads it: the LF right after the
// start tag dropped, the tags out, the entities read. "" with `problem`
// set when the document is not of that shape.
std::string HtmlText(const std::string& html, std::string& problem) {
  const std::string start = "<pre class=\"scrivlet\">";
  const std::size_t from = html.find(start);
  const std::size_t to = html.rfind("</pre>");
  if (from == std::string::npos || to == std::string::npos || to < from) {
    problem = "no <pre class=\"scrivlet\"> ... </pre>";
    return {};
  }
  std::size_t at = from + start.size();
  if (at < to && html[at] == '\n') ++at;
  std::string text;
  while (at < to) {
    const char c = html[at];
    if (c == '<') {
      const std::size_t close = html.find('>', at);
      if (close == std::string::npos || close > to) {
        problem = "a tag that does not close";
        return {};
      }
      at = close + 1;
    } else if (c == '&') {
      const std::size_t semicolon = html.find(';', at);
      const std::string name =
          semicolon == std::string::npos ? "" : html.substr(at + 1, semicolon - at - 1);
      if (name == "amp")
        text += '&';
      else if (name == "lt")
        text += '<';
      else if (name == "gt")
        text += '>';
      else if (name == "quot")
        text += '"';
      else if (name == "apos")
        text += '\'';
      else if (name.size() > 1 && name[0] == '#' &&
               name.find_first_not_of("0123456789", 1) == std::string::npos && name.size() < 9)
        host::AppendUtf8(text, static_cast<char32_t>(std::stoul(name.substr(1))));
      else {
        problem = "an entity that is not one of the escapes: &" + name.substr(0, 20);
        return {};
      }
      at = semicolon + 1;
    } else {
      text += c;
      ++at;
    }
  }
  return text;
}

// The text of ANSI output without its SGR (CSI ... m) and OSC 8 (ended by
// ST or BEL); any other escape stays, and so differs from the text.
std::string AnsiText(const std::string& ansi) {
  std::string text;
  for (std::size_t at = 0; at < ansi.size();) {
    if (ansi.compare(at, 2, "\x1b[") == 0) {
      std::size_t end = at + 2;
      while (end < ansi.size() &&
             ((ansi[end] >= '0' && ansi[end] <= '9') || ansi[end] == ';' || ansi[end] == ':'))
        ++end;
      if (end < ansi.size() && ansi[end] == 'm') {
        at = end + 1;
        continue;
      }
    }
    if (ansi.compare(at, 4, "\x1b]8;") == 0) {
      const std::size_t st = ansi.find("\x1b\\", at), bel = ansi.find('\a', at);
      const std::size_t end =
          std::min(st == std::string::npos ? st : st + 2, bel == std::string::npos ? bel : bel + 1);
      if (end != std::string::npos) {
        at = end;
        continue;
      }
    }
    text += ansi[at++];
  }
  return text;
}

std::vector<std::filesystem::path> Captures() {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SCRIVLET_CAPTURES_DIR))
    if (entry.path().extension() == ".raw" || entry.path().extension() == ".cast")
      found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

void ExpectSameLines(const std::vector<std::string>& want, const std::vector<std::string>& got,
                     const std::string& what) {
  EXPECT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    if (got[i] == want[i]) continue;
    ADD_FAILURE() << what << " line " << i << "\nwant: " << want[i] << "\n got: " << got[i];
    return;
  }
}

TEST(FormatText, EveryCaptureHasTheSameTextInEveryFormat) {
  const std::vector<std::filesystem::path> captures = Captures();
  ASSERT_GT(captures.size(), 30u);
  for (const std::filesystem::path& capture : captures) {
    const std::string name = capture.lexically_relative(SCRIVLET_CAPTURES_DIR).string();
    const RunResult text = RunProgram(SCRIVLET_BINARY, {"-u", "-f", "text", capture.string()});
    const std::vector<std::string> want = LinesWithoutTrailingBlanks(text.out);
    EXPECT_FALSE(want.empty()) << name;
    const RunResult ansi = RunProgram(SCRIVLET_BINARY, {"-u", "-f", "ansi", capture.string()});
    EXPECT_EQ(ansi.exitStatus, text.exitStatus) << name;
    ExpectSameLines(want, LinesWithoutTrailingBlanks(AnsiText(ansi.out)), name + " ansi");
    for (const char* format : {"html", "html-fragment"}) {
      const RunResult html = RunProgram(SCRIVLET_BINARY, {"-u", "-f", format, capture.string()});
      EXPECT_EQ(html.exitStatus, text.exitStatus) << name;
      std::string problem;
      const std::string shown = HtmlText(html.out, problem);
      EXPECT_EQ(problem, "") << name << " " << format;
      ExpectSameLines(want, LinesWithoutTrailingBlanks(shown), name + " " + format);
    }
  }
}

}  // namespace
}  // namespace scrivlet::testing
