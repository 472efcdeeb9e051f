#include "host/terminal/clock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace scrivlet::host {
namespace {

// Time as the test sets it; the reads are counted.
struct CountingClock : Clock {
  std::int64_t now = 5'000 * Milliseconds;
  int reads = 0;
  std::int64_t Now() override {
    ++reads;
    return now;
  }
};

// Calls `clock` `calls` times, `gap` apart, and returns the oldest answer's
// lag behind the true time.
std::int64_t Call(PacedClock& clock, CountingClock& source, int calls, std::int64_t gap) {
  std::int64_t worst = 0;
  for (int i = 0; i < calls; ++i) {
    source.now += gap;
    worst = std::max(worst, source.now - clock.Now());
  }
  return worst;
}

TEST(PacedClockTest, SlowCallsReadTheTimeEveryTime) {
  CountingClock source;
  PacedClock clock(source);
  EXPECT_EQ(Call(clock, source, 50, 2 * Milliseconds), 0);
  EXPECT_EQ(source.reads, 50);
}

TEST(PacedClockTest, FastCallsReadTheTimeRarelyAndLagByLessThanAStride) {
  CountingClock source;
  PacedClock clock(source);
  const std::int64_t gap = 1'000;  // a microsecond per call
  const std::int64_t lag = Call(clock, source, 1'000, gap);
  EXPECT_LT(source.reads, 1'000 / PacedClock::MaxStride + 10);
  EXPECT_LT(lag, PacedClock::MaxStride * gap);
}

TEST(PacedClockTest, CallsTurningSlowAreReadEveryTimeAfterOneStride) {
  CountingClock source;
  PacedClock clock(source);
  Call(clock, source, 200, 1'000);  // at the longest stride now
  // The first slow stride may still answer the time read before it.
  EXPECT_LE(Call(clock, source, PacedClock::MaxStride, 2 * Milliseconds),
            PacedClock::MaxStride * 2 * Milliseconds);
  const int before = source.reads;
  EXPECT_EQ(Call(clock, source, 20, 2 * Milliseconds), 0);
  EXPECT_EQ(source.reads - before, 20);
}

TEST(PacedClockTest, TimeNeverGoesBackwards) {
  CountingClock source;
  PacedClock clock(source);
  std::int64_t last = 0;
  for (int i = 0; i < 2'000; ++i) {
    source.now += (i / 100) % 2 == 0 ? 1'000 : 3 * Milliseconds;
    const std::int64_t now = clock.Now();
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace scrivlet::host
