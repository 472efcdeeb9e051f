// Micro-benchmarks of the hot path, below the whole program:
//
//   Driver/*        host::PcConsole over host::PcScreen, bytes per second,
//                   on plain text runs, SGR-heavy, cursor-heavy and
//                   string-heavy (OSC titles and hyperlinks) input and
//                   the three generated corpora (written whole, and line by
//                   line the way the program writes them: the line, then CR LF).
//   LineCapture/*   one whole LineCapture::CaptureLine per iteration, lines
//                   per second: console write through the DOS handle into
//                   the driver, cursor row from the BIOS, 79 cells read back
//                   through the bus, exactly as the program does it (without
//                   the real terminal's display and without file I/O).
//
// Each part is compiled only when its pieces are in the tree (see
// CMakeLists.txt), so the kit builds while the program is still growing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/capture_generator.h"

#if SCRIVLET_BENCH_DRIVER
#include "host/screen/pc_screen.h"
#include "host/vt/pc_console.h"
#endif
#if SCRIVLET_BENCH_CAPTURE
#include "console/console_services.h"
#include "filter/line_capture.h"
#include "host/dos/posix_dos.h"
#include "host/pc/host_bios.h"
#include "host/terminal/keyboard.h"
#include "system/text_string.h"
#endif

namespace {

using scrivlet::bench::CaptureVariant;
using scrivlet::bench::SplitMix64;

// About this much input per pass: several times the screen, small enough to
// stay in the second-level cache so the figure is the driver's own.
constexpr std::size_t InputSize = 256 * 1024;

std::string Generated(CaptureVariant variant, std::size_t size) {
  std::string text;
  scrivlet::bench::GenerateCapture(variant, size, 1, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

void Csi(std::string& out, std::string_view parameters, char final) {
  out += "\x1b[";
  out += parameters;
  out += final;
}

// Lines of 40-79 printable characters: nothing but text runs and CR LF.
std::string PlainText() {
  SplitMix64 random(1);
  std::string text;
  while (text.size() < InputSize) {
    for (int n = random.Between(40, 79); n > 0; --n) {
      text += static_cast<char>(random.Between(0x20, 0x7E));
    }
    text += "\r\n";
  }
  return text;
}

// A colour change every one to four characters, in all three SGR forms.
std::string SgrHeavy() {
  SplitMix64 random(2);
  std::string text;
  while (text.size() < InputSize) {
    int column = 0;
    while (column < 70) {
      switch (random.Between(0, 3)) {
        case 0: Csi(text, "1;" + std::to_string(random.Between(30, 37)), 'm'); break;
        case 1: Csi(text, "38;5;" + std::to_string(random.Between(0, 255)), 'm'); break;
        case 2:
          Csi(text,
              "48;2;" + std::to_string(random.Between(0, 255)) + ";" +
                  std::to_string(random.Between(0, 255)) + ";" +
                  std::to_string(random.Between(0, 255)),
              'm');
          break;
        default: Csi(text, "0", 'm');
      }
      for (int n = random.Between(1, 4); n > 0; --n, ++column) {
        text += static_cast<char>(random.Between(0x21, 0x7E));
      }
    }
    text += "\x1b[m\r\n";
  }
  return text;
}

// Short pieces of text between absolute and relative cursor moves and erases.
std::string CursorHeavy() {
  SplitMix64 random(3);
  std::string text;
  while (text.size() < InputSize) {
    for (int n = random.Between(4, 8); n > 0; --n) {
      switch (random.Between(0, 6)) {
        case 0:
          Csi(text,
              std::to_string(random.Between(1, 25)) + ";" + std::to_string(random.Between(1, 80)),
              'H');
          break;
        case 1: Csi(text, std::to_string(random.Between(1, 9)), 'C'); break;
        case 2: Csi(text, std::to_string(random.Between(1, 9)), 'D'); break;
        case 3: Csi(text, std::to_string(random.Between(1, 3)), 'A'); break;
        case 4: Csi(text, std::to_string(random.Between(1, 3)), 'B'); break;
        case 5: Csi(text, std::to_string(random.Between(1, 80)), 'G'); break;
        default: Csi(text, "", 'K');
      }
      for (int c = random.Between(1, 8); c > 0; --c) {
        text += static_cast<char>(random.Between(0x21, 0x7E));
      }
    }
    text += "\r\n";
  }
  return text;
}

// Window titles and hyperlinks: OSC strings, ended by BEL or by ST, around
// short pieces of text.
std::string StringHeavy() {
  SplitMix64 random(4);
  std::string text;
  const auto printable = [&](int low, int high) {
    for (int n = random.Between(low, high); n > 0; --n) {
      text += static_cast<char>(random.Between(0x21, 0x7E));
    }
  };
  while (text.size() < InputSize) {
    text += "\x1b]0;";
    printable(20, 60);
    text += '\x07';
    text += "\x1b]8;;https://example.com/";
    printable(10, 40);
    text += "\x1b\\";
    printable(4, 20);
    text += "\x1b]8;;\x1b\\";
    printable(0, 30);
    text += "\r\n";
  }
  return text;
}

// Cuts text where the line reader would: at CR, taking a following LF.
[[maybe_unused]] std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return lines;
}

[[maybe_unused]] const std::string& Input(int which) {
  static const std::string inputs[] = {PlainText(),
                                       SgrHeavy(),
                                       CursorHeavy(),
                                       StringHeavy(),
                                       Generated(CaptureVariant::Mixed, InputSize),
                                       Generated(CaptureVariant::Short, InputSize),
                                       Generated(CaptureVariant::Art, InputSize)};
  return inputs[which];
}
constexpr const char* InputNames[] = {"plain", "sgr", "cursor", "strings", "mixed", "short", "art"};
[[maybe_unused]] constexpr int FirstCorpus = 4;

[[maybe_unused]] std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

#if SCRIVLET_BENCH_DRIVER

using scrivlet::host::PcConsole;
using scrivlet::host::PcScreen;

// The whole input in one write.
void DriverWhole(benchmark::State& state, int which) {
  const std::string& input = Input(which);
  PcScreen screen;
  PcConsole driver(screen);
  for (auto _ : state) {
    driver.Write(Bytes(input));
    benchmark::DoNotOptimize(screen.At(0, 0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// Two writes per line, the line and then CR LF, as the console gets them.
void DriverPerLine(benchmark::State& state, int which) {
  const std::string& input = Input(which);
  const std::vector<std::string_view> lines = Lines(input);
  const std::uint8_t crLf[] = {'\r', '\n'};
  PcScreen screen;
  PcConsole driver(screen);
  for (auto _ : state) {
    for (std::string_view line : lines) {
      driver.Write(Bytes(line));
      driver.Write(crLf);
    }
    benchmark::DoNotOptimize(screen.At(0, 0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

#endif  // SCRIVLET_BENCH_DRIVER

#if SCRIVLET_BENCH_CAPTURE

using scrivlet::TextString;

// Handle 1 of the emulated DOS: every byte goes straight into the driver,
// with no display and no pass-through behind it.
class DriverDevice final : public scrivlet::host::CharacterDevice {
 public:
  explicit DriverDevice(PcConsole& driver) : driver_(driver) {}
  scrivlet::DosResult<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    driver_.Write(bytes);
    return {bytes.size()};
  }

 private:
  PcConsole& driver_;
};

// The machine as the program wires it, minus the real terminal.
struct CaptureRig {
  PcScreen screen;
  PcConsole driver{screen};
  DriverDevice device{driver};
  scrivlet::host::PosixDos dos{{}, device};
  scrivlet::host::KeyBuffer keys;
  scrivlet::host::HostBios bios{screen, keys};
  scrivlet::host::HostBus bus{screen};
  scrivlet::ConsoleServices console{dos, bios, bus};
  scrivlet::LineCapture capture{console};
};

// One CaptureLine per iteration, going round the corpus's lines.
void LineCapture(benchmark::State& state, int which) {
  const std::string& input = Input(which);
  std::vector<TextString> lines;
  for (std::string_view line : Lines(input)) lines.emplace_back(line);
  CaptureRig rig;
  rig.capture.MakeBlankRow();
  TextString capturedRow;
  std::size_t next = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const TextString& line = lines[next];
    rig.capture.CaptureLine(line, capturedRow);
    benchmark::DoNotOptimize(capturedRow.Data());
    bytes += static_cast<std::int64_t>(line.Length() + 2);
    if (++next == lines.size()) next = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(bytes);
}

#endif  // SCRIVLET_BENCH_CAPTURE

#if !SCRIVLET_BENCH_DRIVER && !SCRIVLET_BENCH_CAPTURE
// Nothing to measure yet but the generator that feeds the rest.
void Generator(benchmark::State& state, CaptureVariant variant) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Generated(variant, InputSize));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * InputSize));
}
#endif

void Register() {
  [[maybe_unused]] constexpr int Inputs = static_cast<int>(std::size(InputNames));
#if SCRIVLET_BENCH_DRIVER
  for (int which = 0; which < Inputs; ++which) {
    benchmark::RegisterBenchmark((std::string("Driver/Whole/") + InputNames[which]).c_str(),
                                 DriverWhole, which);
  }
  for (int which = 0; which < Inputs; ++which) {
    benchmark::RegisterBenchmark((std::string("Driver/PerLine/") + InputNames[which]).c_str(),
                                 DriverPerLine, which);
  }
#endif
#if SCRIVLET_BENCH_CAPTURE
  // The corpora only: the hand-made inputs above are for the driver.
  for (int which = FirstCorpus; which < Inputs; ++which) {
    benchmark::RegisterBenchmark((std::string("LineCapture/") + InputNames[which]).c_str(),
                                 LineCapture, which);
  }
#endif
#if !SCRIVLET_BENCH_DRIVER && !SCRIVLET_BENCH_CAPTURE
  benchmark::RegisterBenchmark("Generator/mixed", Generator, CaptureVariant::Mixed);
  benchmark::RegisterBenchmark("Generator/short", Generator, CaptureVariant::Short);
  benchmark::RegisterBenchmark("Generator/art", Generator, CaptureVariant::Art);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
