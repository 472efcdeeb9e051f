// Names as messages show them: as they are when a shell would take them as
// they are, quoted otherwise, and never with a byte a terminal acts on.
#include "runtime/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace scrivlet {
namespace {

TEST(ShellQuote, ShowsPlainNamesAsTheyAreAndQuotesTheRest) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"in.txt", "in.txt"},
      {"dir/sub-1/a_b,c+d%e:f=g@h", "dir/sub-1/a_b,c+d%e:f=g@h"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80", "'caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80'"},
      {"na\xC3\xAFve", "na\xC3\xAFve"},
      {"", "''"},
      {"my file", "'my file'"},
      {"~home", "'~home'"},
      {"a~b#c", "a~b#c"},
      {"#x", "'#x'"},
      {"$HOME*?[x]", "'$HOME*?[x]'"},
      {"it's", "\"it's\""},
      {"it's $5", "'it'\\''s $5'"},
      // Controls, DEL, C1 and what is not UTF-8: escaped between the pieces.
      {"\x1b]52;c;aGk=\x07", "''$'\\033'']52;c;aGk='$'\\a'"},
      {"x\x1b[6n", "'x'$'\\033''[6n'"},
      {"a\nscrivlet: b", "'a'$'\\n''scrivlet: b'"},
      {"\t\r\b\f\v", "''$'\\t\\r\\b\\f\\v'"},
      {"del\x7f", "'del'$'\\177'"},
      {"\x9b"
       "6n",
       "''$'\\233''6n'"},
      {"\xC2\x9b"
       "6n",
       "''$'\\302\\233''6n'"},                   // C1 as UTF-8
      {"\xC2\xA0", "\xC2\xA0"},                  // U+00A0 is printable, and no shell syntax
      {"\xC0\xAF", "''$'\\300\\257'"},           // overlong
      {"\xED\xA0\x80", "''$'\\355\\240\\200'"},  // a surrogate
      {"\xF4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},  // past U+10FFFF
      {"\xE6\x97", "''$'\\346\\227'"},                    // cut short
      {"it's\n", "'it'\\''s'$'\\n'"},
      {std::string("a\0b", 3), "'a'$'\\000''b'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.name), c.shown) << c.shown;
}

// Every byte value, in two orders, and C1 controls in UTF-8: none of them
// makes a printable character, so what is shown is printable ASCII only.
TEST(ShellQuote, NoByteOfAnyNameReachesTheTerminalAsAControl) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  for (const std::string& name : {every, every.substr(0x80) + every.substr(0, 0x80),
                                  std::string("\xC2\x80\xC2\x9F\xC2\x85")}) {
    const std::string shown = ShellQuote(name);
    for (std::size_t i = 0; i < shown.size(); ++i)
      EXPECT_TRUE(shown[i] >= 0x20 && shown[i] < 0x7F)
          << "byte " << +static_cast<std::uint8_t>(shown[i]) << " at " << i;
  }
}

}  // namespace
}  // namespace scrivlet
