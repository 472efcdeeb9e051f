// The ANSI output read back: each line the console captured, written as
// text with SGR and OSC 8 and fed into a fresh console of the same size,
// gives the same characters in the same styles (colours, attributes, link
// URIs; the ids of the two tables differ).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/unix/styled_lines.h"
#include "unix/formats.h"

namespace scrivlet::testing {
namespace {

// Both members grow together, one entry in lines and one LF-ended line in ansi for each captured
// line.
struct Written {
  std::vector<StyledChars> lines;  // as captured
  std::string ansi;                // each as ANSI, with LF
};

// Runs the source through the console and, at each finished line, stores it in two forms: resolved
// for comparing and as ANSI text for reading back.
Written CaptureWithAnsi(unixmode::LineSource& source, host::UnixConsole& console) {
  Written out;
  host::StyledLine line;
  unixmode::ConvertEachLine(
      source, console,
      [&] {
        console.CaptureStyledLine(line);
        // Resolved at once, because the line object is reused for the next capture and its style
        // ids mean something only together with this console's tables.
        out.lines.push_back(Resolve(line, console.Styles()));
        unixmode::AppendAnsiLine(line, console.Styles(), false, out.ansi);
        out.ansi += '\n';
        return true;
      },
      [] { return false; });
  return out;
}

// Renders a line for failure messages as each character followed by its foreground, background and
// flags, and by the link if there is one. An 'a' with values 1, 0 and 0 appears as a{1/0/0}.
std::string Show(const StyledChars& line) {
  std::string out;
  for (const StyledChar& c : line) {
    host::AppendUtf8(out, c.code);
    const host::CellStyle& s = c.style;
    out += "{" + std::to_string(s.foreground.value) + "/" + std::to_string(s.background.value) +
           "/" + std::to_string(s.flags) + (c.link.empty() ? "" : " " + c.link) + "}";
  }
  return out;
}

// Compares line for line; the first difference of each line is shown.
void ExpectSameLines(const std::vector<StyledChars>& want, const std::vector<StyledChars>& got,
                     const std::string& what) {
  // Stops this function on a count mismatch, so the loop cannot index past the end of the shorter
  // list.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i], want[i]) << what << " line " << i << "\nwant: " << Show(want[i])
                               << "\n got: " << Show(got[i]);
}

void ExpectRoundTrip(const std::string& input, int columns, int rows, const std::string& what) {
  SplitSourceOrWhole source(input, 0);
  host::UnixConsole console(columns, rows, true);
  const Written first = CaptureWithAnsi(source, console);
  // Without this, a capture that produced nothing would compare equal to an empty result and pass.
  ASSERT_FALSE(first.lines.empty()) << what;
  // The second console needs the same width, because a line that wraps at 20 columns has its cells
  // laid out differently at 80.
  ExpectSameLines(first.lines, StyledLinesOf(first.ansi, columns, rows), what);
}

TEST(AnsiRoundTrip, EachLineReadBackGivesTheSameCellsAndStyles) {
  // Several inputs depend on the width. The 19 a's leave one free cell in 20 columns, too few for
  // the two-cell character after them, while 80 columns hold both. The run of 50 x's takes three
  // rows at 20 columns and a single row at 80. The erase cases leave coloured cells that no
  // character was printed into, and these must come back with their background as well.
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"the 16 colours",
       "\x1b[30ma\x1b[31mb\x1b[32mc\x1b[33md\x1b[34me\x1b[35mf\x1b[36mg\x1b[37mh\x1b[39mi "
       "\x1b[90ma\x1b[91mb\x1b[92mc\x1b[93md\x1b[94me\x1b[95mf\x1b[96mg\x1b[97mh\x1b[0m\n"
       "\x1b[40ma\x1b[41mb\x1b[42mc\x1b[43md\x1b[44me\x1b[45mf\x1b[46mg\x1b[47mh\x1b[49mi "
       "\x1b[100ma\x1b[101mb\x1b[102mc\x1b[103md\x1b[104me\x1b[105mf\x1b[106mg\x1b[107mh\x1b[m\n"},
      {"256 and 24-bit, with ; and :",
       "\x1b[38;5;0ma\x1b[38;5;15mb\x1b[38;5;16mc\x1b[38;5;231md\x1b[38;5;255me\x1b[48;5;8mf"
       "\x1b[38:5:100mg\x1b[48:5:200mh\x1b[38;2;1;2;3mi\x1b[48;2;250;128;0mj"
       "\x1b[38:2::9:8:7mk\x1b[48:2:0:10:20:30ml\x1b[38;2;0;0;0mm\x1b[0m\n"},
      {"every attribute on and off",
       "\x1b[1ma\x1b[22m\x1b[2mb\x1b[22m\x1b[3mc\x1b[23m\x1b[4md\x1b[24m\x1b[5me\x1b[25m"
       "\x1b[6mf\x1b[25m\x1b[7mg\x1b[27m\x1b[8mh\x1b[28m\x1b[9mi\x1b[29m\x1b[53mj\x1b[55m"
       "\x1b[21mk\x1b[24m\x1b[4:3ml\x1b[4:0mm\x1b[1;2;3;4;5;7;8;9;53mn\x1b[0mo\n"},
      {"attributes with colours, reset by parts",
       "\x1b[1;31;42mbold\x1b[22mplain\x1b[39mbg\x1b[49mnone \x1b[2;3;38;5;99mx\x1b[mz\n"},
      {"inverse and invisible, default and given colours",
       "\x1b[7mdef\x1b[m \x1b[7;33mfg\x1b[m \x1b[7;44mbg\x1b[m \x1b[7;8;35;46mboth\x1b[m "
       "\x1b[8mhid\x1b[m \x1b[8;48;2;1;1;1mhid\x1b[m\n"},
      {"links: ST and BEL, params, colour inside, refused URI",
       "\x1b]8;;https://example.org/\x1b\\web\x1b]8;;\x1b\\ "
       "\x1b]8;id=1;mailto:a@b.c\amail \x1b[31mred\x1b[m link\x1b]8;;\a "
       "\x1b]8;;file:///etc/passwd\x1b\\file\x1b]8;;\x1b\\ "
       "\x1b]8;;https://a.example/\x1b\\one\x1b]8;;https://b.example/\x1b\\two\x1b]8;;\x1b\\ "
       "\x1b]8;;http://x/\x01y\x1b\\control\x1b]8;;\x1b\\\n"},
      {"a link and colours to the line's last character",
       "\x1b]8;;https://open.example/\x1b\\open\nnext line\x1b]8;;\x1b\\\n"
       "\x1b]8;;https://closed.example/\x1b\\\x1b[1;31mclosed\x1b]8;;\x1b\\\x1b[m\nplain\n"},
      {"wide characters and marks",
       "\x1b[31m中文\x1b[44m字\x1b[m 😀 e\xcc\x81 \x1b[1m\xe1\x84\x80\x1b[m\n"
       "\x1b[32m" +
           std::string(19, 'a') + "中\x1b[m after the edge\n"},
      {"wraps: a coloured run over three rows",
       "\x1b[36m" + std::string(50, 'x') + "\x1b[45m" + std::string(20, 'y') + "\x1b[m tail\n"},
      {"erases in a background colour",
       "\x1b[42mto the end\x1b[K\x1b[m\n"
       "\x1b[43m\x1b[2Kwhole row\x1b[m\n"
       "abcdefghij\x1b[5D\x1b[41m\x1b[1K\x1b[m\n"
       "abcdefghij\x1b[3D\x1b[44m\x1b[2X\x1b[m\n"
       "abcdefghij\x1b[6D\x1b[45m\x1b[3@\x1b[m\n"
       "abcdefghij\x1b[6D\x1b[46m\x1b[3P\x1b[m\n"
       "\x1b[41m" +
           std::string(25, 'w') + "\x1b[42m\x1b[K\x1b[m\n"},
      {"overwrites and tabs",
       "\x1b[31mred red red\rblue\x1b[m\n"
       "a\t\x1b[44mb\tc\x1b[m\n"},
  };
  for (const auto& [name, input] : inputs) {
    // The narrow size makes the long inputs wrap, and the wide one keeps them on single rows.
    for (const auto& [columns, rows] : {std::pair{20, 6}, std::pair{80, 24}}) {
      // Each line goes in as the mode sends it: its bytes, then CR LF.
      ExpectRoundTrip(
          input, columns, rows,
          std::string(name) + " at " + std::to_string(columns) + "x" + std::to_string(rows));
    }
  }
}

