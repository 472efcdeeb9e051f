#include "unix/cast_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/host_dos/test_files.h"

#ifdef SCRIVLET_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace scrivlet::unixmode {
namespace {

using scrivlet::testing::FedPipe;
using scrivlet::testing::TempDir;
using scrivlet::testing::WriteFile;
using namespace std::string_literals;

// What a reader handed out: the lines, each with "\n" after it, the events
// in their places as {r COLSxROWS}, {t COLSxROWS} (CSI 8 t) and {m LABEL};
// then how the data ended: "" when whole, "cut N" or "N: REASON".
struct Decoded {
  std::string text;
  std::string end;
  std::optional<std::uint32_t> columns, rows;
  std::vector<std::size_t> pieceEnds;  // where each piece ended in `text`
};

class Recorder : public CastEvents {
 public:
  // `outputs`: BeforeOutput as {o}.
  explicit Recorder(std::string& text, bool outputs = false) : text_(text), outputs_(outputs) {}
  void Resize(std::uint32_t columns, std::uint32_t rows, bool inOutput) override {
    text_ +=
        (inOutput ? "{t " : "{r ") + std::to_string(columns) + "x" + std::to_string(rows) + "}";
  }
  void Marker(std::string_view label) override { text_ += "{m " + std::string(label) + "}"; }
  void BeforeOutput() override {
    if (outputs_) text_ += "{o}";
  }

