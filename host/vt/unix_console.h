// UnixConsole: the console of the Unix capture mode. Bytes in (UTF-8 text
// and the sequences of a Linux terminal), whole logical lines out.
//
// VtParser feeds UnixModel, which draws into a UnixScreen of the size given
// at start. CaptureLine gives the line that ends on the row above the
// cursor, with every row before it that wrapped into it, the rows that
// scrolled off the top included: at most UnixScrollback::Limit bytes, the
// line's end, so that what one input line writes is bounded.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/screen/unix_screen.h"
#include "host/vt/unix_model.h"
#include "host/vt/vt_parser.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {

// A captured line with the style of each run of its text: runs[i] covers
// text from the end of runs[i - 1] (0 for the first) to runs[i].end, in
// the style runs[i].style of the console's StyleTable.
struct StyledLine {
  struct Run {
    std::uint32_t end;
    std::uint16_t style;
  };
  std::string text;
  std::vector<Run> runs;
  void Clear() {
    text.clear();
    runs.clear();
  }
};

class UnixConsole {
 public:
  // `keepStyles`: each cell keeps its whole style, for CaptureStyledLine.
  UnixConsole(int columns, int rows, bool keepStyles = false)
      : screen_(columns, rows), model_(screen_), parser_(model_) {
    if (keepStyles) model_.KeepStyles();
  }
  UnixConsole(const UnixConsole&) = delete;
  UnixConsole& operator=(const UnixConsole&) = delete;

  // Parses and draws; state, a UTF-8 sequence cut short included, carries
  // across writes.
  void Write(std::span<const std::uint8_t> bytes) {
    plain_ = nullptr;
    parser_.Advance(bytes);
  }
  // The usual line of a capture, printable ASCII (20h-7Eh) that fits on
  // the cursor's row from its first column, drawn with CR LF after it as
  // Write(line + CR LF) draws it, without the parser's steps, and kept for
  // the capture that follows. False, with nothing drawn, for any other line
  // or state: the caller writes it. Out of line, so that the parser's own
  // way through Print stays as the compiler lays it out without it.
  [[gnu::noinline]] bool WritePlainLine(std::span<const std::uint8_t> line);
  bool PlainLineWritable(std::span<const std::uint8_t> line) const {
    return parser_.InGround() &&
           FindNonPrintable(line.data(), line.data() + line.size()) == line.data() + line.size();
  }

  // The screen takes a new size at this point of the stream
  // (UnixModel::Resize): the main screen's lines reflowed to the width.
  void Resize(int columns, int rows) {
    plain_ = nullptr;  // its rows are laid out again
    model_.Resize(columns, rows);
  }

  // Replaces `utf8` with the text of the logical line that ends on the row
  // above the cursor: its rows joined, every column, wide characters once,
  // the padding a wide character leaves at a row's end left out, trailing
  // blanks dropped. Always whole UTF-8 characters.
  // A row's text is kept with it when a long line is captured, so the
  // capture is not const.
  void CaptureLine(std::string& utf8);
  // The same text, valid until the next write or capture: the usual line
  // (one row of plain ASCII) is read straight into a buffer of the
  // console's own, any other line into `storage`.
  std::string_view CaptureLineView(std::string& storage);

  // The same line with its styles (the console keeps them when made so):
  // the same text but for its end, which keeps the trailing blanks that
  // show a colour (CellStyle::ShowsOnBlank), as an erase in a background
  // colour leaves them. The styles are the table's until the next write.
  void CaptureStyledLine(StyledLine& line);
  // The usual line of a styled capture, cheaper: when the line is one row
  // and every cell of it (and its fill) is in the default style, its text
  // as CaptureLineView gives it (the one run of CaptureStyledLine); else
  // false, and nothing is captured.
  // The line WritePlainLine drew is told inline (the usual case of a
  // short line), the row's cells tested out of line.
  [[gnu::always_inline]] bool PlainLineView(std::string& storage, std::string_view& text) {
    if (DrawnLineIsUnstyled()) {
      text = {row_.data(), static_cast<std::size_t>(plainText_)};
      return true;
    }
    return PlainRowView(storage, text);
  }
  const StyleTable& Styles() const { return model_.Styles(); }
  // The same captures of the line that ends on `row` of the screen.
  void CaptureLineEndingAt(int row, std::string& utf8);
  void CaptureStyledLineEndingAt(int row, StyledLine& line);

  // The terminal's own history instead of each line as it is written
  // (UnixModel::KeepHistory, before anything is written), and at the end
  // the last screen's lines to it (FinishHistory).
  void KeepHistory(UnixHistory* history) { model_.KeepHistory(history); }
  void FinishHistory() {
    plain_ = nullptr;  // the main screen may be shown again
    model_.FinishHistory();
  }

  const UnixScreen& Screen() const { return screen_; }
  const UnixModel& Model() const { return model_; }

 private:
  // CaptureLine's way for a line that can be longer than the limit: the
  // `held` rows kept, then the screen's rows from `first` on, the line's
  // row `endIndex` the last, up to its column `end`. Out of line, so that
  // the usual capture's code stays as small as it was.
  [[gnu::noinline]] void CaptureLongLine(std::string& utf8, int first, int held, int endIndex,
                                         int end);

  // The line WritePlainLine drew, in row_, when it is still the line above
  // the cursor as it was drawn: one row, its text ending where the line's
  // last character that is not a blank does; else nothing.
  // What WritePlainLine told is read inline; the look, when it could not
  // tell, is out of line.
  [[gnu::always_inline]] const UnixScreen::Line* PlainLineAboveCursor() const {
    if (plain_ == nullptr) return nullptr;
    if (plainAboveKnown_) return plainAbove_ ? plain_ : nullptr;
    return LookForPlainLineAboveCursor();
  }
  [[gnu::noinline]] const UnixScreen::Line* LookForPlainLineAboveCursor() const;
  // The line WritePlainLine drew in the default style, when its row holds
  // nothing after it (whose style could show).
  [[gnu::always_inline]] bool DrawnLineIsUnstyled() const {
    const UnixScreen::Line* line = PlainLineAboveCursor();
    return line != nullptr && plainUnstyled_ && line->Settled() && line->extent <= plainDrawn_;
  }
  // PlainLineView of the row above the cursor, from its cells.
  bool PlainRowView(std::string& storage, std::string_view& text);

  UnixScreen screen_;
  UnixModel model_;
  VtParser<UnixModel> parser_;
  std::array<char, UnixScreen::MaxColumns> row_;
  // The row WritePlainLine drew (null after any other write or a
  // resize), its text's length in row_ (trailing blanks left out), its
  // length drawn, and whether it was drawn in the default style. Whether
  // it is the line above the cursor as PlainLineAboveCursor takes it, when
  // WritePlainLine could tell at little cost (else PlainLineAboveCursor
  // looks).
  const UnixScreen::Line* plain_ = nullptr;
  int plainText_ = 0;
  int plainDrawn_ = 0;
  bool plainUnstyled_ = false;
  bool plainAboveKnown_ = false;
  bool plainAbove_ = false;
  std::vector<std::string_view> parts_;  // a long line's rows' texts, from its end back
};

}  // namespace scrivlet::host
