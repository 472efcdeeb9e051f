/*
 * Checks that ScriptFraming takes the header line, and the footer with the empty line before it,
 * off a log and passes the rest on unchanged. Frame joins the pieces into lines and returns a
 * Framed, which two tests compare with the table in Cases, over randomly split sources, files and
 * pipes. The last test has no fixed answers: FramedPieces reads one random log by both paths and
 * the results must be equal. Both helpers call ReadHeader before the first Next, because the size
 * is taken right after it.
 */
#include "unix/script_framing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/host_dos/test_files.h"
#include "tests/unix/split_source.h"
#include "unix/line_reader.h"

namespace scrivlet::unixmode {
namespace {

using scrivlet::testing::FedPipe;
using scrivlet::testing::SplitSource;
using scrivlet::testing::TempDir;
using scrivlet::testing::WriteFile;

// What one run gives. The sizes are optional so that a header without them differs from one that
// says 0, as the case with LINES="0" expects.
struct Framed {
  std::vector<std::string> lines;
  bool headerSeen;
  std::optional<std::uint32_t> columns, rows;
  bool operator==(const Framed&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it in failure messages, where the
// escaped lines make CR and control bytes visible.
void PrintTo(const Framed& f, std::ostream* os) {
  *os << "header " << f.headerSeen << " columns " << (f.columns ? std::to_string(*f.columns) : "-")
      << " rows " << (f.rows ? std::to_string(*f.rows) : "-") << " lines:";
  for (const std::string& line : f.lines) *os << "\n  [" << ::testing::PrintToString(line) << "]";
}

// Reads the header first, as the converter will, then every line; the size
// must not change once the header is read. Over a LineReader the framing
// takes its shortcut; over it as a plain LineSource (AsSource) it does not.
template <typename Source>
Framed Frame(Source& source) {
  ScriptFraming framing(source);
  framing.ReadHeader();
  // Taken before the first Next and compared again after the last, so a later line that looks like
  // a header and changed the size would be noticed.
  Framed out{{}, framing.HeaderSeen(), framing.Columns(), framing.Rows()};
  std::string line;
  std::span<const std::uint8_t> piece;
  bool lineEnds = false;
  while (framing.Next(piece, lineEnds)) {
    line.append(piece.begin(), piece.end());
    if (lineEnds) out.lines.push_back(std::move(line)), line.clear();
  }
  EXPECT_TRUE(line.empty()) << "a line left open";
  EXPECT_FALSE(framing.Next(piece, lineEnds)) << "the end is lasting";
  EXPECT_EQ(framing.HeaderSeen(), out.headerSeen);
  EXPECT_EQ(framing.Columns(), out.columns);
  EXPECT_EQ(framing.Rows(), out.rows);
  return out;
}

// The object stays the same; the reference type makes the templates below deduce LineSource as
// their Source, and with it the framing's plain path.
LineSource& AsSource(LineReader& reader) { return reader; }

// Ends in its LF, so a case can put lines right behind it. Where the header is expected as
// content, the last character is cut off again, as lines are compared without their LF.
const std::string Header =
    "Script started on 2026-12-16 23:14:39+00:00 [COMMAND=\"ls\" TERM=\"tmux-256color\" "
    "TTY=\"/dev/pts/1\" "
    "COLUMNS=\"132\" LINES=\"40\"]\n";
const std::string FooterLine = "Script done on 2026-12-16 23:14:41+00:00 [COMMAND_EXIT_CODE=\"0\"]";
const std::string Footer = FooterLine + "\n";

struct Case {
  const char* what;
  std::string bytes;
  Framed expected;
};

const std::vector<Case>& Cases() {
  const std::optional<std::uint32_t> none;
  const std::string longFooterLike = "Script done on " + std::string(2000, 'x');
  const std::string longLine(100'000, 'z');
  // Expected values are the lines, whether a header was seen, columns and rows. A header counts as
  // the first line alone and a footer as the last alone, and one empty line right before the
  // footer goes with it: "a", two empty lines and the footer give "a" and one empty line. When
  // more follows the footer, both it and the empty line before it come back as content, in their
  // order.
  static const std::vector<Case> cases = {
      {"a log: header, lines, script's empty line and footer",
       Header + "a\r\nb\r\n\n" + Footer,
       {{"a\r", "b\r"}, true, 132, 40}},
      {"output that did not end its last line",
       Header + "a\r\nb\n" + Footer,
       {{"a\r", "b"}, true, 132, 40}},
      {"a blank line of output stays",
       Header + "a\r\n\r\n\n" + Footer,
       {{"a\r", "\r"}, true, 132, 40}},
      {"of two empty lines before the footer one is content",
       Header + "a\n\n\n" + Footer,
       {{"a", ""}, true, 132, 40}},
      {"a long line inside a log",
       Header + longLine + "\n\n" + Footer,
       {{longLine}, true, 132, 40}},
      {"a footer that is not last is content",
       Header + "\n" + Footer + "more\n",
       {{"", FooterLine, "more"}, true, 132, 40}},
      {"a footer followed by an empty line is content",
       "\n" + Footer + "\n",
       {{"", FooterLine, ""}, false, none, none}},
      {"only the last of two footers goes",
       "\n" + Footer + "\n" + Footer,
       {{"", FooterLine}, false, none, none}},
      {"two footers in a row: the first is content",
       "\n" + Footer + Footer,
       {{"", FooterLine}, false, none, none}},
      {"lines that begin like the footer go on as they came",
       Header + "S\nScript done\nScript done on x\nScript done is near\n\nSx\n" + Footer,
       {{"S", "Script done", "Script done on x", "Script done is near", "", "Sx"}, true, 132, 40}},
      {"footer-like lines in a row keep their own bytes",
       "Script done on A\nScript done on B\nx\n",
       {{"Script done on A", "Script done on B", "x"}, false, none, none}},
      {"a footer without a header", "a\n\n" + Footer, {{"a"}, false, none, none}},
      {"a footer without its LF", "a\n\n" + FooterLine, {{"a"}, false, none, none}},
      {"a footer alone", Footer, {{}, false, none, none}},
      {"too long for a footer",
       "\n" + longFooterLike + "\n",
       {{"", longFooterLike}, false, none, none}},
      {"too long for a footer, then more",
       "\n" + longFooterLike + "\nz",
       {{"", longFooterLike, "z"}, false, none, none}},
      {"only a header", Header, {{}, true, 132, 40}},
      {"a header without its LF",
       "Script started on x [COLUMNS=\"100\" LINES=\"30\"]",
       {{}, true, 100, 30}},
      {"a header after the first line is content",
       "a\n" + Header,
       {{"a", Header.substr(0, Header.size() - 1)}, false, none, none}},
      {"an empty first line, then a header",
       "\n" + Header,
       {{"", Header.substr(0, Header.size() - 1)}, false, none, none}},
      {"the last COLUMNS and LINES count, not the command's",
       "Script started on x [COMMAND=\"env COLUMNS=\"5\" LINES=\"7\" top\" TERM=\"xterm\" "
       "TTY=\"/dev/pts/3\" "
       "COLUMNS=\"90\" LINES=\"30\"]\nx\n",
       {{"x"}, true, 90, 30}},
      {"a header with no size (not run on a terminal)",
       "Script started on x [COMMAND=\"printf x\" <not executed on terminal>]\nx\n" + Footer,
       {{"x"}, true, none, none}},
      // Older script wrote the date alone: a header, with no size (the mode
      // then reads the log on its widest screen).
      {"an older header: the date alone",
       "Script started on Thu 17 Dec 2026 10:00:00 AM UTC\nx\n"
       "\nScript done on Thu 17 Dec 2026 10:00:01 AM UTC\n",
       {{"x"}, true, none, none}},
      {"a header with COLUMNS and no LINES",
       "Script started on x [TERM=\"xterm\" COLUMNS=\"100\"]\nx\n",
       {{"x"}, true, 100, none}},
      {"numbers that are not whole are not sizes",
       "Script started on x [COLUMNS=\"8x0\" LINES=\"\" COLUMNS=\"7 LINES=24\"]\n",
       {{}, true, none, none}},
      {"a repeated first letter still starts the key",
       "Script started on x CCOLUMNS=\"81\" LLINES=\"25\"\n",
       {{}, true, 81, 25}},
      {"huge sizes saturate",
       "Script started on x COLUMNS=\"99999999999\" LINES=\"0\"\n",
       {{}, true, QuotedNumberScanner::MaxValue, 0}},
      {"a line that only starts like a header",
       "Script start\nScript started\n",
       {{"Script start", "Script started"}, false, none, none}},
      {"an empty last line is content", "a\n\n", {{"a", ""}, false, none, none}},
      {"empty lines only", "\n\n\n", {{"", "", ""}, false, none, none}},
      {"empty input", "", {{}, false, none, none}},
  };
  return cases;
}

TEST(ScriptFraming, DropsHeaderAndFooterInRandomPieces) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // The seed decides where the source splits the bytes. ASSERT stops at the first seed that
    // fails, so one broken case does not repeat the same message twenty times.
    for (unsigned seed = 1; seed <= 20; ++seed) {
      SplitSource source(c.bytes, seed);
      ASSERT_EQ(Frame(source), c.expected) << "seed " << seed;
    }
  }
}

TEST(ScriptFraming, DropsHeaderAndFooterFromFilesAndPipes) {
  TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // With chunks of 1 and 7 the key words of header and footer are spread over several reads; the
    // full size gives a short log in one.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, LineReader::ChunkSize}) {
      SCOPED_TRACE(chunk);
      WriteFile(dir / "in", c.bytes);
      for (const bool shortcut : {true, false}) {
        SCOPED_TRACE(shortcut ? "over a LineReader" : "over a LineSource");
        // Opened anew for each path, because a reader uses up the descriptor's position.
        const int file = ::open((dir / "in").c_str(), O_RDONLY);
        LineReader fromFile(file, chunk);
        EXPECT_EQ(shortcut ? Frame(fromFile) : Frame(AsSource(fromFile)), c.expected) << "file";
        ::close(file);

        FedPipe pipe(c.bytes);
        const int readEnd = ::open(pipe.ReadName().c_str(), O_RDONLY);
        LineReader fromPipe(readEnd, chunk);
        EXPECT_EQ(shortcut ? Frame(fromPipe) : Frame(AsSource(fromPipe)), c.expected) << "pipe";
        ::close(readEnd);
      }
    }
  }
}

// Every piece the framing hands out, as it came, and the header's size.
struct Pieces {
  // The bytes of each piece with its lineEnds flag. Unlike in Framed the pieces are not joined, so
  // a cut at another place makes two runs differ even if the lines are the same.
  std::vector<std::pair<std::string, bool>> pieces;
  Framed header;
  bool operator==(const Pieces&) const = default;
};

template <typename Source>
Pieces FramedPieces(Source& source) {
  ScriptFraming framing(source);
  framing.ReadHeader();
  // The lines in header stay empty; that member is there for the flag and the two sizes.
  Pieces out{{}, {{}, framing.HeaderSeen(), framing.Columns(), framing.Rows()}};
  std::span<const std::uint8_t> piece;
  bool lineEnds = false;
  while (framing.Next(piece, lineEnds))
    out.pieces.emplace_back(std::string(piece.begin(), piece.end()), lineEnds);
  return out;
}

// Logs made of the lines that matter to the framing (empty lines, headers,
// footers and lines that begin like them, lines longer than a chunk), read
// in random chunk sizes with a random part preloaded as the mode does:
// over a LineReader (the shortcut) the framing hands out the same pieces
// as over the same reader seen as any LineSource (the plain path).
TEST(ScriptFraming, ShortcutOverALineReaderHandsOutThePlainPathsPieces) {
  // The empty line is listed twice to come up twice as often, since it is what the framing must
  // hold back before a footer. The header has its LF cut off because the loop below puts one
  // between lines.
  const std::vector<std::string> kinds = {
      "",  "", "a", "ab\r", "S", "Script done", "Script done on x", FooterLine,
      Header.substr(0, Header.size() - 1), "Script started on x [COLUMNS=\"90\" LINES=\"30\"]",
      "\r", "\x1b[1mbold\x1b[0m"};
  std::mt19937 random(7);
  TempDir dir;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const int lines = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < lines; ++i) {
      // The LF goes between lines, and whether the last one has its own is drawn separately, so
      // logs with an unended last line occur too.
      if (i > 0) bytes += '\n';
      if (random() % 6 == 0)
        bytes += std::string(1 + random() % 200, 'x');
      else
        bytes += kinds[random() % kinds.size()];
    }
    if (random() % 2 == 0) bytes += '\n';
    const std::size_t chunk = random() % 8 == 0 ? LineReader::ChunkSize : 1 + random() % 40;
    // From 0 up to the smaller of chunk and log size, both included: a chunk of 5 and a log of 3
    // bytes give 0 to 3. The preloaded part is then never more than one chunk, and the file holds
    // just what follows it.
    const std::size_t preloaded = random() % (std::min(chunk, bytes.size()) + 1);
    WriteFile(dir / "in", bytes.substr(preloaded));
    // A view into bytes, which stays unchanged until both readers of this round are done.
    const auto start = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), preloaded);
    SCOPED_TRACE(::testing::Message() << "round " << round << " chunk " << chunk << " preloaded "
                                      << preloaded << " bytes " << ::testing::PrintToString(bytes));

    const int first = ::open((dir / "in").c_str(), O_RDONLY);
    LineReader shortcut(first, chunk);
    shortcut.Preload(start, 0, false);
    const Pieces fast = FramedPieces(shortcut);
    ::close(first);

    // A second open starts at byte 0 with a position of its own, so the run before has no effect
    // on this one.
    const int second = ::open((dir / "in").c_str(), O_RDONLY);
    LineReader plain(second, chunk);
    plain.Preload(start, 0, false);
    const Pieces expected = FramedPieces(AsSource(plain));
    ::close(second);
    // Ends the test at the first round that differs; the trace above names its chunk size, its
    // preloaded count and the whole log, enough to repeat it by hand.
    ASSERT_EQ(fast, expected);
  }
}

}  // namespace
}  // namespace scrivlet::unixmode
