// Clock: monotonic time in nanoseconds, behind an interface so that tests of
// the keyboard's pacing and the display's frame rate can move time by hand.
#pragma once

#include <cstdint>

namespace scrivlet::host {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t Now() = 0;  // nanoseconds, never decreasing
};

// CLOCK_MONOTONIC_COARSE: a vDSO call on Linux, cheap enough to ask several
// times per line.
class MonotonicClock final : public Clock {
 public:
  std::int64_t Now() override;
};

inline constexpr std::int64_t Milliseconds = 1'000'000;

}  // namespace scrivlet::host
