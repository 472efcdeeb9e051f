// Real files for tests: a fresh directory removed with everything in it,
// whole-file reads and writes, and a pipe fed by a thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

namespace scrivlet::testing {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/scrivlet-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary directory";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  const std::filesystem::path& Path() const { return path_; }
  std::string Leaf() const { return path_.filename().string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A pipe that a thread fills with `data` and then closes.
class FedPipe {
 public:
  explicit FedPipe(std::string data) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    EXPECT_EQ(::pipe(ends_), 0);
    writer_ = std::thread([this, data = std::move(data)] {
      std::size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = ::write(ends_[1], data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(ends_[1]);
    });
  }
  ~FedPipe() {
    ::close(ends_[0]);  // a writer still waiting gets EPIPE and stops
    writer_.join();
  }
  // The read end's name, as a user would name /dev/stdin.
  std::string ReadName() const { return "/dev/fd/" + std::to_string(ends_[0]); }

 private:
  int ends_[2] = {-1, -1};
  std::thread writer_;
};

}  // namespace scrivlet::testing
