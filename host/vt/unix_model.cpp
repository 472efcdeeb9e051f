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
    if (*bytes < 0x80 && !lineDrawing_ && !decoder_.Pending()) {
      const std::uint8_t* run = FindNonAscii(bytes + 1, end);
      PutAscii(bytes, static_cast<std::size_t>(run - bytes));
      bytes = run;
      continue;
    }
    if (!lineDrawing_ && !decoder_.Pending() && !pendingWrap_) {
      const std::uint8_t* run = PutUtf8Run(bytes, end);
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

// The usual text outside ASCII: well-formed characters whole in the run,
// of one cell or two, that end before the last column, over no half of a
// wide character. They are decoded and drawn here without the decoder's
// steps, as far as they go; at the first byte that is anything else (ASCII,
// a broken or cut sequence, a C1 control, a mark, a character that reaches
// the last column or a wide one) it stops and leaves the rest to the
// general path, which also takes the last column and its pending wrap.
// Returns where it stopped.
const std::uint8_t* UnixModel::PutUtf8Run(const std::uint8_t* bytes, const std::uint8_t* end) {
  const int row = Row(), last = Columns() - 1;
  int column = Column();
  UnixScreen::Line& line = screen_.LineAt(row);
  CharCell* cells = line.cells.get();
  const std::uint8_t attribute = attribute_;
  const std::uint8_t* p = bytes;
  char32_t drawn = 0;
  while (p != end && column < last) {
    if (*p < 0x80) {
      // ASCII between them, as PutAscii's usual run: drawn here, which
      // saves going out and back in for a word or a blank.
      const std::uint8_t* run = FindNonAscii(p + 1, end);
      const int next = column + static_cast<int>(run - p);
      if (next >= last || (cells[column].flags & CharCell::Continuation) != 0 ||
          (cells[next - 1].flags & CharCell::Wide) != 0)
        break;
      FillCharCells(reinterpret_cast<std::uint8_t*>(cells + column), p,
                    static_cast<std::size_t>(run - p), attribute);
      drawn = run[-1];
      column = next;
      p = run;
      continue;
    }
    char32_t c;
    const std::size_t length = DecodeWhole(p, static_cast<std::size_t>(end - p), c);
    if (length == 0) break;
    const int width = Width(c);
    if (width == 1) {
      if ((cells[column].flags & (CharCell::Wide | CharCell::Continuation)) != 0) break;
      CharCell::Put(cells + column, c, attribute);
      ++column;
    } else if (width == 2 && column + 2 <= last) {
      if ((cells[column].flags & CharCell::Continuation) != 0 ||
          (cells[column + 1].flags & CharCell::Wide) != 0)
        break;
      cells[column] = CharCell{c, attribute, CharCell::Wide};
      cells[column + 1] = CharCell{0, attribute, CharCell::Continuation};
      column += 2;
    } else {
      break;
    }
    drawn = c;
    p += length;
  }
  if (p != bytes) {
    lastPrinted_ = drawn;
    if (column > line.extent) line.extent = column;
    screen_.PlaceCursor(row, column);
  }
  return p;
}

// Pending wrap as in PcModel (VT100): writing the last column leaves
// the cursor there and only the next character wraps. With autowrap off
// each further character overwrites the last column.
void UnixModel::PutAscii(const std::uint8_t* bytes, std::size_t count) {
  lastPrinted_ = bytes[count - 1];
  const std::uint8_t attribute = attribute_;
  if (!pendingWrap_) {
    // The usual run: it ends before the last column, over no half of a
    // wide character. The row is looked up once.
    const int row = Row(), column = Column();
    if (count < static_cast<std::size_t>(Columns() - column)) {
      UnixScreen::Line& line = screen_.LineAt(row);
      CharCell* cells = line.cells.get();
      const int next = column + static_cast<int>(count);
      if ((cells[column].flags & CharCell::Continuation) == 0 &&
          (cells[next - 1].flags & CharCell::Wide) == 0) {
        FillCharCells(reinterpret_cast<std::uint8_t*>(cells + column), bytes, count, attribute);
        if (next > line.extent) line.extent = next;
        screen_.PlaceCursor(row, next);
        return;
      }
    }
  }
  PutAsciiAcross(bytes, count);
}

// The rest: a run that reaches the last column, wraps, or cuts a wide
// character. Out of line, so that the usual run saves few registers.
void UnixModel::PutAsciiAcross(const std::uint8_t* bytes, std::size_t count) {
  const std::uint8_t attribute = attribute_;
  while (count != 0) {
    if (pendingWrap_) {
      pendingWrap_ = false;
      if (autoWrap_) WrapToNextRow();
    }
    const int row = Row(), column = Column();
    const std::size_t room = static_cast<std::size_t>(Columns() - column);
    std::size_t n = std::min(count, room);
    if (!autoWrap_ && count > room) {
      n = room - 1;
      screen_.SplitWideEdges(row, Columns() - 1, Columns());
      screen_.At(row, Columns() - 1) = CharCell{bytes[count - 1], attribute, 0};
    }
    screen_.SplitWideEdges(row, column, column + static_cast<int>(n));
    CharCell* cells = screen_.RowAt(row) + column;
    FillCharCells(reinterpret_cast<std::uint8_t*>(cells), bytes, n, attribute);
    screen_.Extend(row, (!autoWrap_ && count > room) ? Columns() : column + static_cast<int>(n));
    if (n < room && count <= room) {
      screen_.PlaceCursor(row, column + static_cast<int>(n));
      return;
    }
    screen_.PlaceCursor(row, Columns() - 1);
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
    if (column < Columns() - 1 && (cell->flags & (CharCell::Wide | CharCell::Continuation)) == 0) {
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
  if (width == 2 && column == Columns() - 1) {
    if (autoWrap_) {
      // Too wide for the last column: it goes to the next row, leaving the
      // column empty (padding, not text) and the row wrapped.
      screen_.SplitWideEdges(row, column, column + 1);
      screen_.At(row, column) = CharCell{U' ', attribute_, CharCell::Padding};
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
    cells[column] = CharCell{c, attribute_, CharCell::Wide};
    cells[column + 1] = CharCell{0, attribute_, CharCell::Continuation};
  } else {
    cells[column] = CharCell{c, attribute_, 0};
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
    } else if (row > 0 && screen_.LineAt(row - 1).wrapped) {
      --row;
      column = Columns() - 1;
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
  const int bound = 2 * Rows() * Columns();
  if (count > bound) count = bound + (count - bound) % Columns();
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

// --- Scrolling off the top -------------------------------------------------

// Rows that leave the top of the main screen: a wrapped one keeps its text
// for the capture of the line it belongs to; one that is not wrapped ended
// its line, so nothing before the new top row belongs to it any more. A
// wrapped row is taken out of the grid whole (a line goes in its place: a
// blank one, or one held before and dropped, which the scroll that follows
// blanks)
// and held; its text is encoded only when the spill is read or too
// many are held. The usual row, one line feed at the bottom that ends its
// line, takes a short path: the rest is out of line, so that the short
// path saves few registers.
void UnixModel::RowsLeaveTop(int lines) {
  if (top_ != 0 || screen_.ShowingAlternate()) return;
  if (lines == 1 && !screen_.LineAt(0).wrapped) {  // the usual: a line feed at the bottom
    ClearSpill();
    return;
  }
  HoldRowsLeaving(lines);
}

void UnixModel::HoldRowsLeaving(int lines) {
  lines = std::min(lines, bottom_ + 1);
  for (int row = 0; row < lines; ++row) {
    if (!screen_.LineAt(row).wrapped) {
      ClearSpill();
      continue;
    }
    if (heldCount_ == HeldLimit) EncodeHeld();
    UnixScreen::Line& slot = held_[heldCount_++];
    if (!slot.cells) slot = screen_.MakeLine();
    screen_.ExchangeLine(row, slot);
  }
}

void UnixModel::EncodeHeld() const {
  for (std::size_t i = 0; i < heldCount_; ++i) AppendSpill(held_[i]);
  heldCount_ = 0;
}

void UnixModel::AppendSpill(const UnixScreen::Line& line) const {
  AppendLineText(line, spill_, Columns());
  if (spill_.size() > 2 * SpillLimit) {
    std::size_t cut = spill_.size() - SpillLimit;
    while (cut < spill_.size() && (static_cast<std::uint8_t>(spill_[cut]) & 0xC0) == 0x80) ++cut;
    spill_.erase(0, cut);
  }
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
void UnixModel::AppendLineText(const UnixScreen::Line& line, std::string& out, int end) const {
  const auto Word = [](const CharCell& cell) {
    std::uint64_t word;
    std::memcpy(&word, static_cast<const void*>(&cell), sizeof word);
    return word;
  };
  const CharCell* cells = line.cells.get();
  constexpr std::uint64_t Flags = std::uint64_t{0xFF} << 40;
  constexpr std::uint64_t NotPlainAscii = 0xFFFFFF80u | Flags;
  constexpr std::size_t Room = 4 * (1 + UnixScreen::MaxMarks);  // one cell's most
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
      const std::size_t most =
          std::min<std::size_t>(static_cast<std::size_t>(end - column), sizeof buffer - Room - n);
      const std::size_t taken = TakePlainCharCells(
          reinterpret_cast<const std::uint8_t*>(cells + column), most, buffer + n);
      n += taken;
      column += static_cast<int>(taken) - 1;
      continue;
    }
    constexpr std::uint64_t WideFlag = std::uint64_t{CharCell::Wide} << 40;
    if ((word & (0xFFFF0000u | (Flags & ~WideFlag))) == 0 && (word & 0xF800u) != 0xD800) {
      // Any other character below U+10000 without marks (accents, box
      // drawing, most scripts, wide ones too, whose right half is then
      // passed over): two or three bytes, chosen without a branch, since
      // text mixes them.
      const auto code = static_cast<std::uint32_t>(word);
      const bool three = code >= 0x800;
      const std::uint32_t last = 0x80 | (code & 0x3F);
      buffer[n] = static_cast<char>(three ? 0xE0 | code >> 12 : 0xC0 | code >> 6);
      buffer[n + 1] = static_cast<char>(three ? 0x80 | (code >> 6 & 0x3F) : last);
      buffer[n + 2] = static_cast<char>(last);
      n += 2 + static_cast<std::size_t>(three);
      column += static_cast<int>((word & WideFlag) >> 40);
      continue;
    }
    if ((cell.flags & (CharCell::Continuation | CharCell::Padding)) != 0) continue;
    n += EncodeUtf8(cell.code, buffer + n);
    if ((cell.flags & CharCell::Marks) != 0) {
      for (const char32_t mark : line.marks[static_cast<std::size_t>(column)])
        if (mark != 0) n += EncodeUtf8(mark, buffer + n);
    }
  }
  AppendBytes(out, buffer, n);
}

template class VtEngine<UnixModel, UnixScreen>;

}  // namespace scrivlet::host
