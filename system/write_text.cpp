#include "system/write_text.h"

#include <array>

namespace scrivlet {

namespace {
constexpr std::array<std::uint8_t, 2> LineEnd = {0x0D, 0x0A};

DosError WriteAll(DosServices& dos, Handle handle, std::span<const std::uint8_t> bytes) {
  const DosResult<std::size_t> written = dos.Write(handle, bytes);
  if (!written.Ok()) return written.error;
  return NoError;
}
}  // namespace

DosError WriteText(DosServices& dos, Handle handle, const TextString& text, bool lineEnd) {
  DosError first = NoError;
  if (!text.Empty()) first = WriteAll(dos, handle, text.Bytes());
  if (lineEnd) {
    const DosError second = WriteAll(dos, handle, LineEnd);
    if (first == NoError) first = second;
  }
  return first;
}

}  // namespace scrivlet
