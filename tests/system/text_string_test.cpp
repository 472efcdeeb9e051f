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
  for (int i = 0; i < 300; ++i) source.push_back(static_cast<char>(i * 37 + 11));
  const auto bytes = [&](std::size_t at, std::size_t count) {
    return std::span(reinterpret_cast<const std::uint8_t*>(source.data()) + at, count);
  };
  TextString s;
  for (std::size_t count : {0, 1, 2, 3, 4, 7, 8, 9, 15, 16, 17, 31, 79, 256, 3, 0, 255, 12}) {
    s.Assign(bytes(count % 5, count));
    EXPECT_EQ(s.View(), std::string_view(source).substr(count % 5, count)) << count;
  }
  TextString self(std::string_view("abcdefghijklmnopqrstuvwxyz0123456789"));
  self.Assign(self.Bytes().subspan(3, 20));
  EXPECT_EQ(self.View(), "defghijklmnopqrstuvw");
  self.Assign(self.Bytes());
  EXPECT_EQ(self.View(), "defghijklmnopqrstuvw");
}

TEST(TextString, DefaultIsEmpty) {
  EXPECT_TRUE(TextString().Empty());
  EXPECT_EQ(TextString(), TextString(""));
}

}  // namespace
}  // namespace scrivlet
