// The grammar alone: bytes in, the whole list of events out.
#include "host/vt/vt_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivlet::host {
namespace {

using namespace std::string_literals;

#define ESC "\x1b"

std::string Hex(std::uint8_t b) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 15]};
}

struct Recorder {
  std::vector<std::string> events;

  void Print(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] < 0x80)
        text += static_cast<char>(bytes[i]);
      else
        text.append("<").append(Hex(bytes[i])).append(">");
    }
    events.push_back("print " + text);
  }
  void Execute(std::uint8_t c) { events.push_back("exec " + Hex(c)); }
  static std::string Describe(const VtSequence& s) {
    std::string text;
    if (s.privateMarker != 0) text += static_cast<char>(s.privateMarker);
    for (int i = 0; i < s.parameterCount; ++i) {
      if (i > 0) text += s.IsSubParameter(i) ? ':' : ';';
      text += std::to_string(s.parameters[i]);
    }
    for (int i = 0; i < s.intermediateCount; ++i) text += static_cast<char>(s.intermediates[i]);
    text += static_cast<char>(s.final);
    if (s.ignore) text += " ignore";
    if (s.quoted) text += " quoted";
    return text;
  }
  void CsiDispatch(const VtSequence& s) { events.push_back("csi " + Describe(s)); }
  void EscDispatch(const VtSequence& s) { events.push_back("esc " + Describe(s)); }
  static const char* Name(VtString kind) {
    switch (kind) {
      case VtString::Osc: return "osc";
      case VtString::Dcs: return "dcs";
      case VtString::Sos: return "sos";
      case VtString::Pm: return "pm";
      case VtString::Apc: return "apc";
    }
    return "?";
  }
  void StringStart(VtString kind) { events.push_back(std::string("start ") + Name(kind)); }
  void StringData(const std::uint8_t* bytes, std::size_t count) {
    content.append(reinterpret_cast<const char*>(bytes), count);
  }
  void StringEnd(VtString kind) { events.push_back(std::string("end ") + Name(kind)); }
  std::string content;  // every string's content handed over, joined
};

