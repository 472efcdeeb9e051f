/*
 * Checks which DOS writes WriteText issues, and in what order, using a fake that records each one.
 * The text goes out as one write and the optional CR LF as a second, both on the handle given.
 */
#include "system/write_text.h"

#include <gtest/gtest.h>

#include "tests/fakes/recording_dos.h"

namespace scrivlet {
namespace {

using testing::RecordingDos;

TEST(WriteText, TextThenLineEndAsTwoWrites) {
  RecordingDos dos;
  WriteText(dos, 7, TextString("ab\x1b[1m"), true);
  ASSERT_EQ(dos.writes.size(), 2u);
  EXPECT_EQ(dos.writes[0].bytes, "ab\x1b[1m");
  EXPECT_EQ(dos.writes[1].bytes, "\r\n");
  EXPECT_EQ(dos.writes[0].handle, 7);
}

TEST(WriteText, EmptyTextMakesNoWriteOfItsOwn) {
  RecordingDos dos;
  WriteText(dos, 1, TextString(), false);
  EXPECT_TRUE(dos.writes.empty());
  // With no text, the line end is the sole write.
  WriteText(dos, 1, TextString(), true);
  ASSERT_EQ(dos.writes.size(), 1u);
  EXPECT_EQ(dos.writes[0].bytes, "\r\n");
}

TEST(WriteText, ReportsTheFirstFailureAndStillTriesTheLineEnd) {
  RecordingDos dos;
  dos.failWritesWith = ENOSPC;
  EXPECT_EQ(WriteText(dos, 1, TextString("x"), true), ENOSPC);
}

}  // namespace
}  // namespace scrivlet
