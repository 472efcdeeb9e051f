#include "unix/converter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace scrivlet::unixmode {

ScreenSize ChooseSize(int width, int height, std::optional<std::uint32_t> headerColumns,
                      std::optional<std::uint32_t> headerRows) {
  using host::CharScreen;
  const auto pick = [](int given, std::optional<std::uint32_t> header, int fallback, int low,
                       int high) {
    const long value = given != 0 ? given : header ? static_cast<long>(*header) : fallback;
    return static_cast<int>(std::clamp<long>(value, low, high));
  };
  return {pick(width, headerColumns, 80, CharScreen::MinColumns, CharScreen::MaxColumns),
          pick(height, headerRows, 24, CharScreen::MinRows, CharScreen::MaxRows)};
}

bool ConvertLines(LineSource& lines, host::UnixConsole& console,
                  const std::function<bool(std::string_view)>& emit,
                  const std::function<bool()>& stop) {
  static constexpr std::uint8_t LineEnd[] = {'\r', '\n'};
  std::string text;
  std::span<const std::uint8_t> piece;
  bool lineEnds = false;
  // Once per piece: before a line is written, and between the pieces of a
  // long one (a source that waits asks its own gate before each read).
  while (lines.Next(piece, lineEnds)) {
    console.Write(piece);
    if (stop && stop()) break;
    if (!lineEnds) continue;
    console.Write(LineEnd);
    console.CaptureLine(text);
    if (!emit(text)) return false;
  }
  return true;
}

LineWriter::LineWriter(int descriptor)
    : descriptor_(descriptor), buffer_(new char[BufferSize]) {}

bool LineWriter::WriteLine(std::string_view text) {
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
