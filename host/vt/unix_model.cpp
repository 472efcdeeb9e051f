#include "host/vt/unix_model.h"

#include <algorithm>
#include <cstring>

#include "host/vt/char_width.h"
#include "host/vt/vt_engine_impl.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {
namespace {

// The DEC special graphics set, 5Fh-7Eh, as the Unicode characters it draws.
constexpr char32_t DecGraphics[32] = {
    U' ',      U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

}  // namespace

UnixModel::UnixModel(UnixScreen& screen) : Engine(screen) {}

// --- Characters -------------------------------------------------------------

void UnixModel::Print(const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* end = bytes + count;
  while (bytes != end) {
    if (!lineDrawing_ && !decoder_.Pending()) {
      const std::uint8_t* run = PutRun(bytes, end);
      if (run != bytes) {
        bytes = run;
        continue;
      }
    }
    const Utf8Step step = decoder_.Decode({bytes, end});
    bytes += step.consumed;
    if (step.kind == Utf8Kind::Character) {
      PutCharacter(step.codePoint);
    } else if (step.kind == Utf8Kind::Invalid) {
      PutCharacter(ReplacementCharacter);
    }
    // C1Control: never drawn, never acted on; Pending: goes on in the next run.
  }
}

// ASCII characters from the cursor on, in `ink` on a screen `columns`
// wide, when they end before the last column and over no half of a wide
// character (else null, and nothing is drawn): the cells, the row's
// extent, the cursor, the character a REP repeats; gives the row. No wrap
// is pending.
template <bool SettleHere>
[[gnu::always_inline]] inline UnixScreen::Line* UnixModel::PutAsciiRun(const std::uint8_t* p,
                                                                       const std::uint8_t* run,
                                                                       CellInk ink, int columns) {
  const int row = Row(), column = Column();
  if (run - p >= columns - column) return nullptr;
  const int next = column + static_cast<int>(run - p);
  bool blank;
  UnixScreen::Line& line = screen_.LineForRun<SettleHere>(row, column, next, blank);
  CharCell* cells = line.cells.get();
  if (!blank && CharCell::CutsWide(cells, column, next)) return nullptr;
  FillCharCells(reinterpret_cast<std::uint8_t*>(cells + column), p,
                static_cast<std::size_t>(run - p), ink);
  lastPrinted_ = run[-1];
  if (next > line.extent) line.extent = next;
  screen_.PlaceCursor(row, next);
  return &line;
}

const UnixScreen::Line* UnixModel::PrintPlainLine(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0 || pendingWrap_ || lineDrawing_ || decoder_.Pending() || Column() != 0)
    return nullptr;
  return PutAsciiRun<true>(bytes, bytes + count, Ink(), Columns());
}

// The usual text: ASCII, and well-formed characters whole in the run, of
// one cell or two, over no half of a wide character, drawn a row at a time
// (ASCII a run at a time) without the decoder's steps. A row filled to its
// end leaves the wrap pending (VT100: only the next character wraps), and
// the next row is taken when ASCII comes next. At the first byte that is
// anything else (a broken or cut sequence, a C1 control, a mark, a wide
// character at the last column, a character after a pending wrap that is
// not ASCII, anything after the last column with autowrap off) it stops
// and leaves the rest to PutCharacter. Returns where it stopped; what it
// drew is what PutCharacter would have drawn a character at a time.
const std::uint8_t* UnixModel::PutRun(const std::uint8_t* p, const std::uint8_t* end) {
  const CellInk ink = Ink();
  const int columns = Columns();
  // The usual run first: ASCII up to the next byte that is not, ending
  // before the last column, over no half of a wide character. The loop
  // below draws the same; this saves its steps for the common case.
  if (!pendingWrap_ && *p < 0x80) {
    const std::uint8_t* run = FindNonAscii(p + 1, end);
    if (PutAsciiRun<false>(p, run, ink, columns) != nullptr) return run;
  }
  for (;;) {
    if (pendingWrap_) {
      if (!autoWrap_ || *p >= 0x80) return p;
      pendingWrap_ = false;
      WrapToNextRow();
    }
    const int row = Row();
    int column = Column();
    UnixScreen::Line& line = screen_.LineAt(row);
    CharCell* cells = line.cells.get();
    char32_t drawn = 0;
    while (p != end && column < columns) {
      if (*p < 0x80) {
        const std::uint8_t* run = FindNonAscii(p + 1, end);
        const int n = static_cast<int>(std::min<std::ptrdiff_t>(run - p, columns - column));
        if (CharCell::CutsWide(cells, column, column + n)) break;
        FillCharCells(reinterpret_cast<std::uint8_t*>(cells + column), p,
                      static_cast<std::size_t>(n), ink);
        column += n;
        p += n;
        drawn = p[-1];
        continue;
      }
      char32_t c;
      const std::size_t length = DecodeWhole(p, static_cast<std::size_t>(end - p), c);
      if (length == 0) break;
      const int width = Width(c);
      if (width == 1) {
        if (cells[column].IsHalf()) break;
        CharCell::Put(cells + column, c, ink);
        ++column;
      } else if (width == 2 && column + 2 <= columns) {
        if (CharCell::CutsWide(cells, column, column + 2)) break;
        cells[column] = CharCell::LeftHalf(c, ink);
        cells[column + 1] = CharCell::RightHalf(ink);
        column += 2;
      } else {
        break;
      }
      drawn = c;
      p += length;
    }
    if (drawn == 0) return p;
    lastPrinted_ = drawn;
    if (column > line.extent) line.extent = column;
    if (column < columns) {
      screen_.PlaceCursor(row, column);
      return p;
    }
    screen_.PlaceCursor(row, columns - 1);
    pendingWrap_ = autoWrap_;
    if (p == end) return p;
  }
}

