// fuzz_display: whatever a capture draws on the emulated screen, the picture
// the display sends to the real terminal holds only what a safe display may
// send: printable ASCII, valid UTF-8 without C1 controls, CR, LF, and CSI
// with digits and semicolons ending in m, H, f, A-D, G, d, K or J
// (tests/reliability/terminal_audit.h, which knows nothing of the display).
//
// Input layout: 4 bytes of seed, a byte each for the terminal's rows and
// columns (narrow and short terminals included), then any bytes, drawn by the
// console driver in random pieces. A hand-driven clock moves a random amount
// between pieces, so frames fall at random points; some pieces also force a
// frame, and the run ends with Finish as a real one does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/screen/pc_screen.h"
#include "host/terminal/clock.h"
#include "host/terminal/pc_display.h"
#include "host/vt/pc_console.h"
#include "tests/reliability/terminal_audit.h"

namespace {

using scrivlet::fuzz::Random;

struct HandClock : scrivlet::host::Clock {
  std::int64_t now = 0;
  std::int64_t Now() override { return now; }
};

struct Recorder : scrivlet::host::OutputSink {
  std::string bytes;
  bool Write(std::span<const std::uint8_t> b) override {
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return -1;
  std::uint32_t seed;
  std::memcpy(&seed, data, 4);
  const scrivlet::host::TerminalSize terminal{1 + data[4] % 60, 1 + data[5] % 200};
  const std::span<const std::uint8_t> body(data + 6, size - 6);
  Random random(seed);

  scrivlet::host::PcScreen screen;
  scrivlet::host::PcConsole driver(screen);
  Recorder sink;
  HandClock clock;
  scrivlet::host::PcDisplay display(screen, sink, clock, terminal);

  for (std::size_t at = 0; at < body.size();) {
    const std::uint32_t r = random.Next();
    const std::size_t n = std::min<std::size_t>(body.size() - at, 1 + r % 64);
    const auto piece = body.subspan(at, n);
    driver.Write(piece);
    display.Written(piece);
    clock.now += static_cast<std::int64_t>((r >> 8) % 50) * scrivlet::host::Milliseconds;
    if ((r >> 20) % 16 == 0) display.Frame();
    at += n;
  }
  display.Finish();

  const scrivlet::testing::TerminalAudit audit(sink.bytes);
  if (audit.Forbidden() != 0) {
    for (const auto& [kind, count] : audit.Kinds())
      std::fprintf(stderr, "fuzz_display: %zu bytes of %s\n", count, kind.c_str());
    std::abort();
  }
  return 0;
}
