#include "unix/cast_reader.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>

#include "runtime/byte_ops.h"

namespace scrivlet::unixmode {

namespace {

// The byte an escape other than \u stands for, or -1.
constexpr int ShortEscape(std::uint8_t c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return -1;
  }
}

// The byte each escape other than \u stands for, 0 for none (no escape
// stands for 0).
constexpr auto ShortEscapes = [] {
  std::array<std::uint8_t, 256> bytes{};
  for (int c = 0; c < 256; ++c)
    bytes[c] = static_cast<std::uint8_t>(std::max(ShortEscape(static_cast<std::uint8_t>(c)), 0));
  return bytes;
}();

// The first byte from p on that is not an ASCII digit, or end: eight bytes
// a step where there are eight. In a step a byte that is no digit is below
// 30h (then b - 30h sets its high bit), above 39h (b + 46h does, or b does
// itself): the lowest such flag is exact, since the digits below it neither
// borrow nor carry.
inline const std::uint8_t* SkipDigits(const std::uint8_t* p, const std::uint8_t* end) {
  const auto digit = [](std::uint8_t c) { return static_cast<unsigned>(c - '0') < 10u; };
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Ones = 0x0101010101010101u, Highs = 0x8080808080808080u;
    for (; end - p >= 8; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t flags = ((word - 0x30 * Ones) | (word + 0x46 * Ones) | word) & Highs;
      if (flags != 0) return p + std::countr_zero(flags) / 8;
    }
  }
  while (p != end && digit(*p)) ++p;
  return p;
}

}  // namespace

// A JSON state machine fed in pieces, which knows the few places of a
// recording that matter (the header's version and size, an event's code
// and data, a version 1 frame) and checks the rest only for being JSON.
// Strings going to the output are decoded straight into the output buffer.
struct CastReader::Parser {
  enum class Mode : std::uint8_t { Detect, V1, Lines };
  enum class Status : std::uint8_t { Ok, Paused, Header, Decided, Error };
  enum class Role : std::uint8_t {
    Other,
    Header,
    Version,
    Width,
    Height,
    Term,
    Cols,
    Rows,
    Stdout,
    Frame,
    Event,
    Time,
    Code,
    Data,  // an output string, or a resize's or marker's data
  };
  enum class St : std::uint8_t {
    LineStart,
    Value,
    ValueOrEnd,
    KeyOrEnd,
    Key,
    Colon,
    After,
    Done,
    String,
    Escape,
    Hex,
    Number,
    Literal,
    Comment,
  };
  enum class Sink : std::uint8_t { None, Out, Small };
  static constexpr int MaxDepth = 64;

  Parser(Mode m, CastFormat f) : mode(m), format(f) {
    state = m == Mode::Lines ? St::LineStart : St::Value;
  }

  Mode mode;
  CastFormat format;
  bool shortcuts = true;  // false: the plain path alone (for tests)
  St state;
  bool headerDone = false;
  std::optional<std::uint32_t> version, columns, rows;
  std::string reason;

  // The output: the reader's buffer, its used length and capacity.
  std::uint8_t* out = nullptr;
  std::size_t outEnd = 0, outCap = 0;

  // The event a line held, once its array has closed.
  char code = 0;  // 'o', 'r', 'm' or 0 for any other
  std::uint32_t resizeColumns = 0, resizeRows = 0;

  // Containers open.
  Role roles[MaxDepth] = {};
  std::uint32_t counts[MaxDepth] = {};
  bool objects[MaxDepth] = {};
  int depth = 0;
  Role role = Role::Other;     // of the value being read
  Role keyRole = Role::Other;  // of the value the last key names

  // A string.
  Sink sink = Sink::None;
  bool isKey = false;
  std::uint8_t small[LabelLimit];
  std::size_t smallLength = 0;
  bool smallCut = false;
  std::uint32_t hex = 0;
  int hexDigits = 0;
  std::uint32_t pendingHigh = 0;

  // A number: its state (see Number), whole part and whether it is whole.
  std::uint8_t numberState = 0;
  std::uint64_t whole = 0;
  bool integral = true;

  // A literal: the text it must match and how much of it has come.
  const char* literal = nullptr;
  std::uint8_t literalAt = 0;

  Status Error(const char* why) {
    reason = why;
    return Status::Error;
  }

  std::string_view Small() const { return {reinterpret_cast<const char*>(small), smallLength}; }

  // Whether what has been fed ends at a point where the input may end:
  // between lines or values, not inside one.
  bool AtRest() const {
    return state == St::LineStart || state == St::Done || state == St::Comment;
  }

