// CharTerminal: a model terminal of characters, for checking what
// UnixDisplay draws: it replays the bytes and keeps the cells, so a test can
// compare its picture with the screen's. CheckPicture does that, and
// RunUnixDisplay drives a capture through the Unix mode's console into the
// display, with frames, redraws and resizes at random points, checking the
// picture after every frame. The display tests and fuzz_unix_display share
// them.
//
// It accepts what a terminal of the usual kind acts on the same way
// everywhere (the display's own safe set) and records everything else as a
// violation: printable ASCII, well-formed UTF-8 from A0h up, CR, LF, and
// ESC [ with decimal parameters and the final m (SGR 0, 30-37, 39-47, 49,
// 90-97), A (CUU), B (CUD), C (CUF) or K (EL 0). Widths are the console's
// (libutf8proc's): a wide character takes two cells, a character of width 0
// joins the one before the cursor; writing over half of a wide character
// blanks the other half, as terminals do. Wraps are counted: the display
// must never cause one, nor erase with a wrap pending or from inside a wide
// character, nor send a mark with no character before it (terminals
// disagree on all of these).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "host/screen/colours.h"
#include "host/screen/unix_screen.h"
#include "host/terminal/clock.h"
#include "host/terminal/unix_display.h"
#include "host/vt/char_width.h"
#include "host/vt/unix_console.h"
#include "tests/reliability/terminal_audit.h"

namespace scrivlet::testing {

class CharTerminal {
 public:
  static constexpr int Default = -1;  // the terminal's default colour
  struct Cell {
    std::u32string text = U" ";  // the character and its marks; "" for a wide one's right half
    int foreground = Default;    // SGR colour numbers
    int background = Default;
    bool wide = false;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  CharTerminal(int rows, int columns)
      : columns_(columns), grid_(static_cast<std::size_t>(rows), Blank()) {}

  int Rows() const { return static_cast<int>(grid_.size()); }
  int Columns() const { return columns_; }
  const Cell& At(int row, int column) const {
    return grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  int Wraps() const { return wraps_; }
  const std::vector<std::string>& Violations() const { return violations_; }

  // Text left on every row, as a shell and earlier commands would have.
  void FillWithJunk() {
    for (auto& line : grid_)
      for (int c = 0; c < columns_; ++c)
        line[static_cast<std::size_t>(c)].text = std::u32string(1, U'a' + c % 26);
  }
  void SetCursor(int row, int column) {
    row_ = row;
    column_ = column;
    pendingWrap_ = false;
  }

  // A new size, without reflow: rows go from the top while the cursor can
  // move up, then from the bottom; columns are cut or added on the right.
  void Resize(int rows, int columns) {
    while (Rows() > rows && row_ > 0) {
      grid_.erase(grid_.begin());
      --row_;
    }
    grid_.resize(static_cast<std::size_t>(rows), Blank());
    for (auto& line : grid_) {
      if (columns < columns_ && columns > 0 && line[static_cast<std::size_t>(columns - 1)].wide)
        line[static_cast<std::size_t>(columns - 1)] = Cell{};
      line.resize(static_cast<std::size_t>(columns), Cell{});
    }
    columns_ = columns;
    row_ = std::min(row_, rows - 1);
    column_ = std::min(column_, columns - 1);
    pendingWrap_ = false;
  }

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) i = Step(bytes, i);
  }

