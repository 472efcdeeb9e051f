// UnixScrollback: the rows that scrolled off the top of a UnixScreen, kept
// for the line they belong to.
//
// A row that leaves the top of the main screen marked wrapped belongs to
// the line that goes on below it; the console hands it here (Hold), and
// the capture of that line reads it back (Row). A row that leaves unmarked
// ended its line, and the console clears what was kept (Clear).
//
// A captured line keeps at most Limit bytes of text, its end: past that
// the start is dropped at a character boundary (KeptFrom, the one rule for
// every text cut to the limit). So only as many rows are held as can hold
// that much text (a full row gives at least one byte for every column but
// one): each row is taken out whole (a line goes in its place: a blank
// one, or the oldest held, which the newer ones make needless and the
// scroll that follows blanks), and its text is encoded only when a capture
// asks, since most lines they belong to were captured before they left and
// end before anyone asks. Holding a row costs the same however wide it is.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "host/screen/unix_screen.h"

namespace scrivlet::host {

class UnixScrollback {
 public:
  static constexpr std::size_t Limit = 64 * 1024;

  // Where the end of `text` that is kept starts: the first character
  // boundary at or after the point Limit bytes from its end (0 when the
  // text is no longer than that).
  static std::size_t KeptFrom(std::string_view text) {
    if (text.size() <= Limit) return 0;
    std::size_t from = text.size() - Limit;
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    return from;
  }

  // Takes the rows from..to-1 of the screen's showing grid, in order, a
  // line of its width in the place of each, and keeps them after the rows
  // taken before.
  void Hold(UnixScreen& screen, int from, int to);
  // Keeps `count` rows that are `cell` from their start (as
  // UnixScreen::FillToEnd fills them) after the rows taken before: rows of
  // a REP that came in and left again.
  void HoldFilled(const UnixScreen& screen, int count, CharCell cell);
  // How many rows of `columns` cells are held at most: the newest of them
  // hold Limit bytes of text.
  static int Capacity(int columns) {
    return static_cast<int>(Limit / static_cast<std::size_t>(columns - 1)) + 2;
  }
  // The line ended: nothing is kept.
  void Clear() { count_ = 0; }
  // Nothing kept, and the rows held from now on are of the screen's width
  // then (the screen was resized).
  void Reset() {
    rows_.clear();
    first_ = 0;
    count_ = 0;
  }
  // The rows kept, oldest first; each row's fill is settled when it is
  // asked for (a text kept with it stays: the row never changes again).
  int Count() const { return count_; }
  const UnixScreen::Line& Row(int index) const;
  // Calls `visit` with the style id of every cell of every row held.
  template <typename Visit>
  void ForEachStyle(Visit&& visit) const {
    for (const UnixScreen::Line& line : rows_) UnixScreen::VisitStyles(line, columns_, visit);
  }
  // A kept row's text before `end`, encoded once (UnixScreen::RowText).
  std::string_view RowText(int index, int end) const;

 private:
  // Puts `count` rows (at most the ring's size) after the rows kept, each
  // by `put(line, index)` into the line of its place in the ring, which is
  // the oldest row's when the ring is full.
  template <typename Put>
  void Place(const UnixScreen& screen, int count, Put&& put) {
    if (rows_.empty()) {
      columns_ = screen.Columns();
      rows_.resize(static_cast<std::size_t>(Capacity(columns_)));
    }
    const int size = static_cast<int>(rows_.size());
    int slot = first_ + count_;
    if (slot >= size) slot -= size;
    for (int index = 0; index < count; ++index) {
      UnixScreen::Line& line = rows_[static_cast<std::size_t>(slot)];
      if (!line.cells) [[unlikely]]
        line = screen.MakeLine();
      put(line, index);
      if (++slot == size) slot = 0;
      if (count_ == size) {
        first_ = slot;  // the oldest went
      } else {
        ++count_;
      }
    }
  }

  // A ring of rows, as many as Limit bytes of text can need.
  mutable std::vector<UnixScreen::Line> rows_;
  int first_ = 0;
  int count_ = 0;
  int columns_ = 0;
};

}  // namespace scrivlet::host