// The same for every real capture, at the size its header gives.
TEST(AnsiRoundTrip, EveryUnixCaptureReadBackGivesTheSameCellsAndStyles) {
  // Counts the captures used, for the check at the end.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SCRIVLET_CAPTURES_DIR "/unix")) {
    if (entry.path().extension() != ".raw") continue;
    ++files;
    const std::string log = ReadFile(entry.path());
    SplitSourceOrWhole source(log, 0);
    unixmode::ScriptFraming framing(source);
    // Must come before the size is chosen, since the columns and rows are taken from the header.
    framing.ReadHeader();
    const unixmode::ScreenSize size = unixmode::ChooseSize(0, 0, framing.Columns(), framing.Rows());
    host::UnixConsole console(size.columns, size.rows, true);
    // The framing itself is the source here, so conversion carries on behind the header that has
    // just been read.
    const Written first = CaptureWithAnsi(framing, console);
    // The file name goes into each message, as one test covers the whole directory.
    ExpectSameLines(first.lines, StyledLinesOf(first.ansi, size.columns, size.rows),
                    entry.path().filename().string());
  }
  // Guards against a wrong or nearly empty directory, where the loop would compare little or
  // nothing and still pass. At least 21 captures are required.
  EXPECT_GT(files, 20);
}

}  // namespace
}  // namespace scrivlet::testing
