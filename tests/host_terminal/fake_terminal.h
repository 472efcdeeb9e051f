// A small terminal for tests of the display: it accepts exactly what the
// display is allowed to send and records everything else as a violation.
//
// Allowed: printable ASCII, well-formed UTF-8 for code points from A0h up
// (no C1 controls, no surrogates), CR, LF, and ESC [ with decimal
// parameters and one of the finals m (SGR), A (CUU), C (CUF), D (CUB),
// K (EL, to the end only), H (home only) and J (ED 2 only). It keeps a grid
// of cells and the lines scrolled off its top, and counts auto-wraps (the
// display must never cause one).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace scrivlet::testing {

class FakeTerminal {
 public:
  FakeTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), grid_(rows, std::u32string(columns, U' ')) {}

  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) i = Step(bytes, i);
  }

  // Puts text on a row and the cursor somewhere, as a shell would have left it.
  void Preset(int row, const std::u32string& text) {
    std::copy(text.begin(), text.end(), grid_[row].begin());
  }
  void SetCursor(int row, int column) {
    row_ = row;
    column_ = column;
  }

  std::string Row(int row) const { return Narrow(grid_[row]); }
  std::u32string WideRow(int row) const { return Trim(grid_[row]); }
  const std::vector<std::string>& History() const { return history_; }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  int Wraps() const { return wraps_; }
  const std::vector<std::string>& Violations() const { return violations_; }
  // The SGR in force, as last set ("" after a reset).
  const std::string& Sgr() const { return sgr_; }

 private:
  static std::u32string Trim(std::u32string s) {
    while (!s.empty() && s.back() == U' ') s.pop_back();
    return s;
  }
  static std::string Narrow(const std::u32string& s) {
    std::string out;
    for (char32_t c : Trim(s)) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }

  void LineFeed() {
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    history_.push_back(Narrow(grid_.front()));
    grid_.erase(grid_.begin());
    grid_.emplace_back(columns_, U' ');
  }

  void Put(char32_t c) {
    if (pendingWrap_) {
      ++wraps_;
      pendingWrap_ = false;
      column_ = 0;
      LineFeed();
    }
    grid_[row_][column_] = c;
    if (column_ + 1 < columns_)
      ++column_;
    else
      pendingWrap_ = true;
  }

  std::size_t Step(const std::string& b, std::size_t i) {
    const auto byte = static_cast<std::uint8_t>(b[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      Put(byte);
      return i + 1;
    }
    if (byte == '\r') {
      column_ = 0;
      pendingWrap_ = false;
      return i + 1;
    }
    if (byte == '\n') {
      pendingWrap_ = false;
      LineFeed();
      return i + 1;
    }
    if (byte == 0x1B) return Sequence(b, i);
    if (byte >= 0xC2 && byte <= 0xEF) return Utf8(b, i);
    violations_.push_back("byte " + std::to_string(byte));
    return i + 1;
  }

  std::size_t Utf8(const std::string& b, std::size_t i) {
    const auto lead = static_cast<std::uint8_t>(b[i]);
    const std::size_t length = lead < 0xE0 ? 2 : 3;
    char32_t c = lead & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= b.size() || (static_cast<std::uint8_t>(b[i + k]) & 0xC0) != 0x80) {
        violations_.push_back("broken UTF-8");
        return i + 1;
      }
      c = (c << 6) | (static_cast<std::uint8_t>(b[i + k]) & 0x3F);
    }
    if (c < 0xA0 || (length == 3 && c < 0x800) || (c >= 0xD800 && c <= 0xDFFF)) {
      violations_.push_back("bad code point " + std::to_string(c));
      return i + length;
    }
    Put(c);
    return i + length;
  }

  std::size_t Sequence(const std::string& b, std::size_t i) {
    if (i + 1 >= b.size() || b[i + 1] != '[') {
      violations_.push_back("escape that is not CSI");
      return i + 1;
    }
    std::size_t j = i + 2;
    std::vector<int> params{0};
    bool any = false;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';')) {
      if (b[j] == ';')
        params.push_back(0);
      else
        params.back() = params.back() * 10 + (b[j] - '0');
      any = true;
      ++j;
    }
    if (j >= b.size()) {
      violations_.push_back("unfinished CSI");
      return j;
    }
    const std::string text = b.substr(i, j + 1 - i);
    const int n = std::max(params[0], 1);
    switch (b[j]) {
      case 'm': sgr_ = text == "\x1b[0m" ? "" : text; break;
      case 'A':
        row_ = std::max(row_ - n, 0);
        pendingWrap_ = false;
        break;
      case 'C':
        column_ = std::min(column_ + n, columns_ - 1);
        pendingWrap_ = false;
        break;
      case 'D':
        column_ = std::max(column_ - n, 0);
        pendingWrap_ = false;
        break;
      case 'K':
        if (any && params[0] != 0) violations_.push_back("EL " + text.substr(1));
        std::fill(grid_[row_].begin() + column_, grid_[row_].end(), U' ');
        break;
      case 'H':
        if (any) violations_.push_back("CUP with a position");
        row_ = column_ = 0;
        pendingWrap_ = false;
        break;
      case 'J':
        if (params[0] != 2) violations_.push_back("ED other than 2");
        for (auto& r : grid_) std::fill(r.begin(), r.end(), U' ');
        break;
      default: violations_.push_back("CSI " + text.substr(1));
    }
    return j + 1;
  }

  int rows_;
  int columns_;
  std::vector<std::u32string> grid_;
  std::vector<std::string> history_;
  int row_ = 0;
  int column_ = 0;
  bool pendingWrap_ = false;
  int wraps_ = 0;
  std::string sgr_;
  std::vector<std::string> violations_;
};

}  // namespace scrivlet::testing
