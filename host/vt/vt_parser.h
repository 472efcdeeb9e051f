// VtParser: bytes in, escape-sequence events out. It assigns no meaning.
//
// The grammar is the ECMA-48 / DEC state machine as Paul Williams drew it
// (vt100.net/emu/dec_ansi_parser), one member function per state, each a
// switch over byte ranges that reads side by side with the diagram. The
// parser hands events to a sink given as a template parameter, so the hot
// path has no virtual call per byte. A sink provides:
//
//   void Print(const std::uint8_t* bytes, std::size_t count);  // a run of characters
//   void Execute(std::uint8_t control);                         // a C0 control
//   void CsiDispatch(const VtSequence& sequence);               // ESC [ ... final
//   void EscDispatch(const VtSequence& sequence);               // ESC ... final
//   void StringStart(VtString kind);                            // OSC, DCS, SOS, PM, APC
//   void StringData(const std::uint8_t* bytes, std::size_t count);  // an OSC's content
//   void StringEnd(VtString kind);
//
// and may provide `const std::uint8_t* PlainSgr(p, end)`, offered every
// `ESC [` met in ground: it takes a whole SGR sequence its own way and
// returns the byte after it, or returns nullptr and the states go on.
//
// Departures from the diagram, all deliberate:
// - Bytes 80h-FFh are characters of the code page, never C1 controls. In
//   ground they are printed like 20h-7Eh. Inside an escape or control
//   sequence (which only 7-bit bytes can form) one ends the sequence
//   unfinished and is printed, so text written after a broken sequence is
//   kept. Inside a string they are string content.
// - ':' separates sub-parameters (as in `38:2::r:g:b`); the sink sees which
//   parameters were introduced by a colon.
// - BEL ends every string kind, not only OSC, so a string that a program
//   ended the xterm way cannot swallow the rest of the text.
// - The DOS key reassignment form `ESC [ code ; "string" p`: a double quote
//   at the start of a parameter opens a quoted string that runs to the next
//   double quote. It is swallowed (never stored) and the sequence is
//   dispatched with `quoted` set, so the sink can drop it whole.
// - DEL (7Fh) is ignored everywhere.
//
// Everything is bounded: at most MaxParameters parameters (later ones are
// dropped, the sequence still runs to its final byte), values saturate at
// MaxParameterValue, at most MaxIntermediates intermediates (more set the
// `ignore` flag), and string contents are never stored here (the sink may
// keep what it needs of an OSC's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/vt/vt_sequence.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {

template <typename Sink>
class VtParser {
 public:
  explicit VtParser(Sink& sink) : sink_(sink) {}

