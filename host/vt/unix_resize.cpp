// UnixModel::Resize: the screen takes a new size in the middle of the
// stream (a recording's resize), as the terminals most people run take it.
//
// The main screen's text is laid out again (reflowed) at the new width, as
// VTE, Konsole, iTerm2 and tmux do (xterm cuts rows instead): the logical
// lines (rows joined across wrap marks, with the rows of the line that goes
// on into row 0 that scrolled off and are held) are wrapped again, and the
// cursor, and the main screen's saved cursor, stay on the same character of
// their line. Rows leave the top only as far as the cursor needs to stay on
// the screen (tmux, VTE and xterm keep the cursor's row so), as a scroll
// would take them: into the --scrollback history, and the rows of the line
// that goes on into the new row 0 into the held rows. Rows below the
// cursor that no longer fit are cut (tmux deletes them too). The alternate
// screen is cut or padded, not reflowed (VTE and tmux: its program redraws).
// host/vt/README.md lists the choices.
//
// The work follows the text on the screen (and the rows held), never the
// input or the area: blank rows are lazy (UnixScreen::LazyLine).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/vt/unix_model.h"

namespace scrivlet::host {
namespace {

using Line = UnixScreen::Line;

// A place on the main screen followed through the reflow: a row of the
// rows read (held rows first, then the screen's) and a column, or the
// place just past the character there (a pending wrap). Then where it went.
struct Tracked {
  int row = -1;  // -1: nothing followed
  int column = 0;
  bool pastCell = false;
  // Its line and its place in the line's cells (possibly past their end).
  std::size_t line = 0;
  std::size_t offset = 0;
  // Where it went: a row of the rows laid out, a column, and whether it
  // stands past the row's last column (a wrap pending): past the end of a
  // row the text fills.
  int newRow = 0;
  int newColumn = 0;
  bool pending = false;
};

// The main screen's text as logical lines of cells, then laid out again.
class Reflow {
 public:
  Reflow(int columns, Tracked* tracked, int trackedCount)
      : columns_(columns), tracked_(tracked), trackedCount_(trackedCount) {}

  // One row, in order, with its cells before `end` (the rest are normal
  // blanks) and its text's end; `ends` when the line ends on it.
  void AddRow(int sourceRow, const Line& line, int end, int textEnd, bool ends) {
    if (startsLine_) {
      lines_.push_back({cells_.size(), 0, 0, 0});
      startsLine_ = false;
    }
    const std::size_t from = lines_.back().from;
    for (int t = 0; t < trackedCount_; ++t) {
      Tracked& place = tracked_[t];
      if (place.row != sourceRow) continue;
      place.line = lines_.size() - 1;
      place.offset =
          cells_.size() - from + static_cast<std::size_t>(place.column) + (place.pastCell ? 1 : 0);
    }
    if (!ends) {
      // Every column is the line's: the cells, then the blanks after them;
      // the padding a wide character left at the end is not text.
      Take(line, 0, end);
      cells_.insert(cells_.end(), static_cast<std::size_t>(columns_ - end), CharCell{});
      return;
    }
    Take(line, 0, textEnd);
    lines_.back().text = cells_.size();
    Take(line, textEnd, end);  // blanks that may show a colour
    lines_.back().to = cells_.size();
    startsLine_ = true;
  }

