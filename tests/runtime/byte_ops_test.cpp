// Every fast byte operation against its plain reference, over every length
// up to a few vector steps and every offset within one, with the bytes that
// stop a search at each place and, just outside the run, bytes that would
// change the answer (or be overwritten) if an operation strayed there.
#include "runtime/byte_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {
namespace {

constexpr std::size_t MaxLength = 100;  // past three 32-byte steps
constexpr std::size_t Offsets = 16;     // every alignment of a 16-byte load
constexpr std::size_t Guard = 32;

// A buffer of random bytes drawn from `alphabet`, `fence` all around the run.
struct Buffer {
  std::vector<std::uint8_t> bytes;
  std::size_t offset;
  std::size_t length;
  std::uint8_t* Run() { return bytes.data() + Guard + offset; }
  std::uint8_t* End() { return Run() + length; }
};

Buffer Make(std::size_t offset, std::size_t length, const std::vector<std::uint8_t>& alphabet,
            std::uint8_t fence, std::mt19937& random) {
  Buffer buffer{std::vector<std::uint8_t>(2 * Guard + Offsets + MaxLength, fence), offset, length};
  for (std::size_t i = 0; i < length; ++i) buffer.Run()[i] = alphabet[random() % alphabet.size()];
  return buffer;
}

// Runs `check(buffer, stopAt)` for every offset and length, with the run
// free of `stop` and with `stop` put at each place in turn.
template <typename Check>
void Sweep(const std::vector<std::uint8_t>& alphabet, std::uint8_t stop, std::uint8_t fence,
           Check check) {
  std::mt19937 random(7);
  for (std::size_t offset = 0; offset < Offsets; ++offset) {
    for (std::size_t length = 0; length <= MaxLength; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {  // at == length: no stop in the run
        Buffer buffer = Make(offset, length, alphabet, fence, random);
        if (at < length) buffer.Run()[at] = stop;
        check(buffer);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Characters of every kind: ASCII, 7Eh, bytes of 80h and up.
const std::vector<std::uint8_t> Text = {'a', ' ', '~', 'Z', '0', 0x80, 0x9B, 0xC4, 0xFF};

TEST(ByteOps, FindEitherByteFindsTheFirstOfTheTwo) {
  for (const std::uint8_t stop : {std::uint8_t{'\r'}, std::uint8_t{0x1A}}) {
    Sweep(Text, stop, '\r', [](Buffer& b) {
      ASSERT_EQ(FindEitherByte(b.Run(), b.length, '\r', 0x1A),
                reference::FindEitherByte(b.Run(), b.length, '\r', 0x1A))
          << "offset " << b.offset << ", length " << b.length;
    });
  }
}

TEST(ByteOps, FindRunEndStopsAtTheFirstControlOrDel) {
  for (const std::uint8_t stop :
       {std::uint8_t{0x00}, std::uint8_t{0x1B}, std::uint8_t{0x1F}, std::uint8_t{0x7F}}) {
    Sweep(Text, stop, 0x1B, [](Buffer& b) {
      ASSERT_EQ(FindRunEnd(b.Run(), b.End()), reference::FindRunEnd(b.Run(), b.End()))
          << "offset " << b.offset << ", length " << b.length;
    });
  }
}

TEST(ByteOps, FindControlSkipsOtherControls) {
  // The enders of a terminal string, among text and other controls.
  constexpr std::uint32_t enders = 1u << 0x07 | 1u << 0x18 | 1u << 0x1A | 1u << 0x1B;
  std::vector<std::uint8_t> content = Text;
  content.insert(content.end(), {'\r', '\n', '\t', 0x1C, 0x1F, 0x7F});
  for (const std::uint8_t stop : {std::uint8_t{0x07}, std::uint8_t{0x1B}}) {
    Sweep(content, stop, 0x1B, [&](Buffer& b) {
      ASSERT_EQ(FindControl(b.Run(), b.End(), enders),
                reference::FindControl(b.Run(), b.End(), enders))
          << "offset " << b.offset << ", length " << b.length;
    });
  }
  // A set whose highest control is low: nearly every word needs a look.
  Sweep(content, '\n', '\n', [](Buffer& b) {
    ASSERT_EQ(FindControl(b.Run(), b.End(), 1u << '\n'),
              reference::FindControl(b.Run(), b.End(), 1u << '\n'));
  });
}

// The writing operations: the whole destination, guards included, must
// come out as the reference leaves it.
template <typename Fast, typename Reference>
void CompareWrites(std::size_t outFactor, std::size_t inFactor, Fast fast, Reference slow) {
  std::mt19937 random(11);
  for (std::size_t offset = 0; offset < Offsets; ++offset) {
    for (std::size_t length = 0; length <= MaxLength; ++length) {
      std::vector<std::uint8_t> from(2 * Guard + Offsets + inFactor * MaxLength);
      for (std::uint8_t& b : from) b = static_cast<std::uint8_t>(random());
      std::vector<std::uint8_t> expected(2 * Guard + Offsets + outFactor * MaxLength, 0xEE);
      std::vector<std::uint8_t> actual = expected;
      slow(expected.data() + Guard + offset, from.data() + Guard + offset, length);
      fast(actual.data() + Guard + offset, from.data() + Guard + offset, length);
      ASSERT_EQ(actual, expected) << "offset " << offset << ", length " << length;
    }
  }
}

TEST(ByteOps, FillCellsPairsEachCharacterWithTheAttribute) {
  CompareWrites(
      2, 1,
      [](std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
        FillCells(to, from, n, 0x4E);
      },
      [](std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
        reference::FillCells(to, from, n, 0x4E);
      });
}

TEST(ByteOps, FillCharCellsWidensEachCharacterBesideTheInk) {
  // The attribute alone, and with a style in the two high bytes.
  for (const std::uint32_t ink : {0x4Eu, 0xBEEF004Eu}) {
    CompareWrites(
        8, 1,
        [ink](std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
          FillCharCells(to, from, n, ink);
        },
        [ink](std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
          reference::FillCharCells(to, from, n, ink);
        });
  }
}

// Runs of plain cells broken at every position by each way a cell is not
// plain: a code point from 80h, a flag, a wide code point; and for a run of
// one style, a cell of another (either byte of its style), which a run of
// any style goes past.
TEST(ByteOps, TakePlainCharCellsStopsAtTheFirstCellThatIsNot) {
  constexpr std::size_t Cells = 40;
  constexpr std::uint16_t Style = 0x12AA;
  for (const bool ofStyle : {false, true}) {
    for (const std::size_t breakByte : {0u, 1u, 3u, 5u, 6u, 7u}) {
      const bool breaks = breakByte < 6 || ofStyle;
      for (std::size_t stop = 0; stop <= Cells; ++stop) {
        for (std::size_t offset = 0; offset < 3; ++offset) {
          std::vector<std::uint8_t> cells(8 * (Cells + offset));
          for (std::size_t i = 0; i < Cells + offset; ++i) {
            cells[8 * i] = static_cast<std::uint8_t>(0x20 + i % 90);
            cells[8 * i + 4] = static_cast<std::uint8_t>(i);  // attributes may be anything
            cells[8 * i + 6] = Style & 0xFF;
            cells[8 * i + 7] = Style >> 8;
          }
          if (stop < Cells) cells[8 * (offset + stop) + breakByte] ^= 0x81;
          std::string fast(Cells, '#'), slow(Cells, '#');
          const std::uint8_t* run = cells.data() + 8 * offset;
          const std::size_t fastTaken =
              ofStyle ? TakePlainCharCellsOfStyle(run, Cells, Style, fast.data())
                      : TakePlainCharCells(run, Cells, fast.data());
          const std::size_t slowTaken =
              ofStyle ? reference::TakePlainCharCellsOfStyle(run, Cells, Style, slow.data())
                      : reference::TakePlainCharCells(run, Cells, slow.data());
          const std::size_t expected = breaks ? stop : Cells;
          ASSERT_EQ(fastTaken, expected) << ofStyle << " " << breakByte << " " << stop;
          ASSERT_EQ(slowTaken, expected);
          ASSERT_EQ(fast.substr(0, expected), slow.substr(0, expected));
        }
      }
    }
  }
}

// Cells of no style but for one at each place in turn (either byte of its
// style), the other bytes of every cell anything, and just outside the
// run cells with a style, which the answer must not see.
TEST(ByteOps, AnyCellStyleSeesEachStyledCell) {
  std::mt19937 random(11);
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t offset = 0; offset < 3; ++offset) {
      for (std::size_t at = 0; at <= length; ++at) {  // at == length: none styled
        for (const std::size_t styleByte : {6u, 7u}) {
          std::vector<std::uint8_t> cells(8 * (length + offset + 1));
          for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = i % 8 >= 6 ? 0 : static_cast<std::uint8_t>(random());
          std::uint8_t* run = cells.data() + 8 * offset;
          for (std::size_t i = 0; i < offset; ++i) cells[8 * i + styleByte] = 1;
          run[8 * length + 6] = 0x80;  // the cell after the run
          if (at < length) run[8 * at + styleByte] = static_cast<std::uint8_t>(1 + random() % 255);
          const bool expected = at < length;
          ASSERT_EQ(AnyCellStyle(run, length), expected) << length << " " << offset << " " << at;
          ASSERT_EQ(reference::AnyCellStyle(run, length), expected);
        }
      }
    }
  }
}

TEST(ByteOps, FindNonPrintableStopsAtAControlDelOrHighByte) {
  const std::vector<std::uint8_t> printable = {' ', 'a', '~', '}', '0', 'Z'};
  for (const int stop : {0x00, 0x1B, 0x1F, 0x7F, 0x80, 0xC3, 0xFF}) {
    Sweep(printable, static_cast<std::uint8_t>(stop), 0x7E, [](Buffer& b) {
      ASSERT_EQ(FindNonPrintable(b.Run(), b.End()), reference::FindNonPrintable(b.Run(), b.End()))
          << "offset " << b.offset << ", length " << b.length;
    });
  }
}

TEST(ByteOps, FindHtmlSpecialFindsTheFirstOfTheFive) {
  for (const std::uint8_t stop : {'&', '<', '>', '"', '\''}) {
    Sweep(Text, stop, '<', [](Buffer& b) {
      const char* run = reinterpret_cast<const char*>(b.Run());
      const char* end = reinterpret_cast<const char*>(b.End());
      ASSERT_EQ(FindHtmlSpecial(run, end), reference::FindHtmlSpecial(run, end))
          << "offset " << b.offset << ", length " << b.length;
    });
  }
}

// The copy up to the first special: the same place as the reference, the
// same bytes before it, and past it only the run's own bytes at their own
// places or nothing, never a byte outside the run's length.
TEST(ByteOps, CopyToHtmlSpecialCopiesUpToTheFirstOfTheFive) {
  for (const std::uint8_t stop : {'&', '<', '>', '"', '\''}) {
    Sweep(Text, stop, '<', [](Buffer& b) {
      const char* run = reinterpret_cast<const char*>(b.Run());
      const char* end = reinterpret_cast<const char*>(b.End());
      std::vector<char> room(2 * Guard + MaxLength, '#');
      char* to = room.data() + Guard;
      const char* special = CopyToHtmlSpecial(run, end, to);
      ASSERT_EQ(special, reference::FindHtmlSpecial(run, end))
          << "offset " << b.offset << ", length " << b.length;
      const auto copied = static_cast<std::size_t>(special - run);
      for (std::size_t i = 0; i < room.size(); ++i) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) - Guard;
        if (at >= 0 && static_cast<std::size_t>(at) < copied) {
          ASSERT_EQ(room[i], run[at]) << "offset " << b.offset << ", length " << b.length;
        } else if (at >= 0 && static_cast<std::size_t>(at) < b.length) {
          ASSERT_TRUE(room[i] == '#' || room[i] == run[at]) << "at " << at;
        } else {
          ASSERT_EQ(room[i], '#') << "written outside the run, at " << at;
        }
      }
    });
  }
}

TEST(ByteOps, CopyToEitherByteCopiesUpToTheFirstOfTheTwo) {
  for (const std::uint8_t stop : {std::uint8_t{'"'}, std::uint8_t{'\\'}}) {
    Sweep(Text, stop, '"', [](Buffer& b) {
      std::vector<std::uint8_t> room(2 * Guard + MaxLength, '#');
      std::uint8_t* to = room.data() + Guard;
      const std::size_t copied = CopyToEitherByte(to, b.Run(), b.length, '"', '\\');
      ASSERT_EQ(copied, reference::FindEitherByte(b.Run(), b.length, '"', '\\'))
          << "offset " << b.offset << ", length " << b.length;
      for (std::size_t i = 0; i < room.size(); ++i) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) - Guard;
        if (at >= 0 && static_cast<std::size_t>(at) < copied) {
          ASSERT_EQ(room[i], b.Run()[at]) << "offset " << b.offset << ", length " << b.length;
        } else if (at >= 0 && static_cast<std::size_t>(at) < b.length) {
          ASSERT_TRUE(room[i] == '#' || room[i] == b.Run()[at]) << "at " << at;
        } else {
          ASSERT_EQ(room[i], '#') << "written outside the run, at " << at;
        }
      }
    });
  }
}

