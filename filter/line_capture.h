// Line capture: how the program cleans a line without parsing it.
//
// Each source line goes to the console unchanged, escape bytes and all; the
// ANSI driver renders it, and the characters of the row the output ended on
// are read back out of video memory. Whatever the driver made of the line is
// what gets captured; colours and the escape bytes themselves never are.
#pragma once

#include "console/console_services.h"
#include "system/text_string.h"

namespace scrivlet {

// Cells captured per line. Column 80 of a row is never captured.
inline constexpr int RowWidth = 79;

class LineCapture {
 public:
  explicit LineCapture(ConsoleServices& console) : console_(console) {}

  // Sets BlankRow to RowWidth blanks. Called once, before the first line.
  void MakeBlankRow();
  const TextString& BlankRow() const { return blankRow_; }

  // Echoes SourceLine and CR LF to the console and fills CapturedRow with
  // the RowWidth characters from column 1 of the row above the cursor. The
  // caller keeps CapturedRow across lines so that its storage is reused.
  void CaptureLine(const TextString& SourceLine, TextString& CapturedRow);

 private:
  ConsoleServices& console_;
  TextString blankRow_;
};

}  // namespace scrivlet
