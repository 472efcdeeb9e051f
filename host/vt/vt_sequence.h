// VtSequence: one escape or control sequence as the parser hands it to its
// sink (host/vt/vt_parser.h), with the parameters read and bounded; and
// VtString, the kinds of string the parser announces.
#pragma once

#include <array>
#include <cstdint>

namespace scrivlet::host {

enum class VtString : std::uint8_t { Osc, Dcs, Sos, Pm, Apc };

struct VtSequence {
  // DEC STD 070 asks for at least 16 parameters; SGR with extended colours
  // can legitimately use more, so keep twice that.
  static constexpr int MaxParameters = 32;
  static constexpr std::uint32_t MaxParameterValue = 65535;
  static constexpr int MaxIntermediates = 2;

  std::array<std::uint16_t, MaxParameters> parameters{};
  std::uint32_t subParameters = 0;  // bit i: parameter i followed a ':'
  int parameterCount = 0;           // 0 when no parameter byte was seen
  std::array<std::uint8_t, MaxIntermediates> intermediates{};
  int intermediateCount = 0;
  std::uint8_t privateMarker = 0;  // '<', '=', '>' or '?' right after CSI, else 0
  std::uint8_t final = 0;
  bool ignore = false;  // too many intermediates: the sink should do nothing
  bool quoted = false;  // held a DOS quoted string

  // The parameter, or `fallback` when it is missing or 0 (ECMA-48 treats an
  // omitted parameter and 0 alike for most controls).
  int ParameterOr(int index, int fallback) const {
    if (index >= parameterCount || parameters[index] == 0) return fallback;
    return parameters[index];
  }
  int Parameter(int index) const { return index < parameterCount ? parameters[index] : 0; }
  bool IsSubParameter(int index) const {
    return index < parameterCount && ((subParameters >> index) & 1u) != 0;
  }
  std::uint8_t Intermediate() const { return intermediateCount > 0 ? intermediates[0] : 0; }
};

}  // namespace scrivlet::host
