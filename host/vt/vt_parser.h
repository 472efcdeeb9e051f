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
//   void StringEnd(VtString kind);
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
// `ignore` flag), and string contents are never stored.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

template <typename Sink>
class VtParser {
 public:
  explicit VtParser(Sink& sink) : sink_(sink) {}

  // Parses `bytes`; state carries over to the next call.
  void Advance(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p != end) {
      if (state_ == State::Ground) {
        p = Ground(p, end);
        continue;
      }
      if (state_ == State::CsiParam) {
        // Parameter bytes (digits, ';' and ':') are most of a control
        // sequence; they only build parameters, so take them in a loop.
        while (p != end && *p >= '0' && *p <= ';') Param(*p++);
        if (p == end) break;
      }
      if (InString()) {
        // String content does nothing at all; only the bytes that end a
        // string need the state's function.
        p = SkipStringContent(p, end);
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

  // The end of the run of characters (20h-7Eh, 80h-FFh) that starts at p.
  // Plain text is most of any capture, so look at eight bytes at a time: a
  // word holds no control and no DEL when no byte is below 20h (bytes of
  // 80h and up are never flagged) and none equals 7Fh. The lowest flag of a
  // word is always exact (a borrow can only raise false flags above a true
  // one), so on a little-endian machine it gives the byte that ends the run,
  // and a run of eight or more that ends inside a last partial word is
  // finished with the word that ends at `end`, whose bytes before p are
  // already known to be characters.
  static std::uint64_t NonCharacterFlags(const std::uint8_t* at) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    const std::uint64_t below20 = (word - 0x20 * ones) & ~word & highs;
    const std::uint64_t del = word ^ (0x7F * ones);
    const std::uint64_t isDel = (del - ones) & ~del & highs;
    return below20 | isDel;
  }

#if defined(__SSE2__)
  // The same with SSE2 (every x86-64), sixteen bytes a step: a byte is no
  // character when min(b, 1Fh) == b (it is below 20h, unsigned) or it is
  // 7Fh. The flags are exact, so the lowest gives the byte that ends the
  // run; a run that ends inside a last partial block is finished with the
  // block that ends at `end`, as above.
  static unsigned NonCharacterMask(const std::uint8_t* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    const __m128i del = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(Del)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, del)));
  }
