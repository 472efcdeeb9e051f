// The terminal's own history (--scrollback): every line that left the main
// screen, in order, then the last screen's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/vt/unix_console.h"
#include "unix/converter.h"
#include "unix/line_source.h"

namespace scrivlet::unixmode {
namespace {

// Kept as a literal of its own because `\x` takes in every hex digit after it: in `"\x1bcthree"`
// the `c` of RIS would join the number.
#define ESC "\x1b"

// The input cut at LF, as the line reader gives it.
class Lines : public LineSource {
 public:
  explicit Lines(std::string text) : text_(std::move(text)) {}
  // The piece leaves out the LF and points into `text_`, so it is good only while this object
  // lives. An empty line gives an empty piece with `lineEnds` true.
  bool Next(std::span<const std::uint8_t>& piece, bool& lineEnds) override {
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    lineEnds = end != std::string::npos;
    if (!lineEnds) end = text_.size();
    piece = {reinterpret_cast<const std::uint8_t*>(text_.data()) + at_, end - at_};
    // Without an LF this lands one past the size, hence the `>=` test above. For `a\n` it becomes
    // 2, the size, so a final LF starts no extra empty line.
    at_ = end + 1;
    return true;
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

// Reads each leaving line back from the console, given its last row, so `console` must be set
// before any output is converted.
struct Recorder : host::UnixHistory {
  void LineLeaves(int row) override {
    std::string text;
    console->CaptureLineEndingAt(row, text);
    lines.push_back(text);
  }
  host::UnixConsole* console = nullptr;
  std::vector<std::string> lines;
};

std::vector<std::string> History(const std::string& input, int columns = 20, int rows = 5) {
  host::UnixConsole console(columns, rows);
  Recorder recorder;
  recorder.console = &console;
  console.KeepHistory(&recorder);
  Lines lines(input);
  // The callback for each input line captures nothing: the text arrives through the recorder.
  ConvertEachLine(
      lines, console, [] { return true; }, [] { return false; });
  // Must run before the lines are returned: with `a\n\nb\n` nothing scrolls off the five rows, so
  // what is still on the screen is handed over here.
  console.FinishHistory();
  return recorder.lines;
}

std::vector<std::string> EachLine(const std::string& input, int columns = 20, int rows = 5) {
  host::UnixConsole console(columns, rows);
  Lines lines(input);
  std::vector<std::string> out;
  ConvertLines(lines, console, [&](std::string_view line) {
    out.emplace_back(line);
    return true;
  });
  return out;
}

using Text = std::vector<std::string>;

// In the first case `get` and the two bars fill rows 0 to 2 and the cursor waits on row 3.
// `ESC[2A` takes it to row 1, so each redraw overwrites the bars and only their last state is
// expected.
TEST(Scrollback, KeepsWhatTheTerminalHoldsAtTheEnd) {
  // On 20x5: a line of three rows, the first two of them scrolled off by
  // the lines after it; its last row, `cc`, is row 0.
  const std::string Head = std::string(20, 'a') + std::string(20, 'b') + "cc\n1\n2\n3\n";
  // In the RI case the screen `cc 1 2 3` and a blank row moves down by one, which puts `3` on the
  // fifth row, where `end` overwrites it.
  const struct {
    const char* what;
    std::string input;
    Text expected;
  } cases[] = {
      {"two bars redrawn with cursor-up",
       "get\n"
       "a 10%\nb 10%\n" ESC "[2Aa 90%\nb 90%\n" ESC "[2Aa 100%\nb 100%\ndone\n",
       {"get", "a 100%", "b 100%", "done"}},
      {"a clear in the middle moves the screen into the history",
       "one\ntwo\n" ESC "[H" ESC "[2Jthree\n",
       {"one", "two", "three"}},
      {"so does ED 0 from the home position, and RIS",
       "one\n" ESC "[H" ESC "[Jtwo\n" ESC "cthree\n",
       {"one", "two", "three"}},
      {"ED 3 keeps the history",
       "one\ntwo\n" ESC "[3J" ESC "[H" ESC "[2Jthree\n",
       {"one", "two", "three"}},
      {"blank rows after the last with text are not moved",
       "one\n\n\n" ESC "[2J" ESC "[Hx\n",
       {"one", "x"}},
      {"a coloured clear leaves no text", ESC "[41m" ESC "[2J" ESC "[m" ESC "[Hred\n", {"red"}},
      {"the alternate screen never enters",
       "shell\n" ESC "[?1049hvim\nmore vim\n" ESC "[?1049lback\n",
       {"shell", "back"}},
      {"ending on the alternate screen leaves the main one",
       "shell\n" ESC "[?1049hvim\n",
       {"shell"}},
      {"a line wrapped over rows that scrolled off comes out whole",
       std::string(70, 'x') + "\nend\na\nb\nc\nd\n",
       {std::string(70, 'x'), "end", "a", "b", "c", "d"}},
      // The rows of a line that scrolled off stay in the history when its
      // rows on the screen go: a line of their own.
      {"a line's rows that scrolled off stay when DL takes its row 0",
       Head + ESC "[H" ESC "[M" ESC "[5Hend\n",
       {std::string(20, 'a') + std::string(20, 'b'), "1", "2", "3", "", "end"}},
      {"and when RI at the top moves it down",
       Head + ESC "[H" ESC "M" ESC "[5Hend\n",
       {std::string(20, 'a') + std::string(20, 'b'), "", "cc", "1", "2", "end"}},
      {"and when ED 1 erases it",
       Head + ESC "[2;1H" ESC "[1J" ESC "[5Hend\n",
       {std::string(20, 'a') + std::string(20, 'b'), "", "", "2", "3", "end"}},
      {"empty lines that scrolled off stay, those at the end go",
       "a\n\n\n\n\n\nb\n\n\n",
       {"a", "", "", "", "", "", "b"}},
      {"blank lines between text are lines", "a\n\nb\n", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(History(c.input), c.expected) << c.what;
}

TEST(Scrollback, PlainScrollingOutputGivesTheSameLinesAsTheDefault) {
  std::string input;
  for (int i = 0; i < 200; ++i)
    input +=
        "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 45), '.') + "\n";
  EXPECT_EQ(History(input), EachLine(input));
  EXPECT_EQ(History(input, 1000, 24), EachLine(input, 1000, 24));
}

}  // namespace
}  // namespace scrivlet::unixmode
