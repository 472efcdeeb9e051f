// TextString: the system's one value type with behaviour of its own.
//
// A length-counted run of bytes with no terminator and no character-set
// conversion: 00h to FFh pass through unchanged. A TextString owns its bytes,
// so assigning one string to another copies them; the empty string is the
// default value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  explicit TextString(std::string_view bytes) : bytes_(bytes), length_(bytes.size()) {}
  explicit TextString(std::span<const std::uint8_t> bytes)
      : bytes_(reinterpret_cast<const char*>(bytes.data()), bytes.size()), length_(bytes.size()) {}

  // `count` copies of `byte`.
  static TextString Repeat(std::uint8_t byte, std::size_t count) {
    TextString s;
    s.bytes_.assign(count, static_cast<char>(byte));
    s.length_ = count;
    return s;
  }

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }

  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes_[i]); }
  std::uint8_t* Data() { return reinterpret_cast<std::uint8_t*>(bytes_.data()); }
  const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(bytes_.data()); }
  std::span<const std::uint8_t> Bytes() const { return {Data(), length_}; }
  std::span<std::uint8_t> MutableBytes() { return {Data(), length_}; }
  std::string_view View() const { return {bytes_.data(), length_}; }

  void Clear() { length_ = 0; }
  void Append(std::uint8_t byte) {
    if (length_ == bytes_.size())
      bytes_.push_back(static_cast<char>(byte));
    else
      bytes_[length_] = static_cast<char>(byte);
    ++length_;
  }
  void Append(std::span<const std::uint8_t> bytes) {
    Append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void Append(std::string_view bytes) {
    bytes_.resize(length_);  // drops the spare bytes, never moves the kept ones
    bytes_.append(bytes);
    length_ = bytes_.size();
  }
  // Replaces the contents, reusing storage already held.
  void Assign(std::span<const std::uint8_t> bytes) {
    const auto from = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto own = reinterpret_cast<std::uintptr_t>(bytes_.data());
    if (from - own < bytes_.size()) {  // some of its own bytes, at or after the start
      std::memmove(Data(), bytes.data(), bytes.size());
      length_ = bytes.size();
      return;
    }
    // Called for every line: the storage only ever grows (and is then
    // filled once), so a line as long as one before it is one inline copy.
    if (bytes.size() > bytes_.size()) bytes_.resize(bytes.size());
    CopyLongBytes(Data(), bytes.data(), bytes.size());
    length_ = bytes.size();
  }
  // New bytes, if any, are zero.
  void Resize(std::size_t length) {
    if (length > bytes_.size()) bytes_.resize(length);
    if (length > length_) std::memset(Data() + length_, 0, length - length_);
    length_ = length;
  }
  void Reserve(std::size_t capacity) { bytes_.reserve(capacity); }

  friend bool operator==(const TextString& a, const TextString& b) { return a.View() == b.View(); }

 private:
  // The contents are the first `length_` bytes; the rest are spare storage
  // of earlier, longer contents, kept so that a later Assign need not fill
  // it before copying.
  std::string bytes_;
  std::size_t length_ = 0;
};

}  // namespace scrivlet
