/*
 * Runs SplitArguments over a table of command lines, each handed to a fresh RecordingDos as its
 * words, and checks the count and the strings that come back.
 */
#include "filter/arguments.h"

#include <gtest/gtest.h>

#include "tests/fakes/recording_dos.h"

namespace scrivlet {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> words;
  std::vector<std::string> expected;  // Arguments[1..ArgumentCount]
};

TEST(SplitArguments, TakesNonEmptyWordsWholeUpToTheLimit) {
  const Case cases[] = {
      {"none", {}, {}},
      {"only empty words", {"", ""}, {}},
      {"one", {"in.txt"}, {"in.txt"}},
      {"two", {"in.txt", "out.txt"}, {"in.txt", "out.txt"}},
      {"empty words skipped", {"", "in.txt", "", "out.txt"}, {"in.txt", "out.txt"}},
      {"the rest ignored", {"a", "b", "c", "d"}, {"a", "b"}},
      {"case kept", {"A.Txt", "b.TXT"}, {"A.Txt", "b.TXT"}},
      {"blanks and tabs inside a word", {"my log.txt", "a\tb"}, {"my log.txt", "a\tb"}},
      {"quotes and commas are ordinary", {"\"x\",y", "/z"}, {"\"x\",y", "/z"}},
      {"bytes above 7Fh", {"caf\xc3\xa9", "\xff"}, {"caf\xc3\xa9", "\xff"}},
  };
  for (const Case& c : cases) {
    testing::RecordingDos dos;
    for (const std::string& w : c.words) dos.words.emplace_back(w);
    int ArgumentLimit = 2;
    // Starts at a wrong value, so the cases without arguments pass only if SplitArguments stores 0
    // itself.
    int ArgumentCount = -7;
    // Slot 0 stays empty and arguments start at 1, so a limit of 2 needs 3 elements.
    std::vector<TextString> Arguments(ArgumentLimit + 1);
    SplitArguments(dos, ArgumentCount, Arguments, ArgumentLimit);
    // ASSERT, because too high a count would make the loop below index past c.expected.
    ASSERT_EQ(ArgumentCount, static_cast<int>(c.expected.size())) << c.name;
    EXPECT_TRUE(Arguments[0].Empty()) << c.name;
    for (int i = 1; i <= ArgumentCount; ++i)
      EXPECT_EQ(Arguments[i].View(), c.expected[static_cast<std::size_t>(i - 1)]) << c.name;
  }
}

}  // namespace
}  // namespace scrivlet
