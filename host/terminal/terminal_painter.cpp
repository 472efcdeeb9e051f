#include "host/terminal/terminal_painter.h"

#include <algorithm>
#include <span>

#include "host/screen/unix_screen.h"
#include "host/terminal/pc_display.h"

namespace scrivlet::host {

TerminalPainter::TerminalPainter(OutputSink& sink, Clock& clock, Moves moves)
    : sink_(sink), clock_(clock), moves_(moves) {
  out_.reserve(16 * 1024);
}

void TerminalPainter::Flush() {
  if (out_.empty()) return;
  if (!sink_.Write({reinterpret_cast<const std::uint8_t*>(out_.data()), out_.size()}))
    failed_ = true;
  out_.clear();
}

void TerminalPainter::Finish() {
  if (failed_ || attribute_ != NormalAttribute) ResetColours();
  Flush();
}

void TerminalPainter::Forget() {
  line_ = 0;
  reached_ = 0;
  column_ = -1;
  attribute_ = -1;
  failed_ = false;
  nextFrame_ = 0;
}

void TerminalPainter::ClearScreen() {
  Emit("\x1b[0m\x1b[H\x1b[2J");
  attribute_ = NormalAttribute;
  line_ = 0;
  reached_ = 0;
  column_ = 0;
}

void TerminalPainter::MoveTo(std::int64_t line, int column) {
  if (column_ < 0) {
    Emit("\r");  // also ends a pending wrap
    column_ = 0;
  }
  if (line < line_) {
    Move(static_cast<int>(line_ - line), 'A');
    line_ = line;
  } else if (line > line_) {
    // Down through lines the terminal has; below them, newlines, which
    // scroll it at its bottom and bring in a line in the current
    // background: make that the default one.
    if (moves_.down && reached_ > line_) {
      const std::int64_t down = std::min(line, reached_) - line_;
      Move(static_cast<int>(down), 'B');
      line_ += down;
    }
    if (line > line_) {
      SetAttribute(NormalAttribute);
      for (; line_ < line; ++line_) Emit("\r\n");
      column_ = 0;
      if (line > reached_) reached_ = line;
    }
  }
  if (column < column_) {
    if (column == 0 || !moves_.backward) {
      Emit("\r");
      column_ = 0;
    } else {
      Move(column_ - column, 'D');
      column_ = column;
    }
  }
  if (column > column_) Move(column - column_, 'C');
  column_ = column;
}

void TerminalPainter::Move(int count, char final) {
  Emit("\x1b[");
  if (count != 1 || moves_.countOne) Number(count);
  out_ += final;
}

void TerminalPainter::WriteAttribute(std::uint8_t attribute) {
  attribute_ = attribute;
  // Light grey on black, the normal attribute, is the terminal's own
  // default colours, so plain text looks like the rest of the terminal;
  // other colours are set against that. Blinking is not shown.
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  Emit("\x1b[0");
  if (foreground != 7) {
    out_ += ';';
    Number((foreground & 0x08 ? 90 : 30) + AnsiPcColour[foreground & 0x07]);
  }
  if (background != 0) {
    out_ += ';';
    Number(40 + AnsiPcColour[background]);
  }
  out_ += 'm';
}

void TerminalPainter::Number(int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (n > 0) out_ += digits[--n];
}

void TerminalPainter::PutOutsideAscii(char32_t c) {
  char bytes[4];
  out_.append(bytes, EncodeUtf8(c, bytes));
}

}  // namespace scrivlet::host