 private:
  std::vector<Cell> Blank() const { return std::vector<Cell>(static_cast<std::size_t>(columns_)); }
  Cell& Here(int column) {
    return grid_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column)];
  }

  void LineFeed() {
    if (row_ + 1 < Rows()) {
      ++row_;
      return;
    }
    grid_.erase(grid_.begin());
    grid_.push_back(Blank());
  }

  // Writing over either half of a wide character blanks the whole of it.
  void Split(int column) {
    if (column > 0 && Here(column).text.empty()) Here(column - 1) = Cell{};
    if (Here(column).wide && column + 1 < columns_) Here(column + 1) = Cell{};
    Here(column).wide = false;
  }

  void Put(char32_t c) {
    const int width = host::CharWidth(c);
    if (width == 0) {
      int column = pendingWrap_ ? column_ : column_ - 1;
      if (column >= 0 && Here(column).text.empty()) --column;
      if (column < 0) return Violation("a mark with no character before it");
      Here(column).text += c;
      return;
    }
    if (pendingWrap_ || (width == 2 && column_ == columns_ - 1)) {
      ++wraps_;
      pendingWrap_ = false;
      column_ = 0;
      LineFeed();
    }
    for (int k = 0; k < width && column_ + k < columns_; ++k) Split(column_ + k);
    Here(column_) = Cell{std::u32string(1, c), foreground_, background_, width == 2};
    if (width == 2) Here(column_ + 1) = Cell{U"", foreground_, background_, false};
    column_ += width;
    if (column_ >= columns_) {
      column_ = columns_ - 1;
      pendingWrap_ = true;
    }
  }

  std::size_t Step(const std::string& b, std::size_t i) {
    const auto byte = static_cast<std::uint8_t>(b[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      Put(byte);
      return i + 1;
    }
    if (byte == '\r') {
      column_ = 0;
      pendingWrap_ = false;
      return i + 1;
    }
    if (byte == '\n') {
      pendingWrap_ = false;
      LineFeed();
      return i + 1;
    }
    if (byte == 0x1B) return Sequence(b, i);
    return Utf8(b, i);
  }

  std::size_t Utf8(const std::string& b, std::size_t i) {
    const auto lead = static_cast<std::uint8_t>(b[i]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2, c = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
      length = 3, c = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
      length = 4, c = lead & 0x07;
    else
      return Violation("byte " + std::to_string(lead)), i + 1;
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= b.size() || (static_cast<std::uint8_t>(b[i + k]) & 0xC0) != 0x80)
        return Violation("broken UTF-8"), i + 1;
      c = (c << 6) | (static_cast<std::uint8_t>(b[i + k]) & 0x3F);
    }
    const char32_t least = length == 2 ? 0xA0 : length == 3 ? 0x800 : 0x10000;
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || IsFormatCharacter(c))
      return Violation("code point " + std::to_string(c)), i + length;
    Put(c);
    return i + length;
  }

  std::size_t Sequence(const std::string& b, std::size_t i) {
    if (i + 1 >= b.size() || b[i + 1] != '[') return Violation("escape that is not CSI"), i + 1;
    std::size_t j = i + 2;
    std::vector<int> params{0};
    bool any = false;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';')) {
      if (b[j] == ';')
        params.push_back(0);
      else
        params.back() = std::min(params.back() * 10 + (b[j] - '0'), 1'000'000);
      any = true;
      ++j;
    }
    if (j >= b.size()) return Violation("unfinished CSI"), j;
    const std::string text = b.substr(i + 1, j - i);
    const int n = std::max(params[0], 1);
    switch (b[j]) {
      case 'm': Sgr(params, text); break;
      case 'A':
        row_ = std::max(row_ - n, 0);
        pendingWrap_ = false;
        break;
      case 'B':
        row_ = std::min(row_ + n, Rows() - 1);
        pendingWrap_ = false;
        break;
      case 'C':
        column_ = std::min(column_ + n, columns_ - 1);
        pendingWrap_ = false;
        break;
      case 'K':
        if (any && params[0] != 0) Violation("EL " + text);
        if (pendingWrap_) Violation("EL with a wrap pending");
        if (Here(column_).text.empty()) Violation("EL inside a wide character");
        for (int c = column_; c < columns_; ++c) Here(c) = Cell{U" ", Default, background_, false};
        break;
      default: Violation("CSI " + text);
    }
    return j + 1;
  }

  void Sgr(const std::vector<int>& params, const std::string& text) {
    for (const int p : params) {
      if (p == 0)
        foreground_ = background_ = Default;
      else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))
        foreground_ = p;
      else if (p == 39)
        foreground_ = Default;
      else if (p >= 40 && p <= 47)
        background_ = p;
      else if (p == 49)
        background_ = Default;
      else
        Violation("SGR " + text);
    }
  }

  void Violation(const std::string& what) { violations_.push_back(what); }

  int columns_;
  std::vector<std::vector<Cell>> grid_;
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  int foreground_ = Default;
  int background_ = Default;
  int wraps_ = 0;
  std::vector<std::string> violations_;
};

