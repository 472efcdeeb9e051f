// PlainSgrMemo held to ApplyPlainSgr, the pass it remembers: the same pen
// and the same end on every sequence, whether it was remembered or not.
#include "host/vt/plain_sgr_memo.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/vt/pen.h"
#include "tests/host_vt/random_sgr.h"

namespace scrivlet::host {
namespace {

struct Outcome {
  const std::uint8_t* after;
  std::uint16_t pen;
};

// The memo and the pass on `bytes` (`ESC [` first) from the same pen.
void ExpectSame(PlainSgrMemo& memo, const std::string& bytes, std::uint16_t start) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::uint8_t* const end = data + bytes.size();
  Outcome pass{nullptr, start}, memoised{nullptr, start};
  pass.after = ApplyPlainSgr(data + 2, end, pass.pen);
  memoised.after = memo.Apply(data + 2, end, memoised.pen);
  ASSERT_EQ(memoised.after, pass.after) << bytes;
  ASSERT_EQ(memoised.pen, pass.pen) << bytes;
}

// The step of a whole sequence (what the memo stores) against the pass:
// from the identity it is the sequence's own, onto another step it is the
// two in a row, and where the pass declines it is left as it was.
TEST(PlainSgrMemo, AWholeSequenceIsOneStepOnThePen) {
  std::mt19937 random(31);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes = RandomSgr(random);
    bytes.pop_back();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint8_t* const end = data + bytes.size();
    const PlainSgrStep before{static_cast<std::uint16_t>(random()),
                              static_cast<std::uint16_t>(random())};
    PlainSgrStep step = before;
    const std::uint8_t* const after = PlainSgrStepOf(data + 2, end, step);
    const auto start = static_cast<std::uint16_t>(random());
    std::uint16_t pen = static_cast<std::uint16_t>((start & before.keep) | before.set);
    ASSERT_EQ(after, ApplyPlainSgr(data + 2, end, pen)) << bytes;
    if (after == nullptr) {
      EXPECT_EQ(step.keep, before.keep) << bytes;
      EXPECT_EQ(step.set, before.set) << bytes;
      continue;
    }
    EXPECT_EQ((start & step.keep) | step.set, pen) << bytes;
  }
}

// Sequences drawn from a small pool, so that most come again, each
// followed by a few random bytes ('m' and digits among them) or by
// nothing; the pen random. Once taken, a sequence of at most MaxBytes
// bytes with MaxBytes bytes left is remembered, and from then on taken
// from the memo with the pass's pen.
TEST(PlainSgrMemo, GivesThePassesPenAndEndOnEverySequence) {
  std::mt19937 random(5);
  std::vector<std::string> pool;
  for (int i = 0; i < 120; ++i) {
    std::string s = RandomSgr(random);
    s.pop_back();  // the character after it
    pool.push_back(s);
  }
  // Around the key's sixteen bytes, and extended colours that fit in them.
  for (const char* s :
       {"\x1b[0;1;31;42;5;7m", "\x1b[0;1;31;42;5;78m", "\x1b[0;1;31;42;5;7;8m", "\x1b[1;38;5;196m",
        "\x1b[38;2;1;2;3m", "\x1b[48;2;10;20;30m", "\x1b[48;2;100;20;30m", "\x1b[38;5;256m",
        "\x1b[58;5;3m", "\x1b[m", "\x1b[0m", "\x1b[1;2:3m", "\x1b[38;5m"})
    pool.emplace_back(s);
  static const std::string tail = "m0;9x\x1b[m";
  PlainSgrMemo memo;
  int remembered = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string bytes = pool[random() % pool.size()];
    const std::size_t length = bytes.size();
    for (int n = static_cast<int>(random() % 24); n > 0; --n) bytes += tail[random() % tail.size()];
    const auto start = static_cast<std::uint16_t>(random());
    ExpectSame(memo, bytes, start);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::uint16_t pen = start;
    const bool plain = bytes[length - 1] == 'm' &&
                       ApplyPlainSgr(data + 2, data + bytes.size(), pen) == data + length;
    if (plain && length - 2 <= PlainSgrMemo::MaxBytes &&
        bytes.size() - 2 >= PlainSgrMemo::MaxBytes) {
      ASSERT_TRUE(memo.Remembers(data + 2, data + bytes.size())) << bytes;
      ++remembered;
    }
  }
  EXPECT_GT(remembered, 3000);
}

// A table: lengths on both sides of the sixteen bytes, an 'm' right after
// the key's words, the same sequence cut short or followed by more, and
// bytes that match a remembered sequence but for its 'm'.
TEST(PlainSgrMemo, TakesWhatThePassTakesAtTheEdges) {
  using namespace std::string_literals;
  const std::vector<std::string> cases = {
      "\x1b[0;1;31;42;5;7m0123456789abcdef",    // fifteen bytes and the 'm'
      "\x1b[0;1;31;42;5;78m0123456789abcdef",   // sixteen with the 'm'
      "\x1b[0;1;31;42;5;7;8m0123456789abcdef",  // seventeen
      "\x1b[0;1;31;42;5;7;8;9m0123456789abcdef",
      "\x1b[1;31mmmmmmmmmmmmmmmmmmmmmm",
      "\x1b[1;31;;;;;;;;;;;;;;;;;;;;;;;;m",
      "\x1b[1;31;42;5;7;8;9;0;1;2;3;4;5;6;7;8;9;0;1;2;3;4;5;6;7;8;9;0;1;2;3;4m0123456789",
      "\x1b[38;2;255;255;255m0123456789abcdef",
      "\x1b[38;5;255m0123456789abcdef",
      "\x1b[38;5;255m",
      "\x1b[38;5;255",
      "\x1b[1;31",
      "\x1b[1;31m",
      "\x1b[1;31;K0123456789abcdefmmm",
      "\x1b[1;31:1m0123456789abcdef",
      "\x1b[99999999999m0123456789abcdef",
      // Sixteen bytes left after `ESC [`, then fifteen.
      "\x1b[0;1;31;42;5;7m",
      "\x1b[0;1;31;42;5;7m0",
      "\x1b[1;31m89abcdef",
      "\x1b[1;31m9abcdef",
      // A NUL where a remembered sequence has its 'm': the key ends at the 'm'.
      "\x1b[1;31\0m0123456789abcdef"s,
      "\x1b[1;31\0\0\0m0123456789abcdef"s,
  };
  PlainSgrMemo memo;
  for (int pass = 0; pass < 2; ++pass)
    for (const std::string& bytes : cases)
      for (std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0x07}, std::uint16_t{0xFFFF}})
        ExpectSame(memo, bytes, start);
}

}  // namespace
}  // namespace scrivlet::host
