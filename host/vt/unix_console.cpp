#include "host/vt/unix_console.h"

#include <cstring>

#include "host/screen/unix_scrollback.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {

// The line's rows are the rows kept from those that scrolled off (when the
// line starts at row 0 of the main screen), oldest first, then the rows
// first..last of the screen. The line ends at the last character of its
// last row with text (trailing blanks are not written); up to that row,
// rows give every column. A line longer than UnixScrollback::Limit bytes
// keeps its end: its rows' texts are taken from the end back until that
// much text is there, each encoded once and kept with its row
// (UnixScreen::RowText), since a line that long is often captured again
// unchanged (lines that only move the cursor below it), and the start is
// then cut at a character boundary as KeptFrom cuts it.
void UnixConsole::CaptureLine(std::string& utf8) {
  CaptureLineEndingAt(screen_.CursorRow() - 1, utf8);
}

void UnixConsole::CaptureLineEndingAt(int last, std::string& utf8) {
  utf8.clear();
  if (last < 0) return;
  int first = last;
  while (first > 0 && screen_.Wrapped(first - 1)) --first;
  const UnixScrollback& kept = model_.Scrollback();
  const int held = first == 0 && !screen_.ShowingAlternate() ? kept.Count() : 0;
  const int columns = screen_.Columns();
  // Row `index` of the line, settled (a screen row read only up to its
  // text's end need not be).
  const auto lineOf = [&](int index) -> const UnixScreen::Line& {
    return index < held ? kept.Row(index) : screen_.LineAt(first + index - held);
  };
  const auto textEnd = [&](int index) {
    return index < held
               ? UnixScreen::TextEnd(const_cast<UnixScreen::Line&>(kept.Row(index)), columns)
               : screen_.TextEnd(first + index - held);
  };
  int endIndex = held + last - first;
  int end = textEnd(endIndex);
  while (end == 0 && endIndex > 0) end = textEnd(--endIndex);
  if (end == 0) return;
  const auto endLine = [&]() -> const UnixScreen::Line& {
    return endIndex < held ? kept.Row(endIndex) : screen_.TextLineAt(first + endIndex - held);
  };
  // The most one row's text can be; a line that cannot reach the limit is
  // encoded in order.
  constexpr std::size_t CellMost = 4 * (1 + UnixScreen::MaxMarks);
  if (static_cast<std::size_t>(endIndex + 1) * static_cast<std::size_t>(columns) * CellMost <=
      UnixScrollback::Limit) {
    for (int index = 0; index < endIndex; ++index)
      UnixScreen::AppendText(lineOf(index), utf8, columns);
    UnixScreen::AppendText(endLine(), utf8, end);
    return;
  }
  CaptureLongLine(utf8, first, held, endIndex, end);
}

void UnixConsole::CaptureLongLine(std::string& utf8, int first, int held, int endIndex, int end) {
  const UnixScrollback& kept = model_.Scrollback();
  const int columns = screen_.Columns();
  parts_.clear();
  std::size_t total = 0;
  for (int index = endIndex; index >= 0 && total < UnixScrollback::Limit; --index) {
    const int to = index == endIndex ? end : columns;
    parts_.push_back(index < held ? kept.RowText(index, to)
                                  : screen_.RowText(first + index - held, to));
    total += parts_.back().size();
  }
  // The text before the oldest part is under the limit, so the cut lies in
  // that part, and a part ends at a character's end.
  const std::string_view oldest = parts_.back();
  std::size_t cut = total > UnixScrollback::Limit ? total - UnixScrollback::Limit : 0;
  while (cut < oldest.size() && (static_cast<unsigned char>(oldest[cut]) & 0xC0) == 0x80) ++cut;
  utf8.reserve(total - cut);
  utf8.append(oldest.substr(cut));
  for (std::size_t part = parts_.size() - 1; part-- != 0;) utf8.append(parts_[part]);
}