  void Put(std::uint32_t c) {  // one code point, encoded as UTF-8
    std::uint8_t bytes[4];
    std::size_t n;
    if (c < 0x80) {
      bytes[0] = static_cast<std::uint8_t>(c), n = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
      bytes[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F)), n = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
      bytes[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F)), n = 3;
    } else {
      bytes[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
      bytes[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F)), n = 4;
    }
    PutBytes(bytes, n);
  }

  void PutBytes(const std::uint8_t* bytes, std::size_t n) {
    if (sink == Sink::Out) {
      CopyBytes(out + outEnd, bytes, n);  // room was checked before
      outEnd += n;
    } else if (sink == Sink::Small) {
      const std::size_t take = std::min(n, LabelLimit - smallLength);
      std::memcpy(small + smallLength, bytes, take);
      smallLength += take;
      smallCut = smallCut || take < n;
    }
  }

  void CodeUnit(std::uint32_t u) {
    if (pendingHigh != 0) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        Put(0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00));
        pendingHigh = 0;
        return;
      }
      Put(0xFFFD);  // a high surrogate with no low one after it
      pendingHigh = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      pendingHigh = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      Put(0xFFFD);  // a low surrogate alone
    } else {
      Put(u);
    }
  }

  // The role of a value about to start in the innermost container (or at
  // the top), from its key or its index.
  Role ChildRole() const {
    if (depth == 0) {
      if (mode != Mode::Lines || !headerDone) return Role::Header;
      return Role::Event;
    }
    if (objects[depth - 1]) return keyRole;
    const std::uint32_t index = counts[depth - 1];
    switch (roles[depth - 1]) {
      case Role::Stdout: return Role::Frame;
      case Role::Frame: return index == 0 ? Role::Time : Role::Data;
      case Role::Event: return index == 0 ? Role::Time : index == 1 ? Role::Code : Role::Data;
      default: return Role::Other;
    }
  }

  Role KeyRole() const {
    const std::string_view key = smallCut ? std::string_view() : Small();
    switch (roles[depth - 1]) {
      case Role::Header:
        if (key == "version") return Role::Version;
        if (format == CastFormat::V3) return key == "term" ? Role::Term : Role::Other;
        if (key == "width") return Role::Width;
        if (key == "height") return Role::Height;
        if (format == CastFormat::V1 && key == "stdout") return Role::Stdout;
        return Role::Other;
      case Role::Term:
        if (key == "cols") return Role::Width;
        if (key == "rows") return Role::Height;
        return Role::Other;
      default: return Role::Other;
    }
  }

  // A value starts with `c`. Checks its type against its role; the role of
  // a value whose type does not matter (null, a string for a size) becomes
  // Other.
  Status BeginValue(std::uint8_t c) {
    role = ChildRole();
    if (depth > 0 && !objects[depth - 1]) {
      const Role parent = roles[depth - 1];
      if ((parent == Role::Frame && counts[depth - 1] >= 2) ||
          (parent == Role::Event && counts[depth - 1] >= 3)) {
        return ShapeError();
      }
    }
    const bool number = c == '-' || (c >= '0' && c <= '9');
    if (!number && c != '{' && c != '[' && c != '"' && c != 't' && c != 'f' && c != 'n') {
      return Error("not JSON");
    }
    switch (role) {
      case Role::Header:
        if (c != '{') {
          return mode == Mode::Detect ? Status::Decided : Error("the header is not a JSON object");
        }
        break;
      case Role::Frame:
      case Role::Event:
        if (c != '[') return ShapeError();
        break;
      case Role::Time:
        if (!number) return ShapeError();
        break;
      case Role::Code:
        if (c != '"') return ShapeError();
        break;
      case Role::Data:
        if (depth > 0 && roles[depth - 1] == Role::Frame) code = 'o';
        if (code == 0) {
          role = Role::Other;
        } else if (c != '"') {
          return ShapeError();
        }
        break;
      case Role::Version:
      case Role::Width:
      case Role::Height:
        if (!number) role = Role::Other;
        break;
      case Role::Term:
        if (c != '{') role = Role::Other;
        break;
      case Role::Stdout:
        if (c != '[') role = Role::Other;
        break;
      default: break;
    }
    switch (c) {
      case '{':
      case '[':
        if (depth == MaxDepth) return Error("JSON nested too deep");
        roles[depth] = role;
        counts[depth] = 0;
        objects[depth] = c == '{';
        ++depth;
        if (role == Role::Event) code = 0;
        state = c == '{' ? St::KeyOrEnd : St::ValueOrEnd;
        if (role == Role::Stdout) {
          headerDone = true;
          return Status::Header;
        }
        return Status::Ok;
      case '"':
        isKey = false;
        BeginString();
        return Status::Ok;
      case 't': literal = "true"; break;
      case 'f': literal = "false"; break;
      case 'n': literal = "null"; break;
      default:
        if (!number) return Error("not JSON");
        numberState = c == '-' ? 1 : c == '0' ? 2 : 3;
        whole = c == '-' ? 0 : static_cast<std::uint64_t>(c - '0');
        integral = c != '-';
        state = St::Number;
        return Status::Ok;
    }
    literalAt = 1;
    state = St::Literal;
    return Status::Ok;
  }

  Status ShapeError() {
    if (mode == Mode::Detect) return Status::Decided;
    bool frame = false;
    for (int d = depth; d-- > 0;)
      frame = frame || roles[d] == Role::Frame || roles[d] == Role::Stdout;
    return Error(frame || role == Role::Frame ? "a frame is not [delay, data]"
                                              : "an event is not [time, code, data]");
  }

  void BeginString() {
    smallLength = 0;
    smallCut = false;
    pendingHigh = 0;
    if (isKey || role == Role::Code || (role == Role::Data && code != 'o')) {
      sink = Sink::Small;
    } else if (role == Role::Data && mode != Mode::Detect) {
      sink = Sink::Out;
    } else {
      sink = Sink::None;
    }
    state = St::String;
  }

  // A scalar value has ended (the string's closing quote, the number's or
  // literal's last character): what its role does with it.
  Status EndScalar() {
    switch (role) {
      case Role::Version:
        if (integral)
          version = static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, UINT32_MAX));
        if (mode == Mode::Detect) return EndValue(), Status::Decided;
        break;
      case Role::Width:
      case Role::Height:
        if (integral) {
          (role == Role::Width ? columns : rows) =
              static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, UINT32_MAX));
        }
        break;
      case Role::Code: {
        const std::string_view c = smallCut ? std::string_view() : Small();
        code = c == "o" ? 'o' : c == "r" ? 'r' : c == "m" ? 'm' : 0;
        break;
      }
      default: break;
    }
    return EndValue();
  }

  Status EndValue() {
    if (depth == 0) {
      state = St::Done;
      return mode == Mode::Detect ? Status::Decided : Status::Ok;
    }
    ++counts[depth - 1];
    state = St::After;
    return Status::Ok;
  }

  Status EndContainer(std::uint8_t c) {
    if (objects[depth - 1] != (c == '}')) return Error("not JSON");
    const Role closing = roles[depth - 1];
    const std::uint32_t count = counts[depth - 1];
    --depth;
    role = closing;
    if ((closing == Role::Frame && count != 2) || (closing == Role::Event && count != 3)) {
      return ShapeError();
    }
    if (closing == Role::Event && code == 'r' && !ParseResize()) {
      return Error("a resize is not COLSxROWS");
    }
    if (closing == Role::Header && mode == Mode::Detect) return Status::Decided;
    return EndValue();
  }

  bool ParseResize() {
    const std::string_view text = Small();
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos || smallCut) return false;
    const auto number = [](std::string_view digits, std::uint32_t& value) {
      if (digits.empty() || digits.size() > 9) return false;
      value = 0;
      for (char d : digits) {
        if (d < '0' || d > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(d - '0');
      }
      return true;
    };
    return number(text.substr(0, x), resizeColumns) && number(text.substr(x + 1), resizeRows);
  }

  // A line of a version 2 or 3 recording has ended with its LF.
  Status EndLine() {
    if (state == St::Number) {
      const Status s = EndNumber();
      if (s != Status::Ok) return s;
    }
    if (state == St::LineStart && !headerDone) return Error("the first line is not a header");
    if (state != St::LineStart && state != St::Done && state != St::Comment) {
      return Error("the line ends inside a JSON value");
    }
    const bool header = !headerDone && state == St::Done;
    state = St::LineStart;
    if (header) {
      headerDone = true;
      return Status::Header;
    }
    return Status::Ok;
  }

  Status EndNumber() {
    if (numberState != 2 && numberState != 3 && numberState != 5 && numberState != 8) {
      return Error("not JSON");
    }
    return EndScalar();
  }

  static constexpr int HexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
  }

  static bool Space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // A shortcut beside the String state below, for an output string with
  // no surrogate pending (nearly all of a recording): runs of plain bytes
  // and the escapes that stand for one byte (\n, \", \u001b and the like)
  // in one loop, while the buffer has the room the String state asks for.
  // It stops, `from` at it, before anything else: the closing quote,
  // another \u escape, an escape cut by `end`, the end of the room (a
  // longer run is copied up to it, as the String state would copy it),
  // which the String state then takes as it would have. Locals, not the
  // members: a byte stored through `out` could be any of them.
  [[gnu::always_inline]] void TakeOutputRuns(const std::uint8_t*& from, const std::uint8_t* end) {
    const std::uint8_t* p = from;
    std::uint8_t* const to = out;
    std::size_t at = outEnd;
    const std::size_t room = outCap - 8;  // the String state wants 8 bytes free
    while (at <= room) {
      const std::size_t run = CopyToEitherByte(
          to + at, p, std::min(static_cast<std::size_t>(end - p), room + 8 - at), '"', '\\');
      at += run;
      p += run;
      if (end - p < 2 || *p != '\\' || at > room) break;
      std::uint8_t byte;
      if (p[1] == 'u') {
        if (end - p < 6) break;
        const int c = HexDigit(p[4]), d = HexDigit(p[5]);
        if (p[2] != '0' || p[3] != '0' || c < 0 || c >= 8 || d < 0) break;
        byte = static_cast<std::uint8_t>(c << 4 | d);
        p += 6;
      } else {
        byte = ShortEscapes[p[1]];
        if (byte == 0) break;
        p += 2;
      }
      to[at++] = byte;
    }
    from = p;
    outEnd = at;
  }

  // A shortcut beside the states below, at the start of an event line: the
  // head of an output event as recorders write it, `[TIME, "o", "` with
  // TIME digits and maybe a fraction, taken at once into the state the
  // states would leave (the event's array open, its time and code read,
  // its data string begun; the number's own fields are not read once it
  // has ended). False, nothing taken, for anything else, which the states
  // take.
  bool TakeOutputEventHead(const std::uint8_t*& from, const std::uint8_t* end) {
    static constexpr char Rest[] = ", \"o\", \"";
    constexpr std::size_t RestLength = sizeof Rest - 1;
    const auto digit = [](std::uint8_t c) { return static_cast<unsigned>(c - '0') < 10u; };
    const std::uint8_t* p = from;
    if (end - p < 3 || p[0] != '[' || !digit(p[1])) return false;
    p += 2;
    if (p[-1] != '0') p = SkipDigits(p, end);  // no digit after a leading 0
    if (p != end && *p == '.') {
      ++p;
      if (p == end || !digit(*p)) return false;
      p = SkipDigits(p, end);
    }
    if (static_cast<std::size_t>(end - p) < RestLength || std::memcmp(p, Rest, RestLength) != 0)
      return false;
    from = p + RestLength;
    roles[0] = Role::Event;
    counts[0] = 2;
    objects[0] = false;
    depth = 1;
    code = 'o';
    role = Role::Data;
    isKey = false;
    smallLength = 0;
    smallCut = false;
    pendingHigh = 0;
    sink = Sink::Out;
    state = St::String;
    return true;
  }

  // The same at the end of an output event's data: its closing quote and
  // the `]` after it, taken into the state the states would leave (the
  // event read, the line's value done). False, nothing taken, for anything
  // else. An output string one level down is an event's third element
  // (a version 1 frame's is three down).
  bool TakeOutputEventEnd(const std::uint8_t*& p, const std::uint8_t* end) {
    if (end - p < 2 || p[0] != '"' || p[1] != ']' || depth != 1) return false;
    assert(roles[0] == Role::Event && counts[0] == 2 && role == Role::Data);
    p += 2;
    counts[0] = 3;
    depth = 0;
    role = Role::Event;
    state = St::Done;
    return true;
  }

  // Runs over [p, end): Ok when all of it is taken, Paused when the output
  // buffer is full, Header when the header has just been read, Decided
  // (detection) once the answer is known, Error on bad input. `p` is left
  // at the first byte not taken.
  Status Feed(const std::uint8_t*& p, const std::uint8_t* end) {
    while (p != end) {
      const std::uint8_t c = *p;
      switch (state) {
        case St::LineStart:
          if (c == '[' && shortcuts && headerDone && mode == Mode::Lines &&
              TakeOutputEventHead(p, end))
            continue;
          if (Space(c)) break;
          if (c == '#' && format == CastFormat::V3 && headerDone) {
            state = St::Comment;
            p = end;
            return Status::Ok;
          }
          state = St::Value;
          continue;
        case St::Comment: p = end; return Status::Ok;
        case St::Done:
          if (!Space(c)) return Error("more than one JSON value");
          break;
        case St::Value:
        case St::ValueOrEnd: {
          if (Space(c)) break;
          if (c == ']' && state == St::ValueOrEnd) {
            ++p;
            const Status s = EndContainer(c);
            if (s != Status::Ok) return s;
            continue;
          }
          ++p;
          const Status s = BeginValue(c);
          if (s != Status::Ok) return s;
          continue;
        }
        case St::KeyOrEnd:
        case St::Key:
          if (Space(c)) break;
          if (c == '}' && state == St::KeyOrEnd) {
            ++p;
            const Status s = EndContainer(c);
            if (s != Status::Ok) return s;
            continue;
          }
          if (c != '"') return Error("not JSON");
          isKey = true;
          BeginString();
          break;
        case St::Colon:
          if (Space(c)) break;
          if (c != ':') return Error("not JSON");
          state = St::Value;
          break;
        case St::After:
          if (Space(c)) break;
          if (c == ',') {
            state = objects[depth - 1] ? St::Key : St::Value;
            break;
          }
          if (c == ']' || c == '}') {
            ++p;
            const Status s = EndContainer(c);
            if (s != Status::Ok) return s;
            continue;
          }
          return Error("not JSON");
        case St::String: {
          if (shortcuts && sink == Sink::Out && pendingHigh == 0) {
            TakeOutputRuns(p, end);
            if (p == end) return Status::Ok;
            if (TakeOutputEventEnd(p, end)) continue;
          }
          if (sink == Sink::Out && outCap - outEnd < 8) return Status::Paused;
          if (pendingHigh != 0 && *p != '\\') {
            Put(0xFFFD);
            pendingHigh = 0;
          }
          std::size_t run = FindEitherByte(p, static_cast<std::size_t>(end - p), '"', '\\');
          if (sink == Sink::Out && run > outCap - outEnd) {
            run = outCap - outEnd;
            PutBytes(p, run);
            p += run;
            return Status::Paused;
          }
          PutBytes(p, run);
          p += run;
          if (p == end) return Status::Ok;
          // An escape or the end may put up to 7 bytes: not without room.
          if (sink == Sink::Out && outCap - outEnd < 8) return Status::Paused;
          if (*p == '\\') {
            // The usual escapes, whole in the bytes at hand, without the
            // states: \u001b comes before every sequence of the output.
            if (end - p >= 6 && p[1] == 'u') {
              const int a = HexDigit(p[2]), b = HexDigit(p[3]), c2 = HexDigit(p[4]),
                        d = HexDigit(p[5]);
              if ((a | b | c2 | d) >= 0) {
                if (pendingHigh == 0 && a == 0 && b == 0 && (c2 < 8)) {
                  const auto byte = static_cast<std::uint8_t>(c2 << 4 | d);
                  PutBytes(&byte, 1);
                } else {
                  CodeUnit(static_cast<std::uint32_t>(a << 12 | b << 8 | c2 << 4 | d));
                }
                p += 6;
                continue;
              }
            }
            if (end - p >= 2 && p[1] != 'u') {
              const int byte = ShortEscape(p[1]);
              if (byte >= 0) {
                const auto b = static_cast<std::uint8_t>(byte);
                if (pendingHigh != 0) Put(0xFFFD), pendingHigh = 0;
                PutBytes(&b, 1);
                p += 2;
                continue;
              }
            }
            ++p;
            state = St::Escape;
            continue;
          }
          ++p;
          if (pendingHigh != 0) Put(0xFFFD), pendingHigh = 0;
          if (isKey) {
            keyRole = KeyRole();
            state = St::Colon;
            continue;
          }
          const Status s = EndScalar();
          if (s != Status::Ok) return s;
          continue;
        }
        case St::Escape: {
          if (pendingHigh != 0 && c != 'u') Put(0xFFFD), pendingHigh = 0;
          if (c == 'u') {
            state = St::Hex;
            hex = 0;
            hexDigits = 0;
            break;
          }
          const int decoded = ShortEscape(c);
          if (decoded < 0) return Error("an unknown escape in a string");
          const auto byte = static_cast<std::uint8_t>(decoded);
          PutBytes(&byte, 1);
          state = St::String;
          break;
        }
        case St::Hex: {
          std::uint32_t digit;
          if (c >= '0' && c <= '9') {
            digit = c - '0';
          } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            digit = (c | 0x20) - 'a' + 10;
          } else {
            return Error("a \\u escape without four hex digits");
          }
          hex = hex * 16 + digit;
          if (++hexDigits == 4) {
            CodeUnit(hex);
            state = St::String;
          }
          break;
        }
        case St::Number: {
          // 1 after '-', 2 after a leading 0, 3 in the whole part, 4 after
          // '.', 5 in the fraction, 6 after 'e', 7 after its sign, 8 in
          // the exponent.
          const bool digit = c >= '0' && c <= '9';
          std::uint8_t next = 0;
          switch (numberState) {
            case 1: next = c == '0' ? 2 : digit ? 3 : 0; break;
            case 2:
            case 3:
              if (digit && numberState == 3) {
                next = 3;
                whole = std::min<std::uint64_t>(whole * 10 + (c - '0'), 1ull << 40);
              } else {
                next = c == '.' ? 4 : (c | 0x20) == 'e' ? 6 : 0;
              }
              break;
            case 4:
            case 5:
              next = digit ? 5 : numberState == 5 && (c | 0x20) == 'e' ? 6 : 0;
              if (digit && c != '0') integral = false;
              break;
            case 6: next = c == '+' || c == '-' ? 7 : digit ? 8 : 0; break;
            case 7:
            case 8: next = digit ? 8 : 0; break;
          }
          if (next == 6) integral = false;
          if (next == 0) {
            const Status s = EndNumber();
            if (s != Status::Ok) return s;
            continue;  // the byte after the number, in the state after it
          }
          numberState = next;
          break;
        }
        case St::Literal:
          if (c != static_cast<std::uint8_t>(literal[literalAt])) return Error("not JSON");
          if (literal[++literalAt] == 0) {
            ++p;
            if (literal[0] == 'n' || role == Role::Version || role == Role::Width ||
                role == Role::Height) {
              role = Role::Other;  // null, or true or false where a size goes: ignored
            }
            const Status s = EndScalar();
            if (s != Status::Ok) return s;
            continue;
          }
          break;
      }
      ++p;
    }
    return Status::Ok;
  }
};

