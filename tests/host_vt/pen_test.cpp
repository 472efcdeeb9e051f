// The pen's number readers held to each other: ReadShortPlainNumber, the
// shortcut for numbers of up to three digits, against ReadPlainNumber.
#include "host/vt/pen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace scrivlet::host {
namespace {

// Random runs of digits (leading zeros, up to seven digits, so past the
// shortcut's three and past MaxParameterValue) between ';', 'm' and other
// bytes; every start and every end of each, so that a number is cut short
// by the end and fewer than four bytes are left.
TEST(PlainNumber, ShortReaderGivesWhatTheDigitLoopGives) {
  std::mt19937 random(8080);
  static const char others[] = {';', 'm', ':', '/', 'a', '\x1b'};
  int shortcut = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < 12) {
      const int digits = static_cast<int>(random() % 8);
      for (int i = 0; i < digits; ++i)
        bytes.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? '0' : '0' + random() % 10));
      bytes.push_back(static_cast<std::uint8_t>(others[random() % sizeof others]));
    }
    const std::uint8_t* data = bytes.data();
    for (std::size_t from = 0; from < bytes.size(); ++from) {
      for (std::size_t to = from; to <= bytes.size(); ++to) {
        std::uint32_t plain = 12345, quick = 54321;
        const std::uint8_t* plainEnd = ReadPlainNumber(data + from, data + to, plain);
        const std::uint8_t* quickEnd = ReadShortPlainNumber(data + from, data + to, quick);
        ASSERT_EQ(quickEnd, plainEnd) << "round " << round << " from " << from << " to " << to;
        ASSERT_EQ(quick, plain) << "round " << round << " from " << from << " to " << to;
        shortcut += to - from >= 4 && plainEnd - (data + from) <= 3 ? 1 : 0;
      }
    }
  }
  // The shortcut's own way was taken, not only the loop it falls back on.
  EXPECT_GT(shortcut, 10000);
}

}  // namespace
}  // namespace scrivlet::host
