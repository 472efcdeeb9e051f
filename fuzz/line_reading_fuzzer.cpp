// fuzz_line_reading: TextChannels over PosixDos against a model of the line
// rules, on a file and on a pipe, with reads cut to random sizes.
//
// Input layout: 8 header bytes, then the file's bytes.
//   header[0..3]  seed of the read sizes and pipe chunk sizes
//   header[4]     bit 7: insert a run of 'x' whose length is within a few
//                 bytes of LineLengthLimit (low 3 bits pick the offset from
//                 Limit - 2), so the cut at the limit is reached without a
//                 32 KiB input; bits 3-4: how many such runs (1 to 4, one
//                 after the other, so the 64 KiB refill of PosixDos's buffer
//                 falls at varied places in the lines); bits 5-6 unused
//   header[5..6]  where the run goes (taken modulo the body's length + 1)
//   header[7]     after how many lines to stop and read the rest raw
//                 (255: run to the end of the data)
//
// Invariants, checked on both passes: every line ReadLine gives equals the
// model's, AtEndOfFile says end exactly where the model does, and the bytes
// that remain to be read through the handle afterwards are exactly the
// model's remainder (so the file position is exact after every line cut,
// the seeks back over unused read-ahead included).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/dos/posix_dos.h"
#include "textfile/text_channels.h"

namespace {

using scrivlet::DosError;
using scrivlet::DosResult;
using scrivlet::FindArea;
using scrivlet::Handle;
using scrivlet::TextString;

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const char* what, std::size_t index) {
  scrivlet::fuzz::Fail("fuzz_line_reading", what, static_cast<long long>(index));
}

void Check(bool ok, const char* what, std::size_t index = 0) {
  if (!ok) Fail(what, index);
}

using scrivlet::fuzz::Random;

// The line rules, written from their description and nothing else: CR ends a
// line and an LF right after it belongs to the terminator; Ctrl-Z ends the
// data and is consumed by the end test that finds it; a line's content is
// cut at LineLengthLimit bytes and the rest is the next line.
struct Model {
  std::vector<Bytes> lines;
  std::vector<std::size_t> after;  // the position after each line
  std::size_t end = 0;             // the position once the end test says end
};

Model Expect(const Bytes& d) {
  Model m;
  std::size_t pos = 0;
  for (;;) {
    if (pos == d.size()) break;
    if (d[pos] == 0x1A) {
      ++pos;
      break;
    }
    const std::size_t start = pos;
    while (pos < d.size() && d[pos] != 0x1A && d[pos] != 0x0D &&
           pos - start < scrivlet::LineLengthLimit)
      ++pos;
    m.lines.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(start),
                         d.begin() + static_cast<std::ptrdiff_t>(pos));
    if (pos < d.size() && d[pos] == 0x0D) {
      ++pos;
      if (pos < d.size() && d[pos] == 0x0A) ++pos;
    }
    m.after.push_back(pos);
  }
  m.end = pos;
  return m;
}

struct NullConsole : scrivlet::host::CharacterDevice {
  DosResult<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    return {bytes.size(), scrivlet::NoError};
  }
};