int UnixModel::Width(char32_t c) {
  WidthEntry& entry = widths_[c & (widths_.size() - 1)];
  if (entry.code != c) entry = {c, static_cast<std::int8_t>(CharWidth(c))};
  return entry.width;
}

void UnixModel::PutCharacter(char32_t c) {
  if (lineDrawing_ && c >= 0x5F && c <= 0x7E) c = DecGraphics[c - 0x5F];
  const int width = Width(c);
  // The common case: one cell, inside the row, over a cell of one.
  if (width == 1 && !pendingWrap_) {
    const int row = Row(), column = Column();
    CharCell* cell = screen_.RowAt(row) + column;
    if (column < Columns() - 1 && !CharCell::CutsWide(cell, 0, 1)) {
      lastPrinted_ = c;
      CharCell::Put(cell, c, Ink());
      screen_.Extend(row, column + 1);
      screen_.PlaceCursor(row, column + 1);
      return;
    }
  }
  if (width == 0) {
    AttachMark(c);
    return;
  }
  lastPrinted_ = c;
  if (pendingWrap_) {
    pendingWrap_ = false;
    if (autoWrap_) WrapToNextRow();
  }
  int row = Row(), column = Column();
  if (width == 2 && column == Columns() - 1) {
    if (autoWrap_) {
      // Too wide for the last column: it goes to the next row, leaving the
      // column empty (padding, not text) and the row wrapped.
      screen_.SplitWideEdges(row, column, column + 1);
      screen_.At(row, column) = CharCell::PaddingCell(Ink());
      screen_.Extend(row, Columns());
      WrapToNextRow();
      row = Row();
      column = 0;
    } else {
      column = Columns() - 2;
    }
  }
  screen_.SplitWideEdges(row, column, column + width);
  CharCell* cells = screen_.RowAt(row);
  if (width == 2) {
    cells[column] = CharCell::LeftHalf(c, Ink());
    cells[column + 1] = CharCell::RightHalf(Ink());
  } else {
    cells[column] = CharCell::Plain(c, Ink());
  }
  const int next = column + width;
  screen_.Extend(row, next);
  if (next < Columns()) {
    screen_.PlaceCursor(row, next);
  } else {
    screen_.PlaceCursor(row, Columns() - 1);
    pendingWrap_ = autoWrap_;
  }
}

// A combining mark, variation selector or joiner joins the character before
// the cursor: the one just written at the last column while a wrap is
// pending, the left half of a wide character, or the last character of the
// row above when that row wrapped into this one. With no character before
// it, it is drawn in a cell of its own, so that no text is lost.
void UnixModel::AttachMark(char32_t mark) {
  int row = Row(), column = Column();
  if (!pendingWrap_) {
    if (column > 0) {
      --column;
    } else if (row > 0 && screen_.Wrapped(row - 1)) {
      --row;
      column = Columns() - 1;
    } else {
      lastPrinted_ = mark;
      screen_.SplitWideEdges(row, 0, 1);
      screen_.At(row, 0) = CharCell::Plain(mark, Ink());
      screen_.Extend(row, 1);
      screen_.PlaceCursor(row, 1);
      return;
    }
  }
  const CharCell* cells = screen_.RowAt(row);
  if (cells[column].IsPadding() && column > 0) --column;
  if (cells[column].IsRightHalf() && column > 0) --column;
  screen_.AddMark(row, column, mark);
}

