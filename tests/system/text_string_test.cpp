/*
 * Exercises TextString as a byte container with no terminator and no special bytes, mostly by
 * driving it next to a std::string and comparing the two. Contents go in through Assign, Append,
 * Resize and Clear and are read back through View, Length and indexing. The recurring concern is
 * reused storage, where old bytes must not show through and a source may lie inside the string
 * being changed.
 */
#include "system/text_string.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace scrivlet {
namespace {

TEST(TextString, EveryByteValuePassesThroughUnchanged) {
  TextString s;
  for (int b = 0; b < 256; ++b) s.Append(static_cast<std::uint8_t>(b));
  ASSERT_EQ(s.Length(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(s[static_cast<std::size_t>(b)], b);
}

TEST(TextString, AssignmentCopiesTheBytes) {
  TextString original = TextString::Repeat(' ', 79);
  TextString copy = original;
  copy.MutableBytes()[0] = 'X';
  EXPECT_EQ(original[0], ' ');
  EXPECT_EQ(copy[0], 'X');
  EXPECT_EQ(copy.Length(), 79u);
  EXPECT_NE(copy, original);
}

// Assign copies with its own routine; every length around the sizes that
// routine switches at, growing and shrinking, and from the string itself.
TEST(TextString, AssignReplacesTheBytesWhateverTheLengths) {
  std::string source;
  // 37 is odd, so any 256 neighbouring bytes are all different, and a byte copied to the wrong
  // place shows up.
  for (int i = 0; i < 300; ++i) source.push_back(static_cast<char>(i * 37 + 11));
  const auto bytes = [&](std::size_t at, std::size_t count) {
    return std::span(reinterpret_cast<const std::uint8_t*>(source.data()) + at, count);
  };
  TextString s;
  // The start offset count % 5 varies the source alignment. The furthest read is 1 + 256 = 257
  // bytes, inside the 300 available.
  for (std::size_t count : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 79, 256, 3, 0, 255, 12}) {
    s.Assign(bytes(count % 5, count));
    EXPECT_EQ(s.View(), std::string_view(source).substr(count % 5, count)) << count;
  }
  TextString self(std::string_view("abcdefghijklmnopqrstuvwxyz0123456789"));
  // Source and destination overlap here: bytes 3 to 22, 'd' to 'w', move to the front of the same
  // storage.
  self.Assign(self.Bytes().subspan(3, 20));
  EXPECT_EQ(self.View(), "defghijklmnopqrstuvw");
  self.Assign(self.Bytes());
  EXPECT_EQ(self.View(), "defghijklmnopqrstuvw");
}

// The storage outlives shorter contents: whatever was held before, every
// operation must show exactly the bytes a plain std::string would hold, and
// equality must look at those bytes alone.
TEST(TextString, ShorterContentsHideWhatWasThereBefore) {
  std::string model;
  TextString s;
  const auto check = [&](const char* step) {
    EXPECT_EQ(s.View(), model) << step;
    EXPECT_EQ(s.Length(), model.size()) << step;
    EXPECT_EQ(s.Empty(), model.empty()) << step;
    EXPECT_EQ(s, TextString(std::string_view(model))) << step;
  };
  const std::string long_text(100, 'L');
  s.Assign(std::span(reinterpret_cast<const std::uint8_t*>(long_text.data()), long_text.size()));
  model = long_text;
  check("long");
  const std::string abc = "abc";
  s.Assign(std::span(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()));
  model = abc;
  check("shorter");
  s.Append(std::uint8_t{'d'});
  model += 'd';
  check("append a byte into spare storage");
  // The length goes from 4 to 10 over storage that still held 'L' at positions 4 to 9, so those
  // six must be cleared.
  s.Resize(10);
  model.resize(10);
  check("resize shows zeros, not the old bytes");
  s.Resize(2);
  model.resize(2);
  check("resize shorter");
  s.Append(std::string_view("ef"));
  model += "ef";
  check("append a run");
  s.Clear();
  model.clear();
  check("clear");
  EXPECT_EQ(s, TextString());
  s.Append(std::uint8_t{'x'});
  model = "x";
  check("append after clear");
  // The view points into the string that is growing, so its bytes must survive the growth.
  s.Append(s.View());
  model += model;
  check("append itself");
  TextString copy = s;
  EXPECT_EQ(copy.View(), "xx");
}

TEST(TextString, DefaultIsEmpty) {
  EXPECT_TRUE(TextString().Empty());
  EXPECT_EQ(TextString(), TextString(""));
}

}  // namespace
}  // namespace scrivlet