#endif

  static const std::uint8_t* SkipPrintable(const std::uint8_t* p, const std::uint8_t* end) {
    constexpr bool littleEndian = std::endian::native == std::endian::little;
    const std::uint8_t* const start = p;
#if defined(__SSE2__)
    if (end - p >= 16) {
      do {
        if (const unsigned mask = NonCharacterMask(p); mask != 0) return p + std::countr_zero(mask);
        p += 16;
      } while (end - p >= 16);
      if (p == end) return end;
      const unsigned mask = NonCharacterMask(end - 16);
      return mask == 0 ? end : end - 16 + std::countr_zero(mask);
    }
#endif
    while (end - p >= 8) {
      if (const std::uint64_t flags = NonCharacterFlags(p); flags != 0) {
        if constexpr (littleEndian) return p + std::countr_zero(flags) / 8;
        break;
      }
      p += 8;
    }
    if constexpr (littleEndian) {
      if (p != end && end - start >= 8) {
        const std::uint64_t flags = NonCharacterFlags(end - 8);
        return flags == 0 ? end : end - 8 + std::countr_zero(flags) / 8;
      }
    }
    while (p != end && *p >= 0x20 && *p != Del) ++p;
    return p;
  }

  // The states whose bytes are string content, save the few that end the
  // string: BEL, CAN, SUB and ESC (the start of ST or of a new sequence).
  bool InString() const {
    return state_ == State::OscString || state_ == State::SosPmApcString ||
           state_ == State::DcsPassthrough || state_ == State::DcsIgnore;
  }

  static bool EndsString(std::uint8_t b) {
    constexpr std::uint32_t enders = 1u << Bel | 1u << Can | 1u << Sub | 1u << Esc;
    return b <= Esc && ((enders >> b) & 1u) != 0;
  }

  // The first byte at or after p that ends a string, or end. Titles and
  // links are mostly printable, so take eight bytes at a time while none of
  // them is below 1Ch (the same borrow trick as NonCharacterFlags: a word
  // with no flag has no such byte); a word with a flag is looked at a byte
  // at a time, since most such bytes (CR, LF, TAB) are still content.
  static const std::uint8_t* SkipStringContent(const std::uint8_t* p, const std::uint8_t* end) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    while (p != end) {
      if (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (((word - 0x1C * ones) & ~word & highs) == 0) {
          p += 8;
          continue;
        }
      }
      if (EndsString(*p)) return p;
      ++p;
    }
    return p;
  }

  // ground: runs of characters go out whole; C0 controls are executed. The
  // first byte is looked at alone, so that a control (CR LF is a write of
  // its own for every line) does not pay for a search for a run.
  const std::uint8_t* Ground(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t b = *p;
    if (!IsC0(b) && b != Del) {
      const std::uint8_t* run = SkipPrintable(p + 1, end);
      sink_.Print(p, static_cast<std::size_t>(run - p));
      return run;
    }
    if (b == Esc) {
      if (const std::uint8_t* after = CompleteCsi(p, end)) return after;
      EnterEscape();
    } else if (b != Del) {
      sink_.Execute(b);
    }
    return p + 1;
  }

  // The fast path for a control sequence that lies whole in this write:
  // `ESC [`, an optional private marker, parameter bytes (digits, ';', ':')
  // and a final byte 40h-7Eh. Nearly every sequence in a capture looks like
  // that, and taking it here in one tight loop saves a state-switch round
  // per byte. It fills `sequence_` exactly as CsiEntry and CsiParam would
  // and dispatches; the internal flags they keep (currentHasDigits_,
  // overflowed_) are left alone, as the next Clear() resets them before
  // anyone reads them. Anything else (a C0 control, an intermediate or a
  // quote, DEL, an 8-bit byte, a marker after a parameter, more than
  // MaxParameters parameters, or the write ending first) returns nullptr,
  // and the caller starts the state machine at the ESC. What this wrote into
  // `sequence_` by then is harmless: entering the escape state clears the
  // counts and the bits, and the state machine writes every parameter it
  // keeps anew from the same bytes.
  const std::uint8_t* CompleteCsi(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* q = p + 1;
    if (end - q < 2 || *q != '[') return nullptr;
    ++q;
    std::uint8_t marker = 0;
    if (*q >= '<' && *q <= '?') {
      marker = *q;
      if (++q == end) return nullptr;
    }
    int count = 0;
    std::uint32_t subParameters = 0;
    if (IsParameterByte(*q)) {
      // The parameters end at the first byte that is not a parameter byte.
      // When the write's last byte is not one (as it nearly always is not),
      // the loop is bound to stop before it and need not watch for the end.
      q = IsParameterByte(end[-1]) ? ReadParameters<true>(q, end, count, subParameters)
                                   : ReadParameters<false>(q, end, count, subParameters);
      if (q == nullptr) return nullptr;
    }
    const std::uint8_t final = *q;
    if (final < 0x40 || final >= Del) return nullptr;
    sequence_.parameterCount = count;
    sequence_.subParameters = subParameters;
    sequence_.intermediateCount = 0;
    sequence_.privateMarker = marker;
    sequence_.ignore = false;
    sequence_.quoted = false;
    DispatchCsi(final);
    return q + 1;
  }

  static bool IsParameterByte(std::uint8_t b) { return b >= '0' && b <= ';'; }

  // CompleteCsi's parameter loop, from the first parameter byte at q: fills
  // sequence_.parameters, sets count and the sub-parameter bits, and returns
  // the byte after the parameters, or nullptr when the state machine must
  // take over (more than MaxParameters parameters, or with WatchEnd the
  // write ending first).
  template <bool WatchEnd>
  const std::uint8_t* ReadParameters(const std::uint8_t* q, const std::uint8_t* end, int& count,
                                     std::uint32_t& subParameters) {
    // Parameter `count - 1` is open and `value` is its value so far.
    count = 1;
    std::uint32_t value = 0;
    for (;;) {
      const std::uint8_t b = *q;
      if (b <= '9' && b >= '0') {
        value = value * 10 + (b - '0');
        if (value > VtSequence::MaxParameterValue) value = VtSequence::MaxParameterValue;
      } else if (b == ';' || b == ':') {
        if (count == VtSequence::MaxParameters) return nullptr;
        sequence_.parameters[count - 1] = static_cast<std::uint16_t>(value);
        if (b == ':') subParameters |= 1u << count;
        ++count;
        value = 0;
      } else {
        break;
      }
      ++q;
      if (WatchEnd && q == end) return nullptr;
    }
    sequence_.parameters[count - 1] = static_cast<std::uint16_t>(value);
    return q;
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

  // param: digits, ';' and ':'. The first parameter byte opens parameter 0.
  void Param(std::uint8_t b) {
    if (sequence_.parameterCount == 0) OpenParameter(false);
    if (b == ';' || b == ':') {
      OpenParameter(b == ':');
      return;
    }
    currentHasDigits_ = true;
    if (overflowed_) return;
    std::uint16_t& value = sequence_.parameters[sequence_.parameterCount - 1];
    const std::uint32_t next = std::uint32_t{value} * 10 + (b - '0');
    value = static_cast<std::uint16_t>(next > VtSequence::MaxParameterValue
                                           ? VtSequence::MaxParameterValue
                                           : next);
  }

  void OpenParameter(bool sub) {
    currentHasDigits_ = false;
    if (sequence_.parameterCount == VtSequence::MaxParameters) {
      overflowed_ = true;  // later parameters are dropped
      return;
    }
    overflowed_ = false;
    const int index = sequence_.parameterCount++;
    sequence_.parameters[index] = 0;
    if (sub) sequence_.subParameters |= 1u << index;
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
      if (sequence_.parameterCount == 0) OpenParameter(false);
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
