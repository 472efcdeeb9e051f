// Random SGR sequences for the tests that hold the plain SGR shortcut to
// the parser's states.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/vt/vt_parser.h"
#include "host/vt/vt_sequence.h"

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

// What the parser's states make of an SGR sequence's bytes (`ESC [` on,
// without the character after it): the last sequence dispatched, whether
// the bytes are one plain sequence (digits and ';' only, at most
// MaxParameters of them, then 'm'), and whether it names 38, 48 or 58.
struct ParsedSgr {
  VtSequence sequence{};
  bool plain = false;
  bool extended = false;
};
inline ParsedSgr ParseSgr(const std::string& bytes) {
  struct Sink {
    VtSequence last{};
    int dispatched = 0;
    void Print(const std::uint8_t*, std::size_t) {}
    void Execute(std::uint8_t) {}
    void CsiDispatch(const VtSequence& s) {
      last = s;
      ++dispatched;
    }
    void EscDispatch(const VtSequence&) {}
    void StringStart(VtString) {}
    void StringData(const std::uint8_t*, std::size_t) {}
    void StringEnd(VtString) {}
  } sink;
  VtParser<Sink> parser(sink);
  parser.Advance({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  ParsedSgr parsed;
  const VtSequence& s = parsed.sequence = sink.last;
  for (int i = 0; i < s.parameterCount; ++i)
    parsed.extended =
        parsed.extended || s.parameters[i] == 38 || s.parameters[i] == 48 || s.parameters[i] == 58;
  parsed.plain = sink.dispatched == 1 && s.final == 'm' && s.privateMarker == 0 &&
                 s.intermediateCount == 0 && s.subParameters == 0 &&
                 bytes.find_first_of(":", 2) == std::string::npos &&
                 std::count(bytes.begin(), bytes.end(), ';') < VtSequence::MaxParameters;
  return parsed;
}

}  // namespace scrivlet::host
