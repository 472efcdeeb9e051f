// CastReader: the output of a terminal recording in the asciicast format
// (versions 1, 2 and 3), as lines cut at LF, with the recording's resizes
// and markers between them.
//
// The decoded data of every output event (`o`, or a version 1 frame) is one
// stream of bytes, cut at LF as LineReader cuts a plain capture: a
// recording without resizes gives exactly the lines of its joined output.
// Resizes (`r` events, and `CSI 8 ; rows ; cols t` in the output) and
// markers (`m`) go to a CastEvents sink at their place in that stream:
// before the piece that follows them is handed out, after every piece
// before them. Input (`i`), exit (`x`) and unknown events are skipped.
//
// Memory is flat whatever the input holds: the descriptor is read in
// chunks into one buffer, and strings are decoded as they stream into a
// second buffer of the same size. A line of a version 2 or 3 recording
// that fits in the buffer is decoded once it has ended; a longer one, and
// a version 1 document, are decoded as they come.
//
// JSON strings are decoded exactly, `\u` surrogate pairs included; a lone
// surrogate becomes U+FFFD, and an unknown escape or a `\u` without four
// hex digits is an error. Raw bytes in strings are passed on as they are.
//
// Bad input ends the data after the output of the lines before it, and
// Failure() says where and why. A last line without LF that stops inside
// an event (a recording that was killed) is a cut: the output before that
// event is handed out, the event's own is dropped (unless it was longer
// than the buffer and has already been handed out), and Cut() says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "unix/line_reader.h"
#include "unix/line_source.h"

namespace scrivlet::unixmode {

enum class CastFormat : std::uint8_t { None, V1, V2, V3 };

// The format of an input from its first bytes: a recording when, after an
// optional UTF-8 byte order mark and whitespace, they open a JSON object
// whose "version" is 1, 2 or 3 (keys before it are skipped). `decided` is
// false when the bytes end before that is known (more are needed);
// SniffLimit bytes are always enough: past them it is not a recording.
inline constexpr std::size_t SniffLimit = 64 * 1024;
CastFormat DetectCast(std::span<const std::uint8_t> start, bool& decided);

// Reads the start of `descriptor` (asking `gate` before each read, as
// LineReader does) until DetectCast decides, the data ends or SniffLimit
// bytes are held. `start` gets the bytes read, which the reader of the
// input must hand out first. `error` gets the errno of a failed read (the
// bytes before it count), `stopped` whether the gate refused.
CastFormat SniffCast(int descriptor, ReadGate* gate, std::vector<std::uint8_t>& start, int& error,
                     bool& stopped);

// Where the events of a recording go, called from CastReader::Next.
class CastEvents {
 public:
  // The screen is now `columns` x `rows` (as recorded, not checked: the
  // range accepted is the caller's). `inOutput`: from `CSI 8 ; rows ; cols
  // t` in the output rather than an `r` event.
  virtual void Resize(std::uint32_t columns, std::uint32_t rows, bool inOutput) = 0;
  // A marker with its label (possibly empty).
  virtual void Marker(std::string_view label) = 0;
  // Output comes next, or the data ended: called after one or more resizes,
  // before the piece after them is handed out (or Next says the data
  // ended), so that a sink may take only the last of resizes with no
  // output between them. A piece that is only the next CSI 8 ; rows ;
  // cols t (from its ESC in the same buffer) draws nothing and is not
  // output here.
  virtual void BeforeOutput() {}

 protected:
  ~CastEvents() = default;
};

struct CastFailure {
  std::uint64_t line;  // from 1
  std::string reason;
};

class CastReader : public LineSource {
 public:
  static constexpr std::size_t ChunkSize = 64 * 1024;
  // Labels and resize data are kept up to this length; a longer label is cut.
  static constexpr std::size_t LabelLimit = 256;

  // Reads `descriptor` (not owned), whose first bytes, already read, are
  // `start` (at most `chunkSize` of them), as a recording of `format`.
  // `chunkSize` is for tests that want small chunks (at least 16).
  CastReader(int descriptor, CastFormat format, std::span<const std::uint8_t> start = {},
             std::size_t chunkSize = ChunkSize);