bool UnixConsole::WritePlainLine(std::span<const std::uint8_t> line) {
  plain_ = nullptr;
  const UnixScreen::Line* drawn = model_.PrintPlainLine(line.data(), line.size());
  if (drawn == nullptr) return false;
  const int row = screen_.CursorRow();
  const std::uint64_t scrolls = screen_.ScrollCount();
  model_.CarriageReturnLineFeed();
  plain_ = drawn;
  plainDrawn_ = static_cast<int>(line.size());
  const std::uint8_t* end = line.data() + line.size();
  while (end != line.data() && end[-1] == ' ') --end;
  plainText_ = static_cast<int>(end - line.data());
  plainUnstyled_ = model_.StyleId() == 0;
  CopyBytes(reinterpret_cast<std::uint8_t*>(row_.data()), line.data(), line.size());
  // PlainLineAboveCursor's answer, told from what the line feed did: the
  // drawn row is the one above the cursor when the cursor moved down from
  // it, or the whole screen turned (its rows keep their places in the
  // ring; a region's scroll moves rows, and below the region nothing
  // moves). Its text ends where the line's does when nothing was drawn
  // after it (the cells are ASCII, with no marks).
  if (drawn->extent == plainDrawn_) {
    const int last = screen_.CursorRow() - 1;
    const bool above = last == row || (last == row - 1 && screen_.ScrollCount() != scrolls);
    plainAbove_ = above && last > 0 && !screen_.Wrapped(last - 1);
    plainAboveKnown_ = true;
  } else {
    plainAboveKnown_ = false;
  }
  return true;
}

// The line drawn is still the line above the cursor when that row is the
// same one (a line feed at the bottom scrolled it up with the cursor),
// is not the top row and was not wrapped into, and its text still ends
// where the line's did: its cells before that are the line's characters.
const UnixScreen::Line* UnixConsole::LookForPlainLineAboveCursor() const {
  const int last = screen_.CursorRow() - 1;
  if (last <= 0 || &screen_.TextLineAt(last) != plain_ || screen_.Wrapped(last - 1)) return nullptr;
  if (UnixScreen::TextEnd(const_cast<UnixScreen::Line&>(*plain_), screen_.Columns()) != plainText_)
    return nullptr;
  return plain_;
}

namespace {
// The text of a line of one row whose first `plain` cells are plain ASCII
// already taken into `ascii`: that ASCII, then the rest of its cells
// encoded, up to its text's end `count`.
std::string_view RowTextAfterAscii(const UnixScreen::Line& line, const char* ascii,
                                   std::size_t plain, std::size_t count, std::string& storage) {
  storage.assign(ascii, plain);
  UnixScreen::AppendText(line, storage, static_cast<int>(plain), static_cast<int>(count));
  return storage;
}
}  // namespace

// The usual line ends on a row that is not the top one (so nothing of it
// scrolled off) and the row above did not wrap into it: its text is its
// row's (as CaptureLineEndingAt encodes a line of one row). When its cells
// up to its last character are plain ASCII, their characters are the
// line, and it ends in no blank, since the last blanks were left out; else
// the plain ASCII before the first other cell is already in row_, and the
// rest is encoded after it. The line WritePlainLine drew is known already.
std::string_view UnixConsole::CaptureLineView(std::string& storage) {
  if (PlainLineAboveCursor() != nullptr) return {row_.data(), static_cast<std::size_t>(plainText_)};
  const int last = screen_.CursorRow() - 1;
  if (last > 0 && !screen_.Wrapped(last - 1)) {
    UnixScreen::Line& line = screen_.TextLineAt(last);
    const auto count = static_cast<std::size_t>(UnixScreen::TextEnd(line, screen_.Columns()));
    const CharCell* cells = line.cells.get();
    const std::size_t plain =
        TakePlainCharCells(reinterpret_cast<const std::uint8_t*>(cells), count, row_.data());
    if (plain == count) return {row_.data(), count};
    return RowTextAfterAscii(line, row_.data(), plain, count, storage);
  }
  CaptureLine(storage);
  return storage;
}

