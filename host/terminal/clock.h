// Clock: monotonic time in nanoseconds, behind an interface so that tests of
// the keyboard's pacing and the display's frame rate can move time by hand.
#pragma once

#include <time.h>

#include <cstdint>

namespace scrivlet::host {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t Now() = 0;  // nanoseconds, never decreasing
};

// CLOCK_MONOTONIC_COARSE: a vDSO call on Linux, a few milliseconds of
// resolution, ample for 15 ms key polls and 33 ms frames.
class MonotonicClock final : public Clock {
 public:
  std::int64_t Now() override {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
  }
};

inline constexpr std::int64_t Milliseconds = 1'000'000;

// The clock as the display and the keyboard ask it: at every console write
// and key peek, three times per line, so on short lines reading the time
// cost as much as a tenth of the run. While calls come fast it answers the
// time it last read and asks `source` only on every `stride`-th call; the
// stride doubles (up to MaxStride) while a stride of calls takes less than
// FastCalls, and falls back to 1 as soon as one takes longer. So the answer
// is never more than MaxStride calls old, and when calls are slow (a pipe
// that delivers a line now and then) every call reads the time afresh.
class PacedClock final : public Clock {
 public:
  static constexpr int MaxStride = 16;
  static constexpr std::int64_t FastCalls = Milliseconds;

  explicit PacedClock(Clock& source) : source_(source) {}

  std::int64_t Now() override {
    if (--countdown_ > 0) return last_;
    const std::int64_t now = source_.Now();
    if (now - last_ < FastCalls) {
      if (stride_ < MaxStride) stride_ *= 2;
    } else {
      stride_ = 1;
    }
    last_ = now;
    countdown_ = stride_;
    return now;
  }

 private:
  Clock& source_;
  std::int64_t last_ = INT64_MIN / 2;  // far in the past: the first call starts at stride 1
  int stride_ = 1;
  int countdown_ = 0;
};

}  // namespace scrivlet::host
