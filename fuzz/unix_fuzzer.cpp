// fuzz_unix: the Unix capture mode's conversion, from the script frame to
// the captured lines.
//
// Input layout: 4 bytes of seed, 1 byte for the width, 1 for the height,
// then any bytes. The seed chooses where the lines are split into pieces.
// The bytes are converted twice: each line whole, and in random pieces.
// Invariants: no crash, hang or sanitizer report; every captured line is
// valid UTF-8; the cursor is on the screen after every line; and the two
// runs write the same lines, since nothing may depend on where a write ends.
// The same bytes then go through a console that keeps styles (each line
// captured with them and written as ANSI and HTML: the same text, valid
// UTF-8) and through the terminal's history, whole and in pieces (the same
// lines, valid UTF-8), and once more with the screen resized between
// pieces (the cursor on the screen, no half of a wide character).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/vt/unix_console.h"
#include "unix/converter.h"
#include "unix/formats.h"
#include "unix/script_framing.h"

namespace {

void Check(bool ok, const char* what, long detail = 0) {
  if (!ok) scrivlet::fuzz::Fail("fuzz_unix", what, detail);
}

bool ValidUtf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t n = 1;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80)
      n = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
      n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
      n = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4)
      n = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else
      return false;
    if (at + n > text.size()) return false;
    for (std::size_t i = 1; i < n; ++i) {
      const auto byte = static_cast<unsigned char>(text[at + i]);
      if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
    }
    at += n;
  }
  return true;
}