namespace {

// The end of a row's text in the styled formats: its text's end, or past
// the last blank after it that shows a colour. Cells from the row's extent
// on are normal blanks.
int StyledEnd(UnixScreen::Line& line, int columns, const StyleTable& styles) {
  if (!line.Settled()) UnixScreen::Settle(line, columns);
  const int end = UnixScreen::TextEnd(line, columns);
  const CharCell* cells = line.cells.get();
  for (int column = std::min(line.extent, columns); column > end; --column) {
    const std::uint16_t style = cells[column - 1].style;
    if (style != 0 && styles.Style(style).ShowsOnBlank()) return column;
  }
  return end;
}

// A character below U+10000 from U+0080 on, not a surrogate: two or three
// bytes in UTF-8.
bool IsTwoOrThreeBytes(std::uint32_t code) {
  return code >= 0x80 && code < 0x10000 && (code & 0xF800) != 0xD800;
}

// The cells from `at` on that hold a character of three bytes in UTF-8
// (U+0800 to U+FFFF, not a surrogate) with no flags, in `style`, up to
// `most`: appended at buffer + n, n moved past them. Gives the column of
// the first other cell, or `most`. Each cell is tested as one word
// (CharCellLayout: its style, no flags, a code below U+10000), then its
// code's lower bound, and encoded without the choice of two bytes or
// three: the loop of coloured art (box drawing, blocks).
[[gnu::always_inline]] inline int AppendThreeByteRun(const CharCell* cells, int at, int most,
                                                     std::uint16_t style, char* buffer,
                                                     std::size_t& n) {
  using L = CharCellLayout;
  constexpr std::uint64_t Tested = std::uint64_t{0xFFFF} << L::StyleShift |
                                   std::uint64_t{0xFF} << L::FlagsShift | 0xFFFF0000u;
  const std::uint64_t wanted = std::uint64_t{style} << L::StyleShift;
  for (; at < most; ++at) {
    const std::uint64_t word = CharCell::Word(cells[at]);
    const auto code = static_cast<std::uint32_t>(word);
    if ((word & Tested) != wanted || code < 0x800 || (code & 0xF800) == 0xD800) break;
    // The three bytes, and a fourth that the next character overwrites.
    const std::uint32_t bytes =
        0x8080E0 | code >> 12 | (code << 2 & 0x3F00) | (code << 16 & 0x3F0000);
    std::memcpy(buffer + n, &bytes, sizeof bytes);
    n += 3;
  }
  return at;
}

// Appends a settled row's columns before `end`: the text as AppendText
// writes it, each cell's bytes in the run of its style. Encoded into a
// buffer on the stack, appended when it is nearly full and at the end.
void AppendStyled(const UnixScreen::Line& line, int end, StyledLine& out) {
  const CharCell* cells = line.cells.get();
  constexpr std::size_t Room = 4 * (1 + UnixScreen::MaxMarks);  // one cell's most
  char buffer[1024];
  std::size_t n = 0;
  const auto flush = [&] {
    out.text.append(buffer, n);
    n = 0;
  };
  std::uint16_t style = out.runs.empty() ? 0 : out.runs.back().style;
  bool open = !out.runs.empty();
  for (int column = 0; column < end; ++column) {
    const CharCell& cell = cells[column];
    if (cell.IsRightHalf() || cell.IsPadding()) continue;
    if (n >= sizeof buffer - Room) flush();
    if (!open || cell.style != style) {
      if (open) out.runs.back().end = static_cast<std::uint32_t>(out.text.size() + n);
      style = cell.style;
      out.runs.push_back({0, style});
      open = true;
    }
    if (cell.code < 0x80 && cell.flags == 0) {
      // One alone between others is written here (the next cell read as
      // one word, CharCellLayout: plain ASCII in the run's style or not).
      using L = CharCellLayout;
      constexpr std::uint64_t Tested = std::uint64_t{0xFFFF} << L::StyleShift |
                                       std::uint64_t{0xFF} << L::FlagsShift | 0xFFFFFF80u;
      if (column + 1 == end ||
          (CharCell::Word(cells[column + 1]) & Tested) != std::uint64_t{style} << L::StyleShift) {
        buffer[n++] = static_cast<char>(cell.code);
        continue;
      }
      // Plain ASCII in the run's style, as far as it goes and there is room.
      const int most = std::min(end, column + static_cast<int>(sizeof buffer - Room - n));
      const std::size_t taken =
          TakePlainCharCellsOfStyle(reinterpret_cast<const std::uint8_t*>(cells + column),
                                    static_cast<std::size_t>(most - column), style, buffer + n);
      n += taken;
      column += static_cast<int>(taken) - 1;
      continue;
    }
    const std::uint32_t code = cell.code;
    if (cell.flags == 0 && IsTwoOrThreeBytes(code)) {
      // Such characters in cells with no flags, in the run's style, as far
      // as they go and there is room (three bytes each at most): the
      // branch below, without the per-cell steps of the loop.
      const int most = std::min(end, column + static_cast<int>((sizeof buffer - Room - n) / 3));
      int at = column;
      do {
        n += EncodeUtf8TwoOrThree(cells[at].code, buffer + n);
        at = AppendThreeByteRun(cells, at + 1, most, style, buffer, n);
      } while (at < most && cells[at].style == style && cells[at].flags == 0 &&
               IsTwoOrThreeBytes(cells[at].code));
      column = at - 1;
      continue;
    }
    if (IsTwoOrThreeBytes(code) && !cell.HasMarks()) {
      // Any other character below U+10000 without marks, as AppendText
      // writes it.
      n += EncodeUtf8TwoOrThree(code, buffer + n);
      continue;
    }
    n += EncodeUtf8(cell.code, buffer + n);
    if (cell.HasMarks()) {
      for (const char32_t mark : line.marks[static_cast<std::size_t>(column)])
        if (mark != 0) n += EncodeUtf8(mark, buffer + n);
    }
  }
  flush();
  if (open) out.runs.back().end = static_cast<std::uint32_t>(out.text.size());
}

}  // namespace