// What a terminal should show for a screen cell drawn in `columns` columns:
// its character and marks, less the format characters (a cell with nothing
// left is a blank; a mark left alone goes on a blank of its own), in the
// colours of its attribute, the normal one (07h) being the terminal's
// default; a wide character cut by the edge is not shown.
// Coverage feedback from the checks themselves would only steer a fuzzer
// towards bigger pictures; they are left out of it.
#if defined(__clang__)
#define SCRIVLET_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define SCRIVLET_NO_COVERAGE
#endif

SCRIVLET_NO_COVERAGE
inline void ExpectedColours(std::uint8_t attribute, CharTerminal::Cell& shown) {
  const int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
  if (foreground != 7)
    shown.foreground = (foreground & 8 ? 90 : 30) + host::AnsiPcColour[foreground & 7];
  if (background != 0) shown.background = 40 + host::AnsiPcColour[background];
}

SCRIVLET_NO_COVERAGE
inline CharTerminal::Cell Expected(const host::UnixScreen& screen, int row, int column,
                                   int columns) {
  const host::CharCell& cell = screen.At(row, column);
  CharTerminal::Cell shown;
  if ((cell.flags & host::CharCell::Continuation) != 0) {
    shown.text.clear();
  } else if ((cell.flags & host::CharCell::Wide) != 0 && column + 1 >= columns) {
    return shown;
  } else {
    shown.text.clear();
    std::u32string all(1, cell.code);
    if ((cell.flags & host::CharCell::Marks) != 0)
      for (const char32_t mark : screen.MarksAt(row, column))
        if (mark != 0) all += mark;
    for (const char32_t c : all)
      if (!IsFormatCharacter(c)) shown.text += c;
    if (shown.text.empty())
      shown.text = U" ";
    else if (host::CharWidth(shown.text[0]) == 0)
      shown.text.insert(0, 1, U' ');
    shown.wide = (cell.flags & host::CharCell::Wide) != 0;
  }
  ExpectedColours(cell.attribute, shown);
  return shown;
}

inline std::string Describe(const CharTerminal::Cell& cell) {
  std::string text;
  for (const char32_t c : cell.text)
    text += c < 0x80 ? std::string(1, static_cast<char>(c)) : "U+" + std::to_string(c);
  return "'" + text + "' fg " + std::to_string(cell.foreground) + " bg " +
         std::to_string(cell.background) + (cell.wide ? " wide" : "");
}

// "" when the terminal shows the picture the display's last frame meant:
// the rows it names on the lines right above the terminal's cursor, which
// waits in the first column, every column past them blank. A blank's
// foreground shows nothing and is not compared.
SCRIVLET_NO_COVERAGE
inline std::string CheckPicture(const CharTerminal& terminal, const host::UnixScreen& screen,
                                host::UnixDisplay::Picture picture) {
  if (terminal.CursorColumn() != 0 || terminal.CursorRow() < picture.rows)
    return "cursor at " + std::to_string(terminal.CursorRow()) + "," +
           std::to_string(terminal.CursorColumn()) + " below a picture of " +
           std::to_string(picture.rows) + " rows";
  for (int line = 0; line < picture.rows; ++line) {
    const int row = picture.firstRow + line;
    const int shownRow = terminal.CursorRow() - picture.rows + line;
    for (int column = 0; column < terminal.Columns(); ++column) {
      const CharTerminal::Cell& shown = terminal.At(shownRow, column);
      if (column < picture.columns) {
        // The usual cell, a printable ASCII character, without building one.
        const host::CharCell& cell = screen.At(row, column);
        if (cell.flags == 0 && cell.code > 0x20 && cell.code < 0x7F && shown.text.size() == 1 &&
            shown.text[0] == cell.code && !shown.wide) {
          CharTerminal::Cell colours;
          ExpectedColours(cell.attribute, colours);
          if (colours.foreground == shown.foreground && colours.background == shown.background)
            continue;
        }
      }
      CharTerminal::Cell want = column < picture.columns
                                    ? Expected(screen, row, column, picture.columns)
                                    : CharTerminal::Cell{};
      CharTerminal::Cell got = terminal.At(shownRow, column);
      if (want.text == U" " && got.text == U" ") got.foreground = want.foreground;
      if (got != want)
        return "screen row " + std::to_string(row) + " column " + std::to_string(column) +
               ": shows " + Describe(got) + ", wants " + Describe(want);
    }
  }
  return "";
}

