// Real captures from Unix terminals (tests/captures/unix): each log of
// `script` converted whole and in random splits, against the text the
// terminal showed. Where the converter must differ from that text (the
// folder's README says why), the case lists the lines it writes instead.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/screen/unix_scrollback.h"
#include "host/vt/unix_console.h"
#include "tests/unix/split_source.h"
#include "unix/converter.h"
#include "unix/script_framing.h"

namespace scrivlet::unixmode {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Trailing blanks are dropped: the terminal kept the blanks a program
  // wrote at a line's end, the converter writes none.
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool ValidUtf8(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t n = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (n == 0 || at + n > text.size()) return false;
    for (std::size_t i = 1; i < n; ++i)
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    at += n;
  }
  return true;
}

// The lines the converter writes for a whole log, fed in random pieces
// (seed 0: each line whole).
std::vector<std::string> Convert(const std::string& log, unsigned seed, int width = 0) {
  testing::SplitSourceOrWhole source(log, seed);
  ScriptFraming framing(source);
  framing.ReadHeader();
  const ScreenSize size = ChooseSize(width, 0, framing.Columns(), framing.Rows());
  host::UnixConsole console(size.columns, size.rows);
  std::vector<std::string> out;
  ConvertLines(framing, console, [&](std::string_view line) {
    out.emplace_back(line);
    return true;
  });
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

struct Fixture {
  const char* name;
  // Lines of the terminal's text replaced by what the converter writes.
  std::vector<std::pair<std::string, std::string>> differences;
  // The terminal kept nothing of a full-screen program; its lines must come
  // in order among the converter's, which writes every line it was sent.
  bool fullScreen = false;
  // Lines of the terminal's text (ASCII, longer than a row) whose first row
  // the converter also writes alone, just before the line: a program moved
  // down from that row with a line feed, and every LF ends an input line.
  std::vector<std::size_t> firstRowWrittenAlone = {};
};

TEST(UnixCaptures, EachLogComesOutAsTheTerminalShowedItWhateverItsSplits) {
  const std::vector<Fixture> fixtures = {
      {"ls_utf8", {}},
      {"git_log", {}},
      {"grep_color", {}},
      {"progress", {}},
      {"wide_lines", {}},
      {"wide_edge", {}},
      {"box",
       {{"DEC drawing: lqqqwqqqk", "DEC drawing: ┌───┬───┐"},
        {"             x   x   x", "             │   │   │"},
        {"             mqqqvqqqj ~ back to ASCII", "             └───┴───┘ ~ back to ASCII"}}},
      {"invalid_utf8",
       {{"lone continuation [] [] []", "lone continuation [�] [�] [�]"},
        {"bad leads [] [] [] []", "bad leads [��] [��] [�] [�]"},
        {"cut short [] [] then A", "cut short [�] [�] then A"},
        {"surrogate [] too big []", "surrogate [���] too big [����]"},
        {"broken by ESC [bold]", "broken by ESC [�bold]"}}},
      {"less", {}, true},
      {"vim", {}, true},
      // Readline takes the cursor to a long command's first row (C-a), then
      // on Enter goes down from it with a line feed: the line stays whole.
      {"bash_edit", {}, false, {0}},
  };
  for (const Fixture& fixture : fixtures) {
    for (const char* size : {"80x24", "132x40"}) {
      const std::string base =
          std::string(SCRIVLET_CAPTURES_DIR "/unix/") + fixture.name + "." + size;
      const std::string log = ReadFile(base + ".raw");
      std::vector<std::string> expected = Lines(ReadFile(base + ".txt"));
      ASSERT_FALSE(log.empty() || expected.empty()) << base;
      for (auto& line : expected)
        for (const auto& [shown, written] : fixture.differences)
          if (line == shown) line = written;
      const std::size_t columns = std::stoul(size);
      for (auto at = fixture.firstRowWrittenAlone.rbegin();
           at != fixture.firstRowWrittenAlone.rend(); ++at) {
        ASSERT_GT(expected.at(*at).size(), columns) << base;
        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(*at),
                        expected[*at].substr(0, columns));
      }
      for (const unsigned seed : {0u, 1u, 2u, 3u}) {
        const std::vector<std::string> got = Convert(log, seed);
        for (const std::string& line : got) EXPECT_TRUE(ValidUtf8(line)) << base;
        if (!fixture.fullScreen) {
          EXPECT_EQ(got.size(), expected.size()) << base << " seed " << seed;
          for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
            if (got[i] == expected[i]) continue;
            ADD_FAILURE() << base << " seed " << seed << " line " << i << "\n got: " << got[i]
                          << "\nwant: " << expected[i];
            break;
          }
          continue;
        }
        std::size_t found = 0;
        for (const std::string& line : got)
          if (found < expected.size() && line == expected[found]) ++found;
        EXPECT_EQ(found, expected.size()) << base << " seed " << seed;
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), expected.front()) << base;
        EXPECT_EQ(got.back(), expected.back()) << base;
      }
    }
  }
}

// What one input line writes is bounded: a line longer than
// UnixScrollback::Limit keeps its end, its start cut at a character
// boundary, and lines that only move the cursor back to it capture it
// again no longer. The line mixes characters of one to four bytes, wide
// ones and marks, so that the cut falls inside a character; on 80x24 most
// of it scrolled off, on 1000x500 all of it is on the screen.
TEST(UnixCaptures, AnOutputLineKeepsAtMostTheLimitItsEndFromACharacterBoundary) {
  constexpr std::size_t Limit = host::UnixScrollback::Limit;
  const char* const pieces[] = {"x",         "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                                "e\xcc\x81", "ab "};
  std::string text;
  for (int i = 0; text.size() < 3 * Limit; ++i) text += pieces[i * 7 % 6];
  // Ends in `x`s, as many as put the limit inside a character.
  do text += 'x';
  while ((static_cast<unsigned char>(text[text.size() - Limit]) & 0xC0) != 0x80);
  std::size_t cut = text.size() - Limit;
  while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  ASSERT_GT(cut, text.size() - Limit);  // the limit falls inside a character
  const std::string kept = text.substr(cut);
  for (const auto& [columns, rows] : {std::pair{80, 24}, std::pair{1000, 500}}) {
    host::UnixConsole console(columns, rows);
    const auto write = [&](const std::string& bytes) {
      console.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    };
    std::string line;
    write("\x1b[H" + text + "\r\n");
    console.CaptureLine(line);
    EXPECT_EQ(line, kept) << columns;
    const std::string back = "\x1b[" + std::to_string(console.Screen().CursorRow()) + "H\r\n";
    for (int i = 0; i < 3; ++i) {
      write(back);
      std::string storage;
      EXPECT_EQ(console.CaptureLineView(storage), kept) << columns << " " << i;
    }
  }
}

}  // namespace
}  // namespace scrivlet::unixmode
