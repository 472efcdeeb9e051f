/*
 * Checks that terminal input bytes become the expected pairs of ascii and scan code, and that
 * polling reads and waits at the right moments. The table cases go straight from KeyDecoder into a
 * KeyBuffer that Drain empties, with EscTimeout called by hand to settle a lone ESC. The poller
 * tests put TerminalKeyboard over a FakePort instead, so the keyboard itself does the reading,
 * waiting and settling. Port and keyboard share one FakeClock, which moves only when a test or a
 * wait advances it, so no real time has to pass.
 */
#include "host/terminal/keyboard.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace scrivlet::host {
namespace {

// The span borrows the string's storage. A temporary made from a literal lives until the end of
// the full expression, long enough for a Feed call but not for a stored span.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Pops until the buffer is empty, oldest key first, so a second call without new input gives an
// empty vector.
std::vector<Key> Drain(KeyBuffer& keys) {
  std::vector<Key> out;
  while (auto k = keys.Pop()) out.push_back(*k);
  return out;
}

constexpr Key Extended(std::uint8_t scan) { return {0, scan}; }

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;  // after the input, with a pending lone ESC taken as Esc
};

// Each key is written as ascii, then scan code. Cases for dropped input often end in a plain
// letter, which shows that decoding resumes right after the dropped part: ESC [99~ gives nothing,
// but the x behind it still arrives.
const DecodeCase DecodeCases[] = {
    {"letters and digits", "aZ1 ", {{'a', 0x1E}, {'Z', 0x2C}, {'1', 0x02}, {' ', 0x39}}},
    {"enter backspace tab", "\r\x7f\t", {{0x0D, 0x1C}, {0x08, 0x0E}, {0x09, 0x0F}}},
    {"control letter", "\x01", {{0x01, 0x1E}}},
    {"lone esc", "\x1b", {EscKey}},
    {"esc twice", "\x1b\x1b", {EscKey, EscKey}},
    // An Esc goes in at the front: what waits before it is dropped, so the
    // peek at the first key sees it.
    {"esc after text", "q\x1b", {EscKey}},
    {"esc after an arrow", "\x1b[Aq\x1b[C\x1b", {EscKey}},
    {"esc behind a full buffer", std::string(20, 'q') + "\x1b", {EscKey}},
    {"arrows csi",
     "\x1b[A\x1b[B\x1b[C\x1b[D",
     {Extended(0x48), Extended(0x50), Extended(0x4D), Extended(0x4B)}},
    {"arrows ss3", "\x1bOA\x1bOD", {Extended(0x48), Extended(0x4B)}},
    {"home end",
     "\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {Extended(0x47), Extended(0x4F), Extended(0x47), Extended(0x47), Extended(0x4F),
      Extended(0x47), Extended(0x4F)}},
    {"editing keys",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {Extended(0x52), Extended(0x53), Extended(0x49), Extended(0x51)}},
    {"f1 to f4 ss3",
     "\x1bOP\x1bOQ\x1bOR\x1bOS",
     {Extended(0x3B), Extended(0x3C), Extended(0x3D), Extended(0x3E)}},
    {"f1 to f5 vt220",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     {Extended(0x3B), Extended(0x3C), Extended(0x3D), Extended(0x3E), Extended(0x3F)}},
    {"f6 to f12",
     "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {Extended(0x40), Extended(0x41), Extended(0x42), Extended(0x43), Extended(0x44),
      Extended(0x85), Extended(0x86)}},
    {"linux console f1 f5", "\x1b[[A\x1b[[E", {Extended(0x3B), Extended(0x3F)}},
    {"modifiers give the key",
     "\x1b[1;5A\x1b[1;2P\x1b[15;5~\x1b[3;3~",
     {Extended(0x48), Extended(0x3B), Extended(0x3F), Extended(0x53)}},
    {"shift tab", "\x1b[Z", {Extended(0x0F)}},
    {"huge modifier saturates", "\x1b[1;99999999999999A", {Extended(0x48)}},
    {"unknown tilde dropped", "\x1b[99~x", {{'x', 0x2D}}},
    {"alt letter dropped", "\x1bxy", {{'y', 0x15}}},
    {"mouse report dropped", "\x1b[<0;10;5Mx", {{'x', 0x2D}}},
    {"position report dropped", "\x1b[12;40R", {}},
    {"bracketed paste markers dropped", "\x1b[200~hi\x1b[201~", {{'h', 0x23}, {'i', 0x17}}},
    {"broken csi restarts", "\x1b[1\x1b[B", {Extended(0x50)}},
    {"control cuts a sequence", "\x1b[1\r", {{0x0D, 0x1C}}},
    {"unfinished csi is no esc", "\x1b[1;5", {}},
    {"eight-bit bytes", "\xc3\xa9", {{0xC3, 0}, {0xA9, 0}}},
};

