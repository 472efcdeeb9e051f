#include "filter/line_capture.h"

namespace scrivlet {

void LineCapture::MakeBlankRow() {
  blankRow_.Clear();
  for (int i = 0; i < RowWidth; ++i) blankRow_.Append(std::uint8_t{32});
}

void LineCapture::CaptureLine(const TextString& SourceLine, TextString& CapturedRow) {
  // A copy with bytes of its own: the read-back overwrites it in place and
  // never changes its length, so BlankRow alone decides how many cells are
  // taken. Assign reuses the storage CapturedRow already holds.
  CapturedRow.Assign(blankRow_.Bytes());
  console_.ConsoleWrite(SourceLine, true);
  // The CR LF left the cursor at the start of the row below the one on which
  // the line's output ended.
  int row = console_.CursorRow() - 1;
  int column = 1;
  console_.ReadScreenText(row, column, CapturedRow);
}

}  // namespace scrivlet
