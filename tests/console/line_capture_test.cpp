// Line capture over fakes: which row is read, how much, and what is left
// alone. The end-to-end table against the emulated console lives in
// capture_console_test.cpp.
#include "filter/line_capture.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/fake_bios.h"
#include "tests/fakes/recording_dos.h"

namespace scrivlet {
namespace {

using testing::FakeBios;
using testing::RecordingDos;

class LineCaptureTest : public ::testing::Test {
 protected:
  LineCaptureTest() { capture.MakeBlankRow(); }

  FakeBios bios;
  RecordingDos dos;  // the echo never reaches the fake screen
  ConsoleServices console{dos, bios, bios};
  LineCapture capture{console};
};

TEST_F(LineCaptureTest, BlankRowIsRowWidthBlanks) {
  EXPECT_EQ(capture.BlankRow().View(), std::string(79, ' '));
}

TEST_F(LineCaptureTest, EchoesTheLineAndReadsTheRowAboveTheCursor) {
  const std::string row5 =
      "row five holds text all the way to column eighty, and this is its last cell:|";
  const std::string full = row5 + std::string(80 - row5.size() - 1, '.') + "#";
  ASSERT_EQ(full.size(), 80u);
  bios.PutText(4 * 160, full);
  bios.PutText(5 * 160, "row six");
  bios.cursors[0].row = 5;  // CursorRow() is 6

  TextString captured(
      "left over from an earlier, longer line, which must not leak into this one at all");
  capture.CaptureLine(TextString("\x1b[1mline"), captured);

  EXPECT_EQ(dos.Written(StandardOutput), "\x1b[1mline\r\n");
  EXPECT_EQ(captured.View(), full.substr(0, 79));  // column 80 is never captured
  EXPECT_EQ(capture.BlankRow().View(), std::string(79, ' '));
}

TEST_F(LineCaptureTest, CursorOnTheTopRowCapturesBlanks) {
  bios.PutText(0, "top row text");
  bios.cursors[0].row = 0;
  TextString captured;
  capture.CaptureLine(TextString("echo that went elsewhere"), captured);
  EXPECT_EQ(captured.View(), std::string(79, ' '));
}

TEST_F(LineCaptureTest, ReusesTheCallersRowStorage) {
  TextString captured;
  capture.CaptureLine(TextString("one"), captured);
  const std::uint8_t* storage = captured.Data();
  for (const char* line : {"two", "", "three"}) {
    capture.CaptureLine(TextString(line), captured);
    EXPECT_EQ(captured.Data(), storage);
    EXPECT_EQ(captured.Length(), 79u);
  }
}

}  // namespace
}  // namespace scrivlet