// REP - ECMA-48 8.3.103: the last character drawn, as drawn, `count`
// times. Its work is capped at what the screen can show: past the rest of
// the cursor's row and a screen of full rows, each further row of the
// character leaves the same screen, so a larger count is cut to one that
// gives the same screen (the rows that scrolled off then keep less of the
// line than so many characters would have). A mark with nothing to join
// is drawn in a cell of its own, and the next ones join it up to MaxMarks.
void UnixModel::Repeat(int count) {
  if (lastPrinted_ == 0 || count <= 0) return;
  const char32_t c = lastPrinted_;
  const int width = Width(c);
  const bool lineDrawing = lineDrawing_;
  lineDrawing_ = false;
  if (width == 0) {
    for (count = std::min(count, UnixScreen::MaxMarks + 1); count > 0; --count) PutCharacter(c);
  } else {
    const int perRow = Columns() / width;
    const int bound = perRow * (Rows() + 1);
    if (count > bound) count = bound + (count - bound) % perRow;
    RepeatRows(c, width, count);
  }
  lineDrawing_ = lineDrawing;
}

// REP a row at a time: what PutCharacter would draw, but a row filled to
// its end is one mark (UnixScreen::FillToEnd), the rest of a row is
// written in one pass, and the whole rows between the first and the last
// go at once (RepeatWholeRows), so the work goes by screens, not by rows
// or characters.
void UnixModel::RepeatRows(char32_t c, int width, int count) {
  const int columns = Columns();
  const int perRow = columns / width;  // in a row from its start
  const CharCell cell = width == 2 ? CharCell::LeftHalf(c, Ink()) : CharCell::Plain(c, Ink());
  // With autowrap off, the characters past the row's end each land where
  // the one before did: two of them leave what any number would.
  if (!autoWrap_) count = std::min(count, (columns - Column()) / width + 2);
  while (count > 0) {
    if (pendingWrap_) {  // autowrap is on: the next row, as PutCharacter takes it
      pendingWrap_ = false;
      WrapToNextRow();
    }
    const int row = Row(), column = Column();
    if (width == 2 && column == columns - 1) {
      PutCharacter(c);  // a wide character at the last column
      --count;
      continue;
    }
    const int room = (columns - column) / width;  // how many fit in the row
    const int n = std::min(count, room);
    const bool even = (columns - column) % width == 0;
    if (n == room && (even || (autoWrap_ && count > room))) {
      // To the row's end (a wide character left over in an odd last column
      // goes to the next row, leaving padding there).
      screen_.FillToEnd(row, column, cell);
      count -= n;
      // Whole rows follow, and more after them: all but the last of them
      // at once (the last, full or not, is the loop's again).
      if (autoWrap_ && count > perRow) {
        const int rows = (count - 1) / perRow;
        RepeatWholeRows(cell, rows);
        count -= rows * perRow;
      }
      if (even) {
        screen_.PlaceCursor(Row(), columns - 1);
        pendingWrap_ = autoWrap_;
      } else {
        WrapToNextRow();
      }
      if (!autoWrap_) break;
      continue;
    }
    const int next = column + n * width;
    screen_.SplitWideEdges(row, column, next);
    CharCell* cells = screen_.RowAt(row);
    if (width == 1) {
      for (int at = column; at < next; ++at) cells[at] = cell;
    } else {
      const CharCell right = CharCell::RightHalf(cell.Ink());
      for (int at = column; at < next; at += 2) {
        cells[at] = cell;
        cells[at + 1] = right;
      }
    }
    screen_.Extend(row, next);
    count -= n;
    screen_.PlaceCursor(row, next < columns ? next : columns - 1);
    if (next == columns) pendingWrap_ = autoWrap_;
    if (!autoWrap_) break;
  }
  for (; count > 0; --count) PutCharacter(c);  // autowrap off: past the row's end
}