std::vector<std::string> Parse(const std::string& bytes) {
  Recorder recorder;
  VtParser<Recorder> parser(recorder);
  parser.Advance({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return recorder.events;
}

using Events = std::vector<std::string>;

TEST(VtParser, TextControlsAndSequencesInOrder) {
  EXPECT_EQ(Parse("ab" ESC "[1;2Hc\r\n" ESC "(B" ESC "7d\x7f"
                  "e"),
            (Events{"print ab", "csi 1;2H", "print c", "exec 0D", "exec 0A", "esc (B", "esc 7",
                    "print d", "print e"}));
}

TEST(VtParser, ParametersDefaultsSubParametersAndMarkers) {
  EXPECT_EQ(
      Parse(ESC "[m" ESC "[;m" ESC "[;38:2::10:20:30;1m" ESC "[?25;7l" ESC "[=7h" ESC "[>4;1m"),
      (Events{"csi m", "csi 0;0m", "csi 0;38:2:0:10:20:30;1m", "csi ?25;7l", "csi =7h",
              "csi >4;1m"}));
}

TEST(VtParser, ParametersSaturateAndExtraOnesAreDropped) {
  std::string many = ESC "[";
  for (int i = 1; i <= 40; ++i) many += std::to_string(i) + ";";
  many += "m";
  std::string expected = "csi ";
  for (int i = 1; i <= VtSequence::MaxParameters; ++i) {
    if (i > 1) expected += ';';
    expected += std::to_string(i);
  }
  expected += "m";
  EXPECT_EQ(Parse(ESC "[99999999999A" + many + "x"), (Events{"csi 65535A", expected, "print x"}));
}

TEST(VtParser, TooManyIntermediatesSetTheIgnoreFlag) {
  EXPECT_EQ(Parse(ESC "[1$!!p" ESC "#8" ESC "(((B"),
            (Events{"csi 1$!p ignore", "esc #8", "esc ((B ignore"}));
}

TEST(VtParser, MalformedSequencesRunToTheirFinalByteOnly) {
  // A private marker after a parameter, a parameter byte after an
  // intermediate: ignored up to the final byte; the text after it stays.
  EXPECT_EQ(Parse(ESC "[1?2hA" ESC "[1 2mB" ESC "[1;2abc"),
            (Events{"print A", "print B", "csi 1;2a", "print bc"}));
}

TEST(VtParser, ControlsInsideASequenceAreExecutedAndItGoesOn) {
  EXPECT_EQ(Parse(ESC "[1\r\n2A" ESC "\x08"
                      "7"),
            (Events{"exec 0D", "exec 0A", "csi 12A", "exec 08", "esc 7"}));
}

TEST(VtParser, CanSubAndEscAbortASequence) {
  EXPECT_EQ(Parse(ESC "[12\x18"
                      "A" ESC "[3\x1a"
                      "B" ESC "[4" ESC "[5C" ESC ESC "D"),
            (Events{"print A", "print B", "csi 5C", "esc D"}));
}

TEST(VtParser, EightBitBytesArePrintedNeverC1) {
  // 9Bh is not CSI and 9Ch is not ST; an 8-bit byte ends an unfinished
  // sequence and is printed.
  EXPECT_EQ(Parse("\x9b"
                  "1m\xe9" ESC "[1\xe9"
                  "x" ESC "\xc3\xa9"),
            (Events{"print <9B>1m<E9>", "print <E9>x", "print <C3><A9>"}));
}

TEST(VtParser, StringsEndAtStBelCanSubOrAnEscape) {
  EXPECT_EQ(
      Parse(ESC "]0;t\xe9\x9c\x07"
                "a" ESC "]8;;u" ESC "\\b" ESC "P1$rq\x0d" ESC "\\" ESC "_x\x18" ESC "^y\x1a" ESC
                "Xz\x07" ESC "]2;w" ESC "[31mc"),
      (Events{"start osc", "end osc", "print a",   "start osc", "end osc", "esc \\",   "print b",
              "start dcs", "end dcs", "esc \\",    "start apc", "end apc", "start pm", "end pm",
              "start sos", "end sos", "start osc", "end osc",   "csi 31m", "print c"}));
}

// An OSC's content reaches the sink whole, however the bytes are split;
// the other strings' never does.
TEST(VtParser, OnlyAnOscHandsItsContentOver) {
  const std::string input = ESC "]8;id=1;http://a.example/\x80\xff" ESC "\\x" ESC
                                "P1qdcs data\x07" ESC "_apc\x07" ESC "]0;title\x07";
  for (std::size_t split = 0; split <= input.size(); ++split) {
    Recorder recorder;
    VtParser<Recorder> parser(recorder);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    parser.Advance({bytes, split});
    parser.Advance({bytes + split, input.size() - split});
    EXPECT_EQ(recorder.content,
              "8;id=1;http://a.example/\x80\xff"
              "0;title")
        << "split at " << split;
  }
}

TEST(VtParser, AStringEndsExactlyAtItsTerminatorWhereverItFallsInAWord) {
  // String content is skipped eight bytes at a time; every other byte value
  // is content, and the terminator must be found at any offset.
  std::string content;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x07 && b != 0x18 && b != 0x1a && b != 0x1b) content += static_cast<char>(b);
  }
  // Content before the terminator: high bytes only, then controls among
  // bytes on both sides of 1Ch.
  const std::string mixed = "a\x1c\x1f\r\n\x80\xff\x00\x9c\x1d~ \x06\x19\x7f\xe9z"s;
  for (std::size_t at = 0; at <= 2 * mixed.size(); ++at) {
    const std::string head = at <= mixed.size() ? content.substr(content.size() - at)
                                                : mixed.substr(0, at - mixed.size());
    EXPECT_EQ(Parse(ESC "]" + head +
                    "\x07"
                    "x"),
              (Events{"start osc", "end osc", "print x"}))
        << "BEL after " << at << " bytes";
    EXPECT_EQ(Parse(ESC "P1q" + head +
                    "\x18"
                    "x"),
              (Events{"start dcs", "end dcs", "print x"}))
        << "CAN after " << at << " bytes";
    EXPECT_EQ(Parse(ESC "_" + head + ESC "\\x"),
              (Events{"start apc", "end apc", "esc \\", "print x"}))
        << "ST after " << at << " bytes";
    EXPECT_EQ(Parse(ESC "P1:" + head +
                    "\x1a"
                    "x"),
              (Events{"print x"}))
        << "SUB after " << at << " bytes";
  }
  EXPECT_EQ(Parse(ESC "]" + content + content + "\x07"), (Events{"start osc", "end osc"}));
}

TEST(VtParser, MalformedDcsIsSwallowedWithoutAnnouncement) {
  EXPECT_EQ(Parse(ESC "P1:2q data" ESC "\\x"), (Events{"esc \\", "print x"}));
}

TEST(VtParser, DosQuotedStringIsSwallowedWholeButDecIntermediateQuoteIsNot) {
  EXPECT_EQ(Parse(ESC "[0;59;\"dir\";13pX" ESC "[\"a;b\"pY" ESC "[62\"pZ"),
            (Events{"csi 0;59;0;13p quoted", "print X", "csi 0p quoted", "print Y", "csi 62\"p",
                    "print Z"}));
}

