#include "system/write_text.h"

#include <array>

namespace scrivlet {

namespace {
constexpr std::array<std::uint8_t, 2> LineEnd = {0x0D, 0x0A};

// One DOS write; a short count is taken as it is, as DOS code does.
DosError WriteOnce(DosServices& dos, Handle handle, std::span<const std::uint8_t> bytes) {
  return dos.Write(handle, bytes).error;
}
}  // namespace

DosError WriteText(DosServices& dos, Handle handle, const TextString& text, bool lineEnd) {
  DosError first = NoError;
  if (!text.Empty()) first = WriteOnce(dos, handle, text.Bytes());
  if (lineEnd) {
    const DosError second = WriteOnce(dos, handle, LineEnd);
    if (first == NoError) first = second;
  }
  return first;
}

}  // namespace scrivlet