struct UnixDisplayRun {
  std::string bytes;    // everything the display wrote
  std::string failure;  // "" when every frame showed the screen exactly
  int frames = 0;
};

// Feeds `input` to a Unix console of `screen` size in pieces, shown by a
// UnixDisplay on a model terminal of `terminal` size that holds junk from
// its cursor's line down. `next` makes every choice: the pieces' lengths, a
// hand clock's steps (so Written paints at random points), forced frames,
// and now and then a stop and continue (a shell's line, then Redraw) or a
// resize and Redraw. After every frame the model must show the screen
// exactly (CheckPicture), with no violation and no wrap; the run stops at
// the first failure. It ends with Finish, as a real run does.
inline UnixDisplayRun RunUnixDisplay(std::span<const std::uint8_t> input,
                                     host::TerminalSize screenSize, host::TerminalSize terminalSize,
                                     const std::function<std::uint32_t()>& next) {
  struct HandClock : host::Clock {
    std::int64_t now = 0;
    std::int64_t Now() override { return now; }
  } clock;
  struct Recorder : host::OutputSink {
    std::string bytes;
    std::size_t fed = 0;
    bool Write(std::span<const std::uint8_t> b) override {
      bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
      return true;
    }
  } sink;

  host::UnixConsole console(screenSize.columns, screenSize.rows);
  CharTerminal terminal(terminalSize.rows, terminalSize.columns);
  terminal.FillWithJunk();
  terminal.SetCursor(terminalSize.rows / 2, 3);
  host::UnixDisplay display(console.Screen(), sink, clock, terminalSize);
  UnixDisplayRun run;
  std::uint64_t checked = 0;
  auto check = [&](const char* when) {
    terminal.Feed(sink.bytes.substr(sink.fed));
    sink.fed = sink.bytes.size();
    if (!run.failure.empty()) return;
    if (!terminal.Violations().empty())
      run.failure = std::string(when) + ": " + terminal.Violations().front();
    else if (terminal.Wraps() != 0)
      run.failure = std::string(when) + ": the terminal wrapped";
    else if (display.Frames() != checked && terminal.Rows() >= 2)
      if (const std::string wrong = CheckPicture(terminal, console.Screen(), display.Shown());
          !wrong.empty())
        run.failure =
            std::string(when) + " (frame " + std::to_string(display.Frames()) + "): " + wrong;
    checked = display.Frames();
  };

  for (std::size_t at = 0; at < input.size() && run.failure.empty();) {
    const std::uint32_t r = next();
    const std::size_t n = std::min<std::size_t>(input.size() - at, 1 + r % 97);
    console.Write(input.subspan(at, n));
    at += n;
    clock.now += static_cast<std::int64_t>((r >> 8) % 40) * host::Milliseconds;
    display.Written();
    check("a write");
    switch ((r >> 16) % 64) {
      case 0:
      case 1:
      case 2:
      case 3:
        display.Frame();
        check("a frame");
        break;
      case 4:                        // a stop and continue: the shell wrote a line meanwhile
        terminal.Feed("\r\n$\r\n");  // a prompt that fits any terminal
        display.Redraw(terminalSize);
        break;
      case 5: {  // a resize, anywhere from 2 rows and 2 columns up
        terminalSize = {2 + static_cast<int>((r >> 22) % 40), 2 + static_cast<int>((r >> 6) % 160)};
        terminal.Resize(terminalSize.rows, terminalSize.columns);
        display.Redraw(terminalSize);
        break;
      }
      default: break;
    }
  }
  display.Finish();
  check("the finish");
  run.bytes = std::move(sink.bytes);
  run.frames = static_cast<int>(display.Frames());
  return run;
}

}  // namespace scrivlet::testing
