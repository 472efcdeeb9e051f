// dos_read_pattern INPUT [OUTPUT]
//
// The filter loop's file traffic without the console: per line
// AtEndOfFile(1) (a 1-byte read and a 1-byte seek back) and ReadLine(1)
// (256-byte chunks and one seek back over the bytes not used), and with
// OUTPUT a 79-byte row and CR LF through WriteLine(2). Run it under
// `strace -c -f` to count the system calls a conversion costs.
#include <cstdio>
#include <cstring>

#include "host/dos/posix_dos.h"
#include "textfile/text_channels.h"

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
  TextChannels files(dos);
  files.OpenInput(1, TextString(argv[1]));
  if (argc > 2) files.OpenOutput(2, TextString(argv[2]));
  const TextString row = TextString::Repeat(' ', 79);
  TextString line;
  long lines = 0;
  while (files.AtEndOfFile(1) == False) {
    files.ReadLine(1, line);
    files.WriteLine(2, row);
    ++lines;
  }
  std::printf("%ld lines\n", lines);
  const DosError closed = files.CloseAll();
  for (FileNumber n : {1, 2})
    if (const DosError error = files.LastError(n); error != NoError)
      std::fprintf(stderr, "channel %d: %s\n", n, std::strerror(error));
  return closed == NoError && files.LastError(1) == NoError ? 0 : 1;
}
