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

  // Takes `row` of the screen's showing grid, a line of its width in its
  // place, and keeps it after the rows taken before.
  void Hold(UnixScreen& screen, int row);
  // How many rows of `columns` cells are held at most: the newest of them
  // hold Limit bytes of text.
  static int Capacity(int columns) {
    return static_cast<int>(Limit / static_cast<std::size_t>(columns - 1)) + 2;
  }
  // The line ended: nothing is kept.
  void Clear() { count_ = 0; }
  // The rows kept, oldest first; each row is settled when it is asked for.
  int Count() const { return count_; }
  const UnixScreen::Line& Row(int index) const;
  // Calls `visit` with the style id of every cell of every row held.
  template <typename Visit>
  void ForEachStyle(Visit&& visit) const {
    for (const UnixScreen::Line& line : rows_) UnixScreen::VisitStyles(line, columns_, visit);
  }

 private:
  // A ring of rows, as many as Limit bytes of text can need.
  mutable std::vector<UnixScreen::Line> rows_;
  int first_ = 0;
  int count_ = 0;
  int columns_ = 0;
};

}  // namespace scrivlet::host
