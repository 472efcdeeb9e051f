// TerminalPainter: what the two live displays (PcDisplay, UnixDisplay) share
// in writing to the real terminal. Each display decides what changed and
// where to draw it; the painter writes it: the SGR of an attribute, the
// relative cursor moves (CR, LF, CUU, CUD, CUF, CUB) and EL, into one buffer
// sent once a frame, and it keeps the pacing of frames and the state of a
// failed write.
//
// It tracks the terminal's cursor as a line and a column. Lines are counted
// by the display (0 is where its picture starts); the column is -1 when it
// is unknown or a wrap is pending, which the next move ends with a CR. The
// lowest line reached is the last the terminal is known to have below the
// picture: a newline past it may scroll the terminal, so it is sent in the
// default colours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/screen/colours.h"
#include "host/terminal/clock.h"

namespace scrivlet::host {

class OutputSink;

class TerminalPainter {
 public:
  static constexpr int FrameRate = 30;
  static constexpr std::int64_t FrameInterval = 1'000 * Milliseconds / FrameRate;

  // How a display spells its moves; each keeps the bytes it always sent.
  struct Moves {
    bool countOne = true;  // a move of 1 is written with its count ("ESC[1A"), else "ESC[A"
    bool backward = true;  // left by CUB (CR to the first column); else CR, then CUF
    bool down = false;     // down by CUD to the lowest line reached, then newlines; else newlines
  };

  TerminalPainter(OutputSink& sink, Clock& clock, Moves moves);

  // True at most FrameRate times a second: a frame is due now.
  bool FrameDue() {
    const std::int64_t now = clock_.Now();
    if (now < nextFrame_) return false;
    nextFrame_ = now + FrameInterval;
    return true;
  }
  // Starts a frame: false after a failed write, when nothing may be drawn.
  bool BeginFrame() {
    if (failed_) return false;
    ++frames_;
    return true;
  }
  std::uint64_t Frames() const { return frames_; }
  bool Failed() const { return failed_; }

  // Sends what the frame wrote. After a failed write nobody knows where the
  // terminal's cursor is, so nothing more is drawn until Forget.
  void Flush();
  // The end of the run: the default colours unless the terminal is known to
  // have them (sent even after a failure: the terminal may take it now), and
  // everything held.
  void Finish();
  // Nothing is known of the terminal any more (a stop and continue, a
  // resize): the cursor is on line 0 at an unknown column, the colours are
  // unknown, a failure is forgotten and the next frame is due at once.
  void Forget();

  // The terminal has `columns` columns: writing the last makes a wrap pending.
  void SetColumns(int columns) { columns_ = columns; }
  // The cursor is on `line`, the lowest line reached.
  void Place(std::int64_t line) { line_ = reached_ = line; }
  std::int64_t Reached() const { return reached_; }
  // Moves the cursor there by relative moves only.
  void MoveTo(std::int64_t line, int column);

  // The colours of a PC attribute (ESC[0m, ESC[H, ESC[2J in ClearScreen).
  void SetAttribute(std::uint8_t attribute) {
    if (attribute_ != attribute) WriteAttribute(attribute);
  }
  int Attribute() const { return attribute_; }
  // ESC[0m, whatever the terminal has.
  void ResetColours() {
    Emit("\x1b[0m");
    attribute_ = NormalAttribute;
  }
  // The rest of the line blank in the default colours (EL).
  void EraseRest() {
    SetAttribute(NormalAttribute);
    Emit("\x1b[K");
  }
  // The default colours, the whole terminal cleared, the cursor at its top
  // left on line 0.
  void ClearScreen();

  // `c` in UTF-8; the cursor does not move until Advance.
  void Put(char32_t c) {
    if (c < 0x80)
      out_ += static_cast<char>(c);
    else
      PutOutsideAscii(c);
  }
  // What was Put since took `cells` columns.
  void Advance(int cells) {
    column_ += cells;
    if (column_ >= columns_) column_ = -1;  // the terminal now has a wrap pending
  }

 private:
  void Emit(std::string_view bytes) { out_ += bytes; }
  void Number(int value);
  void Move(int count, char final);
  void WriteAttribute(std::uint8_t attribute);
  void PutOutsideAscii(char32_t c);

  OutputSink& sink_;
  Clock& clock_;
  Moves moves_;
  std::string out_;
  std::int64_t nextFrame_ = 0;
  std::uint64_t frames_ = 0;
  int columns_ = 1;
  std::int64_t line_ = 0;
  std::int64_t reached_ = 0;
  int column_ = -1;      // -1: unknown, or a wrap pending
  int attribute_ = -1;   // the terminal's current attribute; -1 unknown
  bool failed_ = false;  // a write failed: where the cursor is is unknown
};

}  // namespace scrivlet::host