// Passes everything to PosixDos, but cuts each read to a random size of at
// least one byte: a DOS read may return fewer bytes than asked for without
// being at the end, and the line reader must not take that for the end.
// `beforeRead`, when set, runs before each read (it feeds the pipe).
class ChoppyDos final : public scrivlet::DosServices {
 public:
  ChoppyDos(scrivlet::DosServices& inner, Random& random, std::function<void()> beforeRead)
      : inner_(inner), random_(random), beforeRead_(std::move(beforeRead)) {}
  const std::vector<TextString>& CommandWords() override { return inner_.CommandWords(); }
  DosResult<std::size_t> Write(Handle h, std::span<const std::uint8_t> b) override {
    return inner_.Write(h, b);
  }
  DosResult<Handle> Open(const TextString& name) override { return inner_.Open(name); }
  DosResult<Handle> Create(const TextString& name) override { return inner_.Create(name); }
  DosResult<std::size_t> Read(Handle h, std::span<std::uint8_t> buffer) override {
    if (beforeRead_) beforeRead_();
    const std::size_t cap = random_.Size(8, 300, 70'000);
    return inner_.Read(h, buffer.first(std::min(buffer.size(), cap)));
  }
  DosError SeekFromCurrent(Handle h, std::int32_t d) override {
    return inner_.SeekFromCurrent(h, d);
  }
  DosError Close(Handle h) override { return inner_.Close(h); }
  void SetTransferArea(FindArea& area) override { inner_.SetTransferArea(area); }
  DosError FindFirst(const TextString& name) override { return inner_.FindFirst(name); }
  bool IsConsoleDevice(Handle h) override { return inner_.IsConsoleDevice(h); }
  void KeepWholeRecords(Handle h, std::size_t length) override {
    inner_.KeepWholeRecords(h, length);
  }
  TextString DescribeError(DosError e) override { return inner_.DescribeError(e); }
  TextString ShowName(const TextString& name) override { return inner_.ShowName(name); }
  [[noreturn]] void Terminate(std::uint8_t code) override { inner_.Terminate(code); }

 private:
  scrivlet::DosServices& inner_;
  Random& random_;
  std::function<void()> beforeRead_;
};

bool Equal(const TextString& line, const Bytes& expected) {
  return line.Length() == expected.size() &&
         (expected.empty() || std::memcmp(line.Data(), expected.data(), expected.size()) == 0);
}

// Reads `path` through TextChannels: `stopAfter` lines (or all of them), then
// the rest of the stream raw through the same handle.
void Run(const char* path, const Bytes& data, const Model& model, std::size_t stopAfter,
         std::uint32_t seed, std::function<void()> beforeRead = {}) {
  Random random(seed);
  NullConsole console;
  scrivlet::host::PosixDos posix({}, console);
  ChoppyDos dos(posix, random, std::move(beforeRead));
  scrivlet::TextChannels files(dos);
  files.OpenInput(1, TextString(path));
  Check(files.LastError(1) == scrivlet::NoError, "open failed");

  std::size_t count = 0;
  std::size_t position = 0;
  TextString line;
  for (; count < stopAfter; ++count) {
    if (files.AtEndOfFile(1) == scrivlet::True) {
      Check(count == model.lines.size(), "end of data too early", count);
      position = model.end;
      break;
    }
    Check(count < model.lines.size(), "a line past the end of the data", count);
    if (random.Next() % 2 == 0) {
      files.ReadLine(1, line);
    } else {
      line = files.ReadLine(1);
    }
    Check(Equal(line, model.lines[count]), "line differs", count);
    position = model.after[count];
  }
  Check(files.LastError(1) == scrivlet::NoError, "a DOS error while reading");

  // What is left behind the position must be exactly the model's remainder.
  const Handle handle = files.HandleOf(1);
  Bytes rest;
  std::uint8_t buffer[4096];
  for (;;) {
    const DosResult<std::size_t> read = dos.Read(handle, {buffer, sizeof buffer});
    Check(read.Ok(), "raw read failed");
    if (read.value == 0) break;
    rest.insert(rest.end(), buffer, buffer + read.value);
  }
  Check(rest.size() == data.size() - position, "position differs", rest.size());
  Check(std::equal(rest.begin(), rest.end(), data.begin() + static_cast<std::ptrdiff_t>(position)),
        "remainder differs", position);
  Check(files.CloseAll() == scrivlet::NoError, "close failed");
}

// The pipe pass. Before each read a random chunk of what is left goes into
// the pipe (and once all is in, the write end is closed), so the reader meets
// a pipe that holds only part of the data, as it does behind a slow writer,
// and gets short reads from the pipe itself. All in one thread, so a failing
// input replays exactly; the pipe is made big enough that no write blocks.
void RunOnPipe(const Bytes& data, const Model& model, std::size_t stopAfter, std::uint32_t seed) {
  int ends[2];
  Check(::pipe2(ends, O_CLOEXEC) == 0, "pipe");
  Check(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= static_cast<int>(data.size()), "pipe size");
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", ends[0]);
  Random random(seed ^ 0xA5A5A5A5u);
  std::size_t fed = 0;
  auto feed = [&] {
    if (ends[1] < 0) return;
    const std::size_t n = std::min(data.size() - fed, random.Size(8, 300, 70'000));
    if (n > 0) {
      Check(::write(ends[1], data.data() + fed, n) == static_cast<ssize_t>(n), "pipe write");
      fed += n;
    }
    if (fed == data.size()) {
      ::close(ends[1]);
      ends[1] = -1;
    }
  };
  Run(path, data, model, stopAfter, seed, feed);
  if (ends[1] >= 0) ::close(ends[1]);
  ::close(ends[0]);
}

int FileDescriptor() {
  static const int fd = ::memfd_create("fuzz_line_reading", MFD_CLOEXEC);
  Check(fd >= 0, "memfd_create");
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t size) {
  constexpr std::size_t HeaderSize = 8;
  if (size < HeaderSize) return -1;
  std::uint32_t seed;
  std::memcpy(&seed, raw, 4);
  const std::uint8_t stretch = raw[4];
  const std::size_t where = raw[5] | (raw[6] << 8);
  const std::size_t stopAfter = raw[7] == 255 ? SIZE_MAX : raw[7];

  Bytes data(raw + HeaderSize, raw + size);
  if (stretch & 0x80) {
    const std::size_t run = scrivlet::LineLengthLimit - 2 + (stretch & 7);
    const auto at = data.begin() + static_cast<std::ptrdiff_t>(where % (data.size() + 1));
    const std::size_t copies = 1 + ((stretch >> 3) & 3);
    data.insert(at, run * copies, 'x');
  }
  const Model model = Expect(data);

  const int fd = FileDescriptor();
  Check(::ftruncate(fd, 0) == 0, "ftruncate");
  Check(::pwrite(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size()), "pwrite");
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  Run(path, data, model, stopAfter, seed);
  RunOnPipe(data, model, stopAfter, seed);
  return 0;
}
