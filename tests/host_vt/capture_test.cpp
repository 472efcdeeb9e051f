// Real captures: bytes that real programs wrote to an 80x25 terminal, and
// the rows that terminal showed afterwards (tests/captures/record.sh made
// them). The driver must show the same rows and leave the cursor where the
// terminal left it, however the bytes are cut into writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/vt/pc_console.h"
#include "tests/host_vt/screen_text.h"

namespace scrivlet::host {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Capture {
  std::string raw;
  std::vector<std::string> rows;
  int cursorRow = -1;
  int cursorColumn = -1;
};

Capture Load(const std::string& name) {
  const std::string base = std::string(SCRIVLET_CAPTURES_DIR) + "/" + name;
  Capture capture;
  capture.raw = ReadFile(base + ".raw");
  std::istringstream rows(ReadFile(base + ".rows"));
  for (std::string line; std::getline(rows, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    capture.rows.push_back(line);
  }
  std::istringstream(ReadFile(base + ".cursor")) >> capture.cursorRow >> capture.cursorColumn;
  return capture;
}

class RealCapture : public testing::TestWithParam<const char*> {};

TEST_P(RealCapture, ShowsTheRowsTheTerminalShowed) {
  const Capture capture = Load(GetParam());
  ASSERT_EQ(capture.rows.size(), std::size_t{ScreenRows});
  for (std::size_t piece : {capture.raw.size(), std::size_t{1}, std::size_t{13}}) {
    PcScreen screen;
    PcConsole driver(screen);
    const auto* data = reinterpret_cast<const std::uint8_t*>(capture.raw.data());
    for (std::size_t at = 0; at < capture.raw.size(); at += piece)
      driver.Write({data + at, std::min(piece, capture.raw.size() - at)});
    for (int r = 0; r < ScreenRows; ++r)
      EXPECT_EQ(TrimmedRow(screen, r), capture.rows[r]) << "row " << r << ", writes of " << piece;
    EXPECT_EQ(screen.CursorRow(), capture.cursorRow);
    EXPECT_EQ(screen.CursorColumn(), capture.cursorColumn);
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, RealCapture,
                         testing::Values("ls_color", "git_graph", "progress", "dialog_box"));

}  // namespace
}  // namespace scrivlet::host
