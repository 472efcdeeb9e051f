#include "unix/converter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

LineWriter::LineWriter(int descriptor) : descriptor_(descriptor), buffer_(new char[BufferSize]) {}

bool LineWriter::WriteLine(std::string_view text) {
  if (used_ + text.size() < BufferSize) {  // the usual case: room for the line and its LF
    CopyBytes(reinterpret_cast<std::uint8_t*>(buffer_.get() + used_),
              reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    used_ += text.size();
    buffer_[used_++] = '\n';
    return error_ == 0;
  }
  return Put(text.data(), text.size()) && Put("\n", 1);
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
    const ssize_t wrote = write(descriptor_, buffer_.get() + at, used_ - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error_ = wrote < 0 ? errno : EIO;
      return false;
    }
    at += static_cast<std::size_t>(wrote);
  }
  used_ = 0;
  return true;
}

}  // namespace scrivlet::unixmode
