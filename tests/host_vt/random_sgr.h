// Random SGR sequences for the tests that hold the plain SGR shortcut to
// the parser's states.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace scrivlet::host {

// SGR sequences built from the numbers and forms captures use, and from
// those that must leave the shortcut (PlainSgr) to the parser's states: an
// extended colour out of range or in another form, a sub-parameter, a private marker, an
// intermediate, another final, more than MaxParameters parameters, values past the limit. Each is
// followed by a character, so its cell shows the pen.
inline std::string RandomSgr(std::mt19937& random) {
  static const std::vector<std::string> numbers = {"",
                                                   "0",
                                                   "1",
                                                   "5",
                                                   "6",
                                                   "7",
                                                   "8",
                                                   "22",
                                                   "25",
                                                   "27",
                                                   "28",
                                                   "30",
                                                   "31",
                                                   "37",
                                                   "39",
                                                   "40",
                                                   "44",
                                                   "47",
                                                   "49",
                                                   "90",
                                                   "97",
                                                   "100",
                                                   "107",
                                                   "108",
                                                   "2",
                                                   "3",
                                                   "4",
                                                   "38",
                                                   "48",
                                                   "58",
                                                   "038",
                                                   "255",
                                                   "65535",
                                                   "99999999999",
                                                   "38;5;196",
                                                   "48;5;21",
                                                   "58;5;3",
                                                   "38;5;",
                                                   "38;5;256",
                                                   "48;5;0255",
                                                   "38;5",
                                                   "38;2;10;200;30",
                                                   "48;2;255;255;255",
                                                   "58;2;1;2;3",
                                                   "38;2;1;2",
                                                   "48;2;1;256;3",
                                                   "38;2;;;",
                                                   "38;3;1",
                                                   "48;2;1;2;3;4"};
  static const std::vector<std::string> finals = {"m", "m", "m", "m", "m", "H", " m", "$m"};
  std::string bytes = "\x1b[";
  if (random() % 16 == 0) bytes += "?";
  const int count =
      random() % 8 == 0 ? 30 + static_cast<int>(random() % 6) : static_cast<int>(random() % 6);
  for (int i = 0; i < count; ++i) {
    if (i > 0) bytes += random() % 24 == 0 ? ":" : ";";
    bytes += numbers[random() % numbers.size()];
  }
  return bytes + finals[random() % finals.size()] + "x";
}

}  // namespace scrivlet::host