class KeyDecoding : public ::testing::TestWithParam<DecodeCase> {};

// Every case fed whole, split at each point, and one byte at a time.
TEST_P(KeyDecoding, GivesTheKeysWhateverTheSplit) {
  const DecodeCase& c = GetParam();
  std::vector<std::vector<std::string>> feeds{{c.bytes}};
  // An input of n bytes gives n - 1 two-piece feeds, plus the whole and the single bytes: the
  // three bytes of ESC [A are fed in four ways.
  for (std::size_t split = 1; split < c.bytes.size(); ++split)
    feeds.push_back({c.bytes.substr(0, split), c.bytes.substr(split)});
  std::vector<std::string> single;
  for (char ch : c.bytes) single.emplace_back(1, ch);
  feeds.push_back(single);

  for (const auto& pieces : feeds) {
    // A fresh decoder and buffer for each feed keep a half-read sequence or leftover key from
    // reaching the next one.
    KeyDecoder decoder;
    KeyBuffer keys;
    for (const std::string& piece : pieces) decoder.Feed(Bytes(piece), keys);
    // Without this a trailing ESC would stay pending and "lone esc" would yield no key. After an
    // unfinished sequence it must add nothing.
    decoder.EscTimeout(keys);
    EXPECT_EQ(Drain(keys), c.keys) << "in " << pieces.size() << " pieces";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KeyDecoding, ::testing::ValuesIn(DecodeCases),
                         [](const auto& test) {
                           // Test names may hold only letters, digits and underscores, and must be
                           // unique, so two case names must not differ in punctuation or spaces
                           // alone. "f1 to f4 ss3" becomes f1_to_f4_ss3.
                           std::string name = test.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(KeyDecoder, OnlyALoneEscIsPending) {
  KeyDecoder decoder;
  KeyBuffer keys;
  decoder.Feed(Bytes("\x1b"), keys);
  EXPECT_TRUE(decoder.EscPending());
  decoder.Feed(Bytes("["), keys);
  EXPECT_FALSE(decoder.EscPending());
  decoder.EscTimeout(keys);  // a started sequence is never turned into Esc
  EXPECT_EQ(keys.Size(), 0u);
}

TEST(KeyBuffer, PeekKeepsTheKeyAndAFullBufferDropsNewKeys) {
  KeyBuffer keys;
  EXPECT_FALSE(keys.Peek());
  // The keys 'a' to 'p' take all 16 places, so the seventeenth push is refused and the oldest key
  // stays in front.
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(keys.Push({static_cast<std::uint8_t>('a' + i), 0}));
  EXPECT_FALSE(keys.Push(EscKey));
  EXPECT_EQ(keys.Size(), 16u);
  EXPECT_EQ(keys.Peek()->ascii, 'a');
  EXPECT_EQ(keys.Peek()->ascii, 'a');
  EXPECT_EQ(keys.Pop()->ascii, 'a');
  // Push appends, unlike an Esc that comes through the decoder, which discards the keys waiting
  // before it.
  EXPECT_TRUE(keys.Push(EscKey));  // room again, at the back
  std::vector<Key> all = Drain(keys);
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(all.front().ascii, 'b');
  EXPECT_EQ(all.back(), EscKey);
}

struct FakeClock : Clock {
  std::int64_t now = 1'000 * Milliseconds;
  std::int64_t Now() override { return now; }
};

// A terminal whose bytes are either waiting now or arrive some milliseconds
// into the next wait.
struct FakePort : KeyboardPort {
  FakeClock& clock;
  std::deque<std::string> waiting;
  struct Late {
    // Counted from the start of whichever wait comes next, not from the start of the test. A wait
    // too short for it leaves the entry queued with its full delay.
    int afterMilliseconds;
    std::string bytes;
  };
  std::deque<Late> late;
  bool gone = false;
  int reads = 0;
  std::vector<int> waits;

  explicit FakePort(FakeClock& c) : clock(c) {}

  std::ptrdiff_t ReadWaiting(std::span<std::uint8_t> buffer) override {
    // Counted before the check for a gone terminal, so a failed read shows up in the count too.
    ++reads;
    if (gone) return -1;
    // Zero means nothing is waiting now, while -1 means the terminal is gone.
    if (waiting.empty()) return 0;
    const std::string bytes = waiting.front();
    waiting.pop_front();
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return static_cast<std::ptrdiff_t>(bytes.size());
  }
  bool WaitReadable(int milliseconds) override {
    waits.push_back(milliseconds);
    // With {10, "[A"} queued, a wait of 25 moves the clock by only 10, makes the bytes readable
    // and returns true. With nothing due in time, the whole wait passes and the result is false.
    if (!late.empty() && late.front().afterMilliseconds <= milliseconds) {
      clock.now += late.front().afterMilliseconds * Milliseconds;
      waiting.push_back(late.front().bytes);
      late.pop_front();
      return true;
    }
    clock.now += milliseconds * Milliseconds;
    return false;
  }
};

struct PollerFixture : ::testing::Test {
  // Members are built in this order, so the clock must come before the port that refers to it, and
  // all three before the keyboard.
  FakeClock clock;
  FakePort port{clock};
  KeyBuffer keys;
  TerminalKeyboard keyboard{port, clock, keys};
};

TEST_F(PollerFixture, LoneEscIsDecidedAfterAShortWait) {
  port.waiting.push_back("\x1b");
  keyboard.Poll();
  EXPECT_EQ(Drain(keys), std::vector<Key>{EscKey});
  ASSERT_EQ(port.waits.size(), 1u);
  EXPECT_GE(port.waits[0], 25);
  EXPECT_LE(port.waits[0], 50);
}

TEST_F(PollerFixture, EscWhoseContinuationArrivesWithinTheWaitIsAnArrow) {
  port.waiting.push_back("\x1b");
  port.late.push_back({10, "[A"});
  keyboard.Poll();
  EXPECT_EQ(Drain(keys), std::vector<Key>{Extended(0x48)});
}

TEST_F(PollerFixture, NoWaitWithoutAPendingEsc) {
  // The sequence is cut after its bracket, so no lone ESC is pending, and a single Poll has to
  // take both chunks to complete the arrow.
  port.waiting.push_back("x\x1b[");
  port.waiting.push_back("B");
  keyboard.Poll();
  EXPECT_EQ(Drain(keys), (std::vector<Key>{{'x', 0x2D}, Extended(0x50)}));
  EXPECT_TRUE(port.waits.empty());
}

TEST_F(PollerFixture, ReadsAtMostOncePerInterval) {
  keyboard.Poll();  // the first call always reads
  // Later counts are compared with this one because a single poll may read more than once.
  const int afterFirst = port.reads;
  EXPECT_GT(afterFirst, 0);
  clock.now += TerminalKeyboard::PollInterval / 2;
  keyboard.Poll();
  EXPECT_EQ(port.reads, afterFirst);
  port.waiting.push_back("k");
  clock.now += TerminalKeyboard::PollInterval;
  keyboard.Poll();
  EXPECT_GT(port.reads, afterFirst);
  EXPECT_EQ(Drain(keys), (std::vector<Key>{{'k', 0x25}}));
}

TEST_F(PollerFixture, AGoneTerminalIsNotReadAgain) {
  port.gone = true;
  keyboard.Poll();
  EXPECT_FALSE(keyboard.Connected());
  const int reads = port.reads;
  // Well past the interval, so pacing cannot be the reason why no further read happens.
  clock.now += 10 * TerminalKeyboard::PollInterval;
  keyboard.PollNow();
  EXPECT_EQ(port.reads, reads);
  EXPECT_EQ(keys.Size(), 0u);
}

}  // namespace
}  // namespace scrivlet::host
