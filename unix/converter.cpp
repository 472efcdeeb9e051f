#include "unix/converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace scrivlet::unixmode {

ScreenSize ChooseSize(int width, int height, std::optional<std::uint32_t> headerColumns,
                      std::optional<std::uint32_t> headerRows) {
  using host::UnixScreen;
  const auto pick = [](int given, std::optional<std::uint32_t> header, int fallback, int low,
                       int high) {
    const long value = given != 0 ? given : header ? static_cast<long>(*header) : fallback;
    return static_cast<int>(std::clamp<long>(value, low, high));
  };
  // Without a header's COLUMNS the log was never shown on a terminal of a
  // known width (a CI log, `make | tee`) and nobody wrapped it: the widest
  // screen, so a CR goes back to the start of the line as a log viewer shows.
  return {pick(width, headerColumns, UnixScreen::MaxColumns, UnixScreen::MinColumns,
               UnixScreen::MaxColumns),
          pick(height, headerRows, 24, UnixScreen::MinRows, UnixScreen::MaxRows)};
}

LineWriter::LineWriter(int descriptor, EndingTest ending)
    : descriptor_(descriptor), ending_(ending), buffer_(new char[BufferSize]) {
  struct stat status {};
  regular_ = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  if (regular_) {
    const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
    end_ = wholeEnd_ = at > 0 ? at : 0;
  }
}

LineWriter::~LineWriter() {
  if (noWait_ >= 0) ::close(noWait_);
}

void LineWriter::Drain() {
  if (!Flush()) used_ = 0;  // failed now or before: nothing more goes out
}

bool LineWriter::Put(const char* bytes, std::size_t count) {
  if (error_ != 0) return false;
  while (count != 0) {
    if (used_ == BufferSize && !Flush()) return false;
    const std::size_t n = std::min(count, BufferSize - used_);
    std::memcpy(buffer_.get() + used_, bytes, n);
    used_ += n;
    bytes += n;
    count -= n;
  }
  return true;
}

bool LineWriter::Flush() {
  if (error_ != 0) return false;
  std::size_t at = 0;
  while (at < used_) {
    if (!regular_ && ending_ != nullptr && ending_()) {
      WriteWithoutWaiting(at);
      break;
    }
    const ssize_t wrote = ::write(descriptor_, buffer_.get() + at, used_ - at);
    if (wrote < 0 && errno == EINTR) continue;  // the loop asks `ending` again
    if (wrote <= 0) return Failed(wrote < 0 ? errno : EIO);
    Wrote(at, static_cast<std::size_t>(wrote));
    at += static_cast<std::size_t>(wrote);
  }
  used_ = 0;
  return true;
}

void LineWriter::Wrote(std::size_t at, std::size_t count) {
  if (!regular_) return;
  const void* lineEnd = ::memrchr(buffer_.get() + at, '\n', count);
  if (lineEnd != nullptr)
    wholeEnd_ = end_ + (static_cast<const char*>(lineEnd) - (buffer_.get() + at)) + 1;
  end_ += static_cast<std::int64_t>(count);
}

bool LineWriter::Failed(int error) {
  error_ = error;
  used_ = 0;
  if (regular_ && wholeEnd_ < end_) {
    [[maybe_unused]] const int cut = ::ftruncate(descriptor_, wholeEnd_);
  }
  return false;
}

void LineWriter::WriteWithoutWaiting(std::size_t at) {
  if (noWait_ == -2) {
    // A description of its own, whose O_NONBLOCK the shell sharing the
    // descriptor never sees. (A socket cannot be opened so: dropped.)
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor_);
    noWait_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  while (noWait_ >= 0 && at < used_) {
    const ssize_t wrote = ::write(noWait_, buffer_.get() + at, used_ - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;  // full: nobody is waited for
    at += static_cast<std::size_t>(wrote);
  }
}

}  // namespace scrivlet::unixmode
