// unix_display_bytes: how many bytes the Unix mode's live display sends the
// terminal over a whole capture, with no terminal and no timing: a hand
// clock makes a frame due every N lines, so the figure is the same on every
// machine and run.
//
//   unix_display_bytes [--every N] [--terminal ROWSxCOLUMNS] CAPTURE
//
// Converts CAPTURE as `scrivlet --unix` does (its header's size, else 80x24)
// and prints the lines, the frames due and the bytes written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "host/terminal/unix_display.h"
#include "host/vt/unix_console.h"
#include "unix/converter.h"
#include "unix/line_reader.h"
#include "unix/script_framing.h"

namespace {

struct HandClock : scrivlet::host::Clock {
  std::int64_t now = 0;
  std::int64_t Now() override { return now; }
};

struct Counter : scrivlet::host::OutputSink {
  std::uint64_t bytes = 0;
  bool Write(std::span<const std::uint8_t> b) override {
    bytes += b.size();
    return true;
  }
};

int Usage() {
  std::fprintf(stderr, "usage: unix_display_bytes [--every N] [--terminal ROWSxCOLUMNS] CAPTURE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long every = 100;
  scrivlet::host::TerminalSize terminal{24, 80};
  int at = 1;
  for (; at + 1 < argc && argv[at][0] == '-'; at += 2) {
    if (std::strcmp(argv[at], "--every") == 0)
      every = std::strtol(argv[at + 1], nullptr, 10);
    else if (std::strcmp(argv[at], "--terminal") != 0 ||
             std::sscanf(argv[at + 1], "%dx%d", &terminal.rows, &terminal.columns) != 2)
      return Usage();
  }
  if (at + 1 != argc || every < 1) return Usage();
  const int fd = ::open(argv[at], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[at]);
    return 1;
  }
  scrivlet::unixmode::LineReader reader(fd);
  scrivlet::unixmode::ScriptFraming framing(reader);
  framing.ReadHeader();
  const auto size = scrivlet::unixmode::ChooseSize(0, 0, framing.Columns(), framing.Rows());
  scrivlet::host::UnixConsole console(size.columns, size.rows);
  HandClock clock;
  Counter sink;
  scrivlet::host::UnixDisplay display(console.Screen(), sink, clock, terminal);
  long lines = 0;
  scrivlet::unixmode::ConvertLines(framing, console, [&](std::string_view) {
    if (++lines % every == 0) clock.now += scrivlet::host::UnixDisplay::FrameInterval;
    display.Written();
    return true;
  });
  display.Finish();
  std::printf("%ld lines, %ld frames due, %llu bytes to the terminal\n", lines, lines / every,
              static_cast<unsigned long long>(sink.bytes));
  return 0;
}