// What `rows` more rows of REP do after a row it filled to its end: each
// time the wrap to the next row (WrapToNextRow, the wrap no longer
// pending) and that row filled from its start (FillToEnd). The rows down
// to the region's bottom go one by one (at most a screen of them); there
// the region scrolls by all the rest in one step, the rows that leave its
// top held as that many line feeds would hold them, those that came in
// and left again as rows of the fill, and the rows that come in are one
// mark each, wrapped but the last. Below the region the text goes on over
// the last row, which then keeps no mark. The cursor ends on the last row
// filled, at its start.
void UnixModel::RepeatWholeRows(CharCell cell, int rows) {
  int row = Row();
  const int stop = row <= bottom_ ? bottom_ : LastRow();
  for (; rows > 0 && row < stop; --rows) {
    MarkWrapped(row, true);
    screen_.FillToEnd(++row, 0, cell);
  }
  screen_.PlaceCursor(row, 0);
  if (rows == 0) return;
  if (row != bottom_) {
    MarkWrapped(row, false);
    screen_.FillToEnd(row, 0, cell);
    return;
  }
  MarkWrapped(row, true);
  const int height = bottom_ - top_ + 1;
  RowsLeaveTop(std::min(rows, height));
  if (rows > height && top_ == 0 && !screen_.ShowingAlternate())
    scrollback_.HoldFilled(screen_, rows - height, cell);
  screen_.ScrollUpFilled(top_, bottom_, rows, cell);
}

// --- Scrolling off the top -------------------------------------------------

// Rows that leave the top of the main screen: a wrapped one keeps its text
// for the capture of the line it belongs to; one that is not wrapped ended
// its line, so nothing before the new top row belongs to it any more. A
// wrapped row is taken out of the grid whole (a line goes in its place: a
// blank one, or one held before and dropped, which the scroll that follows
// blanks) and held by the scrollback. The usual row, one line feed at the bottom that ends its
// line, takes a short path: the rest is out of line, so that the short
// path saves few registers.
void UnixModel::RowsLeaveTop(int lines) {
  if (top_ != 0 || screen_.ShowingAlternate()) return;
  if (lines == 1 && history_ == nullptr && !screen_.Wrapped(0)) {  // the usual: a line feed
    scrollback_.Clear();                                           // at the bottom
    return;
  }
  HoldRowsLeaving(lines);
}

// Only the rows after the last one that ended its line belong to the line
// that goes on, and of those only as many as the scrollback can use.
void UnixModel::HoldRowsLeaving(int lines) {
  if (history_ != nullptr) HistoryRowsLeave(lines);
  lines = std::min(lines, bottom_ + 1);
  // Past the scrollback's capacity in rows, what came before is dropped
  // whether or not a row ended its line there.
  const int oldest = std::max(0, lines - scrollback_.Capacity(screen_.Columns()));
  int from = lines;
  while (from > oldest && screen_.Wrapped(from - 1)) --from;
  if (from > 0) scrollback_.Clear();
  scrollback_.Hold(screen_, from, lines);
}

// --- Styles ----------------------------------------------------------------

void UnixModel::UseStyle(const CellStyle& style) {
  if (!keepStyles_) return;
  if (styles_.WantsCollection()) [[unlikely]]
    CollectStyles(style);
  if (style == style_ && (styleId_ != 0 || style.IsDefault())) return;
  PenIds& known = (*penIds_)[static_cast<std::size_t>(style.Mixed() >> (64 - PenIdsBits))];
  if (known.style == style) {
    style_ = style;
    styleId_ = known.id;
    eraseId_ = known.eraseId;
    return;
  }
  InternPenStyle(style, known);
}

void UnixModel::InternPenStyle(const CellStyle& style, PenIds& known) {
  const bool sameBackground = style.background == style_.background;
  style_ = style;
  styleId_ = styles_.Intern(style);
  // Erased cells take the background alone (VTE, xterm and tmux erase so):
  // no attribute, no link.
  if (!sameBackground || (eraseId_ == 0 && !style.background.IsDefault()))
    eraseId_ = styles_.Intern(CellStyle::BackgroundOnly(style.background));
  // Only ids the table held: a full table gives 0, and a later intern may not.
  if ((styleId_ != 0 || style.IsDefault()) && (eraseId_ != 0 || style.background.IsDefault()))
    known = {style, styleId_, eraseId_};
}

const std::uint8_t* UnixModel::PlainSgrStyled(const std::uint8_t* p, const std::uint8_t* end) {
  StyledSgrStep step;
  const std::uint8_t* const after = sgrMemo_->Read(p, end, step);
  if (after == nullptr) return nullptr;
  EndPrint();
  pen_.bits = step.OnPen(pen_.bits);
  Compose();
  UseStyle(step.OnStyle(style_));
  return after;
}

