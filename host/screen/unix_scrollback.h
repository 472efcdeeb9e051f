// UnixScrollback: the text kept from rows that scrolled off the top of a
// UnixScreen, for the line they belong to.
//
// A row that leaves the top of the main screen marked wrapped belongs to
// the line that goes on below it; the console hands it here (Hold), and
// the capture of that line reads its text back (Text). A row that leaves
// unmarked ended its line, and the console clears what was kept (Clear).
//
// At most Limit bytes of text are kept, the end of the line: past that the
// start is dropped at a character boundary (KeptFrom, the one rule for
// every text cut to the limit). The last rows that left are held whole (a
// line of the grid goes in each one's place: a blank one, or one held
// before and dropped, which the scroll that follows blanks) and are
// encoded only when the text is read or more are held, since most lines
// they belong to were captured before they left and end before anyone
// asks; the text is the same either way.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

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

  // Takes `row` of the screen's showing grid, a blank line of its width
  // in its place, and keeps it after the rows taken before.
  void Hold(UnixScreen& screen, int row);
  // The line ended: nothing is kept.
  void Clear() {
    text_.clear();
    heldCount_ = 0;
  }
  // The text kept (UTF-8, whole characters, at most Limit bytes).
  std::string_view Text() const {
    if (heldCount_ != 0) EncodeHeld();
    return std::string_view(text_).substr(KeptFrom(text_));
  }

 private:
  static constexpr std::size_t HeldLimit = 8;
  void EncodeHeld() const;

  // Up to twice Limit: cut back to Limit when it grows past that.
  mutable std::string text_;
  // The first heldCount_ are the rows held, oldest first; the others are
  // lines to put in the place of the next ones (made when first needed).
  mutable std::array<UnixScreen::Line, HeldLimit> held_;
  mutable std::size_t heldCount_ = 0;
  int columns_ = 0;
};

}  // namespace scrivlet::host
