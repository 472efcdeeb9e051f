// A fresh temporary folder per test, with the files a run of the program
// reads and writes in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace scrivlet::testing {

class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("scrivlet-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path Path(const std::string& name) const { return folder_ / name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::uintmax_t Size(const std::string& name) const {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(Path(name), error);
    return error ? 0 : size;
  }

  std::filesystem::path folder_;
};

// The 79 captured columns of `text`, padded with blanks, and CR LF.
inline std::string Record(const std::string& text) {
  std::string row = text.substr(0, 79);
  row.resize(79, ' ');
  return row + "\r\n";
}

}  // namespace scrivlet::testing
