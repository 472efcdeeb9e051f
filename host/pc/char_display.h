// CharDisplay: the real terminal as a window on a screen of characters (the
// Unix capture mode's CharScreen), as TerminalDisplay is for the PC's.
//
// Safety: what it writes is composed from cell contents and nothing else:
// the characters the cells hold in UTF-8 (never a control: the console
// stores none), the marks that join them save the invisible format
// characters (bidirectional overrides and the like), and its own SGR, CR,
// LF, CUU and EL. No input byte is ever passed on.
//
// Cost: it paints at most FrameRate times a second. A frame draws the rows
// in use again, each ended by EL, over the picture of the last frame; rows
// that scrolled off the screen since then stay above it, in the terminal's
// history. Only relative moves are used, so the picture starts on the line
// the terminal's cursor was on and the terminal's cursor is left below it.
#pragma once

#include <cstdint>
#include <string>

#include "host/pc/clock.h"
#include "host/pc/terminal_output.h"
#include "host/video/char_screen.h"

namespace scrivlet::host {

class CharDisplay {
 public:
  static constexpr std::int64_t FrameInterval = TerminalDisplay::FrameInterval;

  CharDisplay(const CharScreen& screen, OutputSink& sink, Clock& clock, TerminalSize size);

  // Paints when a frame is due.
  void Written();
  // Paints now.
  void Frame();
  // A last frame, then the attributes reset.
  void Finish();
  // Starts again on the cursor's line with nothing known of the terminal.
  void Redraw(TerminalSize size);

 private:
  void DrawRow(int row);
  void SetAttribute(std::uint8_t attribute);

  const CharScreen& screen_;
  OutputSink& sink_;
  Clock& clock_;
  TerminalSize size_;
  std::string out_;
  std::int64_t nextFrame_ = 0;
  int painted_ = 0;  // lines of the last frame's picture, above the terminal's cursor
  int used_ = 0;     // screen rows in use so far
  std::uint64_t seenScrolls_;
  int attribute_ = -1;
  bool failed_ = false;
};

}  // namespace scrivlet::host