  // Lays the lines out `width` columns wide, each from the start of a row,
  // the trailing blanks only as far as the row of the text's end goes.
  std::vector<Line> LayOut(int width) {
    constexpr std::uint8_t Slow = CharCell::Wide | CharCell::Continuation | CharCell::Marks;
    std::vector<Line> rows;
    rows.reserve(lines_.size() + cells_.size() / static_cast<std::size_t>(width) + 1);
    std::size_t nextMark = 0;
    for (std::size_t index = 0; index < lines_.size(); ++index) {
      const Span& span = lines_[index];
      rows.push_back(UnixScreen::LazyLine());
      int column = 0;
      const auto put = [&](std::size_t at, CharCell cell) {
        Line& row = rows.back();
        if (!row.cells) {
          row = UnixScreen::LineOfWidth(width);
          row.wrapped = false;
        }
        row.cells[static_cast<std::size_t>(column)] = cell;
        if (cell.HasMarks()) {
          while (nextMark < marks_.size() && marks_[nextMark].first < at) ++nextMark;
          if (!row.marks)
            row.marks = std::make_unique<UnixScreen::CellMarks[]>(static_cast<std::size_t>(width));
          row.marks[static_cast<std::size_t>(column)] = marks_[nextMark].second;
        }
        row.extent = ++column;
      };
      // Cells copied into the last row from `column` on, `count` of them.
      const auto copy = [&](std::size_t at, std::size_t count) {
        Line& row = rows.back();
        if (!row.cells) {
          row = UnixScreen::LineOfWidth(width);
          row.wrapped = false;
        }
        std::copy_n(cells_.data() + at, count, row.cells.get() + column);
        column += static_cast<int>(count);
        row.extent = column;
      };
      const bool plain = (span.flags & Slow) == 0;
      if (plain) {
        // One cell a character: the text fills rows in turn, and a place
        // followed at its `offset` lands at offset / width, offset % width.
        const std::size_t length = span.text - span.from;
        const int firstRow = static_cast<int>(rows.size()) - 1;
        for (int t = 0; t < trackedCount_; ++t) {
          Tracked& place = tracked_[t];
          if (place.row < 0 || place.line != index || place.offset >= length) continue;
          place.newRow =
              firstRow + static_cast<int>(place.offset / static_cast<std::size_t>(width));
          place.newColumn = static_cast<int>(place.offset % static_cast<std::size_t>(width));
          place.pending = false;
        }
        for (std::size_t at = span.from; at < span.text;) {
          if (column == width) {
            rows.back().wrapped = true;
            rows.push_back(UnixScreen::LazyLine());
            column = 0;
          }
          const std::size_t count =
              std::min(span.text - at, static_cast<std::size_t>(width - column));
          copy(at, count);
          at += count;
        }
      }
      for (std::size_t at = span.from; !plain && at < span.text; ++at) {
        CharCell cell = cells_[at];
        // No half of a wide character is laid out alone.
        if (cell.IsWide() && (at + 1 >= span.text || !cells_[at + 1].IsRightHalf())) {
          cell = CharCell::Blank(cell.Ink());
        } else if (cell.IsRightHalf() &&
                   (column == 0 ||
                    !rows.back().cells[static_cast<std::size_t>(column - 1)].IsWide())) {
          cell = CharCell::Blank(cell.Ink());
        }
        if (column == width || (cell.IsWide() && column == width - 1)) {
          if (column < width) put(at, CharCell::PaddingCell(cell.Ink()));
          rows.back().wrapped = true;
          rows.push_back(UnixScreen::LazyLine());
          column = 0;
        }
        Follow(index, at - span.from, static_cast<int>(rows.size()) - 1, column);
        put(at, cell);
      }
      const int endRow = static_cast<int>(rows.size()) - 1;
      const int endColumn = column;
      if (plain) {
        const std::size_t count =
            std::min(span.to - span.text, static_cast<std::size_t>(width - column));
        if (count > 0) copy(span.text, count);
      } else {
        for (std::size_t at = span.text; at < span.to && column < width; ++at) put(at, cells_[at]);
      }
      // Places past the text: as far past its end, in its last row.
      for (int t = 0; t < trackedCount_; ++t) {
        Tracked& place = tracked_[t];
        const std::size_t length = span.text - span.from;
        if (place.row < 0 || place.line != index || place.offset < length) continue;
        const std::size_t target = static_cast<std::size_t>(endColumn) + (place.offset - length);
        place.newRow = endRow;
        // At or past the end of a row the text fills: the next character
        // goes to the next row, as after that text's last character.
        place.pending = target >= static_cast<std::size_t>(width) && endColumn == width;
        place.newColumn = static_cast<int>(std::min<std::size_t>(target, width - 1));
      }
    }
    return rows;
  }

 private:
  struct Span {
    std::size_t from;    // the line's first cell
    std::size_t text;    // the end of its text
    std::size_t to;      // the end of the blanks after it that were written
    std::uint8_t flags;  // every flag of its cells (no half, no marks: laid out by copies)
  };

  // The cells of [from, to) but padding, as one copy when none is padding
  // or has marks.
  void Take(const Line& line, int from, int to) {
    if (from >= to) return;
    const CharCell* cells = line.cells.get();
    std::uint8_t flags = 0;
    for (int column = from; column < to; ++column) flags |= cells[column].flags;
    lines_.back().flags |= flags;
    if ((flags & (CharCell::Padding | CharCell::Marks)) == 0) {
      cells_.insert(cells_.end(), cells + from, cells + to);
      return;
    }
    for (int column = from; column < to; ++column) {
      const CharCell& cell = line.cells[static_cast<std::size_t>(column)];
      if (cell.IsPadding()) continue;
      if (cell.HasMarks())
        marks_.emplace_back(cells_.size(), line.marks[static_cast<std::size_t>(column)]);
      cells_.push_back(cell);
    }
  }

  void Follow(std::size_t line, std::size_t offset, int row, int column) {
    for (int t = 0; t < trackedCount_; ++t) {
      Tracked& place = tracked_[t];
      if (place.row < 0 || place.line != line || place.offset != offset) continue;
      place.newRow = row;
      place.newColumn = column;
      place.pending = false;
    }
  }

