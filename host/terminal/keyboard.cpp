#include "host/terminal/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace scrivlet::host {
namespace {

// Scan codes of a US keyboard for the ASCII a terminal sends, so that a
// peek sees what a PC would have put in its buffer. Bytes with no key of
// their own get 0.
constexpr std::array<std::uint8_t, 128> MakeScanTable() {
  std::array<std::uint8_t, 128> table{};
  struct KeyRow {
    std::uint8_t firstScan;
    std::string_view plain;
    std::string_view shifted;
  };
  constexpr KeyRow rows[] = {
      {0x02, "1234567890-=", "!@#$%^&*()_+"},
      {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
      {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
  };
  for (const KeyRow& row : rows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      const auto code = static_cast<std::uint8_t>(row.firstScan + i);
      table[static_cast<std::uint8_t>(row.plain[i])] = code;
      table[static_cast<std::uint8_t>(row.shifted[i])] = code;
    }
  }
  for (int c = 1; c <= 26; ++c) table[c] = table['a' + c - 1];  // Ctrl+letter
  table[' '] = 0x39;
  table[0x08] = 0x0E;  // backspace
  table[0x09] = scan::Tab;
  table[0x0A] = 0x1C;  // Ctrl+Enter
  table[0x0D] = 0x1C;  // Enter
  table[0x1C] = 0x2B;  // Ctrl+backslash
  table[0x1D] = 0x1B;  // Ctrl+]
  table[0x1E] = 0x07;  // Ctrl+^
  table[0x1F] = 0x0C;  // Ctrl+_
  return table;
}

constexpr std::array<std::uint8_t, 128> ScanTable = MakeScanTable();

constexpr int MaxParameterValue = 9999;

// The number in `ESC [ n ~` for each key (xterm, VT220 and rxvt forms).
std::optional<std::uint8_t> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7: return scan::Home;
    case 2: return scan::Insert;
    case 3: return scan::Delete;
    case 4:
    case 8: return scan::End;
    case 5: return scan::PageUp;
    case 6: return scan::PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<std::uint8_t>(scan::F1 + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<std::uint8_t>(scan::F1 + 5 + number - 17);
    case 23: return scan::F11;
    case 24: return scan::F12;
    default: return std::nullopt;
  }
}

// The final byte of `ESC [ ... X` or `ESC O X` for the keys that use one.
std::optional<std::uint8_t> LetterKey(std::uint8_t final) {
  switch (final) {
    case 'A': return scan::Up;
    case 'B': return scan::Down;
    case 'C': return scan::Right;
    case 'D': return scan::Left;
    case 'H': return scan::Home;
    case 'F': return scan::End;
    case 'P': return scan::F1;
    case 'Q': return static_cast<std::uint8_t>(scan::F1 + 1);
    case 'R': return static_cast<std::uint8_t>(scan::F1 + 2);
    case 'S': return static_cast<std::uint8_t>(scan::F1 + 3);
    default: return std::nullopt;
  }
}

}  // namespace

bool KeyBuffer::Push(Key key) {
  if (count_ == Capacity) return false;
  ring_[(head_ + count_) % Capacity] = key;
  ++count_;
  return true;
}

std::optional<Key> KeyBuffer::Peek() const {
  if (count_ == 0) return std::nullopt;
  return ring_[head_];
}

std::optional<Key> KeyBuffer::Pop() {
  auto key = Peek();
  if (key) {
    head_ = (head_ + 1) % Capacity;
    --count_;
  }
  return key;
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  parameters_.fill(0);
  parameterCount_ = 0;
  ignore_ = false;
  firstByte_ = true;
}

void KeyDecoder::Put(Key key, KeyBuffer& keys) {
  // Esc is the key that stops a run, and nothing on this host gives keys
  // back to anyone: the keys waiting in front of it are dropped, so the
  // program's peek at the first key sees it, even behind a full buffer.
  if (key.ascii == EscKey.ascii)
    while (keys.Size() > 0 && keys.Peek()->ascii != EscKey.ascii) keys.Pop();
  keys.Push(key);
}

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes, KeyBuffer& keys) {
  for (const std::uint8_t byte : bytes) {
    switch (state_) {
      case State::Ground: Ground(byte, keys); break;
      case State::Escape: Escape(byte, keys); break;
      case State::Csi: Csi(byte, keys); break;
      case State::LinuxFunction: LinuxFunction(byte, keys); break;
      case State::Ss3: Ss3(byte, keys); break;
    }
  }
}

void KeyDecoder::Ground(std::uint8_t byte, KeyBuffer& keys) {
  if (byte == 0x1B) {
    state_ = State::Escape;
    return;
  }
  if (byte == 0x7F) {
    Put({0x08, 0x0E}, keys);  // the backspace key of most terminals
    return;
  }
  if (byte == 0x00) {
    Put({0x00, 0x03}, keys);  // Ctrl+@, Ctrl+2 on a PC
    return;
  }
  Put({byte, byte < 0x80 ? ScanTable[byte] : std::uint8_t{0}}, keys);
}

