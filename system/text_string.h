// TextString: the system's one value type with behaviour of its own.
//
// A length-counted run of bytes with no terminator and no character-set
// conversion: 00h to FFh pass through unchanged. A TextString owns its bytes,
// so assigning one string to another copies them; the empty string is the
// default value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/byte_ops.h"

namespace scrivlet {

// All string contents of the program share a budget of this many bytes; a
// single string can never be longer than what is free of it. The line reader
// takes the free part as its line buffer.
inline constexpr std::size_t StringSpaceSize = 32'768;

class TextString {
 public:
  TextString() = default;
  explicit TextString(std::string_view bytes) : bytes_(bytes) {}
  explicit TextString(std::span<const std::uint8_t> bytes)
      : bytes_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

  // `count` copies of `byte`.
  static TextString Repeat(std::uint8_t byte, std::size_t count) {
    TextString s;
    s.bytes_.assign(count, static_cast<char>(byte));
    return s;
  }

  std::size_t Length() const { return bytes_.size(); }
  bool Empty() const { return bytes_.empty(); }

  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }
  std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(bytes_.data()); }
  const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(bytes_.data()); }
  std::span<const std::uint8_t> Bytes() const { return {Data(), Length()}; }
  std::span<std::uint8_t> MutableBytes() { return {Data(), Length()}; }
  std::string_view View() const { return bytes_; }

  void Clear() { bytes_.clear(); }
  void Append(std::uint8_t byte) { bytes_.push_back(static_cast<char>(byte)); }
  void Append(std::span<const std::uint8_t> bytes) {
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void Append(std::string_view bytes) { bytes_.append(bytes); }
  // Replaces the contents, reusing storage already held.
  void Assign(std::span<const std::uint8_t> bytes) {
    const auto from = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto own = reinterpret_cast<std::uintptr_t>(bytes_.data());
    if (from - own < bytes_.capacity()) {  // some of its own bytes: let the library sort it out
      bytes_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return;
    }
    // Called for every line: with the length set, one inline copy.
    bytes_.resize(bytes.size());
    CopyBytes(Data(), bytes.data(), bytes.size());
  }
  void Resize(std::size_t length) { bytes_.resize(length); }
  void Reserve(std::size_t capacity) { bytes_.reserve(capacity); }

  friend bool operator==(const TextString&, const TextString&) = default;

 private:
  std::string bytes_;
};

}  // namespace scrivlet
