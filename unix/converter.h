// The conversion loop of the Unix capture mode, and its output.
//
// Each line of the source goes through the console in the pieces it comes
// in, then CR LF, as a terminal driver ends it; the logical line that ends
// on the row above the cursor is then one line of output, UTF-8 and LF.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/vt/unix_console.h"
#include "runtime/byte_ops.h"
#include "unix/line_source.h"

namespace scrivlet::unixmode {

struct ScreenSize {
  int columns;
  int rows;
};

// The size given on the command line (0: not given), else the header's,
// else 1000 columns (the widest screen: a log without a header's COLUMNS
// was not wrapped by a terminal) by 24 rows; each cut to the accepted range
// (host::UnixScreen's).
ScreenSize ChooseSize(int width, int height, std::optional<std::uint32_t> headerColumns,
                      std::optional<std::uint32_t> headerRows);

// Converts lines until the source ends, `lineEnded` refuses a line (false:
// the output failed) or `stop` says so (checked after each piece is drawn,
// so a line that has ended is not written once a stop came, nor one cut
// short by it). `lineEnded` is called once each line has been drawn, and
// captures what it writes. Returns false when it refused.
// A template, so that the two calls a line makes inline.
template <typename LineEnded, typename Stop>
bool ConvertEachLine(LineSource& lines, host::UnixConsole& console, LineEnded&& lineEnded,
                     Stop&& stop) {
  static constexpr std::uint8_t LineEnd[] = {'\r', '\n'};
  std::span<const std::uint8_t> piece;
  bool lineEnds = false;
  // Once per piece: before a line is written, and between the pieces of a
  // long one (a source that waits asks its own gate before each read).
  std::array<std::uint8_t, 256> joined;  // a short line and its CR LF, drawn in one write
  while (lines.Next(piece, lineEnds)) {
    if (!lineEnds || piece.size() > joined.size() - 2) {
      console.Write(piece);
      if (stop()) break;
      if (!lineEnds) continue;
      console.Write(LineEnd);
    } else {
      if (stop()) break;
      if (console.PlainLineWritable(piece) && console.WritePlainLine(piece)) {
        if (!lineEnded()) return false;
        continue;
      }
      CopyBytes(joined.data(), piece.data(), piece.size());
      joined[piece.size()] = LineEnd[0];
      joined[piece.size() + 1] = LineEnd[1];
      console.Write({joined.data(), piece.size() + 2});
    }
    if (!lineEnded()) return false;
  }
  return true;
}
// The same, `emit` given each line's text (UnixConsole::CaptureLineView).
template <typename Emit, typename Stop>
bool ConvertLines(LineSource& lines, host::UnixConsole& console, Emit&& emit, Stop&& stop) {
  std::string text;
  return ConvertEachLine(
      lines, console, [&] { return emit(console.CaptureLineView(text)); }, stop);
}
template <typename Emit>
bool ConvertLines(LineSource& lines, host::UnixConsole& console, Emit&& emit) {
  return ConvertLines(lines, console, emit, [] { return false; });
}

// Lines out to a descriptor, each with an LF, gathered into writes of
// BufferSize bytes. A failed write is kept: every later call fails, and a
// regular file is cut back to the end of its last whole line (a full disk,
// a file size limit), as far as this writer wrote it.
//
// `ending` (may be null) says that a signal is ending the run: from then on
// nothing waits. A regular file is still written whole (it never waits for
// a reader); a pipe, FIFO or terminal gets what it takes at once, through a
// non-blocking description of its own, and the rest is dropped, so a reader
// that stopped reading cannot hold the end up. A write that a signal
// interrupts asks `ending` again.
class LineWriter {
 public:
  static constexpr std::size_t BufferSize = 64 * 1024;
  using EndingTest = bool (*)();
  explicit LineWriter(int descriptor, EndingTest ending = nullptr);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  // Inline where it is called: the usual line is a copy and an LF.
  [[gnu::always_inline]] bool WriteLine(std::string_view text) {
    if (used_ + text.size() < BufferSize) {  // the usual case: room for the line and its LF
      CopyBytes(reinterpret_cast<std::uint8_t*>(buffer_.get() + used_),
                reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
      used_ += text.size();
      buffer_[used_++] = '\n';
      return error_ == 0;
    }
    return Put(text.data(), text.size()) && Put("\n", 1);
  }
  // Bytes that are not a line of their own (a document's head or end).
  bool Put(const char* bytes, std::size_t count);
  bool Flush();
  int Error() const { return error_; }

  // A line written in place, piece by piece (as the formats write one),
  // with no copy of it made first: Room(count) is the free part of the
  // buffer, at least `count` bytes (at most RoomMost), what was in it
  // written out first when they would not fit (after a failed write, the
  // buffer is empty and stays so); Used(end) keeps what was written up to
  // `end`, EndLine() adds the LF, for which Room always leaves a byte.
  static constexpr std::size_t RoomMost = BufferSize - 1;
  struct Space {
    char* at;
    char* end;
  };
  Space Room(std::size_t count) {
    if (used_ + count >= BufferSize) Drain();
    return {buffer_.get() + used_, buffer_.get() + RoomMost};
  }
  void Used(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  bool EndLine() {
    buffer_[used_++] = '\n';
    return error_ == 0;
  }

 private:
  void Drain();
  bool Failed(int error);
  void WriteWithoutWaiting(std::size_t at);
  void Wrote(std::size_t at, std::size_t count);

  int descriptor_;
  EndingTest ending_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
  bool regular_ = false;
  // A regular file: where this writer's bytes end, and where its last whole
  // line ends (file offsets).
  std::int64_t end_ = 0;
  std::int64_t wholeEnd_ = 0;
  int noWait_ = -2;  // the non-blocking descriptor; -1 none, -2 not made yet
};

}  // namespace scrivlet::unixmode