 private:
  std::string& text_;
  bool outputs_;
};

Decoded ReadAll(CastReader& reader, std::size_t chunkSize, bool outputs = false) {
  Decoded decoded;
  Recorder recorder(decoded.text, outputs);
  reader.SetEvents(&recorder);
  reader.ReadHeader();
  decoded.columns = reader.Columns();
  decoded.rows = reader.Rows();
  std::span<const std::uint8_t> piece;
  bool lineEnds = false;
  while (reader.Next(piece, lineEnds)) {
    EXPECT_LE(piece.size(), chunkSize + 8);
    decoded.text.append(piece.begin(), piece.end());
    decoded.pieceEnds.push_back(decoded.text.size());
    if (lineEnds) decoded.text += '\n';
  }
  EXPECT_FALSE(reader.Next(piece, lineEnds)) << "the end is lasting";
  if (reader.Failure()) {
    decoded.end = std::to_string(reader.Failure()->line) + ": " + reader.Failure()->reason;
  } else if (reader.CutLine() != 0) {
    decoded.end = "cut " + std::to_string(reader.CutLine());
  }
  return decoded;
}

// `bytes` as a recording, from a file in memory read `chunkSize` bytes at a
// time; `shortcuts` off: the reader's plain path alone.
Decoded Decode(const std::string& bytes, std::size_t chunkSize = CastReader::ChunkSize,
               bool outputs = false, bool shortcuts = true) {
  bool decided = false;
  const CastFormat format =
      DetectCast({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, decided);
  EXPECT_NE(format, CastFormat::None) << bytes.substr(0, 80);
  const int fd = memfd_create("cast", 0);  // a file, without the disk
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  CastReader reader(fd, format, {}, chunkSize);
  reader.SetShortcuts(shortcuts);
  Decoded decoded = ReadAll(reader, chunkSize, outputs);
  close(fd);
  return decoded;
}

// Every chunk size gives the same, the smallest ones streaming the lines:
// those hand out a cut or bad event's output as it comes, so there the
// whole buffer's output need only come first.
Decoded DecodeAllWays(const std::string& bytes) {
  const Decoded whole = Decode(bytes);
  std::string before = whole.text;
  if (!before.empty() && before.back() == '\n') before.pop_back();
  for (std::size_t chunk : {16, 17, 23, 64, 1000}) {
    const Decoded small = Decode(bytes, chunk);
    if (whole.end.empty()) {
      EXPECT_EQ(small.text, whole.text) << "chunk " << chunk;
    } else {
      EXPECT_EQ(small.text.substr(0, before.size()), before) << "chunk " << chunk;
    }
    EXPECT_EQ(small.end.substr(0, 4) == "cut ", whole.end.substr(0, 4) == "cut ")
        << "chunk " << chunk << ": " << small.end;
    if (whole.end.find(':') != std::string::npos) {
      EXPECT_EQ(small.end, whole.end) << "chunk " << chunk;
    }
  }
  return whole;
}

const std::string V2 = R"({"version": 2, "width": 80, "height": 24})"s + "\n";
const std::string V3 = R"({"version": 3, "term": {"cols": 80, "rows": 24}})"s + "\n";

std::string Event(const std::string& code, const std::string& jsonData) {
  return "[0.5, \"" + code + "\", " + jsonData + "]\n";
}

// The decoding of one string in an output event.
TEST(CastReaderTest, DecodesEveryStringEscape) {
  const struct {
    const char* json;
    std::string bytes;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u001b[1mA\u001B[0m")", "\x1b[1mA\x1b[0m"},
      {R"("\u0000")", "\0"s},
      {R"("\u00e9\u20AC")", "\u00e9\u20ac"},
      {R"("\ud83d\ude00")", "\U0001F600"},               // a surrogate pair
      {R"("\uDBFF\uDFFF")", "\U0010FFFF"},               // the last pair
      {R"("a\ud83db")", "a\uFFFDb"},                     // a high surrogate alone
      {R"("a\ude00b")", "a\uFFFDb"},                     // a low one alone
      {R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},   // two highs, then a low
      {R"("\ud83d\n")", "\uFFFD\n"},                     // a high, then another escape
      {R"("\ud83d")", "\uFFFD"},                         // a high at the end
      {"\"h\xc3\xa9 \xff raw\"", "h\xc3\xa9 \xff raw"},  // raw bytes pass as they are
      {"\"tab\there\"", "tab\there"},                    // so does a raw control
  };
  for (const auto& c : cases) {
    const Decoded d = DecodeAllWays(V2 + Event("o", c.json));
    // The data ends inside a line: that ends it.
    EXPECT_EQ(d.text, c.bytes.ends_with('\n') ? c.bytes : c.bytes + "\n") << c.json;
    EXPECT_EQ(d.end, "") << c.json;
  }
}

// A version 1 document is decoded as it streams: its output fills the
// buffer and the decoding stops mid-string (before an escape, inside a
// surrogate pair) and goes on, at every offset the chunk sizes give.
TEST(CastReaderTest, StopsAndGoesOnMidStringWhenTheOutputIsFull) {
  std::string json, bytes;
  for (int i = 0; i < 300; ++i) {
    json += R"(ab\u001b[1m\ud83d\ude00\u00e9\n\"\\\ud800x)" + std::string(i % 7, 'y');
    bytes += "ab\x1b[1m\U0001F600\u00e9\n\"\\\uFFFDx" + std::string(i % 7, 'y');
  }
  const Decoded d =
      DecodeAllWays(R"({"version": 1, "stdout": [[0.1, ")" + json + R"("], [0.2, "!"]]})");
  EXPECT_EQ(d.text, bytes + "!\n");
  EXPECT_EQ(d.end, "");
}

// Each reading of the format, with the lines, events and end it gives.
TEST(CastReaderTest, ReadsEachVersionsEvents) {
  const struct {
    std::string input;
    std::string text;
    std::string end;
  } cases[] = {
      // version 2: time since the start; i, x and unknown codes skipped
      {V2 + Event("o", R"("one\r\ntw")") + Event("i", R"("typed")") + Event("o", R"("o\r\n")") +
           Event("x", R"("0")") + Event("q", R"({"any": [1, null]})"),
       "one\r\ntwo\r\n", ""},
      // markers and resizes at their places in the stream, mid-line too
      {V2 + Event("o", R"("ab")") + Event("m", R"("Chapter \"2\"")") + Event("o", R"("c\n")") +
           Event("r", R"("100x30")") + Event("o", R"("d")"),
       "ab{m Chapter \"2\"}c\n{r 100x30}d\n", ""},
      // a resize written in the output, split across events
      {V2 + Event("o", R"("x\u001b[8;")") + Event("o", R"("40;120ty\n")") +
           Event("o", R"("\u001b[8;40t\u001b[?8;1;2t\u001b[18;4;5t\n")"),
       "x\x1b[8;40;120t{t 120x40}y\n\x1b[8;40t\x1b[?8;1;2t\x1b[18;4;5t\n", ""},
      // version 3: comment lines, an empty line, a marker without label
      {V3 + "# a comment\n" + Event("o", R"("a")") + "\n" + "  # indented\n" + Event("m", R"("")") +
           Event("o", R"("b")"),
       "a{m }b\n", ""},
      // version 1: a document over many lines, the frames' data in order
      {"{\n  \"version\": 1,\n  \"width\": 100,\n  \"height\": 30,\n  \"env\": {\"A\": \"b\"},\n"
       "  \"stdout\": [\n    [0.1, \"a\\u001b[1m\"],\n    [\n      0.2,\n      \"b\\r\\n\"\n    "
       "]\n  ]\n}\n",
       "a\x1b[1mb\r\n", ""},
      {R"({"version": 1, "width": 80, "height": 24, "stdout": []})", "", ""},
      // a killed session: the last line stops inside an event
      {V2 + Event("o", R"("done\n")") + R"([0.9, "o", "lost)", "done\n", "cut 3"},
      {V2 + Event("o", R"("done")") + R"([0.9, "o", "lost\u00)", "done\n", "cut 3"},
      {V2 + Event("o", R"("done")") + "[0.9", "done\n", "cut 3"},
      {V2 + Event("o", R"("whole")") + R"([1, "o", "last"])", "wholelast\n", ""},
      {V2 + Event("o", R"("a")") + "   ", "a\n", ""},
      // a whole last line without LF, streamed by the small chunks
      {V2 + R"([0.5, "r", "100x30"])", "{r 100x30}", ""},
      {R"({"version": 2, "width": 80, "height": 24})", "", ""},
      {"{\"version\": 3}" + std::string(40, ' '), "", ""},
      {"{\"version\": 3}\n" + std::string(40, ' '), "", ""},
      {R"({"version": 2, "width": 80, "hei)", "", "cut 1"},
      // (version 1 streams: a cut frame's data has been handed out)
      {"{\"version\": 1, \"stdout\": [[0.1, \"a\"], [0.2, \"b", "ab\n", "cut 1"},
      // bad input: the lines before it, then where and why
      {V2 + Event("o", R"("kept\n")") + "garbage\n" + Event("o", R"("never")"), "kept\n",
       "3: not JSON"},
      {V2 + Event("o", R"("kept")") + Event("o", R"("dropped") ] )"), "kept\n", "3: not JSON"},
      {V2 + Event("o", R"("a")") + "[1, \"o\"]\n", "a\n", "3: an event is not [time, code, data]"},
      {V2 + "[1, \"o\", \"a\", 2]\n", "", "2: an event is not [time, code, data]"},
      {V2 + "[\"o\", 1, \"a\"]\n", "", "2: an event is not [time, code, data]"},
      {V2 + "[1, \"o\", 5]\n", "", "2: an event is not [time, code, data]"},
      {V2 + "[1, 2, \"a\"]\n", "", "2: an event is not [time, code, data]"},
      {V2 + "{\"version\": 2}\n", "", "2: an event is not [time, code, data]"},
      {V2 + "[1, \"o\", \"a\"] [2]\n", "", "2: more than one JSON value"},
      {V2 + "[1, \"o\", \"a\n\"]\n", "", "2: the line ends inside a JSON value"},
      {V2 + "[1, \"o\", \"\\x\"]\n", "", "2: an unknown escape in a string"},
      {V2 + "[1, \"o\", \"\\u12G4\"]\n", "", "2: a \\u escape without four hex digits"},
      {V2 + "[01, \"o\", \"a\"]\n", "", "2: not JSON"},
      {V2 + "[1., \"o\", \"a\"]\n", "", "2: not JSON"},
      {V2 + "[1, \"q\", nul]\n", "", "2: not JSON"},
      {V2 + "# a comment is not version 2\n", "", "2: not JSON"},
      {V2 + Event("r", R"("80")"), "", "2: a resize is not COLSxROWS"},
      {V2 + Event("r", R"("80x")"), "", "2: a resize is not COLSxROWS"},
      {V2 + "[1, \"o\", " + std::string(70, '[') + std::string(70, ']') + "]\n", "",
       "2: an event is not [time, code, data]"},
      {V2 + "[1, \"q\", " + std::string(70, '[') + std::string(70, ']') + "]\n", "",
       "2: JSON nested too deep"},
      {"{\"version\": 1,\n\"stdout\": [[0.1, \"a\"],\n [0.2]]}", "a\n",
       "3: a frame is not [delay, data]"},
      {"{\"version\": 1,\n\"stdout\": [[0.1, \"a\"],\n\n x]}", "a\n", "4: not JSON"},
      {"\n" + V2, "", "1: the first line is not a header"},
      {"{\"version\": 3, \"term\": {}}\n# no comment on the first line", "", ""},
  };
  for (const auto& c : cases) {
    const Decoded d = DecodeAllWays(c.input);
    EXPECT_EQ(d.text, c.text) << c.input;
    EXPECT_EQ(d.end, c.end) << c.input;
  }
}

// BeforeOutput ({o}) comes once after a run of resizes, before the piece
// after them or the end of the data; a piece that is only the next
// CSI 8 t (its ESC to its t) draws nothing and does not count, a marker
// does not either. At every chunk size: a sequence cut by the buffer's
// end counts as output.
TEST(CastReaderTest, SaysWhenOutputComesAfterResizes) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {V2 + Event("r", R"("10x5")") + Event("r", R"("20x5")") + Event("o", R"("ab")"),
       "{r 10x5}{r 20x5}{o}ab\n"},
      {V2 + Event("o", R"("a")") + Event("r", R"("10x5")") + Event("m", R"("x")") +
           Event("r", R"("20x5")"),
       "a{r 10x5}{m x}{r 20x5}{o}\n"},
      {V2 + Event("o", R"("\u001b[8;5;10t\u001b[8;5;20tab\n")"),
       "\x1b[8;5;10t{t 10x5}\x1b[8;5;20t{t 20x5}{o}ab\n"},
      {V2 + Event("o", R"("\u001b[8;5;10t")") + Event("o", R"("\u001b[8;5;20t")") +
           Event("r", R"("30x5")") + Event("o", R"("\n")"),
       "\x1b[8;5;10t{t 10x5}\x1b[8;5;20t{t 20x5}{r 30x5}{o}\n"},
      // output between: each resize is followed by it
      {V2 + Event("o", R"("\u001b[8;5;10tx\u001b[8;5;20t")") + Event("o", R"("\n")"),
       "\x1b[8;5;10t{t 10x5}{o}x\x1b[8;5;20t{t 20x5}{o}\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.input, CastReader::ChunkSize, true).text, c.expected) << c.input;
    for (std::size_t chunk : {16, 23}) {
      // Small chunks may split the sequences: then more {o}, never fewer.
      std::string text = Decode(c.input, chunk, true).text;
      std::string plain;
      for (std::size_t at = 0; at < text.size(); ++at)
        if (text.compare(at, 3, "{o}") == 0)
          at += 2;
        else
          plain += text[at];
      std::string expected;
      for (std::size_t at = 0; at < c.expected.size(); ++at)
        if (c.expected.compare(at, 3, "{o}") == 0)
          at += 2;
        else
          expected += c.expected[at];
      EXPECT_EQ(plain, expected) << "chunk " << chunk << ": " << c.input;
      EXPECT_NE(text.find("{o}"), std::string::npos) << "chunk " << chunk << ": " << c.input;
    }
  }
}

TEST(CastReaderTest, ReadsTheHeadersSize) {
  const struct {
    std::string header;
    std::optional<std::uint32_t> columns, rows;
  } cases[] = {
      {R"({"version": 2, "width": 132, "height": 43})", 132, 43},
      {R"({"title": "w", "version": 2, "height": 43, "env": {"width": 1}, "width": 132})", 132, 43},
      {R"({"version": 2, "width": null, "height": 40, "title": null, "env": null})", {}, 40},
      {R"({"version": 2, "width": "80", "height": -3, "idle_time_limit": 1.5})", {}, {}},
      {R"({"version": 2, "width": 80.0, "height": 2.5e1})", 80, {}},
      {R"({"version": 2, "width": 99999999999, "height": 1e2})", UINT32_MAX, {}},
      {R"({"version": 3, "term": {"cols": 120, "rows": 50, "type": "xterm"}})", 120, 50},
      {R"({"version": 3, "term": {"cols": 120, "rows": null}, "width": 1})", 120, {}},
      {R"({"version": 3, "term": null, "timestamp": 1})", {}, {}},
      {R"({"version":1,"width":90,"height":20,"stdout":[]})", 90, 20},
  };
  for (const auto& c : cases) {
    std::string input = c.header + "\n";
    const Decoded d = DecodeAllWays(input);
    EXPECT_EQ(d.columns, c.columns) << c.header;
    EXPECT_EQ(d.rows, c.rows) << c.header;
    EXPECT_EQ(d.end, "") << c.header;
  }
}

TEST(CastReaderTest, DetectsARecordingByItsContent) {
  const struct {
    std::string start;
    CastFormat format;
    bool decided;
  } cases[] = {
      {R"({"version": 2, "width": 80)", CastFormat::V2, true},
      {"\xEF\xBB\xBF  \n{\"version\":3}", CastFormat::V3, true},
      {"{\n  \"version\": 1,\n", CastFormat::V1, true},
      {R"({"title": "x", "env": {"version": 2}, "version": 1})", CastFormat::V1, true},
      {R"({"version": 2)", CastFormat::None, false},  // 2 or 23: not known yet
      {R"({"vers)", CastFormat::None, false},
      {"", CastFormat::None, false},
      {R"({"version": 4, "width": 80})", CastFormat::None, true},
      {R"({"version": "2"})", CastFormat::None, true},
      {R"({"width": 80})", CastFormat::None, true},
      {R"([0.5, "o", "a"])", CastFormat::None, true},
      {"{a, b}", CastFormat::None, true},
      {"Script started on 2026-12-16", CastFormat::None, true},
      {"\x1b[1mhello", CastFormat::None, true},
  };
  for (const auto& c : cases) {
    bool decided = true;
    const CastFormat format = DetectCast(
        {reinterpret_cast<const std::uint8_t*>(c.start.data()), c.start.size()}, decided);
    EXPECT_EQ(format, c.format) << c.start;
    EXPECT_EQ(decided, c.decided) << c.start;
  }
  // Past the limit, keys that have not given a version: not a recording.
  const std::string big = R"({"env": ")" + std::string(SniffLimit, 'a');
  bool decided = false;
  EXPECT_EQ(DetectCast({reinterpret_cast<const std::uint8_t*>(big.data()), big.size()}, decided),
            CastFormat::None);
  EXPECT_TRUE(decided);
}

// JSON text for `data`, escaped as a writer may: \u for controls and, at
// random, for any character, surrogate pairs included.
std::string Quote(const std::string& data, std::mt19937& random) {
  std::string json = "\"";
  for (std::size_t i = 0; i < data.size();) {
    const auto c = static_cast<unsigned char>(data[i]);
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    bool whole = (c < 0x80 || c >= 0xC0) && i + length <= data.size();
    for (std::size_t k = 1; whole && k < length; ++k) whole = (data[i + k] & 0xC0) == 0x80;
    if (!whole) {  // part of a character split between events: as it is
      json += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      json += '\\', json += static_cast<char>(c);
    } else if (c < 0x20 || random() % 8 == 0) {
      std::uint32_t code = c;
      if (length > 1) {
        code = c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) code = code << 6 | (data[i + k] & 0x3F);
      }
      char hex[16];
      if (code >= 0x10000) {
        code -= 0x10000;
        std::snprintf(hex, sizeof hex, "\\u%04X\\u%04x", 0xD800 + (code >> 10),
                      0xDC00 + (code & 0x3FF));
      } else {
        std::snprintf(hex, sizeof hex, random() % 2 ? "\\u%04x" : "\\u%04X", code);
      }
      json += hex;
    } else {
      json.append(data, i, length);
    }
    i += length;
  }
  return json + "\"";
}

// Terminal output of every kind, valid UTF-8.
std::string RandomOutput(std::mt19937& random, std::size_t size) {
  static const char* const pieces[] = {
      "\x1b[1;31m", "\r\n",        "\n",           "\t",
      "text ",      "\xc3\xa9",    "\xe2\x82\xac", "\xf0\x9f\x98\x80",
      "\"quoted\"", "back\\slash", "\x07",         "\x1b]0;title\x07",
      "/"};
  std::string out;
  while (out.size() < size) out += pieces[random() % std::size(pieces)];
  return out;
}

// A recording's output split into events at random places (inside escape
// sequences and characters too) reads as the output whole, whatever the
// chunks; and each string decodes as a maintained JSON parser decodes it.
TEST(CastReaderTest, RandomSplitsChangeNothing) {
  std::mt19937 random(7);
  int checked = 0;
  for (int round = 0; round < 30; ++round) {
    const std::string output = RandomOutput(random, 200 + random() % 3000);
    std::string cast = round % 2 ? V2 : V3;
    std::size_t at = 0;
    while (at < output.size()) {
      const std::size_t take = std::min<std::size_t>(output.size() - at, random() % 40);
      const std::string quoted = Quote(output.substr(at, take), random);
      cast += Event("o", quoted);
#ifdef SCRIVLET_HAVE_SIMDJSON
      simdjson::ondemand::parser parser;
      simdjson::padded_string padded(quoted);
      std::string_view decoded;
      const auto error = parser.iterate(padded).get_string().get(decoded);
      if (error != simdjson::UTF8_ERROR) {  // a character split between events
        ASSERT_EQ(error, simdjson::SUCCESS);
        ASSERT_EQ(std::string(decoded), output.substr(at, take));
        ++checked;
      }
#endif
      at += take;
      if (random() % 5 == 0) cast += Event("i", Quote("typed", random));
    }
    std::string lines = output;
    if (!lines.empty() && lines.back() != '\n') lines += '\n';
    EXPECT_EQ(DecodeAllWays(cast).text, lines) << "round " << round;
  }
#ifdef SCRIVLET_HAVE_SIMDJSON
  EXPECT_GT(checked, 1000);
#endif
}

// Hostile bytes: a recording with bytes changed, cut or repeated at random
// ends (cleanly or with a reason), never hands out more than it read, and
// says the same whatever the chunks.
TEST(CastReaderTest, SurvivesDamagedRecordings) {
  std::mt19937 random(11);
  const std::string base = V2 + Event("o", R"("a\u001b[8;3;4tb\ud83d\ude00\r\n")") +
                           Event("r", R"("10x5")") + Event("m", R"("x")") +
                           Event("o", R"("\u00e9\\\"c")") + Event("x", R"("0")");
  static const char junk[] = "[]{}\",:\\u0dD8e1-.#\n x";
  for (int round = 0; round < 3000; ++round) {
    std::string input = base;
    for (int k = 1 + random() % 4; k > 0; --k) {
      const std::size_t at = V2.size() + random() % (input.size() - V2.size());
      switch (random() % 3) {
        case 0: input[at] = junk[random() % (sizeof junk - 1)]; break;
        case 1: input.erase(at, 1 + random() % 5); break;
        default: input.insert(at, input.substr(at, random() % 12)); break;
      }
    }
    const Decoded d = DecodeAllWays(input);
    EXPECT_LE(d.text.size(), input.size() * 2 + 64) << input;
  }
}

// A random recording of any version: events of every code, times in every
// form, strings with every escape (and resizes in the output), sometimes
// with the separators spaced otherwise, comments, damage or a cut end.
std::string RandomRecording(std::mt19937& random) {
  static const char* const times[] = {"0.5", "12", "0", "1.000", "3.25e1", "-1", "0.0", "7.25",
                                      "99999999999999", "0.123456"};
  static const char* const badTimes[] = {"01", "1.", "\"x\"", "-"};
  static const char* const parts[] = {
      "text ", "\\n", "\\r\\n", "\\t", "\\\"", "\\\\", "\\/", "\\b", "\\f",
      "\\u001b[1m", "\\u001B[0m", "\\u00e9", "\\u007f", "\\u0080", "\\u20ac",
      "\\ud83d\\ude00", "\\ud83d", "\\ude00", "\xc3\xa9", "\xff", "\\u001b[8;30;100t",
      "\x1b[8;5;20t", "longer text without escapes "};
  static const char* const badParts[] = {"\\x", "\\u12", "\\u0", "\\"};
  static const char* const codes[] = {"o", "o", "o", "o", "i", "r", "m", "x"};
  const int version = 1 + static_cast<int>(random() % 3);
  const auto data = [&](const std::string& code) {
    if (code == "r") return random() % 40 == 0 ? std::string("\"3x\"") : std::string("\"90x30\"");
    std::string text = "\"";
    for (int n = static_cast<int>(random() % 12); n > 0; --n) {
      text += random() % 600 == 0 ? badParts[random() % std::size(badParts)]
                                  : parts[random() % std::size(parts)];
    }
    return text + "\"";
  };
  const auto comma = [&] { return random() % 10 == 0 ? std::string(",") : std::string(", "); };
  std::string cast = version == 1   ? R"({"version": 1, "width": 80, "height": 24, "stdout": [)"
                     : version == 2 ? V2
                                    : V3;
  for (int n = static_cast<int>(random() % 20); n > 0; --n) {
    const std::string time = random() % 300 == 0 ? badTimes[random() % std::size(badTimes)]
                                                 : times[random() % std::size(times)];
    if (version == 1) {
      cast += "[" + time + comma() + data("o") + "]" + (n > 1 ? ", " : "");
      continue;
    }
    if (version == 3 && random() % 8 == 0) cast += "# a comment\n";
    const std::string code = codes[random() % std::size(codes)];
    cast += (random() % 10 == 0 ? " [" : "[") + time + comma() + "\"" + code + "\"" + comma() +
            data(code) + "]\n";
  }
  if (version == 1) cast += "]}";
  static const char junk[] = "[]{}\",:\\u0dD8e1-.#\n xo";
  // Damage after the first 30 bytes, which every header holds.
  for (int k = random() % 6 == 0 ? 1 + static_cast<int>(random() % 3) : 0; k > 0; --k) {
    if (cast.size() <= 30) break;
    const std::size_t at = 30 + random() % (cast.size() - 30);
    switch (random() % 3) {
      case 0: cast[at] = junk[random() % (sizeof junk - 1)]; break;
      case 1: cast.erase(at, 1 + random() % 5); break;
      default: cast.insert(at, cast.substr(at, random() % 12)); break;
    }
  }
  if (random() % 8 == 0 && cast.size() > 31)
    cast.resize(cast.size() - 1 - random() % std::min<std::size_t>(cast.size() - 31, 30));
  return cast;
}

// The reader's shortcuts (an output event's head, a string's plain runs
// and one-byte escapes, a whole line before the next resize or marker)
// against its plain path alone: the same pieces, events, size and end, in
// chunk sizes that fill the output buffer anywhere in a string.
TEST(CastReaderTest, ShortcutsGiveWhatThePlainPathGives) {
  const auto bothWays = [](const std::string& cast) {
    for (const std::size_t chunk : {std::size_t{16}, std::size_t{23}, std::size_t{64},
                                    std::size_t{1000}, CastReader::ChunkSize}) {
      const Decoded fast = Decode(cast, chunk, true, true);
      const Decoded plain = Decode(cast, chunk, true, false);
      ASSERT_EQ(fast.text, plain.text) << "chunk " << chunk;
      ASSERT_EQ(fast.end, plain.end) << "chunk " << chunk;
      ASSERT_EQ(fast.columns, plain.columns) << "chunk " << chunk;
      ASSERT_EQ(fast.rows, plain.rows) << "chunk " << chunk;
      ASSERT_EQ(fast.pieceEnds, plain.pieceEnds) << "chunk " << chunk;
    }
  };
  // Event heads the shortcut takes, and ones near them it must leave.
  for (const char* event :
       {R"([0, "o", "a"])", R"([12.5, "o", "a
b"])", R"([0.000, "o", ""])", R"([01, "o", "a"])",
        R"([1., "o", "a"])", R"([.5, "o", "a"])", R"([1.5e3, "o", "a"])", R"([-1, "o", "a"])",
        R"([ 1, "o", "a"])", R"([1 , "o", "a"])", R"([1,"o","a"])", R"([1, "o" , "a"])",
        R"([1, "i", "a"])", R"([1, "oo", "a"])", R"([1, "o", "a", 3])", R"([1, "o", 5])",
        R"([1, "o"])", R"([1, "o", "a)", R"([1, "o", "\u001b[8;5;30ta"])", R"([[1, "o", "a"])",
        R"([1-2, "o", "a"])", R"([1.2.3, "o", "a"])", R"([1..5, "o", "a"])", R"([1/2, "o", "a"])",
        R"([12345678:9, "o", "a"])", R"([1.2345678/9, "o", "a"])"}) {
    SCOPED_TRACE(event);
    bothWays(V2 + event + "\n" + Event("o", R"("b")"));
    bothWays(V3 + event);
  }
  // Times of every length, whole and with a fraction, and cut after it.
  for (std::size_t digits = 1; digits <= 20; ++digits) {
    for (const std::string& time :
         {std::string(digits, '7'), "1" + std::string(digits, '0') + ".5",
          "3." + std::string(digits, '9'), "2" + std::string(digits, '4') + "x"}) {
      SCOPED_TRACE(time);
      const std::string event = "[" + time + R"(, "o", "a"])";
      bothWays(V2 + event + "\n" + Event("o", R"("b")"));
      bothWays(V2 + event.substr(0, time.size() + 1));
    }
  }
  std::mt19937 random(5);
  for (int round = 0; round < 1500; ++round) {
    const std::string cast = RandomRecording(random);
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << cast);
    bothWays(cast);
  }
}

TEST(CastReaderTest, ReadsFromAPipeAfterTheBytesSniffed) {
  std::mt19937 random(1);
  const std::string cast =
      V2 + Event("o", Quote(std::string(200000, 'x') + "\n", random)) + Event("o", R"("end")");
  FedPipe pipe(cast);
  const int fd = open(pipe.ReadName().c_str(), O_RDONLY);
  std::vector<std::uint8_t> start;
  int error = 0;
  bool stopped = false;
  ASSERT_EQ(SniffCast(fd, nullptr, start, error, stopped), CastFormat::V2);
  EXPECT_LE(start.size(), SniffLimit);
  CastReader reader(fd, CastFormat::V2, start);
  const Decoded d = ReadAll(reader, CastReader::ChunkSize);
  close(fd);
  EXPECT_EQ(d.text, std::string(200000, 'x') + "\nend\n");
  EXPECT_EQ(d.columns, 80u);
}

// A gate that refuses ends the data where it stands: no error, no cut.
TEST(CastReaderTest, AGateThatRefusesEndsTheData) {
  struct Refuse : ReadGate {
    int left;
    explicit Refuse(int n) : left(n) {}
    bool Ready(int) override { return left-- > 0; }
  };
  const std::string cast = V2 + Event("o", R"("one\n")") + Event("o", R"("two\n")");
  TempDir dir;
  WriteFile(dir.Path() / "in.cast", cast);
  const int fd = open((dir.Path() / "in.cast").c_str(), O_RDONLY);
  Refuse gate(1);
  CastReader reader(fd, CastFormat::V2, {}, V2.size() + 10);  // the header and part of line 2
  reader.SetGate(&gate);
  const Decoded d = ReadAll(reader, V2.size() + 10);
  close(fd);
  EXPECT_TRUE(reader.Stopped());
  EXPECT_EQ(d.text, "");
  EXPECT_EQ(d.end, "");
  EXPECT_EQ(d.columns, 80u);
}

// The recordings of tests/captures/cast: the output as an independent JSON
// decoder joined it, the size and the events in their places.
TEST(CastReaderTest, ReadsTheRecordedFixtures) {
  const std::filesystem::path dir = std::filesystem::path(SCRIVLET_CAPTURES_DIR) / "cast";
  const struct {
    const char* name;
    std::optional<std::uint32_t> columns, rows;
    std::vector<std::string> events;
    std::string end;
  } cases[] = {
      {"v1", 40, 10, {}, ""},
      {"v2", 60, 12, {}, ""},
      {"v3", 50, 8, {}, ""},
      {"header_nulls", 30, {}, {}, ""},
      {"markers", 40, 10, {"{m Intro: the \"ls\" part}", "{m }"}, ""},
      {"resizes", 40, 10, {"{r 100x20}", "{t 60x15}", "{r 20x5}"}, ""},
      {"cut", 40, 10, {}, "cut 4"},
      {"reflow", 40, 6, {"{r 20x6}", "{t 60x4}", "{r 25x3}", "{r 80x5}", "{r 30x2}"}, ""},
      {"real_session", 80, 24, {}, ""},
      {"real_screen", 80, 24, {}, ""},
  };
  for (const auto& c : cases) {
    const std::string cast = scrivlet::testing::ReadFile(dir / (std::string(c.name) + ".cast"));
    std::string out = scrivlet::testing::ReadFile(dir / (std::string(c.name) + ".out"));
    ASSERT_FALSE(cast.empty()) << c.name;
    if (!out.empty() && out.back() != '\n') out += '\n';
    const Decoded d = DecodeAllWays(cast);
    EXPECT_EQ(d.columns, c.columns) << c.name;
    EXPECT_EQ(d.rows, c.rows) << c.name;
    EXPECT_EQ(d.end, c.end) << c.name;
    std::string text = d.text;
    std::vector<std::string> events;
    for (std::size_t open; (open = text.find('{')) != std::string::npos;) {
      const std::size_t close = text.find('}', open);
      events.push_back(text.substr(open, close + 1 - open));
      text.erase(open, close + 1 - open);
    }
    EXPECT_EQ(text, out) << c.name;
    EXPECT_EQ(events, c.events) << c.name;
  }
}

// On a live pipe, what has been decoded is handed out before the reader
// waits for more: the gate sees the first event's line out before the
// second read.
TEST(CastReaderTest, HandsOutWhatItHasBeforeWaiting) {
  struct Watch : ReadGate {
    const std::string* text = nullptr;
    std::vector<std::string> seen;
    bool Ready(int) override {
      seen.push_back(*text);
      return true;
    }
  };
  const std::string cast = V2 + Event("o", R"("one\n")") + Event("o", R"("two\n")");
  const std::size_t chunk = V2.size() + Event("o", R"("one\n")").size() + 5;
  const int fd = memfd_create("cast", 0);
  ASSERT_EQ(write(fd, cast.data(), cast.size()), static_cast<ssize_t>(cast.size()));
  lseek(fd, 0, SEEK_SET);
  CastReader reader(fd, CastFormat::V2, {}, chunk);
  std::string text;
  Watch gate;
  gate.text = &text;
  reader.SetGate(&gate);
  std::span<const std::uint8_t> piece;
  bool lineEnds = false;
  while (reader.Next(piece, lineEnds)) {
    text.append(piece.begin(), piece.end());
    if (lineEnds) text += '\n';
  }
  close(fd);
  EXPECT_EQ(text, "one\ntwo\n");
  ASSERT_GE(gate.seen.size(), 2u);
  EXPECT_EQ(gate.seen[1], "one\n");
}

}  // namespace
}  // namespace scrivlet::unixmode
