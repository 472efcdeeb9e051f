// dos_read_pattern INPUT [OUTPUT]
//
// Makes the calls the line reader makes, per line: a 1-byte read and a
// 1-byte seek back (the end-of-data test), then 256-byte chunks up to the CR
// (and a following LF) and one seek back over the bytes not used. With
// OUTPUT it also writes 79 bytes and CR LF per line, as the filter does.
// Run under `strace -c -f` to count the system calls a conversion costs.
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/dos/posix_dos.h"

namespace {

struct NullConsole : scrivlet::host::CharacterDevice {
  scrivlet::DosResult<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    return {bytes.size(), scrivlet::NoError};
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace scrivlet;
  if (argc < 2) {
    std::fprintf(stderr, "usage: dos_read_pattern INPUT [OUTPUT]\n");
    return 2;
  }
  NullConsole console;
  host::PosixDos dos({}, console);
  const DosResult<Handle> in = dos.Open(TextString(argv[1]));
  if (!in.Ok()) {
    std::fprintf(stderr, "open: %s\n", std::strerror(in.error));
    return 1;
  }
  DosResult<Handle> out{InvalidHandle, NoError};
  if (argc > 2) out = dos.Create(TextString(argv[2]));
  const std::vector<std::uint8_t> row(79, ' ');
  const std::uint8_t lineEnd[2] = {0x0D, 0x0A};

  std::vector<std::uint8_t> line(32'768);
  long lines = 0;
  for (;;) {
    std::uint8_t ahead;
    if (dos.Read(in.value, {&ahead, 1}).value == 0 || ahead == 0x1A) break;
    dos.SeekFromCurrent(in.value, -1);

    std::size_t filled = 0, taken = 0;
    bool done = false;
    while (!done) {
      if (taken == filled) {
        const std::size_t room = std::min<std::size_t>(256, line.size() - filled);
        const DosResult<std::size_t> got = dos.Read(in.value, {line.data() + filled, room});
        if (!got.Ok() || got.value == 0) break;
        filled += got.value;
      }
      const std::uint8_t byte = line[taken];
      if (byte == 0x1A) break;
      ++taken;
      if (byte == 0x0D) {
        if (taken == filled) {
          const DosResult<std::size_t> got = dos.Read(in.value, {line.data() + filled, 256});
          if (got.Ok()) filled += got.value;
        }
        if (taken < filled && line[taken] == 0x0A) ++taken;
        done = true;
      }
    }
    if (filled > taken) dos.SeekFromCurrent(in.value, -static_cast<std::int32_t>(filled - taken));
    ++lines;
    if (out.value != InvalidHandle) {
      dos.Write(out.value, row);
      dos.Write(out.value, lineEnd);
    }
  }
  std::printf("%ld lines\n", lines);
  const DosError closed = out.value != InvalidHandle ? dos.Close(out.value) : NoError;
  if (closed != NoError) std::fprintf(stderr, "close: %s\n", std::strerror(closed));
  return closed == NoError ? 0 : 1;
}
