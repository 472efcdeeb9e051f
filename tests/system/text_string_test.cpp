#include "system/text_string.h"

#include <gtest/gtest.h>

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

TEST(TextString, DefaultIsEmpty) {
  EXPECT_TRUE(TextString().Empty());
  EXPECT_EQ(TextString(), TextString(""));
}

}  // namespace
}  // namespace scrivlet
