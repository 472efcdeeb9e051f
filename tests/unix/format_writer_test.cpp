// The formats written in place into a LineWriter's buffer (WriterOut) give
// the bytes that appending them to a string gives (StringOut, AppendHtml-
// Escaped): random lines of random styles, links and the characters HTML
// escapes, runs and lines longer than the writer's buffer, and the buffer
// holding any amount when a line starts. And a writer whose output fails
// takes lines of any length without writing past its buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/unix/split_source.h"
#include "unix/converter.h"
#include "unix/formats.h"

namespace scrivlet::testing {
namespace {

using unixmode::LineWriter;
using unixmode::WriterOut;

// `text` escaped in place, into exactly the room CopyHtmlEscaped asks for,
// with a guard after it that must stay as it was.
std::string EscapedInPlace(const std::string& text) {
  constexpr std::size_t Guard = 32;
  std::vector<char> room(6 * text.size() + Guard, '#');
  const char* end = unixmode::CopyHtmlEscaped(text, room.data());
  EXPECT_LE(end, room.data() + 6 * text.size());
  for (std::size_t i = 6 * text.size(); i < room.size(); ++i)
    EXPECT_EQ(room[i], '#') << "written past its room, for " << text;
  return std::string(const_cast<const char*>(room.data()), end);
}

TEST(HtmlEscapeInPlace, GivesWhatAppendingGives) {
  // Specials at the start and end of the steps of the search (8 and 16
  // bytes), alone, in rows, and none.
  std::vector<std::string> cases = {
      "", "&", "<", ">", "\"", "'", "&<>\"'", "plain text", "a&b<c>d\"e'f",
      std::string(7, 'a') + "<", std::string(8, 'a') + "<", std::string(15, 'a') + "&",
      std::string(16, 'a') + "&", std::string(17, 'a') + "'", "<" + std::string(30, 'b') + ">",
      std::string(64, '"'), "caf\xc3\xa9 & \xe2\x94\x80 <\xff>",
  };
  std::mt19937 random(7);
  const std::string alphabet = "&<>\"'ab \x80\xff";
  for (int n = 0; n < 2000; ++n) {
    std::string text(random() % 80, 'x');
    const bool sparse = random() % 2 == 0;
    for (char& c : text)
      c = sparse && random() % 8 != 0 ? 'x' : alphabet[random() % alphabet.size()];
    cases.push_back(text);
  }
  for (const std::string& text : cases) {
    std::string want;
    unixmode::AppendHtmlEscaped(text, want);
    EXPECT_EQ(EscapedInPlace(text), want) << "for " << text;
  }
}

// A file for a LineWriter to write, read back whole.
class WrittenFile {
 public:
  WrittenFile() {
    std::string name = ::testing::TempDir() + "format_writer_XXXXXX";
    fd_ = ::mkstemp(name.data());
    ::unlink(name.c_str());
  }
  ~WrittenFile() { ::close(fd_); }
  int Fd() const { return fd_; }
  std::string Contents() const {
    std::string all;
    char chunk[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, chunk, sizeof chunk, at);
      if (n <= 0) return all;
      all.append(chunk, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
};

// Lines of random styles, links (their URIs holding what HTML escapes),
// text with the same, wide characters, and now and then a run of thousands
// of one character (longer than a part of WriterOut, escaped longer than
// the writer's buffer).
std::string RandomStyledInput(std::mt19937& random) {
  const std::vector<std::string> texts = {
      "plain", "a<b", "&amp;", "\"quoted\"", "it's", "<<>>", "\xe4\xb8\xad\xe6\x96\x87", " ",
      "caf\xc3\xa9", "tab\there", "\xe2\x80\xae",  // U+202E, which a terminal is not given
  };
  std::string input;
  for (int lines = 1 + static_cast<int>(random() % 12); lines > 0; --lines) {
    for (int pieces = static_cast<int>(random() % 30); pieces > 0; --pieces) {
      switch (random() % 7) {
        case 0:
          input += "\x1b[" + std::to_string(random() % 110) + ";" +
                   std::to_string(30 + random() % 8) + "m";
          break;
        case 1:
          input += "\x1b[38;2;" + std::to_string(random() % 256) + ";" +
                   std::to_string(random() % 256) + ";" + std::to_string(random() % 256) + "m";
          break;
        case 2:
          input += "\x1b[48;5;" + std::to_string(random() % 256) + (random() % 2 ? ";7m" : "m");
          break;
        case 3:
          input += random() % 3 == 0 ? std::string("\x1b]8;;\x1b\\")
                                     : "\x1b]8;;" +
                                           std::string(random() % 2 ? "https" : "javascript") +
                                           "://x/?a=1&b=\"" + std::to_string(random() % 5) +
                                           "\"<'>\x1b\\";
          break;
        case 4:
          if (random() % 20 == 0) {
            input += std::string(2000 + random() % 20000, "<a&x"[random() % 4]);
            break;
          }
          [[fallthrough]];
        default: input += texts[random() % texts.size()];
      }
    }
    input += random() % 4 == 0 ? "\x1b[0m\n" : "\n";
  }
  return input;
}

// Every line of `input` in both formats (ANSI also as it goes to a
// terminal), appended to strings and written in place, with the writer holding `before` bytes of its own before each line
// (random up to nearly its whole buffer, so that lines start anywhere in it
// and cross its end).
void ExpectSameBytes(const std::string& input, std::mt19937& random) {
  enum Format { Ansi, AnsiTerminalSafe, Html };
  for (const Format format : {Ansi, AnsiTerminalSafe, Html}) {
    const char* const name = format == Html ? "html" : format == Ansi ? "ansi" : "ansi, safe";
    WrittenFile file;
    std::string want;
    {
      LineWriter writer(file.Fd());
      SplitSourceOrWhole source(input, 0);
      host::UnixConsole console(1000, 24, true);
      host::StyledLine line;
      unixmode::AnsiSgrs plainSgrs, fastSgrs;
      unixmode::HtmlSpans plainSpans, fastSpans;
      unixmode::ConvertEachLine(
          source, console,
          [&] {
            const std::string before(random() % 3 == 0 ? random() % LineWriter::BufferSize : 0,
                                     '.');
            want += before;
            writer.Put(before.data(), before.size());
            console.CaptureStyledLine(line);
            WriterOut out(writer);
            if (format == Html) {
              unixmode::AppendHtmlLine(line, console.Styles(), plainSpans, want);
              unixmode::AppendHtmlLine(line, console.Styles(), fastSpans, out);
            } else {
              const bool safe = format == AnsiTerminalSafe;
              unixmode::AppendAnsiLine(line, console.Styles(), safe, plainSgrs, want);
              unixmode::AppendAnsiLine(line, console.Styles(), safe, fastSgrs, out);
            }
            want += '\n';
            return out.EndLine();
          },
          [] { return false; });
      ASSERT_TRUE(writer.Flush());
    }
    const std::string got = file.Contents();
    ASSERT_EQ(got.size(), want.size()) << name;
    EXPECT_TRUE(got == want) << name << ": differs from byte "
                             << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                    got.begin();
  }
}

TEST(FormatsInPlace, WriteWhatAppendingWrites) {
  std::mt19937 random(11);
  for (int n = 0; n < 150; ++n) ExpectSameBytes(RandomStyledInput(random), random);
}

// The codes kept for style ids follow the table's sweeps, after which an
// id may name another style: lines of ever new colours (so that the table
// collects, and reuses the ids it frees) give with the codes kept from line
// to line what they give with codes made afresh for each line.
TEST(FormatsInPlace, KeptCodesFollowTheStyleTablesSweeps) {
  std::string input;
  for (int n = 0; n < 20000; ++n) {
    input += "\x1b[38;2;" + std::to_string(n % 256) + ";" + std::to_string(n / 256 % 256) +
             ";7;48;5;" + std::to_string(n % 199) + "mword\x1b[0m and \x1b[1;3" +
             std::to_string(n % 8) + "mmore\x1b[m\n";
  }
  SplitSourceOrWhole source(input, 0);
  host::UnixConsole console(80, 24, true);
  host::StyledLine line;
  unixmode::AnsiSgrs keptSgrs;
  unixmode::HtmlSpans keptSpans;
  int lines = 0;
  unixmode::ConvertEachLine(
      source, console,
      [&] {
        console.CaptureStyledLine(line);
        std::string kept, fresh;
        unixmode::AppendAnsiLine(line, console.Styles(), false, keptSgrs, kept);
        unixmode::AppendAnsiLine(line, console.Styles(), false, fresh);
        EXPECT_EQ(kept, fresh) << "ansi, line " << lines;
        kept.clear();
        fresh.clear();
        unixmode::AppendHtmlLine(line, console.Styles(), keptSpans, kept);
        unixmode::AppendHtmlLine(line, console.Styles(), fresh);
        EXPECT_EQ(kept, fresh) << "html, line " << lines;
        ++lines;
        return !::testing::Test::HasFailure();
      },
      [] { return false; });
  EXPECT_EQ(lines, 20000);
  EXPECT_GE(console.Styles().Sweeps(), 2u);  // the table did collect
}

// The longest codes (every attribute, two 24-bit colours or two of the 256
// with no class) are kept whole: each line written twice with the same
// codes, the second time from what was kept.
TEST(FormatsInPlace, TheLongestCodesAreKeptWhole) {
  struct Case {
    const char* input;
    const char* ansi;
    const char* html;
  };
  const Case cases[] = {
      {"a\x1b[1;2;3;4;5;7;9;53;38;2;255;254;253;48;2;250;251;252mX\x1b[m\n",
       "a\x1b[0;1;2;3;4;5;7;9;53;38;2;255;254;253;48;2;250;251;252mX\x1b[0m",
       "a<span class=\"w d i k uso\" style=\"color:#fafbfc;background-color:#fffefd;\">X</span>"},
      {"b\x1b[1;2;3;4;5;8;9;53;38;5;200;48;5;201mY\x1b[m\n",
       "b\x1b[0;1;2;3;4;5;8;9;53;38;5;200;48;5;201mY\x1b[0m",
       "b<span class=\"w d i k uso\" style=\"color:#ff00ff;background-color:#ff00ff;\">Y</span>"},
  };
  for (const Case& c : cases) {
    SplitSourceOrWhole source(c.input, 0);
    host::UnixConsole console(80, 24, true);
    host::StyledLine line;
    unixmode::AnsiSgrs sgrs;
    unixmode::HtmlSpans spans;
    unixmode::ConvertEachLine(
        source, console,
        [&] {
          console.CaptureStyledLine(line);
          for (int time = 0; time < 2; ++time) {
            std::string ansi, html;
            unixmode::AppendAnsiLine(line, console.Styles(), false, sgrs, ansi);
            unixmode::AppendHtmlLine(line, console.Styles(), spans, html);
            EXPECT_EQ(ansi, c.ansi) << "time " << time;
            EXPECT_EQ(html, c.html) << "time " << time;
          }
          return true;
        },
        [] { return false; });
  }
}

// Lines 0 to 255 of `input` (one for each value), each captured with its
// styles and handed to `check` with its value; all 256 must come.
template <typename Check>
void CheckEachOf256Lines(const std::string& input, Check check) {
  SplitSourceOrWhole source(input, 0);
  host::UnixConsole console(80, 24, true);
  host::StyledLine line;
  int value = 0;
  unixmode::ConvertEachLine(
      source, console,
      [&] {
        console.CaptureStyledLine(line);
        check(line, console.Styles(), value++);
        return true;
      },
      [] { return false; });
  EXPECT_EQ(value, 256);
}

// Every number an SGR can hold (an index of the 256 colours, a part of a
// 24-bit one), as its own digits.
TEST(FormatsInPlace, EveryColourNumberIsWrittenInFull) {
  std::string input;
  for (int value = 0; value < 256; ++value) {
    const std::string n = std::to_string(value);
    input += "\x1b[38;5;" + n + ";48;2;" + n + ";7;" + n + "mX\x1b[m\n";
  }
  unixmode::AnsiSgrs sgrs;
  CheckEachOf256Lines(input, [&](const host::StyledLine& line, const host::StyleTable& styles,
                                 int value) {
    std::string ansi;
    unixmode::AppendAnsiLine(line, styles, false, sgrs, ansi);
    const std::string n = std::to_string(value);
    // The first 16 indexes are written as the 16 colours' own numbers.
    const std::string foreground = value < 8    ? std::to_string(30 + value)
                                   : value < 16 ? std::to_string(90 + value - 8)
                                                : "38;5;" + n;
    EXPECT_EQ(ansi, "\x1b[0;" + foreground + ";48;2;" + n + ";7;" + n + "mX\x1b[0m");
  });
}

// Every byte value of a 24-bit colour, in a span's properties, as its own
// two hexadecimal digits.
TEST(FormatsInPlace, EveryColourPartIsWrittenInHex) {
  std::string input;
  for (int value = 0; value < 256; ++value) {
    const std::string n = std::to_string(value);
    input += "\x1b[38;2;" + n + ";0;255;48;2;1;" + n + ";" + n + "mX\x1b[m\n";
  }
  unixmode::HtmlSpans spans;
  CheckEachOf256Lines(input, [&](const host::StyledLine& line, const host::StyleTable& styles,
                                 int value) {
    std::string html;
    unixmode::AppendHtmlLine(line, styles, spans, html);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", value);
    EXPECT_EQ(html, std::string("<span style=\"color:#") + hex + "00ff;background-color:#01" +
                        hex + hex + ";\">X</span>");
  });
}

// Each format's code of a style from its shortcut (one colour alone, in
// hex for a span, 24-bit for an SGR) is the code its builder builds, for
// random styles: every kind of colour on either side, alone or with the
// other, with and without attributes (those that swap or hide the colours
// too).
TEST(StyleCodeShortcuts, WriteWhatTheBuildersBuild) {
  using Code = std::size_t (*)(const host::CellStyle&, char*);
  struct Case {
    const char* name;
    Code build;
    Code write;
  };
  const Case cases[] = {
      {"span", unixmode::BuildSpanStart, unixmode::WriteSpanStart},
      {"sgr", unixmode::BuildSgr, unixmode::WriteSgr},
  };
  std::mt19937 random(11);
  const auto colour = [&] {
    switch (random() % 4) {
      case 0: return host::CellColour{};
      case 1: return host::CellColour::Index(static_cast<int>(random() % 16));
      case 2: return host::CellColour::Index(static_cast<int>(16 + random() % 240));
      default:
        return host::CellColour::FromRgb(static_cast<int>(random() % 256),
                                         static_cast<int>(random() % 256),
                                         static_cast<int>(random() % 256));
    }
  };
  for (const Case& c : cases) {
    int oneRgb = 0;  // styles of both shortcuts' kind
    for (int n = 0; n < 20000; ++n) {
      host::CellStyle style;
      style.foreground = colour();
      style.background = colour();
      if (random() % 2 == 0) style.flags = static_cast<std::uint16_t>(random() % 512);
      char built[unixmode::StyleCodes::Room];
      char written[unixmode::StyleCodes::Room];
      const std::size_t builtSize = c.build(style, built);
      const std::size_t writtenSize = c.write(style, written);
      ASSERT_EQ(std::string(written, writtenSize), std::string(built, builtSize))
          << c.name << ": fg " << style.foreground.value << " bg " << style.background.value
          << " flags " << style.flags;
      const host::CellColour fg = style.foreground, bg = style.background;
      oneRgb += style.flags == 0 && ((fg.kind() == host::CellColour::Rgb && bg.IsDefault()) ||
                                     (bg.kind() == host::CellColour::Rgb && fg.IsDefault()));
    }
    EXPECT_GT(oneRgb, 500) << c.name;  // the shortcuts' case came often
  }
}

// A failed output (a full device) fails every line from then on, short or
// longer than the buffer, and never writes past the buffer.
TEST(FormatsInPlace, AFailedOutputFailsEveryLineAfter) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  {
    LineWriter writer(full);
    const std::string text(LineWriter::BufferSize / 3, '<');
    bool failed = false;
    for (int n = 0; n < 8; ++n) {
      WriterOut out(writer);
      out.Bytes("<span>");
      out.Escaped(text);
      out.Bytes(text);
      const bool ok = out.EndLine();
      if (failed) {
        EXPECT_FALSE(ok) << "line " << n;
      }
      failed = failed || !ok;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(writer.Error(), ENOSPC);
    WriterOut out(writer);
    out.Bytes("x");
    EXPECT_FALSE(out.EndLine());
  }
  ::close(full);
}

}  // namespace
}  // namespace scrivlet::testing
