// ConsoleServices: what the filter asks of the PC console.
//
// Console text goes out through DOS standard output, so that the ANSI driver
// sees every byte. Clearing the screen, the cursor row and the keyboard test
// go through the BIOS; reading characters back goes straight to video memory.
//
// The object owns the read-back configuration: the video segment and the
// retrace port, settled by the adapter probe at the first read-back and kept
// for the rest of the run. Everything else is asked of the BIOS afresh on
// every call, since the program never sets a mode and cannot know it.
#pragma once

#include <cstdint>

#include "console/bios_services.h"
#include "system/dos_services.h"
#include "system/text_string.h"

namespace scrivlet {

inline constexpr std::uint8_t ClearAttribute = 0x07;  // light grey on black
inline constexpr std::uint16_t MonochromeSegment = 0xB000;
inline constexpr std::uint16_t ColourSegment = 0xB800;
inline constexpr std::uint16_t CgaStatusPort = 0x03DA;
inline constexpr std::uint16_t NoRetracePort = 0;

class ConsoleServices {
 public:
  ConsoleServices(DosServices& dos, BiosServices& bios, MachineBus& bus);

  // Writes `text` to the console (standard output), then CR LF when
  // `lineEnd` is set. Failures are ignored.
  void ConsoleWrite(const TextString& text, bool lineEnd);

  // Blanks the whole screen through the BIOS and puts the cursor at the top
  // left of page 0.
  void ClearScreen();

  // The cursor's row on the active page, 1-based.
  int CursorRow();

  // The first waiting keystroke, left in the buffer: 0 when none, its ASCII
  // code when it has one, otherwise minus its scan code.
  int PeekKey();

  // Overwrites every byte of `text` with the characters of consecutive cells
  // of page 0, starting at 1-based `row` and `column` and running on into
  // the following rows. The length of `text` never changes.
  void ReadScreenText(int& row, int& column, TextString& text);

 private:
  // Settles VideoSegment and RetraceSyncPort; runs once, at the first
  // read-back.
  void VideoAdapterProbe();
  int ScreenColumns();
  int ScreenRows();
  std::uint8_t ReadCharacter(std::uint16_t offset);
  // Reads the characters of `cells.size()` cells from cell `first` on, all
  // inside the page.
  void ReadCharacters(std::int64_t first, std::span<std::uint8_t> cells);

  DosServices& dos_;
  BiosServices& bios_;
  MachineBus& bus_;
  bool probed_ = false;
  std::uint16_t videoSegment_ = ColourSegment;
  std::uint16_t retraceSyncPort_ = NoRetracePort;
};

}  // namespace scrivlet
