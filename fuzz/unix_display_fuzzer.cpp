// fuzz_unix_display: whatever a Unix capture draws on the console of
// characters, the Unix mode's display (host::UnixDisplay) sends the real
// terminal only what a safe display may send (tests/reliability/
// terminal_audit.h: printable ASCII, valid UTF-8 without C1 controls or
// format characters, CR, LF, and CSI of digits and semicolons ending in
// m H f A B C D G d K J), and a model terminal that replays it
// (tests/host_terminal/char_terminal.h) shows exactly the screen's cells after
// every frame: so drawing only what changed is proven right, frame after
// frame, through scrolls, redraws and resizes. The terminal never wraps.
//
// Input layout: 4 bytes of seed, a byte each for the screen's columns and
// rows and the terminal's rows and columns (narrower, wider, shorter and
// taller than the screen), then any bytes. The seed chooses the pieces the
// console is written in, the steps of a hand-driven clock (so frames fall
// at random points), forced frames, stops and continues, and resizes; the
// run ends with Finish as a real one does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "fuzz/fuzz_support.h"
#include "tests/host_terminal/char_terminal.h"
#include "tests/reliability/terminal_audit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return -1;
  std::uint32_t seed;
  std::memcpy(&seed, data, 4);
  const scrivlet::host::TerminalSize screen{2 + data[5] % 59, 20 + data[4] % 141};
  const scrivlet::host::TerminalSize terminal{2 + data[6] % 59, 2 + data[7] % 199};
  scrivlet::fuzz::Random random(seed);

  const auto run =
      scrivlet::testing::RunUnixDisplay(std::span<const std::uint8_t>(data + 8, size - 8), screen,
                                        terminal, [&] { return random.Next(); });
  if (!run.failure.empty()) {
    std::fprintf(stderr, "fuzz_unix_display: %s\n", run.failure.c_str());
    std::abort();
  }
  const scrivlet::testing::TerminalAudit audit(run.bytes);
  if (audit.Forbidden() != 0) {
    for (const auto& [kind, count] : audit.Kinds())
      std::fprintf(stderr, "fuzz_unix_display: %zu bytes of %s\n", count, kind.c_str());
    std::abort();
  }
  return 0;
}