CastFormat DetectCast(std::span<const std::uint8_t> start, bool& decided) {
  const std::uint8_t* p = start.data();
  const std::uint8_t* end = p + start.size();
  if (start.size() >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  CastReader::Parser parser(CastReader::Parser::Mode::Detect, CastFormat::None);
  const auto status = parser.Feed(p, end);
  decided = status != CastReader::Parser::Status::Ok || start.size() >= SniffLimit;
  if (status != CastReader::Parser::Status::Decided || !parser.version) return CastFormat::None;
  switch (*parser.version) {
    case 1: return CastFormat::V1;
    case 2: return CastFormat::V2;
    case 3: return CastFormat::V3;
    default: return CastFormat::None;
  }
}

namespace {

// One read through the gate, EINTR retried: bytes read, 0 at the end, -1
// on an error (errno kept in `error`) or a refusal (`stopped`).
ssize_t GatedRead(int descriptor, ReadGate* gate, std::uint8_t* to, std::size_t count, int& error,
                  bool& stopped) {
  for (;;) {
    if (gate != nullptr && !gate->Ready(descriptor)) {
      stopped = true;
      return -1;
    }
    const ssize_t got = read(descriptor, to, count);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

}  // namespace

CastFormat SniffCast(int descriptor, ReadGate* gate, std::vector<std::uint8_t>& start, int& error,
                     bool& stopped) {
  start.clear();
  error = 0;
  stopped = false;
  start.resize(SniffLimit);
  std::size_t held = 0;
  CastFormat format = CastFormat::None;
  for (;;) {
    const ssize_t got =
        GatedRead(descriptor, gate, start.data() + held, SniffLimit - held, error, stopped);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    bool decided = false;
    format = DetectCast({start.data(), held}, decided);
    if (decided) break;
  }
  start.resize(held);
  return format;
}

CastReader::CastReader(int descriptor, CastFormat format, std::span<const std::uint8_t> start,
                       std::size_t chunkSize)
    : descriptor_(descriptor),
      format_(format),
      chunkSize_(std::max<std::size_t>(chunkSize, 16)),
      in_(new std::uint8_t[chunkSize_]),
      out_(new std::uint8_t[chunkSize_ + 8]),
      parser_(
          new Parser(format == CastFormat::V1 ? Parser::Mode::V1 : Parser::Mode::Lines, format)) {
  const std::size_t take = std::min(start.size(), chunkSize_);
  if (take > 0) std::memcpy(in_.get(), start.data(), take);
  inEnd_ = take;
  parser_->out = out_.get();
  parser_->outCap = chunkSize_ + 8;
  // Bytes past a chunk cannot be taken: SniffCast holds at most SniffLimit,
  // which is ChunkSize; a test with small chunks gives small starts.
}

CastReader::~CastReader() = default;

void CastReader::SetShortcuts(bool on) {
  shortcuts_ = on;
  parser_->shortcuts = on;
  if (!on) wholeBefore_ = 0;
}

bool CastReader::Fill() {
  if (inputEnded_) return false;
  if (inAt_ > 0) {
    std::memmove(in_.get(), in_.get() + inAt_, inEnd_ - inAt_);
    inEnd_ -= inAt_;
    inAt_ = 0;
  }
  if (inEnd_ == chunkSize_) return true;
  const ssize_t got =
      GatedRead(descriptor_, gate_, in_.get() + inEnd_, chunkSize_ - inEnd_, error_, stopped_);
  if (got <= 0) {
    inputEnded_ = true;
    return false;
  }
  inEnd_ += static_cast<std::size_t>(got);
  return true;
}

void CastReader::Fail(std::uint64_t line, std::string reason) {
  if (!failure_) failure_ = CastFailure{line, std::move(reason)};
  finished_ = true;
}

// Feeds [from, to), the rest of a line, and its end when `ends`. False on
// an error (recorded) or when the output buffer filled (`from` not all
// taken: the reader keeps where it stopped in inAt_).
bool CastReader::FeedLine(const std::uint8_t* from, const std::uint8_t* to, bool ends) {
  Parser& parser = *parser_;
  parser.outEnd = outEnd_;
  const std::uint8_t* p = from;
  Parser::Status status = parser.Feed(p, to);
  outEnd_ = parser.outEnd;
  inAt_ = static_cast<std::size_t>(p - in_.get());
  if (status == Parser::Status::Error) {
    Fail(line_, parser.reason);
    return false;
  }
  if (status == Parser::Status::Paused) return false;
  if (!ends) return true;
  if (!EndLine()) return false;
  ++inAt_;  // the LF
  return true;
}

bool CastReader::EndLine() {
  Parser& parser = *parser_;
  const Parser::Status status = parser.EndLine();
  if (status == Parser::Status::Error) {
    Fail(line_, parser.reason);
    return false;
  }
  if (status == Parser::Status::Header) {
    columns_ = parser.columns;
    rows_ = parser.rows;
    headerRead_ = true;
  } else if (parser.code == 'r' || parser.code == 'm') {
    Split split{
        outEnd_, parser.code == 'm', false, NoStart, parser.resizeColumns, parser.resizeRows, {}};
    if (split.marker) split.label.assign(parser.Small());
    splits_.push_back(std::move(split));
  }
  parser.code = 0;
  ++line_;
  return true;
}

bool CastReader::Decode() {
  outAt_ = outEnd_ = wholeBefore_ = 0;
  csiStart_ = NoStart;
  splits_.clear();
  splitAt_ = 0;
  Parser& parser = *parser_;
  const auto produced = [this] { return outEnd_ > 0 || !splits_.empty(); };
  for (;;) {
    if (finished_) return produced();
    // What is decoded goes out before a read that may wait (a live pipe).
    if (inAt_ == inEnd_ && produced()) return true;
    if (inAt_ == inEnd_ && !Fill()) {
      Finish();
      continue;
    }
    if (!started_) {
      if (inEnd_ - inAt_ < 3 && Fill()) continue;
      started_ = true;
      if (inEnd_ - inAt_ >= 3 && std::memcmp(in_.get() + inAt_, "\xEF\xBB\xBF", 3) == 0) inAt_ += 3;
      continue;
    }
    const std::uint8_t* from = in_.get() + inAt_;
    const std::uint8_t* end = in_.get() + inEnd_;

    if (format_ == CastFormat::V1) {
      parser.outEnd = outEnd_;
      const std::size_t before = outEnd_;
      const std::uint8_t* p = from;
      const Parser::Status status = parser.Feed(p, end);
      outEnd_ = parser.outEnd;
      line_ += static_cast<std::uint64_t>(std::count(from, p, '\n'));
      inAt_ = static_cast<std::size_t>(p - in_.get());
      ScanResizes(before);
      if (status == Parser::Status::Error) {
        Fail(line_, parser.reason);
      } else if (status == Parser::Status::Header) {
        columns_ = parser.columns;
        rows_ = parser.rows;
        headerRead_ = true;
        return produced();
      } else if (status == Parser::Status::Paused) {
        return true;
      }
      continue;
    }

    const std::size_t length =
        FindEitherByte(from, static_cast<std::size_t>(end - from), '\n', '\n');
    const bool ends = from + length != end;
    if (streaming_) {
      const std::size_t before = outEnd_;
      const bool header = headerRead_;
      const bool whole = FeedLine(from, from + length, ends);
      ScanResizes(before);
      if (finished_) continue;
      if (ends && whole) streaming_ = false;
      if (!header && headerRead_) return produced();
      if (!whole || produced()) return produced();
      continue;
    }
    if (!ends && !inputEnded_ && (inAt_ > 0 || inEnd_ < chunkSize_)) {
      if (produced()) return true;
      Fill();
      continue;  // the line goes on in the bytes to come
    }
    if (!ends && !inputEnded_) {  // longer than the buffer: decoded as it comes
      if (produced()) return true;
      streaming_ = true;
      continue;
    }
    if (produced() && length + 8 > chunkSize_ + 8 - outEnd_) return true;
    // A whole line (or the last, without LF) that fits in what is left of
    // the output buffer.
    const std::size_t before = outEnd_;
    const std::size_t splitsBefore = splits_.size();
    const bool header = headerRead_;
    FeedLine(from, from + length, ends);
    if (!ends && !finished_) {  // the last line, without LF
      if (!parser.AtRest()) {
        outEnd_ = before;  // a cut: its event is dropped
        splits_.resize(splitsBefore);
        if (!stopped_ && error_ == 0) cutLine_ = line_;
      } else if (parser.state != Parser::St::LineStart || !headerRead_) {
        EndLine();
      }
      inAt_ = inEnd_;
      finished_ = true;
    }
    if (failure_) {
      outEnd_ = before;  // the bad line's own output is dropped
      splits_.resize(splitsBefore);
      continue;
    }
    ScanResizes(before);
    if (!header && headerRead_) return produced();
  }
}

void CastReader::Finish() {
  finished_ = true;
  if (failure_ || cutLine_ != 0 || stopped_ || error_ != 0) return;
  if (format_ != CastFormat::V1 && parser_->AtRest() &&
      (parser_->state != Parser::St::LineStart || !headerRead_)) {
    EndLine();  // a last line without LF, longer than the buffer, that is whole
    return;
  }
  if (parser_->state == Parser::St::Done && !headerRead_) {  // version 1 without "stdout"
    columns_ = parser_->columns;
    rows_ = parser_->rows;
    headerRead_ = true;
  }
  if (!parser_->AtRest() || !headerRead_) cutLine_ = line_;  // inside an event, or the header
}

void CastReader::ScanResizes(std::size_t from) {
  const std::uint8_t* p = out_.get() + from;
  const std::uint8_t* end = out_.get() + outEnd_;
  while (p != end) {
    if (csiState_ == 0) {
      p += FindEitherByte(p, static_cast<std::size_t>(end - p), 0x1B, 0x1B);
      if (p == end) break;
      csiState_ = 1;
      csiStart_ = static_cast<std::size_t>(p - out_.get());
      ++p;
      continue;
    }
    // 1 after ESC, 2 after ESC [, 3 after ESC [ 8, 4 in the rows and
    // columns: anything else ends the look at once, so the many other
    // sequences cost a byte or two.
    const std::uint8_t c = *p++;
    if (csiState_ < 4) {
      const std::uint8_t expected[] = {0, '[', '8', ';'};
      csiState_ = c == expected[csiState_] ? csiState_ + 1 : c == 0x1B ? 1 : 0;
      if (c == 0x1B) csiStart_ = static_cast<std::size_t>(p - 1 - out_.get());
      csiCount_ = 1;
      csiParams_[1] = csiParams_[2] = 0;
      continue;
    }
    if (c >= '0' && c <= '9') {
      csiParams_[csiCount_] =
          std::min<std::uint32_t>(csiParams_[csiCount_] * 10 + (c - '0'), 100000000);
    } else if (c == ';' && csiCount_ == 1) {
      csiCount_ = 2;
    } else {
      if (c == 't' && csiCount_ == 2 && csiParams_[1] != 0 && csiParams_[2] != 0) {
        splits_.push_back(Split{static_cast<std::size_t>(p - out_.get()),
                                false,
                                true,
                                csiStart_,
                                csiParams_[2],
                                csiParams_[1],
                                {}});
      }
      csiState_ = c == 0x1B ? 1 : 0;
      if (c == 0x1B) csiStart_ = static_cast<std::size_t>(p - 1 - out_.get());
    }
  }
}

bool CastReader::ReadHeader() {
  while (!headerRead_ && !finished_) {
    if (Decode()) break;  // a header gives no output: this only ends a failed run
  }
  return headerRead_;
}

// The rest of the line from outAt_ when its LF lies before `limit`.
[[gnu::always_inline]] inline bool CastReader::TakeLineBefore(std::size_t limit,
                                                              std::span<const std::uint8_t>& line) {
  const std::uint8_t* start = out_.get() + outAt_;
  const std::size_t available = limit - outAt_;
  const std::size_t length = FindEitherByte(start, available, '\n', '\n');
  if (length == available) return false;
  line = {start, length};
  outAt_ += length + 1;
  inLine_ = false;
  return true;
}

// A shortcut beside NextPiece, the plain path: a whole line that ends
// before the next resize or marker (wholeBefore_, which NextPiece sets)
// goes out at once. No resize waits for BeforeOutput here: NextPiece hands
// out the piece after the resizes it hands on, and a piece that draws
// nothing ends where the next split is.
bool CastReader::Next(std::span<const std::uint8_t>& piece, bool& lineEnds) {
  if (outAt_ < wholeBefore_ && TakeLineBefore(wholeBefore_, piece)) {
    lineEnds = true;
    assert(!resized_);
    return true;
  }
  return NextPiece(piece, lineEnds);
}

// Out of line, so that Next's shortcut stays a few instructions: this is
// taken once for each resize, marker or buffer.
[[gnu::noinline]] bool CastReader::NextPiece(std::span<const std::uint8_t>& piece,
                                             bool& lineEnds) {
  if (!headerRead_) ReadHeader();
  for (;;) {
    while (splitAt_ < splits_.size() && splits_[splitAt_].at == outAt_) {
      const Split& split = splits_[splitAt_++];
      if (events_ == nullptr) continue;
      if (split.marker) {
        events_->Marker(split.label);
      } else {
        events_->Resize(split.columns, split.rows, split.inOutput);
        resized_ = true;
      }
    }
    if (outAt_ < outEnd_) {
      bool drawsNothing = false;
      const std::size_t limit = splitAt_ < splits_.size() ? splits_[splitAt_].at : outEnd_;
      wholeBefore_ = shortcuts_ ? limit : 0;
      if (TakeLineBefore(limit, piece)) {
        lineEnds = true;
      } else {
        // A piece that is only the next CSI 8 t draws nothing: resizes
        // before it and its own are resizes with nothing drawn between.
        drawsNothing = splitAt_ < splits_.size() && splits_[splitAt_].inOutput &&
                       splits_[splitAt_].from == outAt_;
        piece = {out_.get() + outAt_, limit - outAt_};
        outAt_ = limit;
        lineEnds = false;
        inLine_ = true;
      }
      if (!drawsNothing) AfterResizes();
      return true;
    }
    if (splitAt_ < splits_.size()) continue;
    if (!Decode()) {
      AfterResizes();
      if (!inLine_) return false;
      inLine_ = false;  // the data ended inside a line: that ends it
      piece = {};
      lineEnds = true;
      return true;
    }
  }
}

}  // namespace scrivlet::unixmode
