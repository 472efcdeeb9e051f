// TextChannels: the numbered file channels and what a text line is.
//
// Owns the channel table (one DOS handle per FileNumber 1 to 15,
// InvalidHandle while closed), opening and closing, the rules that cut a
// byte stream into lines (CR ends a line, an LF right after it belongs to
// the terminator, Ctrl-Z ends the data), the end-of-data test, line output
// and the existence test.
//
// As DOS code does, no routine here reports failure to its caller: a channel
// that failed to open stays closed and every later call on it fails without
// effect. For a caller that wants to know, the first DOS error per channel is
// kept (`LastError`), and `CloseAll` returns the first close error.
//
// May call: system/ only (DosServices, TextString, WriteText).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "system/dos_services.h"
#include "system/text_string.h"
#include "system/write_text.h"

namespace scrivlet {

// Names a channel, 1 to 15. The filter uses 1 for input and 2 for output.
using FileNumber = int;
inline constexpr FileNumber ChannelCount = 15;

// The longest line ReadLine gives: the string space less room for the
// program's other strings (the two file names, the captured row, the blank
// row and a few messages fit in 512 bytes). A longer line is cut here and its
// rest read as the next line, so memory stays bounded on any input. The
// line's CR and LF need no room of their own: they are looked for even right
// after a full buffer, so a line of exactly this length stays one line and a
// CR LF pair is never split.
inline constexpr std::size_t LineLengthLimit = StringSpaceSize - 512;

// Lines are read in chunks of at most this many bytes.
inline constexpr std::size_t ReadChunkSize = 256;

inline constexpr std::uint8_t CarriageReturn = 0x0D;
inline constexpr std::uint8_t LineFeed = 0x0A;
inline constexpr std::uint8_t EndOfData = 0x1A;  // Ctrl-Z

class TextChannels {
 public:
  explicit TextChannels(DosServices& dos);

  // File names are host paths of any length: a name is never cut short
  // (a cut name would open or create another file), so there is no 80-byte
  // name work area here.
  void OpenInput(FileNumber n, const TextString& name);
  void OpenOutput(FileNumber n, const TextString& name);

  // True when no line data remains: the next byte cannot be read or is
  // Ctrl-Z. Otherwise the byte is left to be read again and the answer is
  // False.
  Truth AtEndOfFile(FileNumber n);

  // The next line without its terminator. The second form fills `line`,
  // reusing its storage, so a loop over a file does not allocate per line.
  TextString ReadLine(FileNumber n);
  void ReadLine(FileNumber n, TextString& line);

  // The text's bytes, then CR LF.
  void WriteLine(FileNumber n, const TextString& text);

  // Closes channels 15 down to 1; a failing close stops it there. Returns
  // that failure (a write held back behind a buffer surfaces here too).
  DosError CloseAll();

  // True when `name`, as the host matches names, is a file that exists.
  // When it is not, `FindError` says why (ENOENT: nothing of that name).
  Truth FileExists(const TextString& name);
  DosError FindError() const { return findError_; }

  // The handle of channel n; InvalidHandle when n is closed or out of range.
  Handle HandleOf(FileNumber n) const;

  // The first DOS error on channel n since it was last opened: the open or
  // create itself, a read, a seek, a write or the close. NoError otherwise.
  DosError LastError(FileNumber n) const;

 private:
  bool InRange(FileNumber n) const { return n >= 1 && n <= ChannelCount; }
  void Open(FileNumber n, const TextString& name, bool create);
  void Note(FileNumber n, DosError error);
  // Reads up to `count` bytes behind the `filled` ones; the count read, 0 at
  // the end of the data or on an error (which is noted).
  std::size_t Fill(FileNumber n, std::size_t filled, std::size_t count);

  DosServices& dos_;
  // InvalidHandle while closed, so that the handle of a channel (asked
  // several times a line) is one load. [0] is never used.
  std::array<Handle, ChannelCount + 1> channels_{};
  std::array<DosError, ChannelCount + 1> errors_{};
  // The line buffer: the line's content, and room behind it for its CR and LF.
  std::vector<std::uint8_t> line_;
  std::uint8_t lookAhead_ = 0;
  FindArea findArea_{};
  DosError findError_ = NoError;
};

}  // namespace scrivlet
