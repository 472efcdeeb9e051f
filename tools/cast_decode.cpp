// cast_decode [--events] [FILE]: the output a terminal recording holds, as
// the Unix mode's cast reader decodes it: each line it hands out, with its
// LF, to standard output; a line cut by the end of the data gets one.
// `--events` writes resizes and markers in their places, each on a line of
// its own: `<resize COLSxROWS>`, `<resize-csi COLSxROWS>`, `<marker LABEL>`.
// Bad input: `cast_decode: LINE: REASON` on standard error, exit 1; a cut:
// a warning, exit 0; not a recording: exit 2. `--plain FILE` reads a plain
// capture with LineReader and writes its lines the same way: the cost of
// reading without the JSON. For measuring the reader alone (bench/README.md)
// and for looking at a recording.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "unix/cast_reader.h"

namespace {

using scrivlet::unixmode::CastEvents;

class Out {
 public:
  void Put(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const char*>(bytes);
    if (used_ + count > sizeof(buffer_)) Flush();
    if (count > sizeof(buffer_)) {
      Write(p, count);
      return;
    }
    std::memcpy(buffer_ + used_, p, count);
    used_ += count;
  }
  void Flush() {
    Write(buffer_, used_);
    used_ = 0;
  }

 private:
  static void Write(const char* p, std::size_t count) {
    while (count > 0) {
      const ssize_t put = write(1, p, count);
      if (put <= 0) return;
      p += put;
      count -= static_cast<std::size_t>(put);
    }
  }
  char buffer_[64 * 1024];
  std::size_t used_ = 0;
};

class Printer : public CastEvents {
 public:
  explicit Printer(Out& out) : out_(out) {}
  bool on = false;
  bool midLine = false;
  void Resize(std::uint32_t columns, std::uint32_t rows, bool inOutput) override {
    if (!on) return;
    const std::string text = std::string(midLine ? "\n" : "") +
                             (inOutput ? "<resize-csi " : "<resize ") + std::to_string(columns) +
                             "x" + std::to_string(rows) + ">\n";
    out_.Put(text.data(), text.size());
  }
  void Marker(std::string_view label) override {
    if (!on) return;
    const std::string text =
        std::string(midLine ? "\n" : "") + "<marker " + std::string(label) + ">\n";
    out_.Put(text.data(), text.size());
  }

 private:
  Out& out_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace scrivlet::unixmode;
  static Out out;
  Printer printer(out);
  int arg = 1;
  bool plain = false;
  if (arg < argc && std::strcmp(argv[arg], "--events") == 0) printer.on = true, ++arg;
  if (arg < argc && std::strcmp(argv[arg], "--plain") == 0) plain = true, ++arg;
  int fd = 0;
  if (arg < argc && std::strcmp(argv[arg], "-") != 0) {
    fd = open(argv[arg], O_RDONLY);
    if (fd < 0) {
      std::perror(argv[arg]);
      return 1;
    }
  }
  std::span<const std::uint8_t> piece;
  bool lineEnds = false;
  if (plain) {
    LineReader lines(fd);
    while (lines.Next(piece, lineEnds)) {
      out.Put(piece.data(), piece.size());
      if (lineEnds) out.Put("\n", 1);
    }
    out.Flush();
    return lines.Error() != 0 ? 1 : 0;
  }
  std::vector<std::uint8_t> start;
  int error = 0;
  bool stopped = false;
  const CastFormat format = SniffCast(fd, nullptr, start, error, stopped);
  if (format == CastFormat::None) {
    std::fprintf(stderr, "cast_decode: not an asciicast recording\n");
    return 2;
  }
  CastReader reader(fd, format, start);
  reader.SetEvents(&printer);
  while (reader.Next(piece, lineEnds)) {
    out.Put(piece.data(), piece.size());
    printer.midLine = !lineEnds;
    if (lineEnds) out.Put("\n", 1);
  }
  out.Flush();
  if (reader.Failure()) {
    std::fprintf(stderr, "cast_decode: %llu: %s\n",
                 static_cast<unsigned long long>(reader.Failure()->line),
                 reader.Failure()->reason.c_str());
    return 1;
  }
  if (reader.CutLine() != 0) {
    std::fprintf(stderr, "cast_decode: %llu: warning: the recording ends inside an event\n",
                 static_cast<unsigned long long>(reader.CutLine()));
  }
  return reader.Error() != 0 ? 1 : 0;
}