// The rows are those of CaptureLine, each row's end StyledEnd. A line
// longer than UnixScrollback::Limit bytes keeps its end, cut as the text's.
void UnixConsole::CaptureStyledLine(StyledLine& out) {
  CaptureStyledLineEndingAt(screen_.CursorRow() - 1, out);
}

void UnixConsole::CaptureStyledLineEndingAt(int last, StyledLine& out) {
  out.Clear();
  if (last < 0) return;
  const int columns = screen_.Columns();
  if (last > 0 && !screen_.Wrapped(last - 1)) {
    // The usual line: one row, nothing of it scrolled off.
    auto& line = const_cast<UnixScreen::Line&>(screen_.LineAt(last));
    AppendStyled(line, StyledEnd(line, columns, model_.Styles()), out);
    return;
  }
  int first = last;
  while (first > 0 && screen_.Wrapped(first - 1)) --first;
  const UnixScrollback& kept = model_.Scrollback();
  const int held = first == 0 && !screen_.ShowingAlternate() ? kept.Count() : 0;
  const StyleTable& styles = model_.Styles();
  const auto lineOf = [&](int index) -> UnixScreen::Line& {
    return const_cast<UnixScreen::Line&>(index < held ? kept.Row(index)
                                                      : screen_.LineAt(first + index - held));
  };
  int endIndex = held + last - first;
  int end = StyledEnd(lineOf(endIndex), columns, styles);
  while (end == 0 && endIndex > 0) end = StyledEnd(lineOf(--endIndex), columns, styles);
  if (end == 0) return;
  // The first row needed: the rows from the end back that hold Limit bytes.
  int from = 0;
  constexpr std::size_t CellMost = 4 * (1 + UnixScreen::MaxMarks);
  if (static_cast<std::size_t>(endIndex + 1) * static_cast<std::size_t>(columns) * CellMost >
      UnixScrollback::Limit) {
    std::size_t total = 0;
    from = endIndex + 1;
    while (from > 0 && total < UnixScrollback::Limit) {
      --from;
      const int to = from == endIndex ? end : columns;
      total +=
          (from < held ? kept.RowText(from, to) : screen_.RowText(first + from - held, to)).size();
    }
  }
  for (int index = from; index <= endIndex; ++index)
    AppendStyled(lineOf(index), index == endIndex ? end : columns, out);
  const std::size_t cut = UnixScrollback::KeptFrom(out.text);
  if (cut == 0) return;
  out.text.erase(0, cut);
  std::size_t drop = 0;
  while (drop < out.runs.size() && out.runs[drop].end <= cut) ++drop;
  out.runs.erase(out.runs.begin(), out.runs.begin() + static_cast<std::ptrdiff_t>(drop));
  for (StyledLine::Run& run : out.runs) run.end -= static_cast<std::uint32_t>(cut);
}

bool UnixConsole::PlainRowView(std::string& storage, std::string_view& text) {
  // The line of one row (as CaptureLineView takes it) when no cell
  // before the row's extent or its fill has a style: its plain ASCII in
  // the default style read once for the test and the text, the rest of its
  // cells tested, and their text encoded after that ASCII.
  const int last = screen_.CursorRow() - 1;
  if (last <= 0 || screen_.Wrapped(last - 1)) return false;
  UnixScreen::Line& line = screen_.TextLineAt(last);
  if (!line.Settled() && line.fill.style != 0) return false;
  const auto count = static_cast<std::size_t>(UnixScreen::TextEnd(line, screen_.Columns()));
  const auto end = static_cast<std::size_t>(std::min(line.extent, line.fillFrom));  // >= count
  const auto* cells = reinterpret_cast<const std::uint8_t*>(line.cells.get());
  const std::size_t plain = TakePlainCharCellsOfStyle(cells, count, 0, row_.data());
  if (end > plain && AnyCellStyle(cells + CharCellLayout::Size * plain, end - plain)) return false;
  if (plain == count) {
    text = {row_.data(), count};
    return true;
  }
  text = RowTextAfterAscii(line, row_.data(), plain, count, storage);
  return true;
}

}  // namespace scrivlet::host