TEST(ByteOps, FindNonAsciiStopsAtTheFirstHighByte) {
  for (const std::uint8_t stop : {std::uint8_t{0x80}, std::uint8_t{0xC3}, std::uint8_t{0xFF}}) {
    Sweep(Text, stop, 0x1B, [](Buffer& b) {
      ASSERT_EQ(FindNonAscii(b.Run(), b.End()), reference::FindNonAscii(b.Run(), b.End()))
          << "offset " << b.offset << ", length " << b.length;
    });
  }
}

TEST(ByteOps, TakeCharactersTakesEveryOtherByte) {
  CompareWrites(
      1, 2,
      [](std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
        TakeCharacters(from, to, n);
      },
      [](std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
        reference::TakeCharacters(from, to, n);
      });
}

// A copy against the plain loop, up to 100 bytes: six 16-byte steps or
// three 32-byte ones, with every length of the last.
template <typename Copy>
void CompareCopies(Copy copy) {
  CompareWrites(1, 1, copy, [](std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    reference::CopyBytes(to, from, n);
  });
}

TEST(ByteOps, CopyBytesCopiesExactlyTheRun) {
  CompareCopies(
      [](std::uint8_t* to, const std::uint8_t* from, std::size_t n) { CopyBytes(to, from, n); });
}

