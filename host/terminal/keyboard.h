// The keyboard: a BIOS-style buffer of keystrokes, the decoder that turns
// what a terminal sends into those keystrokes, and the poller that feeds the
// buffer from the terminal without ever blocking the run.
//
// Nothing in the system takes keys out of the buffer: it only peeks at the
// first one (Esc stops a conversion). So that a key typed before Esc cannot
// hide it, the decoder drops the keys waiting in front of an Esc as it puts
// the Esc in; otherwise, once the buffer is full new keys are lost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/terminal/clock.h"

namespace scrivlet::host {

struct Key {
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

// BIOS scan codes of the keys that terminals send as escape sequences; they
// come with ASCII 0.
namespace scan {
inline constexpr std::uint8_t Esc = 0x01;
inline constexpr std::uint8_t F1 = 0x3B;  // F1 to F10 are 3Bh to 44h
inline constexpr std::uint8_t F11 = 0x85;
inline constexpr std::uint8_t F12 = 0x86;
inline constexpr std::uint8_t Home = 0x47;
inline constexpr std::uint8_t Up = 0x48;
inline constexpr std::uint8_t PageUp = 0x49;
inline constexpr std::uint8_t Left = 0x4B;
inline constexpr std::uint8_t Right = 0x4D;
inline constexpr std::uint8_t End = 0x4F;
inline constexpr std::uint8_t Down = 0x50;
inline constexpr std::uint8_t PageDown = 0x51;
inline constexpr std::uint8_t Insert = 0x52;
inline constexpr std::uint8_t Delete = 0x53;
inline constexpr std::uint8_t Tab = 0x0F;  // Shift-Tab comes as ASCII 0 with it
}  // namespace scan

inline constexpr Key EscKey{0x1B, scan::Esc};

// The BIOS keeps keystrokes in a ring of 16 words at 0:041Eh.
class KeyBuffer {
 public:
  static constexpr std::size_t Capacity = 16;

  // Adds a key at the back; false (and the key is lost) when full.
  bool Push(Key key);
  // The first key, which stays in the buffer.
  std::optional<Key> Peek() const;
  std::optional<Key> Pop();
  std::size_t Size() const { return count_; }

 private:
  std::array<Key, Capacity> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// Bytes from a terminal (xterm and VT forms) to keystrokes.
//
// Esc is the one key the system acts on, so the decoder never invents one:
// a sequence it does not know (Alt+letter, a mouse report, a modified key it
// has no code for) is dropped whole. A lone ESC stays pending until the
// caller says no continuation came (EscTimeout). Any other unfinished
// sequence just waits for its next bytes, however long they take. An Esc
// goes in at the front: the keys waiting in front of it are dropped.
// One function per state, each taking one byte.
class KeyDecoder {
 public:
  void Feed(std::span<const std::uint8_t> bytes, KeyBuffer& keys);
  // The bytes fed so far end in an ESC that may still start a sequence.
  bool EscPending() const { return state_ == State::Escape; }
  // No continuation followed the pending ESC: it was the Esc key.
  void EscTimeout(KeyBuffer& keys);

 private:
  enum class State { Ground, Escape, Csi, LinuxFunction, Ss3 };
  static constexpr int MaxParameters = 4;

  void Ground(std::uint8_t byte, KeyBuffer& keys);
  void Escape(std::uint8_t byte, KeyBuffer& keys);
  void Csi(std::uint8_t byte, KeyBuffer& keys);
  void LinuxFunction(std::uint8_t byte, KeyBuffer& keys);
  void Ss3(std::uint8_t byte, KeyBuffer& keys);
  void DispatchCsi(std::uint8_t final, KeyBuffer& keys);
  static void Put(Key key, KeyBuffer& keys);
  void StartSequence(State state);

  State state_ = State::Ground;
  std::array<int, MaxParameters> parameters_{};
  int parameterCount_ = 0;  // parameters started, capped at MaxParameters
  bool ignore_ = false;     // a private marker or intermediate: not a key we know
  bool firstByte_ = false;  // nothing after the CSI yet
};

// What the poller needs of the terminal; tests fake it.
class KeyboardPort {
 public:
  virtual ~KeyboardPort() = default;
  // Reads what is waiting without blocking. The count read; 0 when nothing
  // is waiting; -1 when the terminal is gone for good.
  virtual std::ptrdiff_t ReadWaiting(std::span<std::uint8_t> buffer) = 0;
  // Waits up to `milliseconds` for input. True when some is there.
  virtual bool WaitReadable(int milliseconds) = 0;
};

// A terminal file descriptor in non-canonical mode. Reads go through poll()
// first unless the descriptor is non-blocking, so a descriptor shared with
// the shell (standard input) never has its flags changed.
class TtyKeyboardPort final : public KeyboardPort {
 public:
  TtyKeyboardPort(int fd, bool nonblocking) : fd_(fd), nonblocking_(nonblocking) {}
  std::ptrdiff_t ReadWaiting(std::span<std::uint8_t> buffer) override;
  bool WaitReadable(int milliseconds) override;

 private:
  int fd_;
  bool nonblocking_;
};

// Fills a KeyBuffer from a terminal. Poll is cheap enough to call before
// every line: it reads the terminal at most once per PollInterval and costs
// a clock read otherwise.
class TerminalKeyboard {
 public:
  static constexpr std::int64_t PollInterval = 15 * Milliseconds;
  // How long a lone ESC waits for the rest of a sequence. Terminals send a
  // key's sequence in one write, but a pty, ssh or a busy machine can split
  // it; tens of milliseconds is still far below what a person notices.
  static constexpr int EscWaitMilliseconds = 40;

  TerminalKeyboard(KeyboardPort& port, Clock& clock, KeyBuffer& keys)
      : port_(port), clock_(clock), keys_(keys) {}

  // Reads the terminal if the last read is PollInterval old (the first call
  // always reads).
  void Poll();
  // Reads whatever is waiting now. A lone ESC at the end of it is decided
  // here and now, waiting up to EscWaitMilliseconds for a continuation, so a
  // key typed before the run is known before the first line.
  void PollNow();
  bool Connected() const { return connected_; }

 private:
  KeyboardPort& port_;
  Clock& clock_;
  KeyBuffer& keys_;
  KeyDecoder decoder_;
  bool polled_ = false;
  bool connected_ = true;
  std::int64_t lastPoll_ = 0;
};

}  // namespace scrivlet::host
