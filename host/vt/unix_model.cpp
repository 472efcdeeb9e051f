#include "host/vt/unix_model.h"

#include <algorithm>
#include <cstring>

#include "host/vt/char_width.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {
namespace {

constexpr int TabWidth = 8;
constexpr std::uint8_t NormalAttribute = 0x07;

constexpr std::uint32_t Key(std::uint8_t final, std::uint8_t intermediate = 0,
                            std::uint8_t marker = 0) {
  return std::uint32_t{final} | std::uint32_t{intermediate} << 8 | std::uint32_t{marker} << 16;
}

// The DEC special graphics set, 5Fh-7Eh, as the Unicode characters it draws.
constexpr char32_t DecGraphics[32] = {
    U' ',      U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

}  // namespace

UnixModel::UnixModel(CharScreen& screen)
    : screen_(screen),
      columns_(screen.Columns()),
      rows_(screen.Rows()),
      bottom_(screen.Rows() - 1),
      tabStops_(static_cast<std::size_t>(screen.Columns())) {
  for (int c = 0; c < columns_; c += TabWidth) tabStops_[static_cast<std::size_t>(c)] = true;
}

// --- Characters -------------------------------------------------------------

void UnixModel::Print(const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t* end = bytes + count;
  while (bytes != end) {
    if (*bytes < 0x80 && !lineDrawing_ && !decoder_.Pending()) {
      const std::uint8_t* run = FindNonAscii(bytes + 1, end);
      PutAscii(bytes, static_cast<std::size_t>(run - bytes));
      bytes = run;
      continue;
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

// Pending wrap as in ConsoleModel (VT100): writing the last column leaves
// the cursor there and only the next character wraps. With autowrap off
// each further character overwrites the last column.
void UnixModel::PutAscii(const std::uint8_t* bytes, std::size_t count) {
  lastPrinted_ = bytes[count - 1];
  const std::uint8_t attribute = attribute_;
  if (!pendingWrap_) {
    // The usual run: it ends before the last column, over no half of a
    // wide character. The row is looked up once.
    const int row = Row(), column = Column();
    if (count < static_cast<std::size_t>(columns_ - column)) {
      CharScreen::Line& line = screen_.LineAt(row);
      CharCell* cells = line.cells.get();
      const int next = column + static_cast<int>(count);
      if ((cells[column].flags & CharCell::Continuation) == 0 && (cells[next - 1].flags & CharCell::Wide) == 0) {
        FillCharCells(reinterpret_cast<std::uint8_t*>(cells + column), bytes, count, attribute);
        if (next > line.extent) line.extent = next;
        screen_.PlaceCursor(row, next);
        return;
      }
    }
  }
  while (count != 0) {
    if (pendingWrap_) {
      pendingWrap_ = false;
      if (autoWrap_) WrapToNextRow();
    }
    const int row = Row(), column = Column();
    const std::size_t room = static_cast<std::size_t>(columns_ - column);
    std::size_t n = std::min(count, room);
    if (!autoWrap_ && count > room) {
      n = room - 1;
      screen_.SplitWideEdges(row, columns_ - 1, columns_);
      screen_.At(row, columns_ - 1) = CharCell{bytes[count - 1], attribute, 0};
    }
    screen_.SplitWideEdges(row, column, column + static_cast<int>(n));
    CharCell* cells = screen_.RowAt(row) + column;
    FillCharCells(reinterpret_cast<std::uint8_t*>(cells), bytes, n, attribute);
    screen_.Extend(row, (!autoWrap_ && count > room) ? columns_ : column + static_cast<int>(n));
    if (n < room && count <= room) {
      screen_.PlaceCursor(row, column + static_cast<int>(n));
      return;
    }
    screen_.PlaceCursor(row, columns_ - 1);
    if (!autoWrap_) return;
    pendingWrap_ = true;
    bytes += n;
    count -= n;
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
    if (column < columns_ - 1 && (cell->flags & (CharCell::Wide | CharCell::Continuation)) == 0) {
      lastPrinted_ = c;
      CharCell::Put(cell, c, attribute_);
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
  if (width == 2 && column == columns_ - 1) {
    if (autoWrap_) {
      // Too wide for the last column: it goes to the next row, leaving the
      // column empty (padding, not text) and the row wrapped.
      screen_.SplitWideEdges(row, column, column + 1);
      screen_.At(row, column) = CharCell{U' ', attribute_, CharCell::Padding};
      screen_.Extend(row, columns_);
      WrapToNextRow();
      row = Row();
      column = 0;
    } else {
      column = columns_ - 2;
    }
  }
  screen_.SplitWideEdges(row, column, column + width);
  CharCell* cells = screen_.RowAt(row);
  if (width == 2) {
    cells[column] = CharCell{c, attribute_, CharCell::Wide};
    cells[column + 1] = CharCell{0, attribute_, CharCell::Continuation};
  } else {
    cells[column] = CharCell{c, attribute_, 0};
  }
  const int next = column + width;
  screen_.Extend(row, next);
  if (next < columns_) {
    screen_.PlaceCursor(row, next);
  } else {
    screen_.PlaceCursor(row, columns_ - 1);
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
    } else if (row > 0 && screen_.LineAt(row - 1).wrapped) {
      --row;
      column = columns_ - 1;
    } else {
      lastPrinted_ = mark;
      screen_.SplitWideEdges(row, 0, 1);
      screen_.At(row, 0) = CharCell{mark, attribute_, 0};
      screen_.Extend(row, 1);
      screen_.PlaceCursor(row, 1);
      return;
    }
  }
  const CharCell* cells = screen_.RowAt(row);
  if ((cells[column].flags & CharCell::Padding) != 0 && column > 0) --column;
  if ((cells[column].flags & CharCell::Continuation) != 0 && column > 0) --column;
  screen_.AddMark(row, column, mark);
}

// REP - ECMA-48 8.3.103: the last character drawn, as drawn. A huge count
// is cut to one that leaves the same screen.
void UnixModel::Repeat(int count) {
  if (lastPrinted_ == 0) return;
  const int bound = 2 * rows_ * columns_;
  if (count > bound) count = bound + (count - bound) % columns_;
  const bool lineDrawing = lineDrawing_;
  lineDrawing_ = false;
  if (lastPrinted_ < 0x80) {
    std::array<std::uint8_t, 256> run;
    run.fill(static_cast<std::uint8_t>(lastPrinted_));
    while (count > 0) {
      const int n = std::min(count, static_cast<int>(run.size()));
      PutAscii(run.data(), static_cast<std::size_t>(n));
      count -= n;
    }
  } else {
    const char32_t c = lastPrinted_;
    while (count-- > 0) PutCharacter(c);
  }
  lineDrawing_ = lineDrawing;
}

// --- Cursor, wraps and scrolling --------------------------------------------

void UnixModel::WrapToNextRow() {
  screen_.PlaceCursor(Row(), 0);
  LineFeed(true);
}

void UnixModel::MoveTo(int row, int column) {
  pendingWrap_ = false;
  screen_.PlaceCursor(std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, columns_ - 1));
}

// A line feed marks the row it leaves as wrapped when autowrap made it, and
// as not wrapped when it was a control of its own (LF, VT, FF, IND, NEL).
// On the bottom row of the scroll region it scrolls the region; below the
// region it only moves down, stopping at the last row (there a wrap marks
// nothing, as the text goes on over the same row).
void UnixModel::LineFeed(bool wrapped) {
  pendingWrap_ = false;
  const int row = Row();
  if (row == bottom_) {
    screen_.LineAt(row).wrapped = wrapped;
    ScrollRegionUp(1, NormalAttribute);
  } else if (row < rows_ - 1) {
    screen_.LineAt(row).wrapped = wrapped;
    screen_.PlaceCursor(row + 1, Column());
  } else {
    screen_.LineAt(row).wrapped = false;
  }
}

void UnixModel::ReverseIndex() {
  pendingWrap_ = false;
  const int row = Row();
  if (row == top_) {
    ScrollRegionDown(1, NormalAttribute);
  } else if (row > 0) {
    screen_.PlaceCursor(row - 1, Column());
  }
}

// Rows that leave the top of the main screen: a wrapped one keeps its text
// for the capture of the line it belongs to; one that is not wrapped ended
// its line, so nothing before the new top row belongs to it any more.
void UnixModel::RowsLeaveTop(int lines) {
  if (top_ != 0 || screen_.ShowingAlternate()) return;
  if (lines == 1 && !screen_.LineAt(0).wrapped) {  // the usual: a line feed at the bottom
    spill_.clear();
    return;
  }
  lines = std::min(lines, bottom_ + 1);
  for (int row = 0; row < lines; ++row) {
    if (!screen_.LineAt(row).wrapped) {
      spill_.clear();
      continue;
    }
    AppendRowText(row, spill_, columns_);
    if (spill_.size() > 2 * SpillLimit) {
      std::size_t cut = spill_.size() - SpillLimit;
      while (cut < spill_.size() && (static_cast<std::uint8_t>(spill_[cut]) & 0xC0) == 0x80) ++cut;
      spill_.erase(0, cut);
    }
  }
}

void UnixModel::ScrollRegionUp(int lines, std::uint8_t attribute) {
  RowsLeaveTop(lines);
  screen_.ScrollUp(top_, bottom_, std::min(lines, rows_), attribute);
}

void UnixModel::ScrollRegionDown(int lines, std::uint8_t attribute) {
  if (top_ == 0 && !screen_.ShowingAlternate()) spill_.clear();
  screen_.ScrollDown(top_, bottom_, std::min(lines, rows_), attribute);
}

void UnixModel::TabForward(int count) {
  int column = Column();
  count = std::min(count, columns_);
  while (count-- > 0 && column < columns_ - 1) {
    ++column;
    while (column < columns_ - 1 && !tabStops_[static_cast<std::size_t>(column)]) ++column;
  }
  MoveTo(Row(), column);
}

void UnixModel::TabBackward(int count) {
  int column = Column();
  count = std::min(count, columns_);
  while (count-- > 0 && column > 0) {
    --column;
    while (column > 0 && !tabStops_[static_cast<std::size_t>(column)]) --column;
  }
  MoveTo(Row(), column);
}

// --- Erasing and editing ----------------------------------------------------
// As in ConsoleModel: blanks take the current attribute, and an erase with a
// wrap pending takes the cursor as standing past the last column. An erase
// that reaches the end of a row clears the row's wrap mark: what followed
// it on the row is gone, so the next row no longer continues it.

int UnixModel::EraseColumn() const { return pendingWrap_ ? columns_ : Column(); }

void UnixModel::EraseRow(int row, int left, int right) {
  if (left > right || left >= columns_) return;
  screen_.Fill(row, left, row, right, attribute_);
  if (right >= columns_ - 1) screen_.LineAt(row).wrapped = false;
}

void UnixModel::EraseScreen() {
  screen_.Clear();
  if (attribute_ != NormalAttribute) screen_.Fill(0, 0, rows_ - 1, columns_ - 1, attribute_);
  if (!screen_.ShowingAlternate()) spill_.clear();
}

void UnixModel::ED_EraseInDisplay(int mode) {
  const int row = Row(), column = EraseColumn();
  switch (mode) {
    case 0:
      EraseRow(row, column, columns_ - 1);
      for (int r = row + 1; r < rows_; ++r) EraseRow(r, 0, columns_ - 1);
      break;
    case 1:
      for (int r = 0; r < row; ++r) EraseRow(r, 0, columns_ - 1);
      EraseRow(row, 0, std::min(column, columns_ - 1));
      if (!screen_.ShowingAlternate()) spill_.clear();
      break;
    case 2:
      EraseScreen();
      MoveTo(0, 0);
      break;
    default:
      break;
  }
}

void UnixModel::EL_EraseInLine(int mode) {
  const int row = Row(), column = EraseColumn();
  switch (mode) {
    case 0: EraseRow(row, column, columns_ - 1); break;
    case 1: EraseRow(row, 0, std::min(column, columns_ - 1)); break;
    case 2: EraseRow(row, 0, columns_ - 1); break;
    default: break;
  }
}

void UnixModel::ECH_EraseCharacter(int count) {
  const int column = EraseColumn();
  EraseRow(Row(), column, std::min(column + count, columns_) - 1);
}

void UnixModel::ICH_InsertCharacter(int count) {
  screen_.ShiftCells(Row(), Column(), std::min(count, columns_), attribute_);
  pendingWrap_ = false;
}

void UnixModel::DCH_DeleteCharacter(int count) {
  screen_.ShiftCells(Row(), Column(), -std::min(count, columns_), attribute_);
  pendingWrap_ = false;
}

void UnixModel::IL_InsertLine(int count) {
  const int row = Row();
  if (row < top_ || row > bottom_) return;
  if (row == 0 && !screen_.ShowingAlternate()) spill_.clear();
  screen_.ScrollDown(row, bottom_, std::min(count, rows_), attribute_);
  MoveTo(row, 0);
}

void UnixModel::DL_DeleteLine(int count) {
  const int row = Row();
  if (row < top_ || row > bottom_) return;
  if (row == 0 && !screen_.ShowingAlternate()) spill_.clear();
  screen_.ScrollUp(row, bottom_, std::min(count, rows_), attribute_);
  MoveTo(row, 0);
}

void UnixModel::DECSTBM_SetScrollRegion(const VtSequence& s) {
  const int top = s.ParameterOr(0, 1) - 1;
  const int bottom = std::min(s.ParameterOr(1, rows_), rows_) - 1;
  if (top >= bottom) return;
  top_ = top;
  bottom_ = bottom;
  MoveTo(0, 0);
}

void UnixModel::DECSET_SetPrivateMode(const VtSequence& s, bool on) {
  for (int i = 0; i < s.parameterCount; ++i) {
    const int mode = s.parameters[i];
    if (mode == 7) {
      autoWrap_ = on;
      if (!on) pendingWrap_ = false;
    } else if (s.privateMarker == '?' && (mode == 47 || mode == 1047 || mode == 1049)) {
      SwitchScreen(mode, on);
    }
  }
}

void UnixModel::SwitchScreen(int mode, bool alternate) {
  if (screen_.ShowingAlternate() == alternate) return;
  if (alternate) {
    if (mode == 1049) DECSC_SaveCursor();
    screen_.ShowAlternate(true);
    if (mode == 1049) EraseScreen();
    pendingWrap_ = false;
    return;
  }
  if (mode == 1047) EraseScreen();
  screen_.ShowAlternate(false);
  pendingWrap_ = false;
  if (mode == 1049) DECRC_RestoreCursor();
}

void UnixModel::DECSC_SaveCursor() {
  saved_[screen_.ShowingAlternate()] = SavedCursor{Row(), Column(), pen_, sets_};
}

void UnixModel::DECRC_RestoreCursor() {
  const SavedCursor saved = saved_[screen_.ShowingAlternate()];
  pen_ = saved.pen;
  attribute_ = AttributeOf(pen_);
  UseCharacterSets(saved.sets);
  MoveTo(saved.row, saved.column);
}

void UnixModel::UseCharacterSets(const CharacterSets& sets) {
  sets_ = sets;
  lineDrawing_ = sets_.LineDrawing();
}

void UnixModel::Designate(const VtSequence& s) {
  CharacterSets sets = sets_;
  if (sets.Designate(s.Intermediate(), s.final)) UseCharacterSets(sets);
}

void UnixModel::RIS_Reset() {
  pen_ = Pen{};
  attribute_ = AttributeOf(pen_);
  UseCharacterSets(CharacterSets{});
  autoWrap_ = true;
  top_ = 0;
  bottom_ = rows_ - 1;
  std::fill(tabStops_.begin(), tabStops_.end(), false);
  for (int c = 0; c < columns_; c += TabWidth) tabStops_[static_cast<std::size_t>(c)] = true;
  saved_.fill(SavedCursor{});
  lastPrinted_ = 0;
  screen_.BlankAlternate();
  screen_.ShowAlternate(false);
  screen_.Clear();
  spill_.clear();
  MoveTo(0, 0);
}

// --- Text -------------------------------------------------------------------

namespace {

// Out of line and opaque to the optimiser on purpose: inlined, the copy of
// a buffer whose bound it can see became `rep movsq`, whose start-up costs
// more than the library's copy of a short row.
[[gnu::noipa]] void AppendBytes(std::string& out, const char* bytes, std::size_t count) {
  out.append(bytes, count);
}

}  // namespace

// Encoded a cell at a time into a buffer on the stack, appended when it
// is nearly full and at the end; a plain ASCII cell is tested as one word
// (no code point bits from 80h up, no flags).
void UnixModel::AppendRowText(int row, std::string& out, int end) const {
  const auto Word = [](const CharCell& cell) {
    std::uint64_t word;
    std::memcpy(&word, static_cast<const void*>(&cell), sizeof word);
    return word;
  };
  const CharCell* cells = screen_.RowAt(row);
  constexpr std::uint64_t Flags = std::uint64_t{0xFF} << 40;
  constexpr std::uint64_t NotPlainAscii = 0xFFFFFF80u | Flags;
  constexpr std::size_t Room = 4 * (1 + CharScreen::MaxMarks);  // one cell's most
  char buffer[1024];
  std::size_t n = 0;
  for (int column = 0; column < end; ++column) {
    if (n >= sizeof buffer - Room) {
      AppendBytes(out, buffer, n);
      n = 0;
    }
    const CharCell& cell = cells[column];
    const std::uint64_t word = Word(cell);
    if ((word & NotPlainAscii) == 0) {
      // Plain ASCII comes in runs: taken as far as they go and there is room.
      const std::size_t most = std::min<std::size_t>(static_cast<std::size_t>(end - column),
                                                     sizeof buffer - Room - n);
      const std::size_t taken = TakePlainCharCells(
          reinterpret_cast<const std::uint8_t*>(cells + column), most, buffer + n);
      n += taken;
      column += static_cast<int>(taken) - 1;
      continue;
    }
    if ((word & (0xFFFF0000u | Flags)) == 0 && (word & 0xF800u) != 0xD800) {
      // Any other plain character below U+10000 (accents, box drawing,
      // most scripts): two or three bytes, chosen without a branch, since
      // text mixes them.
      const auto code = static_cast<std::uint32_t>(word);
      const bool three = code >= 0x800;
      const std::uint32_t last = 0x80 | (code & 0x3F);
      buffer[n] = static_cast<char>(three ? 0xE0 | code >> 12 : 0xC0 | code >> 6);
      buffer[n + 1] = static_cast<char>(three ? 0x80 | (code >> 6 & 0x3F) : last);
      buffer[n + 2] = static_cast<char>(last);
      n += 2 + static_cast<std::size_t>(three);
      continue;
    }
    if ((cell.flags & (CharCell::Continuation | CharCell::Padding)) != 0) continue;
    n += EncodeUtf8(cell.code, buffer + n);
    if ((cell.flags & CharCell::Marks) != 0) {
      for (const char32_t mark : screen_.MarksAt(row, column))
        if (mark != 0) n += EncodeUtf8(mark, buffer + n);
    }
  }
  AppendBytes(out, buffer, n);
}

// --- Dispatch ---------------------------------------------------------------

void UnixModel::Execute(std::uint8_t control) {
  EndSequence();
  switch (control) {
    case 0x08: MoveTo(Row(), Column() - 1); break;  // BS
    case 0x09: TabForward(1); break;                // HT
    case 0x0A:                                      // LF
    case 0x0B:                                      // VT
    case 0x0C: LineFeed(false); break;              // FF
    case 0x0D: MoveTo(Row(), 0); break;             // CR
    case 0x0E:                                      // SO
    case 0x0F: {                                    // SI
      CharacterSets sets = sets_;
      sets.inUse = control == 0x0E ? 1 : 0;
      UseCharacterSets(sets);
      break;
    }
    default: break;
  }
}

void UnixModel::CsiDispatch(const VtSequence& s) {
  EndSequence();
  if (s.quoted || s.ignore || s.intermediateCount > 1) return;
  const int n = s.ParameterOr(0, 1);
  switch (Key(s.final, s.Intermediate(), s.privateMarker)) {
    case Key('m'): pen_.bits = ApplySgr(s, pen_.bits); attribute_ = AttributeOf(pen_); break;
    case Key('A'): MoveTo(std::max(Row() - n, Row() >= top_ ? top_ : 0), Column()); break;
    case Key('B'): MoveTo(std::min(Row() + n, Row() <= bottom_ ? bottom_ : rows_ - 1), Column()); break;
    case Key('C'):
    case Key('a'): MoveTo(Row(), Column() + n); break;
    case Key('D'): MoveTo(Row(), Column() - n); break;
    case Key('E'): MoveTo(std::min(Row() + n, Row() <= bottom_ ? bottom_ : rows_ - 1), 0); break;
    case Key('F'): MoveTo(std::max(Row() - n, Row() >= top_ ? top_ : 0), 0); break;
    case Key('G'):
    case Key('`'): MoveTo(Row(), n - 1); break;
    case Key('d'): MoveTo(n - 1, Column()); break;
    case Key('e'): MoveTo(Row() + n, Column()); break;
    case Key('H'):
    case Key('f'): MoveTo(s.ParameterOr(0, 1) - 1, s.ParameterOr(1, 1) - 1); break;
    case Key('I'): TabForward(n); break;
    case Key('Z'): TabBackward(n); break;
    case Key('J'):
    case Key('J', 0, '?'): ED_EraseInDisplay(s.Parameter(0)); break;
    case Key('K'):
    case Key('K', 0, '?'): EL_EraseInLine(s.Parameter(0)); break;
    case Key('X'): ECH_EraseCharacter(n); break;
    case Key('@'): ICH_InsertCharacter(n); break;
    case Key('P'): DCH_DeleteCharacter(n); break;
    case Key('L'): IL_InsertLine(n); break;
    case Key('M'): DL_DeleteLine(n); break;
    case Key('S'): ScrollRegionUp(n, attribute_); break;
    case Key('T'): ScrollRegionDown(n, attribute_); break;
    case Key('b'): Repeat(n); break;
    case Key('g'):
      if (s.Parameter(0) == 0) tabStops_[static_cast<std::size_t>(Column())] = false;
      if (s.Parameter(0) == 3) std::fill(tabStops_.begin(), tabStops_.end(), false);
      break;
    case Key('r'): DECSTBM_SetScrollRegion(s); break;
    case Key('s'): DECSC_SaveCursor(); break;
    case Key('u'): DECRC_RestoreCursor(); break;
    case Key('h', 0, '?'):
    case Key('h', 0, '='): DECSET_SetPrivateMode(s, true); break;
    case Key('l', 0, '?'):
    case Key('l', 0, '='): DECSET_SetPrivateMode(s, false); break;
    default: break;  // consumed, nothing drawn, never answered
  }
}

void UnixModel::EscDispatch(const VtSequence& s) {
  EndSequence();
  if (s.ignore) return;
  if (s.intermediateCount > 0) {
    if (s.intermediateCount == 1 && (s.Intermediate() == '(' || s.Intermediate() == ')')) Designate(s);
    return;
  }
  switch (s.final) {
    case '7': DECSC_SaveCursor(); break;
    case '8': DECRC_RestoreCursor(); break;
    case 'D': LineFeed(false); break;
    case 'E': MoveTo(Row(), 0); LineFeed(false); break;
    case 'M': ReverseIndex(); break;
    case 'H': tabStops_[static_cast<std::size_t>(Column())] = true; break;
    case 'c': RIS_Reset(); break;
    default: break;
  }
}

}  // namespace scrivlet::host