  int columns_;
  Tracked* tracked_;
  int trackedCount_;
  std::vector<CharCell> cells_;
  std::vector<std::pair<std::size_t, UnixScreen::CellMarks>> marks_;
  std::vector<Span> lines_;
  bool startsLine_ = true;
};

// A row's cells that matter, without making the cells of a blank one: the
// end of what was written (the rest are normal blanks) and of its text.
std::pair<int, int> RowEnds(Line& line, int columns) {
  if (line.Filled() && line.fill == CharCell{}) {
    const int end = std::min(line.extent, line.fillFrom);
    if (end == 0) return {0, 0};
  }
  if (!line.Settled()) UnixScreen::Settle(line, columns);
  return {line.extent, UnixScreen::TextEnd(line, columns)};
}

// A row of normal blanks that does not wrap, without making its cells.
bool BlankRow(const Line& line) {
  if (line.wrapped) return false;
  if (!line.Filled()) return line.extent == 0;
  return line.fill == CharCell{} && std::min(line.extent, line.fillFrom) == 0;
}

}  // namespace

void UnixModel::Resize(int columns, int rows) {
  columns = UnixScreen::ClampColumns(columns);
  rows = UnixScreen::ClampRows(rows);
  const int oldColumns = Columns(), oldRows = Rows();
  if (columns == oldColumns && rows == oldRows) return;
  const bool alternate = screen_.ShowingAlternate();

  // The alternate screen, cut: rows above its cursor go when it would fall
  // off the bottom.
  std::vector<Line> alternateRows;
  {
    screen_.ShowAlternate(true);
    const int from = alternate ? std::max(0, Row() - (rows - 1)) : 0;
    alternateRows = screen_.CutRows(from, rows, columns);
    screen_.ShowAlternate(false);
  }

  // The main screen's lines, the held rows first, and the places followed:
  // the cursor when the main screen shows (else the cursor ?1049h saved,
  // which leaving the alternate screen goes back to), and the saved cursor.
  const int held = scrollback_.Count();
  Tracked places[2];
  Tracked& anchor = places[0];
  Tracked& saved = places[1];
  if (!alternate) {
    anchor.row = held + Row();
    anchor.column = Column();
    anchor.pastCell = pendingWrap_;
    saved.row = held + std::min(saved_[0].row, oldRows - 1);
    saved.column = std::min(saved_[0].column, oldColumns - 1);
  } else {
    anchor.row = held + std::min(saved_[0].row, oldRows - 1);
    anchor.column = std::min(saved_[0].column, oldColumns - 1);
  }
  Reflow reflow(oldColumns, places, alternate ? 1 : 2);
  for (int index = 0; index < held; ++index) {
    Line& line = const_cast<Line&>(scrollback_.Row(index));
    const auto [end, text] = RowEnds(line, oldColumns);
    reflow.AddRow(index, line, end, text, !line.wrapped);
  }
  // The blank rows at the bottom below the places followed are read as
  // none: laid out they would be blank rows again, cut or padded alike.
  int lastRow = oldRows - 1;
  const int followed = std::max(anchor.row, saved.row) - held;
  while (lastRow > followed && BlankRow(screen_.TextLineAt(lastRow))) --lastRow;
  for (int row = 0; row <= lastRow; ++row) {
    Line& line = screen_.TextLineAt(row);
    const bool wrapped = screen_.Wrapped(row) && row < lastRow;
    const auto [end, text] = RowEnds(line, oldColumns);
    reflow.AddRow(held + row, line, end, text, !wrapped);
  }
  std::vector<Line> mainRows = reflow.LayOut(columns);

  // Rows leave the top only as far as the cursor needs; those below the
  // screen then are cut, and missing ones are blank.
  const int leave = std::max(0, anchor.newRow - (rows - 1));
  mainRows.resize(static_cast<std::size_t>(leave + rows));
  for (Line& line : mainRows)
    if (!line.cells) line.fillFrom = 0;  // a LazyLine
  screen_.Adopt(std::move(mainRows), std::move(alternateRows), columns);
  scrollback_.Reset();
  top_ = 0;
  bottom_ = leave + rows - 1;
  if (leave > 0) HoldRowsLeaving(leave);
  screen_.DropTopRows(leave);
  screen_.ShowAlternate(alternate);

  // The engine's state for the new size.
  size_.rows = rows;
  size_.columns = columns;
  top_ = 0;
  bottom_ = rows - 1;
  tabStops_.resize(static_cast<std::size_t>(columns), false);
  for (int column = oldColumns; column < columns; ++column)
    if (column % vt_engine::TabWidth == 0) tabStops_[static_cast<std::size_t>(column)] = true;
  const auto clampRow = [&](int row) { return std::clamp(row, 0, rows - 1); };
  const auto clampColumn = [&](int column) { return std::clamp(column, 0, columns - 1); };
  if (!alternate) {
    screen_.PlaceCursor(clampRow(anchor.newRow - leave), anchor.newColumn);
    pendingWrap_ = anchor.pending && autoWrap_;
    saved_[0].row = clampRow(saved.newRow - leave);
    saved_[0].column = saved.newColumn;
    saved_[1].row = clampRow(saved_[1].row);
    saved_[1].column = clampColumn(saved_[1].column);
  } else {
    const int from = std::max(0, Row() - (rows - 1));
    screen_.PlaceCursor(clampRow(Row() - from), clampColumn(Column()));
    pendingWrap_ = false;
    saved_[0].row = clampRow(anchor.newRow - leave);
    saved_[0].column = anchor.newColumn;
    saved_[1].row = clampRow(saved_[1].row - from);
    saved_[1].column = clampColumn(saved_[1].column);
  }
}

}  // namespace scrivlet::host