// Every id a cell, a fill or a row held for a capture has, and the pens'
// links (and the link of the style about to be used); the rest go.
void UnixModel::CollectStyles(const CellStyle& next) {
  const auto mark = [this](std::uint16_t id) { styles_.Mark(id); };
  screen_.ForEachStyle(mark);
  scrollback_.ForEachStyle(mark);
  mark(styleId_);
  mark(eraseId_);
  styles_.MarkLink(style_.link);
  styles_.MarkLink(next.link);
  for (const CellStyle& saved : savedStyles_) styles_.MarkLink(saved.link);
  styles_.Sweep();
  penIds_->fill(PenIds{});
  // A pen whose style the full table could not hold gets it now.
  if (styleId_ == 0 && !style_.IsDefault()) {
    styleId_ = styles_.Intern(style_);
    eraseId_ = styles_.Intern(CellStyle::BackgroundOnly(style_.background));
  }
}

// OSC 8 ; params ; URI: the cells drawn from now on link to URI, an empty
// one ends the link. A URI longer than StyleTable::MaxUri, or with a byte
// that is not printable ASCII or part of a UTF-8 character from U+00A0 on,
// is no link (what follows is drawn unlinked). The params (an id that
// groups cells for hovering) change nothing here.
void UnixModel::StringStart(VtString kind) {
  EndPrint();
  if (kind == VtString::Osc && keepStyles_) {
    osc_.clear();
    oscTooLong_ = false;
  }
}

void UnixModel::StringData(const std::uint8_t* bytes, std::size_t count) {
  if (!keepStyles_ || oscTooLong_) return;
  // "8;" + params (short) + the URI.
  constexpr std::size_t Most = StyleTable::MaxUri + 256;
  if (osc_.size() + count > Most) {
    oscTooLong_ = true;
    return;
  }
  osc_.append(reinterpret_cast<const char*>(bytes), count);
}

namespace {

bool LinkableUri(std::string_view uri) {
  for (std::size_t i = 0; i < uri.size();) {
    const auto b = static_cast<unsigned char>(uri[i]);
    if (b < 0x80) {
      if (b <= 0x20 || b == 0x7F) return false;
      ++i;
      continue;
    }
    char32_t c;
    const std::size_t length =
        DecodeWhole(reinterpret_cast<const std::uint8_t*>(uri.data()) + i, uri.size() - i, c);
    if (length == 0 || c < 0xA0) return false;
    i += length;
  }
  return true;
}

}  // namespace

void UnixModel::StringEnd(VtString kind) {
  if (kind != VtString::Osc || !keepStyles_ || !osc_.starts_with("8;")) return;
  const std::size_t uriAt = osc_.find(';', 2);
  CellStyle style = style_;
  if (oscTooLong_ || uriAt == std::string::npos) {
    style.link = 0;
  } else {
    const std::string_view uri = std::string_view(osc_).substr(uriAt + 1);
    if (styles_.WantsCollection()) CollectStyles(style);
    style.link = LinkableUri(uri) ? styles_.InternLink(uri) : 0;
  }
  osc_.clear();
  UseStyle(style);
}

// --- History ---------------------------------------------------------------

// Each row that leaves and ends its line (is not wrapped) ends a whole line.
void UnixModel::HistoryRowsLeave(int lines) {
  lines = std::min(lines, bottom_ + 1);
  for (int row = 0; row < lines; ++row)
    if (!screen_.Wrapped(row)) history_->LineLeaves(row);
}

// The lines of the rows up to the last that holds text (blanks of any
// colour are not text), and the rows held for a line that goes on into
// row 0 even when no row holds text; they are kept nowhere after.
void UnixModel::ScreenLinesLeave() {
  int last = Rows() - 1;
  while (last >= 0 && screen_.TextEnd(last) == 0) --last;
  if (last < 0 && scrollback_.Count() > 0) last = 0;
  for (int row = 0; row <= last; ++row)
    if (row == last || !screen_.Wrapped(row)) history_->LineLeaves(row);
  scrollback_.Clear();
}

// The rows held scrolled off the top and are in the history to stay: when
// row 0, which their line went on into, is erased or moved (ED 1, DL or IL
// at row 0, RI at the top), they leave as a line of their own, captured
// with a blank row 0 standing in for the row there.
void UnixModel::HeldRowsLeave() {
  if (scrollback_.Count() == 0) return;
  UnixScreen::Line blank = screen_.MakeLine();
  screen_.ExchangeLine(0, blank);
  history_->LineLeaves(0);
  screen_.ExchangeLine(0, blank);
}

void UnixModel::FinishHistory() {
  if (history_ == nullptr) return;
  EndSequence();
  screen_.ShowAlternate(false);
  ScreenLinesLeave();
}

template class VtEngine<UnixModel, UnixScreen>;

}  // namespace scrivlet::host