  // Parses `bytes`; state carries over to the next call.
  void Advance(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p != end) {
      // Two shortcuts, one for each place where bytes come in long runs:
      // ground (text, and whole control sequences) and string content.
      if (state_ == State::Ground) {
        p = Ground(p, end);
        continue;
      }
      if (InString()) {
        // String content goes to the sink in runs (an OSC's only: the
        // others mean nothing to any sink); only the bytes that end a
        // string need the state's function.
        const std::uint8_t* const content = p;
        p = FindControl(p, end, StringEnders);
        if (state_ == State::OscString && p != content)
          sink_.StringData(content, static_cast<std::size_t>(p - content));
        if (p == end) break;
      }
      const std::uint8_t b = *p++;
      switch (state_) {
        case State::Ground: break;
        case State::Escape: Escape(b); break;
        case State::EscapeIntermediate: EscapeIntermediate(b); break;
        case State::CsiEntry: CsiEntry(b); break;
        case State::CsiParam: CsiParam(b); break;
        case State::CsiIntermediate: CsiIntermediate(b); break;
        case State::CsiIgnore: CsiIgnore(b); break;
        case State::CsiQuote: CsiQuote(b); break;
        case State::DcsEntry: DcsEntry(b); break;
        case State::DcsParam: DcsParam(b); break;
        case State::DcsIntermediate: DcsIntermediate(b); break;
        case State::DcsPassthrough: DcsPassthrough(b); break;
        case State::DcsIgnore: DcsIgnore(b); break;
        case State::OscString:
        case State::SosPmApcString: String(b); break;
      }
      // A character that ended a sequence unfinished is printed in ground.
      if (reprint_) {
        reprint_ = false;
        --p;
      }
    }
  }

  bool InGround() const { return state_ == State::Ground; }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    CsiQuote,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    OscString,
    SosPmApcString,
  };

  static constexpr std::uint8_t Bel = 0x07, Can = 0x18, Sub = 0x1A, Esc = 0x1B, Del = 0x7F;

  static bool IsC0(std::uint8_t b) { return b < 0x20; }
  static bool IsHigh(std::uint8_t b) { return b >= 0x80; }

  // The states whose bytes are string content, save the few that end the
  // string: BEL, CAN, SUB and ESC (the start of ST or of a new sequence).
  bool InString() const {
    return state_ == State::OscString || state_ == State::SosPmApcString ||
           state_ == State::DcsPassthrough || state_ == State::DcsIgnore;
  }
  static constexpr std::uint32_t StringEnders = 1u << Bel | 1u << Can | 1u << Sub | 1u << Esc;

  // ground: runs of characters go out whole; C0 controls are executed. The
  // first byte is looked at alone, so that a control (CR LF is a write of
  // its own for every line) does not pay for a search for a run.
  const std::uint8_t* Ground(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t b = *p;
    if (!IsC0(b) && b != Del) {
      const std::uint8_t* run = FindRunEnd(p + 1, end);
      sink_.Print(p, static_cast<std::size_t>(run - p));
      return run;
    }
    if (b == Esc) {
      if (end - p >= 2 && p[1] == '[') {
        // A sink may take a plain SGR sequence whole (PcModel::PlainSgr).
        if constexpr (requires { sink_.PlainSgr(p, end); }) {
          if (const std::uint8_t* const after = sink_.PlainSgr(p + 2, end)) return after;
        }
        return ControlSequence(p + 2, end);
      }
      EnterEscape();
    } else if (b != Del) {
      sink_.Execute(b);
    }
    return p + 1;
  }

  // `ESC [` seen in ground, the sequence going on at p: the steps of csi
  // entry and csi param taken in a row (a private marker, then the
  // parameter bytes in one loop) and, when a final byte comes next, the
  // dispatch. Nearly every sequence in a capture is just that; anything
  // else, or the write's end, is left to the states from where it stopped.
  const std::uint8_t* ControlSequence(const std::uint8_t* p, const std::uint8_t* end) {
    Clear();
    if (p != end && *p >= '<' && *p <= '?') sequence_.privateMarker = *p++;
    if (p != end && IsParameterByte(*p)) {
      p = IsParameterByte(end[-1]) ? ParameterRun<true>(p, end, 1, 0, 0, false)
                                   : ParameterRun<false>(p, end, 1, 0, 0, false);
    }
    if (p != end && *p >= 0x40 && *p < Del) {
      DispatchCsi(*p);
      return p + 1;
    }
    // Where csi entry would have gone by now.
    const bool entered = sequence_.privateMarker != 0 || sequence_.parameterCount != 0;
    state_ = entered ? State::CsiParam : State::CsiEntry;
    return p;
  }

  static bool IsParameterByte(std::uint8_t b) { return b >= '0' && b <= ';'; }

  // param: a parameter byte (a digit, ';' or ':') in the csi states.
  void Param(std::uint8_t b) {
    const int count = sequence_.parameterCount;  // 0: b opens the first parameter
    const std::uint32_t value = count == 0 || overflowed_ ? 0 : sequence_.parameters[count - 1];
    ParameterRun<true>(&b, &b + 1, count == 0 ? 1 : count, value, sequence_.subParameters,
                       overflowed_);
  }

  // The only code that builds parameters: the run of parameter bytes from
  // p on (the first is one), going on from `count` parameters of which the
  // last, still open, has `value` so far. Each ';' or ':' opens the next
  // parameter, a ':' marking it a sub-parameter. Values saturate at
  // MaxParameterValue; past MaxParameters, parameters are dropped
  // (`overflowed`). Returns the first byte that is not a parameter byte,
  // or end. With WatchEnd false the caller knows the run stops before the
  // end (the write's last byte is no parameter byte, as it nearly always
  // is not), and the loop need not watch for it.
  template <bool WatchEnd>
  const std::uint8_t* ParameterRun(const std::uint8_t* p, const std::uint8_t* end, int count,
                                   std::uint32_t value, std::uint32_t subParameters,
                                   bool overflowed) {
    // One subtraction sorts every byte: 0-9 a digit, 10 ':', 11 ';',
    // anything else (wrapped round or above) ends the run.
    static_assert(':' - '0' == 10 && ';' - '0' == 11);
    for (; !WatchEnd || p != end; ++p) {
      const unsigned digit = static_cast<unsigned>(*p) - '0';
      if (digit <= 9) {
        value = value * 10 + digit;
        if (value > VtSequence::MaxParameterValue) value = VtSequence::MaxParameterValue;
      } else if (digit <= 11) {
        if (!overflowed) sequence_.parameters[count - 1] = static_cast<std::uint16_t>(value);
        value = 0;
        if (count == VtSequence::MaxParameters) {
          overflowed = true;
        } else {
          subParameters |= static_cast<std::uint32_t>(digit == 10) << count;
          ++count;
        }
      } else {
        break;
      }
    }
    if (!overflowed) sequence_.parameters[count - 1] = static_cast<std::uint16_t>(value);
    sequence_.parameterCount = count;
    sequence_.subParameters = subParameters;
    overflowed_ = overflowed;
    currentHasDigits_ = p[-1] <= '9';  // the run's last byte: a digit or a separator
    return p;
  }

  // The transitions that apply in every state but ground. Returns true when
  // the byte was taken.
  bool Anywhere(std::uint8_t b) {
    if (b == Can || b == Sub) {
      LeaveString();
      state_ = State::Ground;
      return true;
    }
    if (b == Esc) {
      LeaveString();
      EnterEscape();
      return true;
    }
    return false;
  }

  // An 8-bit byte ends an escape or control sequence and is printed.
  void Abandon() {
    state_ = State::Ground;
    reprint_ = true;
  }

  void EnterEscape() {
    state_ = State::Escape;
    Clear();
  }

  void Clear() {
    sequence_.parameterCount = 0;
    sequence_.subParameters = 0;
    sequence_.intermediateCount = 0;
    sequence_.privateMarker = 0;
    sequence_.ignore = false;
    sequence_.quoted = false;
    currentHasDigits_ = false;
    overflowed_ = false;
  }

  void Collect(std::uint8_t b) {
    if (sequence_.intermediateCount < VtSequence::MaxIntermediates) {
      sequence_.intermediates[sequence_.intermediateCount++] = b;
    } else {
      sequence_.ignore = true;
    }
  }

  void DispatchEsc(std::uint8_t final) {
    sequence_.final = final;
    state_ = State::Ground;
    sink_.EscDispatch(sequence_);
  }

  void DispatchCsi(std::uint8_t final) {
    sequence_.final = final;
    state_ = State::Ground;
    sink_.CsiDispatch(sequence_);
  }

  void EnterString(State state, VtString kind) {
    state_ = state;
    stringKind_ = kind;
    inString_ = true;
    sink_.StringStart(kind);
  }

  void LeaveString() {
    if (!inString_) return;
    inString_ = false;
    sink_.StringEnd(stringKind_);
  }

  // escape
  void Escape(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b)) {
      sink_.Execute(b);
    } else if (b <= 0x2F) {
      Collect(b);
      state_ = State::EscapeIntermediate;
    } else if (b == '[') {
      Clear();
      state_ = State::CsiEntry;
    } else if (b == ']') {
      EnterString(State::OscString, VtString::Osc);
    } else if (b == 'P') {
      Clear();
      state_ = State::DcsEntry;
    } else if (b == 'X') {
      EnterString(State::SosPmApcString, VtString::Sos);
    } else if (b == '^') {
      EnterString(State::SosPmApcString, VtString::Pm);
    } else if (b == '_') {
      EnterString(State::SosPmApcString, VtString::Apc);
    } else if (b < Del) {
      DispatchEsc(b);
    } else if (IsHigh(b)) {
      Abandon();
    }
  }

  // escape intermediate
  void EscapeIntermediate(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b)) {
      sink_.Execute(b);
    } else if (b <= 0x2F) {
      Collect(b);
    } else if (b < Del) {
      DispatchEsc(b);
    } else if (IsHigh(b)) {
      Abandon();
    }
  }

  // csi entry
  void CsiEntry(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b)) {
      sink_.Execute(b);
    } else if (b == '"') {
      state_ = State::CsiQuote;
    } else if (b <= 0x2F) {
      Collect(b);
      state_ = State::CsiIntermediate;
    } else if (b <= 0x3B) {
      Param(b);
      state_ = State::CsiParam;
    } else if (b <= 0x3F) {
      sequence_.privateMarker = b;
      state_ = State::CsiParam;
    } else if (b < Del) {
      DispatchCsi(b);
    } else if (IsHigh(b)) {
      Abandon();
    }
  }

  // csi param
  void CsiParam(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b)) {
      sink_.Execute(b);
    } else if (b == '"' && !currentHasDigits_ && sequence_.privateMarker == 0) {
      state_ = State::CsiQuote;
    } else if (b <= 0x2F) {
      Collect(b);
      state_ = State::CsiIntermediate;
    } else if (b <= 0x3B) {
      Param(b);
    } else if (b <= 0x3F) {
      state_ = State::CsiIgnore;
    } else if (b < Del) {
      DispatchCsi(b);
    } else if (IsHigh(b)) {
      Abandon();
    }
  }

  // csi intermediate
  void CsiIntermediate(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b)) {
      sink_.Execute(b);
    } else if (b <= 0x2F) {
      Collect(b);
    } else if (b <= 0x3F) {
      state_ = State::CsiIgnore;
    } else if (b < Del) {
      DispatchCsi(b);
    } else if (IsHigh(b)) {
      Abandon();
    }
  }

  // csi ignore: the sequence is malformed; it runs to its final byte.
  void CsiIgnore(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b)) {
      sink_.Execute(b);
    } else if (b >= 0x40 && b < Del) {
      state_ = State::Ground;
    } else if (IsHigh(b)) {
      Abandon();
    }
  }

  // The DOS quoted string inside a control sequence: swallowed to the
  // closing quote. C0 controls inside it are executed as in any sequence.
  void CsiQuote(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b)) {
      sink_.Execute(b);
    } else if (b == '"') {
      sequence_.quoted = true;
      if (sequence_.parameterCount == 0) {
        sequence_.parameterCount = 1;
        sequence_.parameters[0] = 0;
      }
      currentHasDigits_ = true;
      state_ = State::CsiParam;
    }
  }

  // dcs entry, param, intermediate: C0 controls are ignored in a DCS header.
  void DcsEntry(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b) || b == Del) return;
    if (b <= 0x2F) {
      Collect(b);
      state_ = State::DcsIntermediate;
    } else if (b <= 0x3B) {
      if (b == ':') {
        state_ = State::DcsIgnore;
        return;
      }
      state_ = State::DcsParam;
    } else if (b <= 0x3F) {
      state_ = State::DcsParam;
    } else {
      EnterString(State::DcsPassthrough, VtString::Dcs);
    }
  }

  void DcsParam(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b) || b == Del) return;
    if (b <= 0x2F) {
      Collect(b);
      state_ = State::DcsIntermediate;
    } else if (b <= 0x3F) {
      if (b == ':' || b >= 0x3C) state_ = State::DcsIgnore;
    } else {
      EnterString(State::DcsPassthrough, VtString::Dcs);
    }
  }

  void DcsIntermediate(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (IsC0(b) || b == Del) return;
    if (b <= 0x2F) {
      Collect(b);
    } else if (b <= 0x3F) {
      state_ = State::DcsIgnore;
    } else {
      EnterString(State::DcsPassthrough, VtString::Dcs);
    }
  }

  // dcs passthrough: the data is a string, never stored.
  void DcsPassthrough(std::uint8_t b) { String(b); }

  // dcs ignore: a malformed DCS runs to its terminator like any string, but
  // was never announced to the sink.
  void DcsIgnore(std::uint8_t b) {
    if (b == Bel) {
      state_ = State::Ground;
      return;
    }
    Anywhere(b);
  }

  // osc string, sos/pm/apc string, dcs passthrough: everything is content
  // until ST (ESC \, taken by the escape state), BEL, CAN or SUB.
  void String(std::uint8_t b) {
    if (Anywhere(b)) return;
    if (b == Bel) {
      LeaveString();
      state_ = State::Ground;
    }
  }

  Sink& sink_;
  State state_ = State::Ground;
  VtSequence sequence_;
  VtString stringKind_ = VtString::Osc;
  bool inString_ = false;
  bool currentHasDigits_ = false;
  bool overflowed_ = false;
  bool reprint_ = false;
};

}  // namespace scrivlet::host
