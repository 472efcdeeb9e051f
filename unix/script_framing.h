// ScriptFraming: takes off the lines that `script` (util-linux) adds to the
// log it records, and reads the terminal's size from its header.
//
// The log starts with a header line and ends with a footer:
//
//   Script started on 2024-05-01 10:00:00+00:00 [COMMAND="ls" TERM="xterm-256color"
//   TTY="/dev/pts/1" COLUMNS="80" LINES="24"]\n
//   ...what the terminal got...
//   \nScript done on 2024-05-01 10:00:01+00:00 [COMMAND_EXIT_CODE="0"]\n
//
// The LF before the footer ends the last line of output, so when the output
// itself ended with a line end it makes an empty line of its own.
//
// A first line that begins with "Script started on " is the header: it is
// not handed on, and its last COLUMNS="N" and LINES="N" give the size (the
// command is written before them and may hold the same words). A last line
// that begins with "Script done on " is the footer: it is not handed on, and
// nor is an empty line right before it. Every other line is handed on as it
// came, in the same pieces or split once more where its start was held.
//
// To know that a footer is the last line, it holds an empty line until the
// next line starts, and a footer (at most FooterLimit bytes; a longer one is
// an ordinary line) until the next line starts or the data ends. Memory is
// fixed. Any other piece is handed on as the source gave it, without a copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "unix/line_reader.h"
#include "unix/line_source.h"

namespace scrivlet::unixmode {

// Finds the last KEY="digits" in text fed in pieces. Values saturate at
// MaxValue.
class QuotedNumberScanner {
 public:
  static constexpr std::uint32_t MaxValue = 1'000'000;
  explicit QuotedNumberScanner(const char* key);  // e.g. `COLUMNS="`
  void Feed(std::span<const std::uint8_t> text);
  std::optional<std::uint32_t> Last() const { return last_; }

 private:
  void Step(std::uint8_t byte);

  const char* key_;
  std::size_t keyLength_;
  std::size_t matched_ = 0;  // bytes of the key matched so far
  std::uint32_t value_ = 0;
  bool digits_ = false;  // a digit has come since the key
  std::optional<std::uint32_t> last_;
};

class ScriptFraming : public LineSource {
 public:
  static constexpr std::size_t FooterLimit = 1024;

  explicit ScriptFraming(LineSource& lines);
  // The same over a LineReader, whose lines it takes without a virtual call
  // (the mode's case: a short line then costs a few instructions here).
  explicit ScriptFraming(LineReader& lines);

  bool Next(std::span<const std::uint8_t>& piece, bool& lineEnds) override;

  // Reads the header, if there is one, without handing out anything, so
  // that the size is known before the first line. Next does it too.
  void ReadHeader();

  bool HeaderSeen() const { return headerSeen_; }
  // The header's last COLUMNS and LINES values, once the header is read.
  std::optional<std::uint32_t> Columns() const { return columns_.Last(); }
  std::optional<std::uint32_t> Rows() const { return rows_.Last(); }

 private:
  static constexpr std::size_t StartLength = 18;  // "Script started on "

  // Clear: a line start with nothing held and the first line behind;
  // Content: inside a line handed on as it comes. In both a piece that
  // passes through needs no more than PassesThrough's look. LineStart: a
  // line start that Feed must see (the first line, a line start gathered,
  // an empty line or a footer held).
  enum class State : std::uint8_t { Clear, Content, LineStart, Header, Footer };

  struct Piece {
    std::span<const std::uint8_t> bytes;
    bool lineEnds;
  };

  // Next's plain path; `taken`: Next's shortcut took the whole line in
  // `piece` and it did not pass through.
  bool NextHeld(std::span<const std::uint8_t>& piece, bool& lineEnds, bool taken);
  bool FillQueue();  // false once the data has ended and the queue is empty
  bool PassesThrough(std::span<const std::uint8_t> piece, bool lineEnds);
  void Feed(std::span<const std::uint8_t> piece, bool lineEnds);
  void Settle();
  void EndOfData();
  void Emit(std::span<const std::uint8_t> bytes, bool lineEnds);
  void ReleasePendingEmpty();
  void ReleaseHeldFooter();

  LineSource& lines_;
  LineReader* reader_ = nullptr;  // lines_, when it is known to be one
  State state_ = State::LineStart;
  // reader_ set, nothing queued, the data not ended, and state_ Clear:
  // Next may take its shortcut.
  bool direct_ = false;
  bool firstLine_ = true;
  bool headerSeen_ = false;
  bool pendingEmpty_ = false;  // an empty line, held until the next line starts
  bool footerHeld_ = false;    // a whole footer line in Footer(), held the same way
  bool ended_ = false;
  QuotedNumberScanner columns_{"COLUMNS=\""};
  QuotedNumberScanner rows_{"LINES=\""};

  std::array<std::uint8_t, StartLength> start_{};  // a line's start, when it came in small pieces
  std::size_t startLength_ = 0;
  // Two, used in turn: a held footer released as content is handed out from
  // one while a line after it that may be the footer fills the other.
  std::array<std::array<std::uint8_t, FooterLimit>, 2> footers_{};
  std::size_t footerSlot_ = 0;
  std::size_t footerLength_ = 0;
  std::uint8_t* Footer() { return footers_[footerSlot_].data(); }

  std::array<Piece, 6> queue_{};  // what is ready to hand out
  std::size_t queueHead_ = 0;
  std::size_t queueSize_ = 0;
};

}  // namespace scrivlet::unixmode
