#include "host/terminal/pc_display.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/screen/colours.h"
#include "host/screen/cp437.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {
namespace {

bool IsDefaultBlank(const Cell& cell) {
  return (cell.character == BlankCharacter || cell.character == 0) &&
         cell.attribute == NormalAttribute;
}

}  // namespace

FdSink::~FdSink() {
  if (ownNoWait_) ::close(noWait_);
}

bool FdSink::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (ending_ != nullptr && ending_()) return WriteWithoutWaiting(bytes);
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && (errno != EINTR || ending_ == nullptr)) return false;
      continue;
    }
    // A signal: with an ending test, the loop asks it again.
    if (n < 0 && errno == EINTR && ending_ != nullptr) continue;
    return false;  // EPIPE, EBADF, EIO (hung up), EINTR (a signal to act on)
  }
  return true;
}

int FdSink::NoWaitDescriptor() {
  if (noWait_ != Unknown) return noWait_;
  struct stat status {};
  noWait_ = -1;
  if (::fstat(fd_, &status) != 0) return noWait_;
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
    noWait_ = fd_;  // never waits for a reader
    return noWait_;
  }
  // A pipe, FIFO or terminal opened again is a description of its own, whose
  // O_NONBLOCK the shell that shares descriptor fd_ never sees. (A socket
  // cannot be opened so; its output is dropped.)
  const std::string path = "/proc/self/fd/" + std::to_string(fd_);
  const int opened = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened >= 0) {
    noWait_ = opened;
    ownNoWait_ = true;
  }
  return noWait_;
}

bool FdSink::WriteWithoutWaiting(std::span<const std::uint8_t> bytes) {
  const int fd = NoWaitDescriptor();
  if (fd < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;  // EAGAIN: full, and nobody will be waited for
  }
  return true;
}

TerminalSize QueryTerminalSize(int fd) {
  winsize size{};
  TerminalSize result;
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_row > 0) result.rows = size.ws_row;
    if (size.ws_col > 0) result.columns = size.ws_col;
  }
  return result;
}

void Passthrough::Written(std::span<const std::uint8_t> bytes) {
  if (pending_ + bytes.size() > BufferSize) Flush();
  if (bytes.size() >= BufferSize) {
    sink_.Write(bytes);  // a failure is dropped: the conversion goes on
    return;
  }
  CopyLongBytes(buffer_.get() + pending_, bytes.data(), bytes.size());
  pending_ += bytes.size();
}

void Passthrough::Flush() {
  if (pending_ == 0) return;
  sink_.Write({buffer_.get(), pending_});
  pending_ = 0;
}

PcDisplay::PcDisplay(const PcScreen& screen, OutputSink& sink, Clock& clock, TerminalSize size)
    : screen_(screen),
      painter_(sink, clock, {.countOne = true, .backward = true, .down = false}),
      seenClears_(screen.ClearCount()),
      origin_(static_cast<std::int64_t>(screen.ScrollCount())) {
  SetSize(size);
  // The line the cursor is on is taken as empty; lines below it are
  // unknown until the display reaches them.
  Shadow(0).known = true;
}

void PcDisplay::SetSize(TerminalSize size) {
  terminalRows_ = std::max(size.rows, 1);
  terminalColumns_ = std::max(size.columns, 1);
  painter_.SetColumns(terminalColumns_);
  rows_ = std::min(ScreenRows, terminalRows_);
  // A terminal of 80 columns or more shows whole rows; a narrower one shows
  // one column less than it has, so writing its last shown column never
  // triggers the terminal's own wrap.
  width_ = terminalColumns_ >= ScreenColumns ? ScreenColumns : std::max(terminalColumns_ - 1, 1);
}

void PcDisplay::Redraw(TerminalSize size) {
  SetSize(size);
  // Whatever the terminal did meanwhile (a shell's prompt, a reflow of its
  // lines), the cursor is on a line of its own choosing: that line becomes
  // line 0 and nothing on it or below is known. The picture is drawn anew
  // from there; what was drawn before stays above, in the history.
  seenClears_ = screen_.ClearCount();
  origin_ = static_cast<std::int64_t>(screen_.ScrollCount());
  drawn_ = false;
  painter_.Forget();
  ForgetShadow(false);
}

void PcDisplay::Frame() {
  Paint();
  painter_.Flush();
}

void PcDisplay::Finish() {
  Paint();
  painter_.ResetColours();  // sent even after a failure: the terminal may take it now
  painter_.Flush();
}

