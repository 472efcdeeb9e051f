#include "unix/script_framing.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

namespace scrivlet::unixmode {

namespace {

constexpr std::string_view HeaderStart = "Script started on ";
constexpr std::string_view FooterStart = "Script done on ";

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// A line that is not empty and cannot be the start of a footer: one that
// passes through at a line start with nothing held. Its first byte first,
// since almost no line begins as a footer does.
bool PlainLineStart(std::span<const std::uint8_t> line) {
  return !line.empty() && !(line[0] == FooterStart[0] && StartsWith(line, FooterStart));
}

}  // namespace

QuotedNumberScanner::QuotedNumberScanner(const char* key)
    : key_(key), keyLength_(std::strlen(key)) {}

void QuotedNumberScanner::Feed(std::span<const std::uint8_t> text) {
  for (const std::uint8_t byte : text) Step(byte);
}

void QuotedNumberScanner::Step(std::uint8_t byte) {
  if (matched_ == keyLength_) {
    if (byte >= '0' && byte <= '9') {
      value_ = std::min<std::uint32_t>(value_ * 10 + (byte - '0'), MaxValue);
      digits_ = true;
      return;
    }
    if (byte == '"' && digits_) last_ = value_;
    matched_ = 0;
    value_ = 0;
    digits_ = false;
  }
  // The keys repeat no start of themselves within, so a byte that breaks a
  // match can only begin a new one.
  if (byte == static_cast<std::uint8_t>(key_[matched_])) {
    ++matched_;
  } else {
    matched_ = byte == static_cast<std::uint8_t>(key_[0]) ? 1 : 0;
  }
}

ScriptFraming::ScriptFraming(LineSource& lines) : lines_(lines) {}

ScriptFraming::ScriptFraming(LineReader& lines) : lines_(lines), reader_(&lines) {}

void ScriptFraming::ReadHeader() {
  while (firstLine_ && queueHead_ == queueSize_ && FillQueue()) {}
}

// Nearly every piece: the rest of a line that has started, or a line with
// nothing held before it that is neither the first line, nor empty, nor
// can begin a footer. Handed on as it came, without queueing; Feed would
// do the same with it.
bool ScriptFraming::PassesThrough(std::span<const std::uint8_t> piece, bool lineEnds) {
  if (state_ == State::Content) {
    if (piece.empty() && !lineEnds) return false;
  } else if (state_ != State::Clear || (!lineEnds && piece.size() < StartLength) ||
             !PlainLineStart(piece)) {
    return false;
  }
  state_ = lineEnds ? State::Clear : State::Content;
  return true;
}

// A shortcut beside NextHeld, the plain path: over a LineReader, at a line
// start with nothing queued or held (direct_), a whole line in the
// reader's buffer goes straight on when PassesThrough would pass it: when
// it is not empty and cannot begin a footer. Anything else goes to
// NextHeld, with the line when one was taken.
bool ScriptFraming::Next(std::span<const std::uint8_t>& piece, bool& lineEnds) {
  if (!direct_) return NextHeld(piece, lineEnds, false);
  std::span<const std::uint8_t> line;
  if (!reader_->TakeWholeLine(line)) return NextHeld(piece, lineEnds, false);
  piece = line;
  lineEnds = true;
  if (PlainLineStart(line)) return true;
  return NextHeld(piece, lineEnds, true);
}

bool ScriptFraming::NextHeld(std::span<const std::uint8_t>& piece, bool& lineEnds, bool taken) {
  for (;;) {
    bool got = taken;  // a piece to feed; else the data has ended
    if (!taken) {
      if (queueHead_ != queueSize_) {
        const Piece& next = queue_[queueHead_++];
        piece = next.bytes;
        lineEnds = next.lineEnds;
        if (queueHead_ == queueSize_) Settle();
        return true;
      }
      if (ended_) return false;
      got = lines_.Next(piece, lineEnds);
      if (got && PassesThrough(piece, lineEnds)) {
        Settle();  // a line started or ended
        return true;
      }
    }
    taken = false;
    // Only with the queue empty: what it held may point into start_,
    // footers_ or the source's last piece, which feeding overwrites.
    queueHead_ = 0;
    queueSize_ = 0;
    if (got) {
      Feed(piece, lineEnds);
    } else {
      EndOfData();
      ended_ = true;
    }
    Settle();
  }
}

// After Feed, which treats Clear as LineStart: a line start is Clear when
// nothing is held, and Next may take its shortcut over a LineReader when
// nothing is queued either.
void ScriptFraming::Settle() {
  if (state_ == State::Clear || state_ == State::LineStart) {
    const bool held = firstLine_ || pendingEmpty_ || footerHeld_ || startLength_ != 0;
    state_ = held ? State::LineStart : State::Clear;
  }
  direct_ = reader_ != nullptr && !ended_ && queueHead_ == queueSize_ && state_ == State::Clear;
}

bool ScriptFraming::FillQueue() {
  // Only with the queue empty: what it held may point into start_, footers_
  // or the source's last piece, which feeding overwrites.
  queueHead_ = 0;
  queueSize_ = 0;
  while (queueSize_ == 0) {
    if (ended_) return false;
    std::span<const std::uint8_t> piece;
    bool lineEnds = false;
    if (lines_.Next(piece, lineEnds)) {
      Feed(piece, lineEnds);
    } else {
      EndOfData();
      ended_ = true;
    }
    Settle();
  }
  return true;
}

void ScriptFraming::Emit(std::span<const std::uint8_t> bytes, bool lineEnds) {
  assert(queueSize_ < queue_.size());
  queue_[queueSize_++] = {bytes, lineEnds};
}

void ScriptFraming::ReleasePendingEmpty() {
  if (pendingEmpty_) Emit({}, true);
  pendingEmpty_ = false;
}

// A footer followed by another line was not the last line: it is content,
// and so is the empty line before it.
void ScriptFraming::ReleaseHeldFooter() {
  if (!footerHeld_) return;
  ReleasePendingEmpty();
  Emit({Footer(), footerLength_}, true);
  footerSlot_ ^= 1;
  footerHeld_ = false;
}

void ScriptFraming::Feed(std::span<const std::uint8_t> piece, bool lineEnds) {
  for (;;) {
    switch (state_) {
      case State::Clear:
      case State::LineStart: {
        // The line's first bytes, enough to tell a header or footer: taken
        // from the piece in place when it holds them, else gathered.
        std::span<const std::uint8_t> held;
        std::span<const std::uint8_t> head = piece;
        if (startLength_ > 0 || (piece.size() < StartLength && !lineEnds)) {
          const std::size_t take = std::min(StartLength - startLength_, piece.size());
          std::copy_n(piece.begin(), take, start_.begin() + startLength_);
          startLength_ += take;
          piece = piece.subspan(take);
          if (startLength_ < StartLength && !lineEnds) return;
          held = head = {start_.data(), startLength_};
          startLength_ = 0;
        }
        const bool first = firstLine_;
        firstLine_ = false;
        if (first && StartsWith(head, HeaderStart)) {
          headerSeen_ = true;
          columns_.Feed(held);
          rows_.Feed(held);
          state_ = State::Header;
          break;
        }
        if (head.empty() && lineEnds) {
          ReleaseHeldFooter();
          ReleasePendingEmpty();
          pendingEmpty_ = true;
          return;
        }
        ReleaseHeldFooter();
        if (StartsWith(head, FooterStart)) {
          std::copy(held.begin(), held.end(), Footer());
          footerLength_ = held.size();
          state_ = State::Footer;
          break;
        }
        ReleasePendingEmpty();
        if (!held.empty()) {
          Emit(held, lineEnds && piece.empty());
          if (piece.empty()) {
            if (!lineEnds) state_ = State::Content;
            return;
          }
        }
        state_ = State::Content;
        break;
      }
      case State::Content:
        if (!piece.empty() || lineEnds) Emit(piece, lineEnds);
        if (lineEnds) state_ = State::LineStart;
        return;
      case State::Header:
        columns_.Feed(piece);
        rows_.Feed(piece);
        if (lineEnds) state_ = State::LineStart;
        return;
      case State::Footer:
        if (footerLength_ + piece.size() > FooterLimit) {
          // Too long for a footer: an ordinary line after all.
          ReleasePendingEmpty();
          Emit({Footer(), footerLength_}, false);
          state_ = State::Content;
          break;
        }
        std::copy(piece.begin(), piece.end(), Footer() + footerLength_);
        footerLength_ += piece.size();
        if (lineEnds) {
          footerHeld_ = true;
          state_ = State::LineStart;
        }
        return;
    }
  }
}

void ScriptFraming::EndOfData() {
  if ((state_ != State::LineStart && state_ != State::Clear) || startLength_ > 0)
    Feed({}, true);  // a source that left a line open
  if (footerHeld_) {
    footerHeld_ = false;  // the last line was the footer: drop it and the empty line before it
    pendingEmpty_ = false;
  }
  ReleasePendingEmpty();
}

}  // namespace scrivlet::unixmode