TEST(VtParser, RunsEndExactlyAtAnyControlWhereverItFallsInAWord) {
  // Runs are found eight or sixteen bytes at a time; a control or DEL at
  // any offset, among bytes on both sides of 20h and 7Fh, must still cut
  // them exactly, in runs shorter than a block and spanning several.
  const std::string text =
      "a\x20\x7e\x80\xff\x9f~ !xyz\xa0\xe9\x81z{|"
      "0123456789\x9f\x80 ~+ABCDEFGHIJ";
  for (const char control : {'\x00', '\x0a', '\x1f', '\x7f'}) {
    for (std::size_t at = 0; at <= text.size(); ++at) {
      std::string bytes = text;
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), control);
      Events expected;
      const Events head = at > 0 ? Parse(text.substr(0, at)) : Events{};
      const Events tail = at < text.size() ? Parse(text.substr(at)) : Events{};
      expected.insert(expected.end(), head.begin(), head.end());
      if (control != '\x7f') expected.push_back("exec " + Hex(static_cast<std::uint8_t>(control)));
      expected.insert(expected.end(), tail.begin(), tail.end());
      ASSERT_EQ(Parse(bytes), expected) << "control " << int{control} << " at " << at;
    }
  }
  EXPECT_EQ(Parse(text).size(), 1u);
}

// A sequence that lies whole in one write takes a shortcut past the state
// machine; cut anywhere, it goes through the states. Both must see the same
// sequence, at the edges of the shortcut too: the final byte last in the
// write, a write that ends in parameter bytes, 32 and 33 parameters,
// saturation, sub-parameters, markers, and the forms it leaves to the
// states.
TEST(VtParser, ASequenceReadsTheSameWholeAndCutAnywhere) {
  // A cut also cuts a run of text in two; only the sequences are compared
  // as they come, the text runs joined.
  const auto joined = [](const Events& events) {
    Events out;
    for (const std::string& event : events) {
      if (event.starts_with("print ") && !out.empty() && out.back().starts_with("print ")) {
        out.back() += event.substr(6);
      } else {
        out.push_back(event);
      }
    }
    return out;
  };
  std::string thirtyTwo = ESC "[", thirtyThree = ESC "[";
  for (int i = 1; i <= 32; ++i) thirtyTwo += std::to_string(i) + (i < 32 ? ";" : "m");
  for (int i = 1; i <= 33; ++i) thirtyThree += std::to_string(i) + (i < 33 ? ":" : "m");
  const std::vector<std::string> inputs = {ESC "[m",
                                           ESC "[31m",
                                           ESC "[0;1;36;43mx",
                                           ESC "[70000;65535;65536A",
                                           ESC "[38:2::255:128:0;48:5:21m",
                                           ESC "[?25;7l",
                                           ESC "[>m",
                                           ESC "[;;H",
                                           ESC "[:3m",
                                           thirtyTwo,
                                           thirtyThree,
                                           thirtyThree + "x",
                                           thirtyThree + ESC "[1",
                                           ESC "[31;4m" ESC "[1;2",
                                           ESC "[1?2hA",
                                           ESC "[?<h",
                                           ESC "[1\r2A",
                                           ESC "[1 q",
                                           ESC "[\"a\"p",
                                           ESC
                                           "[5\x7f"
                                           "C",
                                           ESC
                                           "[1\xe9"
                                           "x",
                                           ESC
                                           "[12\x18"
                                           "A",
                                           ESC "[3" ESC "[4B",
                                           "ab" ESC "[",
                                           "ab" ESC,
                                           ESC "]0;t\x07" ESC "[2J" ESC "7"};
  for (const std::string& input : inputs) {
    const Events whole = joined(Parse(input));
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
      Recorder recorder;
      VtParser<Recorder> parser(recorder);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
      parser.Advance({bytes, cut});
      parser.Advance({bytes + cut, input.size() - cut});
      ASSERT_EQ(joined(recorder.events), whole)
          << "input " << testing::PrintToString(input) << " cut at " << cut;
    }
  }
  EXPECT_EQ(Parse(thirtyThree).back(),
            "csi " + thirtyThree.substr(2, thirtyThree.rfind(":33") - 2) + "m");
  EXPECT_EQ(Parse(ESC "[70000;65535;65536A"), (Events{"csi 65535;65535;65535A"}));
}

TEST(VtParser, StateCarriesAcrossCalls) {
  Recorder recorder;
  VtParser<Recorder> parser(recorder);
  const std::string bytes = ESC
      "[3"
      "1;"
      "4m" ESC
      "]0;long title"
      "\x07"
      "x";
  for (char c : bytes) parser.Advance({reinterpret_cast<const std::uint8_t*>(&c), 1});
  EXPECT_EQ(recorder.events, (Events{"csi 31;4m", "start osc", "end osc", "print x"}));
  EXPECT_TRUE(parser.InGround());
}

}  // namespace
}  // namespace scrivlet::host