  void SetGate(ReadGate* gate) { gate_ = gate; }
  // Off: the decoding's shortcuts are not taken, for tests that hold them
  // to the plain path. On by default.
  void SetShortcuts(bool on);
  void SetEvents(CastEvents* events) { events_ = events; }

  // Reads the header: for versions 2 and 3 its line, for version 1 the
  // document up to its "stdout". False when the data ended or failed first
  // (Failure(), Cut() or Error() say which). Next calls it when it has not
  // been called.
  bool ReadHeader();
  // The header's size; nothing when it has none (or null, or not a
  // whole number), saturated at UINT32_MAX.
  std::optional<std::uint32_t> Columns() const { return columns_; }
  std::optional<std::uint32_t> Rows() const { return rows_; }

  bool Next(std::span<const std::uint8_t>& piece, bool& lineEnds) override;

  // Bad input, once the data has ended on it.
  const std::optional<CastFailure>& Failure() const { return failure_; }
  // The data ended inside an event on a last line without LF: the line
  // it started on (0: not cut).
  std::uint64_t CutLine() const { return cutLine_; }
  // The errno of a read that failed, or 0; whether the gate refused.
  int Error() const { return error_; }
  bool Stopped() const { return stopped_; }

  ~CastReader() override;

  struct Parser;  // the JSON state machine (cast_reader.cpp)

 private:
  struct Split {
    std::size_t at;  // offset in the output buffer
    bool marker;
    bool inOutput;     // a resize from CSI 8 ; rows ; cols t
    std::size_t from;  // then where its ESC is in the buffer (NoStart: in an earlier one)
    std::uint32_t columns, rows;
    std::string label;
  };

  bool NextPiece(std::span<const std::uint8_t>& piece, bool& lineEnds);  // Next's plain path
  bool TakeLineBefore(std::size_t limit, std::span<const std::uint8_t>& line);
  bool Fill();    // reads more input after what is held; false at the end
  bool Decode();  // fills the output buffer; false at the end of the data
  bool FeedLine(const std::uint8_t* from, const std::uint8_t* to, bool ends);
  bool EndLine();                      // the parser's line has ended: its header or event
  void Finish();                       // the data ended: cut or complete
  void ScanResizes(std::size_t from);  // CSI 8 ; rows ; cols t in new output
  void AfterResizes() {
    if (resized_) [[unlikely]] {
      resized_ = false;
      events_->BeforeOutput();
    }
  }
  void Fail(std::uint64_t line, std::string reason);

  int descriptor_;
  CastFormat format_;
  std::size_t chunkSize_;
  std::unique_ptr<std::uint8_t[]> in_;
  std::size_t inAt_ = 0, inEnd_ = 0;
  std::unique_ptr<std::uint8_t[]> out_;
  std::size_t outAt_ = 0, outEnd_ = 0;
  // Up to here the output holds no resize or marker: Next's shortcut may
  // hand out a whole line before it (0 when shortcuts are off).
  std::size_t wholeBefore_ = 0;
  bool shortcuts_ = true;
  std::vector<Split> splits_;
  std::size_t splitAt_ = 0;
  std::unique_ptr<Parser> parser_;
  std::uint64_t line_ = 1;  // the line the input held starts on
  bool streaming_ = false;  // a line longer than the buffer, fed as it comes
  bool headerRead_ = false;
  bool inputEnded_ = false;
  bool finished_ = false;
  bool inLine_ = false;   // a line's pieces have been handed out, its end not yet
  bool started_ = false;  // a byte order mark has been looked for
  std::optional<std::uint32_t> columns_, rows_;
  std::optional<CastFailure> failure_;
  std::uint64_t cutLine_ = 0;
  int error_ = 0;
  bool stopped_ = false;
  ReadGate* gate_ = nullptr;
  CastEvents* events_ = nullptr;
  bool resized_ = false;  // a resize went to events_ since the last piece
  // The CSI 8 ; rows ; cols t scan, across events and buffers.
  std::uint8_t csiState_ = 0;
  std::uint32_t csiParams_[3] = {};
  std::uint8_t csiCount_ = 0;
  static constexpr std::size_t NoStart = static_cast<std::size_t>(-1);
  std::size_t csiStart_ = NoStart;  // the ESC of the sequence looked at, in the buffer
};

}  // namespace scrivlet::unixmode