TEST(ByteOps, CopyLongBytesCopiesExactlyTheRun) {
  CompareCopies([](std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    CopyLongBytes(to, from, n);
  });
}

// The references themselves, on cases small enough to read.
TEST(ByteOps, ReferencesSayWhatTheyDo) {
  const std::array<std::uint8_t, 6> line = {'a', 'b', 0x1A, 'c', '\r', 'd'};
  EXPECT_EQ(reference::FindEitherByte(line.data(), line.size(), '\r', 0x1A), 2u);
  EXPECT_EQ(reference::FindEitherByte(line.data(), 2, '\r', 0x1A), 2u);
  const std::array<std::uint8_t, 5> run = {'x', 0xE9, 0x7E, 0x7F, 'y'};
  EXPECT_EQ(reference::FindRunEnd(run.data(), run.data() + run.size()), run.data() + 3);
  const std::array<std::uint8_t, 4> string = {'t', '\n', 0x07, 'u'};
  EXPECT_EQ(reference::FindControl(string.data(), string.data() + 4, 1u << 0x07),
            string.data() + 2);
  std::array<std::uint8_t, 4> cells{};
  reference::FillCells(cells.data(), run.data(), 2, 0x1F);
  EXPECT_EQ(cells, (std::array<std::uint8_t, 4>{'x', 0x1F, 0xE9, 0x1F}));
  std::array<std::uint8_t, 2> characters{};
  reference::TakeCharacters(cells.data(), characters.data(), 2);
  EXPECT_EQ(characters, (std::array<std::uint8_t, 2>{'x', 0xE9}));
  std::array<std::uint8_t, 8> charCell{};
  reference::FillCharCells(charCell.data(), run.data() + 1, 1, 0x1F);
  EXPECT_EQ(charCell, (std::array<std::uint8_t, 8>{0xE9, 0, 0, 0, 0x1F, 0, 0, 0}));
  EXPECT_EQ(reference::FindNonAscii(run.data(), run.data() + run.size()), run.data() + 1);
  std::array<std::uint8_t, 16> twoCells{'a', 0, 0, 0, 0x1F, 0, 0, 0, 'b', 0, 0, 0, 0x70, 0, 0, 0};
  EXPECT_FALSE(reference::AnyCellStyle(twoCells.data(), 2));
  twoCells[15] = 1;
  EXPECT_TRUE(reference::AnyCellStyle(twoCells.data(), 2));
  EXPECT_FALSE(reference::AnyCellStyle(twoCells.data(), 1));
  const std::array<std::uint8_t, 4> mixed = {'~', ' ', 0x7F, 'a'};
  EXPECT_EQ(reference::FindNonPrintable(mixed.data(), mixed.data() + 4), mixed.data() + 2);
  const std::string_view html = "a=b' & c";
  EXPECT_EQ(reference::FindHtmlSpecial(html.data(), html.data() + html.size()), html.data() + 3);
}

}  // namespace
}  // namespace scrivlet