PcDisplay::ShadowLine& PcDisplay::Shadow(std::int64_t line) {
  return shadow_[static_cast<std::size_t>(((line % ScreenRows) + ScreenRows) % ScreenRows)];
}

void PcDisplay::ForgetShadow(bool blank) {
  for (ShadowLine& s : shadow_) {
    s.cells.fill(Cell{});
    s.known = blank;
  }
}

void PcDisplay::Paint() {
  if (!painter_.BeginFrame()) return;
  const auto scrolls = static_cast<std::int64_t>(screen_.ScrollCount());

  if (screen_.ClearCount() != seenClears_) {
    seenClears_ = screen_.ClearCount();
    painter_.ClearScreen();
    origin_ = scrolls;
    drawn_ = false;
    ForgetShadow(true);
  }
  // The rows in use: down to the cursor or the last row with anything on it.
  const int cursorRow = screen_.CursorRow();
  int lastUsed = cursorRow;
  for (int r = ScreenRows - 1; r > cursorRow; --r) {
    const PcScreen::Row& row = screen_.RowAt(r);
    if (!std::all_of(row.begin(), row.begin() + width_, IsDefaultBlank)) {
      lastUsed = r;
      break;
    }
  }
  // A terminal with fewer rows shows the bottom ones, keeping the cursor's.
  int top = std::max(0, lastUsed - (rows_ - 1));
  if (cursorRow < top) top = cursorRow;
  int last = std::min(lastUsed, top + rows_ - 1);

  // Lines that scrolled past since the last frame are skipped: the rows go
  // on right below what the terminal already shows.
  const std::int64_t firstFree = drawn_ ? painter_.Reached() + 1 : 0;
  if (scrolls - origin_ + top > firstFree) origin_ = scrolls + top - firstFree;

  auto lineOf = [&](int row) { return scrolls - origin_ + row; };
  // Rows below the last one in use that the terminal shows from an earlier
  // frame are drawn too, so that what was erased there goes.
  const std::int64_t shownBelow =
      std::min<std::int64_t>(painter_.Reached() - lineOf(0), ScreenRows - 1);
  last = static_cast<int>(
      std::min<std::int64_t>(std::max<std::int64_t>(last, shownBelow), top + rows_ - 1));
  // Only lines still on the terminal can be drawn. On a terminal with fewer
  // rows than the screen, rows wanted above its top (the cursor went up)
  // are drawn from its top line down instead, and what lies below them goes.
  const std::int64_t reachable =
      std::max<std::int64_t>(0, std::max(painter_.Reached(), lineOf(last)) - (terminalRows_ - 1));
  if (lineOf(top) < reachable) origin_ -= reachable - lineOf(top);

  for (int r = top; r <= last; ++r) DrawRow(lineOf(r), screen_.RowAt(r));
  static const PcScreen::Row blank{};
  for (std::int64_t line = lineOf(last) + 1; line <= painter_.Reached(); ++line)
    DrawRow(line, blank);
  MoveTo(lineOf(cursorRow), std::min(screen_.CursorColumn(), width_ - 1));
}

void PcDisplay::DrawRow(std::int64_t line, const PcScreen::Row& row) {
  const bool known = line <= painter_.Reached() && Shadow(line).known;
  int ink = width_ - 1;  // the last cell that is not a default blank
  while (ink >= 0 && IsDefaultBlank(row[ink])) --ink;

  int first = 0;
  int lastDiff = width_ - 1;
  if (known) {
    const PcScreen::Row& shown = Shadow(line).cells;
    while (first < width_ && shown[first] == row[first]) ++first;
    if (first == width_) return;
    while (shown[lastDiff] == row[lastDiff]) --lastDiff;
  }

  MoveTo(line, first);
  for (int c = first; c <= std::min(lastDiff, ink); ++c) {
    painter_.SetAttribute(row[c].attribute);
    painter_.Put(Cp437Glyph(row[c].character));
    painter_.Advance(1);
  }
  // The rest of the line is blank: erase it rather than send spaces.
  if (lastDiff > ink) painter_.EraseRest();
  drawn_ = true;
  ShadowLine& shadow = Shadow(line);
  shadow.cells = row;
  shadow.known = true;
}

void PcDisplay::MoveTo(std::int64_t line, int column) {
  const std::int64_t reached = painter_.Reached();
  painter_.MoveTo(line, column);
  // Lines the terminal brought in below are unknown until drawn.
  for (std::int64_t l = std::max(reached + 1, painter_.Reached() - ScreenRows + 1);
       l <= painter_.Reached(); ++l)
    Shadow(l).known = false;
}

}  // namespace scrivlet::host