void KeyDecoder::Escape(std::uint8_t byte, KeyBuffer& keys) {
  if (byte == '[') {
    StartSequence(State::Csi);
  } else if (byte == 'O') {
    StartSequence(State::Ss3);
  } else if (byte == 0x1B) {
    Put(EscKey, keys);  // Esc typed twice: the first one stands alone
  } else {
    state_ = State::Ground;  // Alt+key and the like: not a PC key here
  }
}

void KeyDecoder::Csi(std::uint8_t byte, KeyBuffer& keys) {
  const bool first = firstByte_;
  firstByte_ = false;
  if (byte >= '0' && byte <= '9') {
    if (parameterCount_ == 0) parameterCount_ = 1;
    if (parameterCount_ <= MaxParameters) {
      int& p = parameters_[parameterCount_ - 1];
      p = std::min(p * 10 + (byte - '0'), MaxParameterValue);
    }
  } else if (byte == ';') {
    parameterCount_ = std::min(std::max(parameterCount_, 1) + 1, MaxParameters + 1);
  } else if (byte == '[' && first) {
    state_ = State::LinuxFunction;  // ESC [ [ A: F1 on the Linux console
  } else if (byte >= 0x3A && byte <= 0x3F) {
    ignore_ = true;  // ':' and private markers: mouse reports and the like
  } else if (byte >= 0x20 && byte <= 0x2F) {
    ignore_ = true;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::Ground;
    if (!ignore_) DispatchCsi(byte, keys);
  } else if (byte == 0x1B) {
    state_ = State::Escape;  // broken off: drop what came, start again
  } else {
    state_ = State::Ground;
    if (byte < 0x20) Ground(byte, keys);  // a control key cuts it short
  }
}

void KeyDecoder::LinuxFunction(std::uint8_t byte, KeyBuffer& keys) {
  state_ = State::Ground;
  if (byte >= 'A' && byte <= 'E')
    Put({0, static_cast<std::uint8_t>(scan::F1 + byte - 'A')}, keys);
  else if (byte == 0x1B)
    state_ = State::Escape;
}

void KeyDecoder::Ss3(std::uint8_t byte, KeyBuffer& keys) {
  // Old terminals put a modifier digit before the final byte.
  if (byte >= '0' && byte <= '9') return;
  state_ = State::Ground;
  if (byte == 'M') {
    Put({0x0D, 0x1C}, keys);  // keypad Enter in application mode
  } else if (auto code = LetterKey(byte)) {
    Put({0, *code}, keys);
  } else if (byte == 0x1B) {
    state_ = State::Escape;
  }
}

void KeyDecoder::DispatchCsi(std::uint8_t final, KeyBuffer& keys) {
  // A second parameter is the xterm modifier (`ESC [ 1 ; 5 A` is Ctrl+Up);
  // the key is given as itself.
  std::optional<std::uint8_t> code;
  if (final == '~')
    code = TildeKey(parameters_[0]);
  else if (final == 'Z')
    code = scan::Tab;            // Shift+Tab
  else if (parameters_[0] <= 1)  // `ESC [ 12 ; 40 R` is a position report, not F3
    code = LetterKey(final);
  if (code) Put({0, *code}, keys);
}

void KeyDecoder::EscTimeout(KeyBuffer& keys) {
  if (state_ != State::Escape) return;
  state_ = State::Ground;
  Put(EscKey, keys);
}

std::ptrdiff_t TtyKeyboardPort::ReadWaiting(std::span<std::uint8_t> buffer) {
  if (!nonblocking_) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready <= 0) return 0;
    if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -1 : 0;
  }
  const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return -1;  // end of file (hung up) or an error: no more keys from here
}

bool TtyKeyboardPort::WaitReadable(int milliseconds) {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN) != 0;
}

void TerminalKeyboard::Poll() {
  if (!connected_) return;
  const std::int64_t now = clock_.Now();
  if (polled_ && now - lastPoll_ < PollInterval) return;
  polled_ = true;
  lastPoll_ = now;
  PollNow();
}

void TerminalKeyboard::PollNow() {
  std::array<std::uint8_t, 256> buffer{};
  while (connected_) {
    const std::ptrdiff_t n = port_.ReadWaiting(buffer);
    if (n < 0) {
      connected_ = false;
      break;
    }
    if (n > 0) {
      decoder_.Feed(std::span(buffer).first(static_cast<std::size_t>(n)), keys_);
      continue;
    }
    if (!decoder_.EscPending()) break;
    if (!port_.WaitReadable(EscWaitMilliseconds)) break;
  }
  decoder_.EscTimeout(keys_);  // no-op unless a lone ESC is still pending
}

}  // namespace scrivlet::host