// The lines of `bytes` cut at LF, each whole or in random pieces.
class Source final : public scrivlet::unixmode::LineSource {
 public:
  Source(std::string_view bytes, std::uint32_t seed, bool split)
      : bytes_(bytes), random_(seed), split_(split) {}
  bool Next(std::span<const std::uint8_t>& piece, bool& lineEnds) override {
    if (at_ >= bytes_.size()) return false;
    std::size_t lf = bytes_.find('\n', at_);
    if (lf == std::string_view::npos) lf = bytes_.size();
    std::size_t take = lf - at_;
    if (split_) take = std::min(take, random_.Size(4, 64, 4096) - 1);
    piece = {reinterpret_cast<const std::uint8_t*>(bytes_.data() + at_), take};
    at_ += take;
    lineEnds = at_ == lf;
    if (lineEnds) at_ = lf + 1;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  scrivlet::fuzz::Random random_;
  bool split_;
};

// The bytes as `script` frames them, into a console of the size chosen
// (the options', else the header's); `styles`: it keeps the cells' styles.
struct Conversion {
  Conversion(std::string_view bytes, std::uint32_t seed, bool split, int columns, int rows,
             bool styles = false)
      : source(bytes, seed, split),
        framing(source),
        size(Framed(framing, columns, rows)),
        console(size.columns, size.rows, styles) {}
  static scrivlet::unixmode::ScreenSize Framed(scrivlet::unixmode::ScriptFraming& framing,
                                               int columns, int rows) {
    framing.ReadHeader();
    return scrivlet::unixmode::ChooseSize(columns, rows, framing.Columns(), framing.Rows());
  }
  Source source;
  scrivlet::unixmode::ScriptFraming framing;
  scrivlet::unixmode::ScreenSize size;
  scrivlet::host::UnixConsole console;
};

std::vector<std::string> Convert(std::string_view bytes, std::uint32_t seed, bool split,
                                 int columns, int rows) {
  Conversion run(bytes, seed, split, columns, rows);
  auto& console = run.console;
  std::vector<std::string> lines;
  scrivlet::unixmode::ConvertLines(run.framing, console, [&](std::string_view line) {
    Check(ValidUtf8(line), "a line is not valid UTF-8", static_cast<long>(lines.size()));
    const auto& screen = console.Screen();
    Check(screen.CursorRow() >= 0 && screen.CursorRow() < screen.Rows(), "cursor row",
          screen.CursorRow());
    Check(screen.CursorColumn() >= 0 && screen.CursorColumn() < screen.Columns(), "cursor column",
          screen.CursorColumn());
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

// The same conversion with the cells' styles kept: each line captured with
// its styles, and written as ANSI and as HTML. The runs must cover the text
// in order, the text must be the plain line's with blanks after it at
// most, and both formats valid UTF-8.
void ConvertStyled(std::string_view bytes, std::uint32_t seed, int columns, int rows,
                   const std::vector<std::string>& plain) {
  Conversion run(bytes, seed, true, columns, rows, true);
  auto& console = run.console;
  scrivlet::host::StyledLine line;
  std::string ansi, html;
  std::size_t index = 0;
  scrivlet::unixmode::ConvertEachLine(
      run.framing, console,
      [&] {
        console.CaptureStyledLine(line);
        std::uint32_t from = 0;
        for (const auto& run : line.runs) {
          Check(run.end > from, "an empty or backward run", static_cast<long>(index));
          from = run.end;
        }
        Check(from == line.text.size(), "the runs do not end with the text",
              static_cast<long>(index));
        Check(index < plain.size(), "more styled lines than plain ones", static_cast<long>(index));
        const std::string& text = plain[index];
        // (A line cut to the limit keeps its end, which its trailing blanks
        // move: its start is not compared.)
        const bool cut = text.size() + 4 * (1 + scrivlet::host::UnixScreen::MaxMarks) >=
                         scrivlet::host::UnixScrollback::Limit;
        Check(cut || line.text.compare(0, text.size(), text) == 0 &&
                         line.text.find_first_not_of(' ', text.size()) == std::string::npos,
              "the styled text is not the plain line's", static_cast<long>(index));
        ansi.clear();
        html.clear();
        scrivlet::unixmode::AppendAnsiLine(line, console.Styles(), false, ansi);
        scrivlet::unixmode::AppendHtmlLine(line, console.Styles(), html);
        Check(ValidUtf8(ansi) && ValidUtf8(html), "a format is not valid UTF-8",
              static_cast<long>(index));
        ++index;
        return true;
      },
      [] { return false; });
  Check(index == plain.size(), "fewer styled lines than plain ones", static_cast<long>(index));
}

// The terminal's history of the same bytes (--scrollback).
std::vector<std::string> History(std::string_view bytes, std::uint32_t seed, bool split,
                                 int columns, int rows) {
  Conversion run(bytes, seed, split, columns, rows);
  auto& console = run.console;
  struct : scrivlet::host::UnixHistory {
    void LineLeaves(int row) override {
      console->CaptureLineEndingAt(row, text);
      Check(ValidUtf8(text), "a history line is not valid UTF-8", static_cast<long>(lines.size()));
      lines.push_back(text);
    }
    scrivlet::host::UnixConsole* console;
    std::string text;
    std::vector<std::string> lines;
  } history;
  history.console = &console;
  console.KeepHistory(&history);
  scrivlet::unixmode::ConvertEachLine(
      run.framing, console, [] { return true; }, [] { return false; });
  console.FinishHistory();
  return history.lines;
}

// The same bytes in pieces, into the terminal's history, with the screen
// resized before about one piece in four (a recording's resizes): after
// every piece the cursor is on the screen and no cell holds half of a wide
// character, and every history line is valid UTF-8.
void ConvertResizing(std::string_view bytes, std::uint32_t seed, int columns, int rows) {
  Conversion run(bytes, seed, true, columns, rows);
  auto& console = run.console;
  struct : scrivlet::host::UnixHistory {
    void LineLeaves(int row) override {
      console->CaptureLineEndingAt(row, text);
      Check(ValidUtf8(text), "a history line is not valid UTF-8 after a resize");
    }
    scrivlet::host::UnixConsole* console;
    std::string text;
  } history;
  history.console = &console;
  console.KeepHistory(&history);
  struct Resizing final : scrivlet::unixmode::LineSource {
    Resizing(LineSource& source, scrivlet::host::UnixConsole& console, std::uint32_t seed)
        : source(source), console(console), random(seed ^ 0x5EED5EEDu) {}
    bool Next(std::span<const std::uint8_t>& piece, bool& lineEnds) override {
      Check();
      if (random.Next() % 4 == 0)
        console.Resize(static_cast<int>(random.Next() % 90), static_cast<int>(random.Next() % 20));
      Check();
      return source.Next(piece, lineEnds);
    }
    void Check() const {
      const auto& screen = console.Screen();
      ::Check(screen.CursorRow() >= 0 && screen.CursorRow() < screen.Rows() &&
                  screen.CursorColumn() >= 0 && screen.CursorColumn() < screen.Columns(),
              "the cursor is off the screen after a resize");
      for (int row = 0; row < screen.Rows(); ++row) {
        const scrivlet::host::CharCell* cells = screen.RowAt(row);
        for (int column = 0; column < screen.Columns(); ++column) {
          const bool next = column + 1 < screen.Columns() && cells[column + 1].IsRightHalf();
          ::Check(cells[column].IsWide() == next, "half of a wide character after a resize", row);
        }
      }
    }
    LineSource& source;
    scrivlet::host::UnixConsole& console;
    scrivlet::fuzz::Random random;
  } resizing(run.framing, console, seed);
  scrivlet::unixmode::ConvertEachLine(
      resizing, console, [] { return true; }, [] { return false; });
  console.FinishHistory();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::uint32_t seed;
  std::memcpy(&seed, data, 4);
  // Small sizes mostly (edges are met more often), 0 for the header's.
  const int columns = data[4] == 0 ? 0 : 20 + data[4] % 64;
  const int rows = data[5] == 0 ? 0 : 2 + data[5] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 6), size - 6);
  const std::vector<std::string> whole = Convert(bytes, seed, false, columns, rows);
  const std::vector<std::string> pieces = Convert(bytes, seed, true, columns, rows);
  Check(whole == pieces, "split input changed the lines");
  ConvertStyled(bytes, seed, columns, rows, whole);
  Check(History(bytes, seed, false, columns, rows) == History(bytes, seed, true, columns, rows),
        "split input changed the history");
  ConvertResizing(bytes, seed, columns, rows);
  return 0;
}
