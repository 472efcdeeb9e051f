// Reading the emulated screens back as text, for the consoles' tests.
#pragma once

#include <string>

#include "host/screen/pc_screen.h"
#include "host/screen/unix_screen.h"

namespace scrivlet::host {

// The characters of a row, trailing blanks trimmed.
inline std::string TrimmedRow(const PcScreen& screen, int row) {
  std::string text;
  for (const Cell& cell : screen.RowAt(row)) text += static_cast<char>(cell.character);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The same for a UnixScreen, in UTF-8: a wide character once, its
// continuation not at all, padding as a blank; marks are left out.
inline std::string TrimmedRow(const UnixScreen& screen, int row) {
  std::string text;
  for (int column = 0; column < screen.Columns(); ++column) {
    const CharCell& cell = screen.At(row, column);
    if ((cell.flags & CharCell::Continuation) != 0) continue;
    AppendUtf8(text, (cell.flags & CharCell::Padding) != 0 ? U' ' : cell.code);
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace scrivlet::host
