// The whole pen of the Unix console: what SGR and OSC 8 give a cell, and
// the table of styles that keeps only what is in use.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/vt/unix_console.h"

namespace scrivlet::host {
namespace {

#define ESC "\x1b"

void Feed(UnixConsole& console, const std::string& bytes) {
  console.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The style of the cell at (row, column).
CellStyle StyleAt(const UnixConsole& console, int row, int column) {
  return console.Styles().Style(console.Screen().At(row, column).style);
}

CellStyle Make(CellColour foreground, CellColour background, std::uint16_t flags) {
  CellStyle style;
  style.foreground = foreground;
  style.background = background;
  style.flags = flags;
  return style;
}

TEST(CellStyle, SgrGivesTheWholePen) {
  using C = CellColour;
  using S = CellStyle;
  const C none{};
  const struct {
    const char* sgr;
    CellStyle expected;
  } cases[] = {
      {"31;44", Make(C::Index(1), C::Index(4), 0)},
      {"91;104", Make(C::Index(9), C::Index(12), 0)},
      {"38;5;200;48;5;17", Make(C::Index(200), C::Index(17), 0)},
      {"38:5:200", Make(C::Index(200), none, 0)},
      {"38;2;1;2;3", Make(C::FromRgb(1, 2, 3), none, 0)},
      {"38:2::1:2:3", Make(C::FromRgb(1, 2, 3), none, 0)},
      {"38:2:1:2:3", Make(C::FromRgb(1, 2, 3), none, 0)},
      {"48;2;255;0;128", Make(none, C::FromRgb(255, 0, 128), 0)},
      {"1;2;3;4;5;7;8;9;53", Make(none, none,
                                  S::Bold | S::Faint | S::Italic | S::Underline | S::Blink |
                                      S::Inverse | S::Invisible | S::Strike | S::Overline)},
      {"4:3", Make(none, none, S::Underline)},  // curly is underline
      {"21", Make(none, none, S::Underline)},   // double too
      {"4;4:0", Make(none, none, 0)},           // 4:0 ends it
      {"1;2;22", Make(none, none, 0)},          // 22 ends bold and faint
      {"3;23;5;25;7;27;8;28;9;29;53;55", Make(none, none, 0)},
      {"31;39;41;49", Make(none, none, 0)},
      {"31;1;0", Make(none, none, 0)},
      {"31;38;5;300;44", Make(C::Index(1), none, 0)},  // out of range: the rest is dropped
      {"58;5;3;31", Make(C::Index(1), none, 0)},       // the underline colour is read, not kept
  };
  for (const auto& c : cases) {
    UnixConsole console(20, 4, true);
    Feed(console, std::string(ESC "[") + c.sgr + "mx");
    EXPECT_EQ(StyleAt(console, 0, 0), c.expected) << c.sgr;
  }
}

TEST(CellStyle, EraseTakesTheBackgroundAloneAndLinksEndWhereTheySay) {
  UnixConsole console(20, 4, true);
  Feed(console,
       ESC "[1;31;44m" ESC "]8;;http://a.example/" ESC "\\ab" ESC "]8;;" ESC "\\c" ESC "[K");
  const CellStyle linked = StyleAt(console, 0, 0);
  EXPECT_EQ(console.Styles().Link(linked.link), "http://a.example/");
  EXPECT_EQ(StyleAt(console, 0, 1), linked);
  EXPECT_EQ(StyleAt(console, 0, 2).link, 0);
  EXPECT_EQ(StyleAt(console, 0, 2).flags, CellStyle::Bold);
  EXPECT_EQ(StyleAt(console, 0, 3), CellStyle::BackgroundOnly(CellColour::Index(4)));
  EXPECT_EQ(StyleAt(console, 0, 19), CellStyle::BackgroundOnly(CellColour::Index(4)));
  // SGR 0 ends the colours, not the link; DECSC and DECRC keep both.
  Feed(console, "\r\n" ESC "]8;id=7;mailto:x@example.org" ESC "\\" ESC "[32m" ESC "7" ESC "[0mA" ESC
                "8" ESC "[10GB");
  EXPECT_EQ(console.Styles().Link(StyleAt(console, 1, 0).link), "mailto:x@example.org");
  EXPECT_EQ(StyleAt(console, 1, 0).foreground, CellColour{});
  EXPECT_EQ(StyleAt(console, 1, 9).foreground, CellColour::Index(2));
  EXPECT_EQ(StyleAt(console, 1, 9).link, StyleAt(console, 1, 0).link);
}

TEST(CellStyle, AUriPastTheLimitOrWithAControlIsNoLink) {
  for (const std::size_t length : {StyleTable::MaxUri, StyleTable::MaxUri + 1}) {
    UnixConsole console(20, 4, true);
    const std::string uri = "http://a.example/" + std::string(length - 17, 'x');
    Feed(console, ESC "]8;;" + uri + ESC "\\z");
    EXPECT_EQ(StyleAt(console, 0, 0).link != 0, length <= StyleTable::MaxUri) << length;
  }
  UnixConsole console(20, 4, true);
  Feed(console, ESC "]8;;http://a.example/\x01" ESC "\\y" ESC "]8;;http://b.example/ c" ESC "\\z");
  EXPECT_EQ(StyleAt(console, 0, 0).link, 0);
  EXPECT_EQ(StyleAt(console, 0, 1).link, 0);
}

// A million colours and a hundred thousand links: the table keeps about
// what the screen shows, and every cell on the screen keeps its own.
TEST(CellStyle, TheTableKeepsOnlyWhatTheScreenUses) {
  UnixConsole console(80, 24, true);
  std::string chunk;
  std::size_t most = 0, mostLinks = 0, mostLinkBytes = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    chunk += ESC "[38;2;" + std::to_string(i >> 16) + ";" + std::to_string(i >> 8 & 255) + ";" +
             std::to_string(i & 255) + "m#";
    if (i % 10 == 0)
      chunk += ESC "]8;;https://example.com/" + std::to_string(i) + ESC "\\L" ESC "]8;;" ESC "\\";
    if (i % 50 == 49) {
      chunk += "\r\n";
      Feed(console, chunk);
      chunk.clear();
      most = std::max(most, console.Styles().StyleCount());
      mostLinks = std::max(mostLinks, console.Styles().LinkCount());
      mostLinkBytes = std::max(mostLinkBytes, console.Styles().LinkBytes());
    }
  }
  // Nothing wraps, so no row is kept for a capture: the grids' cells are
  // in use at most, and the table grows by as many again, or CollectAt.
  const std::size_t cells = 2 * 80 * 24;
  EXPECT_LE(most, 2 * cells + StyleTable::CollectAt);
  EXPECT_LE(mostLinkBytes, 2 * StyleTable::LinkBytesCollectAt);
  EXPECT_LE(mostLinks, mostLinkBytes);
  // The last line drawn (50 colours, five links), checked cell by cell.
  Feed(console, ESC "[m");
  const int row = console.Screen().CursorRow() - 1;
  int column = 0;
  for (int i = 999'950; i < 1'000'000; ++i) {
    const CellStyle style = StyleAt(console, row, column);
    EXPECT_EQ(style.foreground, CellColour::FromRgb(i >> 16, i >> 8 & 255, i & 255)) << column;
    ++column;
    if (i % 10 == 0) {
      EXPECT_EQ(console.Styles().Link(StyleAt(console, row, column).link),
                "https://example.com/" + std::to_string(i));
      ++column;
    }
  }
}

// The cache of styles interned lately gives what the table's own probe
// gives, the same ids in the same order, through sweeps that free ids and
// give them to other styles: two tables driven alike, one through Intern,
// one through InternPlain.
TEST(CellStyle, InternThroughTheCacheIsThePlainProbe) {
  std::mt19937 random(8);
  StyleTable cached, plain;
  std::vector<std::uint16_t> live;  // the ids kept at the next sweep
  for (int step = 0; step < 400'000; ++step) {
    // Mostly a few hundred styles, as a coloured capture uses; now and
    // then one of many thousands, which fills the table and brings sweeps.
    const bool rare = random() % 4 == 0;
    const int n = static_cast<int>(random() % (rare ? 70'000 : 300));
    CellStyle style;
    style.foreground =
        rare ? CellColour::FromRgb(n >> 16, n >> 8 & 255, n & 255) : CellColour::Index(n % 16);
    style.background = CellColour::Index(n / 16 % 8);
    style.flags = static_cast<std::uint16_t>(rare ? 0 : n / 128);
    const std::uint16_t id = cached.Intern(style);
    ASSERT_EQ(id, plain.InternPlain(style)) << "step " << step;
    if (id != 0) {
      ASSERT_EQ(cached.Style(id), style) << "step " << step;
    }
    if (random() % 64 == 0) live.push_back(id);
    if (cached.WantsCollection() || random() % 50'000 == 0) {
      ASSERT_EQ(cached.WantsCollection(), plain.WantsCollection());
      for (const std::uint16_t keep : live) {
        cached.Mark(keep);
        plain.Mark(keep);
      }
      live.clear();
      cached.Sweep();
      plain.Sweep();
      ASSERT_EQ(cached.StyleCount(), plain.StyleCount());
    }
  }
  EXPECT_GT(cached.Sweeps(), 3u);
}

// The pen's ids come from a cache of the styles it had lately (UnixModel's
// PenIds) more often than from the table: whatever the way, they must be
// the table's ids of the pen's style and of its background alone. A few
// hundred styles come back again and again while a stream of new colours
// makes the table sweep, freeing the ids of styles no cell shows any more
// and giving them to others; a cache kept across a sweep would give a
// style another style's id.
TEST(CellStyle, ThePensIdsAreTheTablesThroughSweeps) {
  std::mt19937 random(77);
  UnixConsole console(20, 3, true);
  const auto expectIds = [&console](int step) {
    const StyleTable& styles = console.Styles();
    const CellStyle& pen = console.Model().CurrentStyle();
    const std::uint16_t id = console.Model().StyleId();
    const std::uint16_t eraseId = console.Model().EraseStyleId();
    if (pen.IsDefault()) {
      ASSERT_EQ(id, 0) << "step " << step;
    } else {
      ASSERT_NE(id, 0) << "step " << step;
      ASSERT_EQ(styles.Style(id), pen) << "step " << step;
    }
    if (pen.background.IsDefault()) {
      ASSERT_EQ(eraseId, 0) << "step " << step;
    } else {
      ASSERT_NE(eraseId, 0) << "step " << step;
      ASSERT_EQ(styles.Style(eraseId), CellStyle::BackgroundOnly(pen.background))
          << "step " << step;
    }
  };
  for (int step = 0; step < 200'000; ++step) {
    std::string bytes;
    const auto n = static_cast<int>(random() % 300);
    switch (random() % 8) {
      case 0:  // a colour not seen before, most likely
        bytes = ESC "[38;2;" + std::to_string(random() % 256) + ";" +
                std::to_string(random() % 256) + ";" + std::to_string(random() % 256) + "m";
        break;
      case 1: bytes = ESC "[48;5;" + std::to_string(n % 256) + "m"; break;
      case 2:
        bytes = ESC "[" + std::to_string(30 + n % 8) + ";" + std::to_string(40 + n / 8 % 8) + "m";
        break;
      case 3:
        bytes =
            ESC "[" + std::to_string(n % 2 == 0 ? 1 : 22) + ";" + std::to_string(90 + n % 8) + "m";
        break;
      case 4: bytes = n % 3 == 0 ? ESC "[0m" : ESC "[49m"; break;
      case 5:
        bytes = ESC "[0;" + std::to_string(3 + n % 2) + ";" + std::to_string(31 + n % 7) + ";" +
                std::to_string(41 + n / 7 % 7) + "m";
        break;
      case 6:
        bytes = n % 2 == 0 ? ESC "]8;;https://example.com/" + std::to_string(n % 5) + ESC "\\"
                           : ESC "]8;;" ESC "\\";
        break;
      default: bytes = ESC "[K"; break;
    }
    bytes += random() % 4 == 0 ? "x\r\n" : "x";
    Feed(console, bytes);
    expectIds(step);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(console.Styles().Sweeps(), 5u);
}

}  // namespace
}  // namespace scrivlet::host
