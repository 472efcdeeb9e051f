// What the fuzz targets share: a failure that stops the run with a word on
// what broke, and a small deterministic generator, seeded from the input,
// so that a crashing input replays exactly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace scrivlet::fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what, long long detail) {
  std::fprintf(stderr, "%s: %s (%lld)\n", target, what, detail);
  std::abort();
}

struct Random {
  std::uint64_t state;
  explicit Random(std::uint32_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 32);
  }
  // A size from 1 up: mostly tiny (the edge cases live there), sometimes up
  // to `small`, `medium` or `large`.
  std::size_t Size(std::uint32_t small, std::uint32_t medium, std::uint32_t large) {
    const std::uint32_t r = Next();
    switch (r % 4) {
      case 0: return 1;
      case 1: return 1 + (r >> 8) % small;
      case 2: return 1 + (r >> 8) % medium;
      default: return 1 + (r >> 8) % large;
    }
  }
};

}  // namespace scrivlet::fuzz
