// A LineSource for tests: lines cut at LF, handed out in random pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "unix/line_source.h"

namespace scrivlet::testing {

// Lines cut at LF as LineReader cuts them, each handed out in random
// pieces with some empty ones between. A piece lives in a scratch buffer
// that the next call overwrites, so a reader that keeps a piece too long
// sees '#'.
class SplitSource : public unixmode::LineSource {
 public:
  SplitSource(const std::string& bytes, unsigned seed) : random_(seed) {
    std::size_t start = 0;
    while (start < bytes.size()) {
      const std::size_t lf = bytes.find('\n', start);
      const std::size_t end = lf == std::string::npos ? bytes.size() : lf;
      lines_.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }
  }

  bool Next(std::span<const std::uint8_t>& piece, bool& lineEnds) override {
    scratch_.assign(scratch_.size(), '#');
    if (line_ == lines_.size()) return false;
    const std::string& line = lines_[line_];
    const std::size_t left = line.size() - at_;
    const std::size_t take =
        random_() % 4 == 0 ? 0 : std::min<std::size_t>(left, 1 + random_() % 24);
    scratch_.assign(line.begin() + static_cast<std::ptrdiff_t>(at_),
                    line.begin() + static_cast<std::ptrdiff_t>(at_ + take));
    at_ += take;
    piece = {reinterpret_cast<const std::uint8_t*>(scratch_.data()), take};
    lineEnds = at_ == line.size() && random_() % 2 == 0;
    if (lineEnds) ++line_, at_ = 0;
    return true;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t line_ = 0;
  std::size_t at_ = 0;
  std::string scratch_;
  std::mt19937 random_;
};

// Seed 0: each line in one piece, as LineReader hands out a short line.
class SplitSourceOrWhole : public unixmode::LineSource {
 public:
  SplitSourceOrWhole(const std::string& bytes, unsigned seed)
      : split_(bytes, seed), whole_(seed == 0) {
    std::size_t start = 0;
    while (whole_ && start < bytes.size()) {
      const std::size_t lf = bytes.find('\n', start);
      const std::size_t end = lf == std::string::npos ? bytes.size() : lf;
      lines_.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }
  }
  bool Next(std::span<const std::uint8_t>& piece, bool& lineEnds) override {
    if (!whole_) return split_.Next(piece, lineEnds);
    if (line_ == lines_.size()) return false;
    piece = {reinterpret_cast<const std::uint8_t*>(lines_[line_].data()), lines_[line_].size()};
    lineEnds = true;
    ++line_;
    return true;
  }

 private:
  SplitSource split_;
  bool whole_;
  std::vector<std::string> lines_;
  std::size_t line_ = 0;
};

}  // namespace scrivlet::testing
