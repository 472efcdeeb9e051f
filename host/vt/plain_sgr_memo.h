// PlainSgrMemo: the plain SGR sequences a console met lately, by their
// bytes, each with what it does to the packed pen.
//
// A whole plain SGR sequence is one and-or step on the pen, as each of its
// numbers is (pen.cpp's table; an extended colour sets a nibble, a reset
// clears everything but sets 07h): (pen & keep) | set. A coloured capture
// uses a handful of sequences over and over, so the memo keeps the last
// ones it met, up to 'm' and at most MaxBytes bytes, in a small table of
// two-way sets chosen by a hash of their bytes. A sequence found there costs a
// search for its 'm', a compare of sixteen bytes and the one and-or;
// anything else goes through ApplyPlainSgr, and what that takes is stored.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/vt/pen.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {

// The key of the bytes of a plain SGR sequence, from just after its
// `ESC [`: `low` and `high` are the sixteen bytes from there as
// little-endian words, and become them up to the first 'm', the bytes after
// it cleared. Gives the bytes up to and with that 'm', or 0 (the words
// untouched) when there is none among them. A plain sequence has no 'm'
// before its end, so the key of one is its bytes, and bytes whose key
// matches a stored one are that sequence.
[[gnu::always_inline]] inline int PlainSgrKey(std::uint64_t& low, std::uint64_t& high) {
  // The first 'm': its byte in the words xor 'm' is zero, and the lowest
  // flag of the zero-byte test is exact. Its flag is bit 7 of its byte.
  constexpr std::uint64_t Ones = 0x0101010101010101u, Highs = Ones << 7, Ms = Ones * 'm';
  const auto below = [](std::uint64_t flags) SCRIVLET_INLINE_LAMBDA {
    // The bits of the lowest flagged byte and those below it (the flag of
    // the last byte doubles to zero: all bits).
    return (flags & (0 - flags)) * 2 - 1;
  };
  const std::uint64_t lowM = low ^ Ms, highM = high ^ Ms;
  if (const std::uint64_t flags = (lowM - Ones) & ~lowM & Highs; flags != 0) {
    low &= below(flags);
    high = 0;
    return std::countr_zero(flags) / 8 + 1;
  }
  if (const std::uint64_t flags = (highM - Ones) & ~highM & Highs; flags != 0) {
    high &= below(flags);
    return 8 + std::countr_zero(flags) / 8 + 1;
  }
  return 0;
}

class PlainSgrMemo {
 public:
  // The sequence's bytes, 'm' included.
  static constexpr int MaxBytes = 16;

  // ApplyPlainSgr's contract: `p` just after `ESC [`; when the sequence is
  // taken, `pen` becomes what ApplySgr makes of it and the byte after the
  // 'm' is returned, else nullptr and `pen` untouched. What ApplyPlainSgr
  // takes depends on the bytes up to the 'm' alone, so a remembered
  // sequence is taken wherever it comes, as ApplyPlainSgr takes it.
  [[gnu::always_inline]] const std::uint8_t* Apply(const std::uint8_t* p, const std::uint8_t* end,
                                                   std::uint16_t& pen) {
    std::uint64_t low = 0, high = 0;
    switch (KeyOf(p, end, low, high)) {
      case Key::Found: break;
      case Key::TooLong:
      case Key::NearEnd: return ApplyPlainSgr(p, end, pen);
    }
    Set& set = sets_[SetOf(low, high)];
    const Entry* entry = &set[0];
    if (!entry->Holds(low, high)) {
      if (!set[1].Holds(low, high)) return Miss(p, end, pen, set, low, high);
      std::swap(set[0], set[1]);  // the one met last first
    }
    pen = static_cast<std::uint16_t>((pen & entry->keep) | entry->set);
    return p + entry->length;
  }

  // Whether Apply would find the sequence at `p` here (for tests).
  bool Remembers(const std::uint8_t* p, const std::uint8_t* end) const {
    std::uint64_t low = 0, high = 0;
    if (KeyOf(p, end, low, high) != Key::Found) return false;
    const Set& set = sets_[SetOf(low, high)];
    return set[0].Holds(low, high) || set[1].Holds(low, high);
  }

 private:
  // A remembered sequence: its bytes up to 'm' as two little-endian words,
  // zero after the 'm' (no key is all zero, so an empty entry matches
  // nothing), and its step.
  struct Entry {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint16_t keep = 0;
    std::uint16_t set = 0;
    std::uint8_t length = 0;  // bytes, 'm' included
    bool Holds(std::uint64_t l, std::uint64_t h) const { return low == l && high == h; }
  };
  // Two ways to a set, the one met last first: a few sequences that share
  // a set (nearly always some, among a hundred) then do not keep pushing
  // each other out.
  using Set = std::array<Entry, 2>;
  static constexpr int SetBits = 9;

  // The key (PlainSgrKey) of the MaxBytes bytes from p. None when there
  // is no 'm' among them, or fewer than MaxBytes bytes are left (the last
  // sequence of a write, which is not worth the work).
  enum class Key { Found, TooLong, NearEnd };
  [[gnu::always_inline]] static Key KeyOf(const std::uint8_t* p, const std::uint8_t* end,
                                          std::uint64_t& low, std::uint64_t& high) {
    if constexpr (std::endian::native != std::endian::little) return Key::NearEnd;
    if (end - p < MaxBytes) return Key::NearEnd;
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + 8, 8);
    return PlainSgrKey(low, high) != 0 ? Key::Found : Key::TooLong;
  }

  static std::size_t SetOf(std::uint64_t low, std::uint64_t high) {
    // One multiply: the high word's bytes moved off the low word's first.
    return static_cast<std::size_t>(((low + (high << 3)) * 0x9E3779B97F4A7C15u) >> (64 - SetBits));
  }

  // ApplyPlainSgr for a sequence whose 'm' (if it is one) is within
  // MaxBytes, its bytes up to there `low` and `high`: what it takes is
  // stored first in `set`.
  const std::uint8_t* Miss(const std::uint8_t* p, const std::uint8_t* end, std::uint16_t& pen,
                           Set& set, std::uint64_t low, std::uint64_t high);

  std::array<Set, std::size_t{1} << SetBits> sets_{};
};

}  // namespace scrivlet::host
