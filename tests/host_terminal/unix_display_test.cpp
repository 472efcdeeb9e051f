// UnixDisplay, the Unix mode's live display: what a frame sends (only what
// changed, never a wrap, never half a wide character) and, for a table of
// hostile captures at many sizes, that every byte it writes passes the
// terminal audit and that a model terminal replaying them shows the screen
// exactly after every frame.
#include "host/terminal/unix_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "host/terminal/terminal_text.h"
#include "host/vt/unix_console.h"
#include "tests/host_terminal/char_terminal.h"
#include "tests/reliability/terminal_audit.h"

namespace scrivlet::host {
namespace {

using scrivlet::testing::CharTerminal;
using scrivlet::testing::CheckPicture;
using scrivlet::testing::TerminalAudit;

std::string U8(char32_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

struct Recorder : OutputSink {
  std::string bytes;
  bool fail = false;
  bool Write(std::span<const std::uint8_t> b) override {
    if (fail) return false;
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    return true;
  }
};

struct HandClock : Clock {
  std::int64_t now = 0;
  std::int64_t Now() override { return now; }
};

// A console of 40 x 6 shown on a model terminal of 12 x 60, its cursor on
// an empty first line.
struct UnixDisplayFixture : ::testing::Test {
  UnixConsole console{40, 6};
  Recorder sink;
  HandClock clock;
  CharTerminal terminal{12, 60};
  UnixDisplay display{console.Screen(), sink, clock, {12, 60}};

  void Write(const std::string& bytes) {
    console.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  // Paints, replays what was sent on the terminal, checks the picture, and
  // returns what was sent.
  std::string Frame() {
    display.Frame();
    std::string sent = std::exchange(sink.bytes, {});
    terminal.Feed(sent);
    EXPECT_EQ(terminal.Violations(), std::vector<std::string>{});
    EXPECT_EQ(terminal.Wraps(), 0);
    EXPECT_EQ(CheckPicture(terminal, console.Screen(), display.Shown()), "");
    return sent;
  }
};

TEST_F(UnixDisplayFixture, AFrameSendsOnlyWhatChanged) {
  Write("first line\r\nsecond line, long enough to matter\r\nthird");
  EXPECT_NE(Frame().find("second line"), std::string::npos);
  EXPECT_EQ(Frame(), "");  // nothing changed, nothing sent

  Write("\r\x1b[1AsecXnd");  // one letter of the second row
  const std::string sent = Frame();
  EXPECT_NE(sent.find('X'), std::string::npos);
  EXPECT_EQ(sent.find("sec"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("third"), std::string::npos) << sent;

  Write("\x1b[1G\x1b[K");  // the end of a row erased: EL, no spaces
  EXPECT_NE(Frame().find("\x1b[K"), std::string::npos);
}

TEST_F(UnixDisplayFixture, AScrolledScreenCostsItsNewRows) {
  for (int i = 0; i < 6; ++i) Write("row " + std::to_string(i) + "\r\n");
  Frame();
  Write("row 6\r\nrow 7\r\n");  // two scrolls
  const std::string sent = Frame();
  EXPECT_NE(sent.find("row 7"), std::string::npos);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(sent.find("row " + std::to_string(i)), std::string::npos) << sent;
  EXPECT_LE(sent.size(), 40u) << sent;
}

TEST_F(UnixDisplayFixture, SpansTakeWideCharactersWhole) {
  // Each step changes cells inside or beside wide characters, shown or to
  // be shown; the picture check fails on a half left or half drawn.
  const std::vector<std::string> steps = {
      "ab" + U8(U'中') + U8(U'文') + "cd",
      "\ra" + U8(U'中') + "x",                    // a wide character one cell left
      "\r\x1b[4Gy",                               // over the right half of one
      "\r\x1b[3G" + U8(U'字') + U8(U'字'),        // wide over narrow and wide
      "\r\x1b[2G\x1b[2P",                         // cells deleted under them
      "\r\x1b[3G\x1b[1@",                         // a cell inserted into one
      "\r" + U8(U'e') + U8(0x0301) + U8(0x0302),  // marks change, the cells do not
      "\r" + U8(U'e') + U8(0x0301),
  };
  for (const std::string& step : steps) {
    Write(step);
    Frame();
  }
}

// The screen's size is read every frame: narrower, shorter, then wider
// and taller than the picture, each frame shows it exactly.
TEST_F(UnixDisplayFixture, FollowsAScreenThatChangesSize) {
  for (int i = 0; i < 5; ++i)
    Write("line " + std::to_string(i) + " " + std::string(30, 'x') + "\r\n");
  Frame();
  const struct { int columns, rows; } sizes[] = {{20, 3}, {25, 2}, {60, 8}, {40, 6}};
  for (const auto& size : sizes) {
    console.Resize(size.columns, size.rows);
    Frame();
    Write("after " + std::to_string(size.columns) + " " + U8(U'中') + "\r\n");
    Frame();
  }
}

TEST_F(UnixDisplayFixture, RedrawDrawsEverythingAgainBelow) {
  Write("kept\r\ntext");
  Frame();
  terminal.Feed("$ fg\r\n");  // the shell, after a stop and continue
  display.Redraw({12, 60});
  const std::string sent = Frame();
  EXPECT_NE(sent.find("kept"), std::string::npos);
  EXPECT_NE(sent.find("text"), std::string::npos);
}

TEST_F(UnixDisplayFixture, ItPaintsAtTheFrameRateAndStopsAfterAFailedWrite) {
  Write("a");
  display.Written();
  EXPECT_EQ(display.Frames(), 1u);
  Write("b");
  clock.now += UnixDisplay::FrameInterval - 1;
  display.Written();
  EXPECT_EQ(display.Frames(), 1u);
  clock.now += 1;
  display.Written();
  EXPECT_EQ(display.Frames(), 2u);

  sink.bytes.clear();
  sink.fail = true;
  Write("c");
  display.Frame();
  sink.fail = false;
  Write("d");
  display.Frame();
  EXPECT_EQ(sink.bytes, "");  // where the cursor is is unknown now
  display.Finish();
  EXPECT_EQ(sink.bytes, "\x1b[0m");
}

TEST_F(UnixDisplayFixture, FinishLeavesTheDefaultColours) {
  Write("\x1b[1;33;44mcoloured");
  display.Finish();
  // Every SGR it sends starts with a reset; the last one is nothing more.
  const std::string& sent = sink.bytes;
  ASSERT_NE(sent.find("\x1b[0;93;44m"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.rfind("\x1b[0"), 4), "\x1b[0m");
}

// Hostile captures, each run at every size below with a few seeds choosing
// the pieces, the frames, the redraws and resizes.
struct HostileCase {
  const char* name;
  std::string input;
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases;
  std::string c0, raw, c1, format, wide;
  for (int b = 0; b < 0x20; ++b) c0 += "x" + std::string(1, static_cast<char>(b)) + "y ";
  c0 += "x\x7fy";
  for (int b = 0x80; b < 0xA0; ++b) raw += "x" + std::string(1, static_cast<char>(b)) + "y";
  for (int b = 0x80; b < 0xA0; ++b) c1 += "x\xc2" + std::string(1, static_cast<char>(b)) + "y";
  const std::vector<char32_t> formats = {
      0x061C, 0x180E, 0x200B, 0x200C,  0x200D,  0x200E,  0x200F, 0x2028, 0x2029,  0x202A,
      0x202B, 0x202C, 0x202D, 0x202E,  0x2060,  0x2066,  0x2067, 0x2068, 0x2069,  0x206F,
      0xFEFF, 0xFFF9, 0xFFFB, 0xE0001, 0xE0020, 0xE007F, 0x00AD, 0x0600, 0x110BD, 0x1D173};
  for (const char32_t f : formats)
    format += U8(f) + "lone\n" + "a" + U8(f) + "b" + U8(U'中') + U8(f) + U8(0x0301) + " ";
  for (int offset = 0; offset < 4; ++offset)
    wide += std::string(static_cast<std::size_t>(offset), '.') + Repeat(U8(U'中') + U8(U'ｶ'), 90) +
            "\n";
  cases.push_back({"C0 controls", Repeat(c0 + "\n", 3)});
  cases.push_back({"raw C1 controls", Repeat(raw + "\n", 3)});
  cases.push_back({"C1 controls in UTF-8", c1 + "\n\xc2\x9b"
                                                "31m\xc2\x9d"
                                                "0;t\xc2\x9c\n"});
  cases.push_back(
      {"invalid UTF-8",
       "\xc0\x80 \xe0\x80\x80 \xed\xa0\x80 \xf4\x90\x80\x80 \xf5\xfe\xff \x80\xbf \xe4\xb8x "
       "\xf0\x9f\x98\n\xe4\n\xf0\x9f\x98\x80\xcc\n"});
  cases.push_back({"bidi overrides and format characters", format + "\n\xe2\x80\xae"
                                                                    "evil\xe2\x80\xac\n"});
  cases.push_back(
      {"strings",
       "t\x1b]0;title\x07i\x1b]52;c;cm0gLXJm\x1b\\ \x1bP$qm\x1b\\ \x1b_G\x1b\\ \x1b^pm\x1b\\ "
       "\x1bXsos\x1b\\ \x1b]8;;http://x.invalid\x1b\\link\x1b]8;;\x1b\\\n\x1b]2;" +
           Repeat("long title ", 500) + "\nafter\x1b]0;cut by\x1b[31m red\n"});
  cases.push_back(
      {"huge parameters",
       "a\x1b[99999999999Ab\x1b[4294967296C c\x1b[999999999b\x1b[1;99999999r\x1b[99999@"
       "\x1b[99999P\x1b[9999999L\x1b[9999999M\x1b[99999S\x1b[99999T\x1b[38;2;999;999;999mz"
       "\x1b[" +
           Repeat("1;", 40) + "31mq\x1b[99999;99999H!\x1b[99999X\n"});
  cases.push_back({"wide characters at the edge", wide + "\x1b[?7l" + Repeat(U8(U'文'), 600) +
                                                      "x\x1b[?7h\n" + U8(0x1F44D) + U8(0x1F3FD) +
                                                      U8(0x1F468) + U8(0x200D) + U8(0x1F469) +
                                                      U8(0x2764) + U8(0xFE0F) + "\n"});
  cases.push_back({"combining marks", U8(0x0301) + "lone\n" + "e" + Repeat(U8(0x0301), 7) +
                                          U8(U'中') + U8(0x0302) + "\n" + Repeat("m", 79) +
                                          U8(0x0303) + U8(0x0304) + "\n" + "\r\nabc\x1b[10G" +
                                          U8(0x0301) + "\r\n"});  // joined to a blank past the text
  cases.push_back({"scrolling, erasing, screens and colours", [] {
                     std::string s;
                     for (int i = 0; i < 70; ++i)
                       s += "\x1b[" + std::to_string(31 + i % 7) + ";4" + std::to_string(i % 8) +
                            "mline " + std::to_string(i) + "\x1b[K\x1b[0m\n";
                     s += "\x1b[2;4rin\nthe\nregion\n\x1bM\x1bM\x1bM\x1b[r\x1b[2Jcleared\n\x1b[?"
                          "1049halternate\n";
                     s += "\x1b[5;5Hx\x1b[?1049lback\n\x1b[3S\x1b[2T\x1b[44m\x1b[2K\x1b[0m\n";
                     for (int i = 0; i < 30; ++i)
                       s += "\r[" + std::string(static_cast<std::size_t>(i), '#') + "] " +
                            std::to_string(i) + "%";
                     return s + "\n";
                   }()});
  return cases;
}

// The same captures as text written straight to a terminal: nothing
// forbidden gets through, and no printable ASCII character is lost.
TEST(UnixDisplayHostile, TextMadeTerminalSafeHoldsNothingForbidden) {
  auto printable = [](const std::string& text) {
    std::string ascii;
    for (const char c : text)
      if (c >= 0x20 && c < 0x7F) ascii += c;
    return ascii;
  };
  for (const auto& [name, input] : HostileCases()) {
    SCOPED_TRACE(name);
    std::string out;
    AppendTerminalSafe(input, out);
    const TerminalAudit audit(out);
    for (const auto& [kind, count] : audit.Kinds()) ADD_FAILURE() << count << " bytes of " << kind;
    EXPECT_EQ(printable(out), printable(input));
  }
}

TEST(UnixDisplayHostile, WritesOnlyItsOwnSequencesAndShowsTheScreenExactly) {
  // Screens from the smallest up; terminals narrower, as wide, wider,
  // shorter and taller.
  const std::vector<std::pair<TerminalSize, TerminalSize>> sizes = {
      {{2, 20}, {24, 80}},  {{2, 20}, {2, 20}}, {{24, 80}, {24, 80}},
      {{24, 80}, {10, 41}}, {{5, 37}, {3, 38}}, {{50, 132}, {60, 100}},
  };
  for (const auto& [name, input] : HostileCases()) {
    for (const auto& [screen, terminal] : sizes) {
      for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(std::string(name) + ", screen " + std::to_string(screen.columns) + "x" +
                     std::to_string(screen.rows) + ", terminal " +
                     std::to_string(terminal.columns) + "x" + std::to_string(terminal.rows) +
                     ", seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto run = scrivlet::testing::RunUnixDisplay(
            {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()}, screen, terminal,
            [&] { return static_cast<std::uint32_t>(random()); });
        EXPECT_EQ(run.failure, "");
        const TerminalAudit audit(run.bytes);
        for (const auto& [kind, count] : audit.Kinds())
          ADD_FAILURE() << count << " bytes of " << kind;
      }
    }
  }
}

}  // namespace
}  // namespace scrivlet::host
