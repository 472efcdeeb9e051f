// gen_capture [--unix] VARIANT SIZE [SEED]: writes a synthetic capture to
// standard output. VARIANT is mixed, short or art; SIZE is a byte count,
// optionally with a suffix k, M, G (powers of 1000) or Ki, Mi, Gi (powers of
// 1024); SEED defaults to 1. The output is exactly SIZE bytes and ends with
// CR LF, or with `--unix` in the Unix form: LF line ends and UTF-8 text.
//
// gen_capture --hostile NAME SIZE: one of the hostile corpora of
// bench/hostile.h, about SIZE bytes (the long line's first line counted in).
// gen_capture --hostile-list: their names, screen sizes, kinds (`text`, or
// `cast` for a recording) and descriptions.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/capture_generator.h"
#include "bench/hostile.h"

namespace {

bool ParseNumber(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseSize(std::string_view text, std::uint64_t& size) {
  std::uint64_t unit = 1;
  struct Suffix {
    std::string_view text;
    std::uint64_t unit;
  };
  constexpr Suffix Suffixes[] = {{"Ki", 1ull << 10}, {"Mi", 1ull << 20}, {"Gi", 1ull << 30},
                                 {"k", 1000ull},     {"M", 1000'000ull}, {"G", 1000'000'000ull}};
  for (const Suffix& suffix : Suffixes) {
    if (text.size() > suffix.text.size() && text.ends_with(suffix.text)) {
      text.remove_suffix(suffix.text.size());
      unit = suffix.unit;
      break;
    }
  }
  std::uint64_t count = 0;
  if (!ParseNumber(text, count) || count > UINT64_MAX / unit) return false;
  size = count * unit;
  return true;
}

// Loops over short writes; false when standard output is gone.
bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using scrivlet::bench::CaptureForm;
  using scrivlet::bench::ParseVariant;
  if (argc == 2 && std::string_view(argv[1]) == "--hostile-list") {
    for (const auto& corpus : scrivlet::bench::HostileCorpora)
      std::printf("%s %dx%d %s %.*s\n", std::string(corpus.name).c_str(), corpus.columns,
                  corpus.rows, corpus.recording ? "cast" : "text",
                  static_cast<int>(corpus.what.size()), corpus.what.data());
    return 0;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--hostile") {
    const std::string_view name = argv[2];
    std::uint64_t size = 0;
    for (const auto& corpus : scrivlet::bench::HostileCorpora) {
      if (corpus.name != name || !ParseSize(argv[3], size)) continue;
      if (!scrivlet::bench::GenerateHostile(corpus, size, WriteAll)) {
        std::fprintf(stderr, "gen_capture: writing: %s\n", std::strerror(errno));
        return 1;
      }
      return 0;
    }
    std::fprintf(stderr, "gen_capture: no hostile corpus %s (try --hostile-list)\n", argv[2]);
    return 2;
  }
  CaptureForm form = CaptureForm::Dos;
  if (argc >= 2 && std::string_view(argv[1]) == "--unix") {
    form = CaptureForm::Unix;
    --argc;
    ++argv;
  }
  const auto variant = argc >= 3 ? ParseVariant(argv[1]) : std::nullopt;
  std::uint64_t size = 0;
  std::uint64_t seed = 1;
  if (argc < 3 || argc > 4 || !variant || !ParseSize(argv[2], size) ||
      (argc == 4 && !ParseNumber(argv[3], seed))) {
    std::fprintf(stderr,
                 "usage: gen_capture [--unix] mixed|short|art SIZE [SEED] > file\n"
                 "  SIZE in bytes, or with k/M/G (1000s) or Ki/Mi/Gi (1024s)\n");
    return 2;
  }
  if (!scrivlet::bench::GenerateCapture(*variant, size, seed, WriteAll, form)) {
    std::fprintf(stderr, "gen_capture: writing: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
