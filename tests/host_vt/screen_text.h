// Reading the emulated screen back as text, for the driver's tests.
#pragma once

#include <string>

#include "host/screen/pc_screen.h"

namespace scrivlet::host {

// The characters of a row, trailing blanks trimmed.
inline std::string TrimmedRow(const PcScreen& screen, int row) {
  std::string text;
  for (const Cell& cell : screen.RowAt(row)) text += static_cast<char>(cell.character);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace scrivlet::host
