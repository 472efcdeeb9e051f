// fuzz_console: the console driver drawing into the text screen, and line
// capture reading rows back through the console services and the BIOS.
//
// Input layout: 4 bytes of seed, then any bytes. The seed chooses where the
// bytes are split into writes and where they are cut into source lines.
//
// Three consoles get the same byte stream:
//   whole:   one driver Write of the entire stream;
//   pieces:  the stream in random splits (one byte, a few, hundreds);
//   capture: the stream cut into source lines, each through
//            LineCapture::CaptureLine (which writes the line and CR LF),
//            so the stream here is the lines with CR LF after each, and
//            the other two are fed exactly that.
// Invariants: no crash, hang or sanitizer report; the cursor inside the
// screen after every write; every captured row exactly 79 bytes; and the
// three end with the same cells, cursor and driver state (attribute,
// autowrap, pending wrap, scroll region), since a driver's state must carry
// across writes and capturing a row must change nothing on the screen.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "console/console_services.h"
#include "filter/line_capture.h"
#include "fuzz/fuzz_support.h"
#include "host/pc/host_bios.h"
#include "host/screen/pc_screen.h"
#include "host/terminal/keyboard.h"
#include "host/vt/pc_console.h"
#include "system/dos_services.h"

namespace {

using scrivlet::DosError;
using scrivlet::DosResult;
using scrivlet::Handle;
using scrivlet::TextString;
using scrivlet::host::PcScreen;

[[noreturn]] void Fail(const char* what, long detail = 0) {
  scrivlet::fuzz::Fail("fuzz_console", what, detail);
}

void Check(bool ok, const char* what, long detail = 0) {
  if (!ok) Fail(what, detail);
}

using scrivlet::fuzz::Random;

// A console: the screen and the driver drawing into it.
struct Console {
  PcScreen screen;
  scrivlet::host::PcConsole driver{screen};

  void Write(std::span<const std::uint8_t> bytes) {
    driver.Write(bytes);
    Check(screen.CursorRow() >= 0 && screen.CursorRow() < scrivlet::host::ScreenRows,
          "cursor row outside the screen", screen.CursorRow());
    Check(screen.CursorColumn() >= 0 && screen.CursorColumn() < scrivlet::host::ScreenColumns,
          "cursor column outside the screen", screen.CursorColumn());
    const auto& model = driver.Model();
    Check(model.ScrollTop() >= 0 && model.ScrollTop() < model.ScrollBottom() &&
              model.ScrollBottom() < scrivlet::host::ScreenRows,
          "scroll region outside the screen", model.ScrollTop() * 100 + model.ScrollBottom());
  }
};

// DOS as line capture needs it: handle 1 is the console; nothing else is
// open, so every other call fails without effect.
class ConsoleDos final : public scrivlet::DosServices {
 public:
  explicit ConsoleDos(Console& console) : console_(console) {}
  const std::vector<TextString>& CommandWords() override { return words_; }
  DosResult<std::size_t> Write(Handle handle, std::span<const std::uint8_t> bytes) override {
    if (handle != scrivlet::StandardOutput) return {0, EBADF};
    console_.Write(bytes);
    return {bytes.size(), scrivlet::NoError};
  }
  DosResult<Handle> Open(const TextString&) override { return {scrivlet::InvalidHandle, ENOENT}; }
  DosResult<Handle> Create(const TextString&) override { return {scrivlet::InvalidHandle, EACCES}; }
  DosResult<std::size_t> Read(Handle, std::span<std::uint8_t>) override { return {0, EBADF}; }
  DosError SeekFromCurrent(Handle, std::int32_t) override { return EBADF; }
  DosError Close(Handle) override { return EBADF; }
  void SetTransferArea(scrivlet::FindArea&) override {}
  DosError FindFirst(const TextString&) override { return ENOENT; }
  bool IsConsoleDevice(Handle) override { return false; }
  void KeepWholeRecords(Handle, std::size_t) override {}
  TextString DescribeError(DosError) override { return TextString(); }
  TextString ShowName(const TextString& name) override { return name; }
  [[noreturn]] void Terminate(std::uint8_t) override { Fail("terminate called"); }

 private:
  Console& console_;
  std::vector<TextString> words_;
};

void SameConsole(const Console& a, const Console& b, const char* what) {
  for (int row = 0; row < scrivlet::host::ScreenRows; ++row)
    for (int column = 0; column < scrivlet::host::ScreenColumns; ++column)
      if (!(a.screen.At(row, column) == b.screen.At(row, column))) {
        std::fprintf(stderr, "fuzz_console: %s: cell %d,%d differs\n", what, row + 1, column + 1);
        std::abort();
      }
  Check(a.screen.CursorRow() == b.screen.CursorRow(), what, 1);
  Check(a.screen.CursorColumn() == b.screen.CursorColumn(), what, 2);
  const auto& x = a.driver.Model();
  const auto& y = b.driver.Model();
  Check(x.Attribute() == y.Attribute(), what, 3);
  Check(x.AutoWrap() == y.AutoWrap(), what, 4);
  Check(x.PendingWrap() == y.PendingWrap(), what, 5);
  Check(x.ScrollTop() == y.ScrollTop() && x.ScrollBottom() == y.ScrollBottom(), what, 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return -1;
  std::uint32_t seed;
  std::memcpy(&seed, data, 4);
  const std::span<const std::uint8_t> body(data + 4, size - 4);
  Random random(seed);

  // The capture console: source lines through line capture.
  Console captured;
  ConsoleDos dos(captured);
  scrivlet::host::KeyBuffer keys;
  scrivlet::host::HostBios bios(captured.screen, keys);
  scrivlet::host::HostBus bus(captured.screen);
  scrivlet::ConsoleServices services(dos, bios, bus);
  scrivlet::LineCapture capture(services);
  capture.MakeBlankRow();

  std::vector<std::uint8_t> stream;  // what line capture sent to the console
  stream.reserve(body.size() + body.size() / 2 + 2);
  TextString line;
  TextString row;
  std::size_t done = 0;
  while (done < body.size()) {
    const std::size_t n = std::min(body.size() - done, random.Size(4, 40, 400));
    line.Assign(body.subspan(done, n));
    capture.CaptureLine(line, row);
    Check(row.Length() == static_cast<std::size_t>(scrivlet::RowWidth), "captured row length",
          static_cast<long>(row.Length()));
    stream.insert(stream.end(), body.begin() + static_cast<std::ptrdiff_t>(done),
                  body.begin() + static_cast<std::ptrdiff_t>(done + n));
    stream.push_back(0x0D);
    stream.push_back(0x0A);
    done += n;
  }
  Check(capture.BlankRow() == TextString::Repeat(' ', scrivlet::RowWidth), "BlankRow changed");

  Console whole;
  whole.Write(stream);

  Console pieces;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t n = std::min(stream.size() - at, random.Size(4, 40, 400));
    pieces.Write(std::span<const std::uint8_t>(stream).subspan(at, n));
    at += n;
  }

  SameConsole(whole, pieces, "written in pieces");
  SameConsole(whole, captured, "written through line capture");
  return 0;
}
