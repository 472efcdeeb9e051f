// Line capture end to end: the console services over the emulated PC, with
// the echo going through the ANSI driver into the text screen and the row
// read back through the BIOS and the bus, as the program runs.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/console_services.h"
#include "filter/line_capture.h"
#include "host/pc/host_bios.h"
#include "host/screen/pc_screen.h"
#include "host/terminal/keyboard.h"
#include "host/vt/pc_console.h"
#include "tests/fakes/recording_dos.h"

namespace scrivlet {
namespace {

// Sends what is written to standard output into the console driver.
class ConsoleDos : public testing::RecordingDos {
 public:
  explicit ConsoleDos(host::PcConsole& driver) : driver_(driver) {}
  DosResult<std::size_t> Write(Handle handle, std::span<const std::uint8_t> bytes) override {
    if (handle == StandardOutput) driver_.Write(bytes);
    return RecordingDos::Write(handle, bytes);
  }

 private:
  host::PcConsole& driver_;
};

// `visible` followed by blanks up to the 79 captured columns.
std::string Row(const std::string& visible) {
  return visible + std::string(79 - visible.size(), ' ');
}

struct CaptureCase {
  const char* name;
  const char* before;  // written to the console first, not captured
  std::string line;
  std::string expected;
};

// The program's console over the emulated PC, freshly started: a blank
// screen with the cursor at the top left.
struct EmulatedConsole {
  host::PcScreen screen;
  host::PcConsole driver{screen};
  host::KeyBuffer keys;
  host::HostBios bios{screen, keys};
  host::HostBus bus{screen};
  ConsoleDos dos{driver};
  ConsoleServices console{dos, bios, bus};
  LineCapture capture{console};
};

class CaptureConsoleTest : public ::testing::TestWithParam<CaptureCase>, public EmulatedConsole {};

TEST_P(CaptureConsoleTest, CapturesTheRenderedRow) {
  const CaptureCase& c = GetParam();
  capture.MakeBlankRow();
  console.ConsoleWrite(TextString(c.before), false);

  TextString captured;
  capture.CaptureLine(TextString(c.line), captured);

  ASSERT_EQ(captured.Length(), 79u);
  EXPECT_EQ(std::string(captured.View()), c.expected);
  EXPECT_EQ(capture.BlankRow().View(), std::string(79, ' '));
}

constexpr std::string_view EightyColumns =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()-=+[]{}<";
static_assert(EightyColumns.size() == 80);
const std::string Eighty(EightyColumns);

// The filter loop's road: line after line on one screen, well past the
// point where every CR LF scrolls it.
TEST(CaptureConsole, CapturesEveryLineOfALongRun) {
  EmulatedConsole pc;
  pc.capture.MakeBlankRow();
  TextString captured;
  for (int n = 1; n <= 60; ++n) {
    const std::string line = "\x1b[3" + std::to_string(n % 8) + "mline " + std::to_string(n);
    pc.capture.CaptureLine(TextString(line), captured);
    ASSERT_EQ(std::string(captured.View()), Row("line " + std::to_string(n))) << n;
  }
  EXPECT_EQ(pc.console.CursorRow(), 25);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CaptureConsoleTest,
    ::testing::Values(
        CaptureCase{"PlainText", "", "Hello, world", Row("Hello, world")},
        CaptureCase{"Colours", "", "\x1b[1;31mRed\x1b[0m and \x1b[44;37mblue\x1b[m.",
                    Row("Red and blue.")},
        // Nothing drawn: the row the cursor was on comes back as it stood.
        CaptureCase{"ColourOnlyLine", "kept", "\x1b[32m\x1b[1m", Row("kept")},
        CaptureCase{"EmptyLine", "", "", Row("")},
        CaptureCase{"EmptyLineKeepsTheRow", "earlier text", "", Row("earlier text")},
        // Up two rows from the start of row 3: the text lands on row 1, and
        // the CR LF leaves the cursor on row 2, so row 1 is captured.
        CaptureCase{"CursorUpChangesTheRow", "first row\r\nsecond row\r\n", "\x1b[2Aover",
                    Row("overt row")},
        // The text drawn at the home position is lost; row 5 is captured.
        CaptureCase{"AbsolutePositionChangesTheRow", "a\r\nb\r\n", "lost\x1b[Hz\x1b[5;10HX",
                    Row("         X")},
        CaptureCase{"ExactlyEightyColumns", "", Eighty, Eighty.substr(0, 79)},
        // The first 80 columns fill one row; the rest goes on the next,
        // which is the row captured.
        CaptureCase{"LongerThanEightyColumns", "", Eighty + "the rest", Row("the rest")},
        CaptureCase{"Tabs", "", "a\tb\tc", Row("a       b       c")},
        CaptureCase{"TabAfterSevenColumns", "", "1234567\tx", Row("1234567 x")},
        CaptureCase{"Backspaces", "", "abc\b\bX", Row("aXc")},
        CaptureCase{"BackspaceAtColumnOneStays", "", "\bq", Row("q")},
        // A CR alone returns to column 1 of the same row: the line overwrites
        // the start of it and the rest comes back with it.
        CaptureCase{"RowAlreadyHeldText", "0123456789abcdefghij\r", "XYZ",
                    Row("XYZ3456789abcdefghij")},
        // On the last row the CR LF scrolls: the line comes back from the row
        // above the fresh blank bottom row.
        CaptureCase{"BottomRowScrolls",
                    "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n"
                    "15\r\n16\r\n17\r\n18\r\n19\r\n20\r\n21\r\n22\r\n23\r\n24\r\n25 old text",
                    "\rbottom", Row("bottom text")}),
    [](const ::testing::TestParamInfo<CaptureCase>& p) { return p.param.name; });

}  // namespace
}  // namespace scrivlet
