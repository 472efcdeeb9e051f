// FilterDriver's paths, over a fake DOS with in-memory files and a fake BIOS.
#include "filter/filter_driver.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_bios.h"
#include "tests/fakes/recording_dos.h"

namespace scrivlet {
namespace {

using testing::FakeBios;
using testing::RecordingDos;
using testing::Terminated;

class FilterDriverTest : public ::testing::Test {
 protected:
  // Runs the program with `words` on its command line; returns its exit code.
  int Run(std::vector<std::string> words) {
    for (const std::string& w : words) dos_.words.emplace_back(w);
    ConsoleServices console(dos_, bios_, bios_);
    TextChannels files(dos_);
    try {
      FilterDriver(dos_, console, files);
    } catch (const Terminated& t) {
      return t.returnCode;
    }
    ADD_FAILURE() << "FilterDriver returned";
    return -1;
  }

  // The console writes, one string per DOS write.
  std::vector<std::string> ConsoleWrites() const {
    std::vector<std::string> all;
    for (const auto& w : dos_.writes)
      if (w.handle == StandardOutput) all.push_back(w.bytes);
    return all;
  }

  RecordingDos dos_;
  FakeBios bios_;
};

TEST_F(FilterDriverTest, UsageScreenClearsThenMakesEveryWriteInOrder) {
  EXPECT_EQ(Run({"only-one.txt"}), 0);
  ASSERT_EQ(bios_.scrolls.size(), 1u);
  EXPECT_EQ(bios_.scrolls[0], (FakeBios::Scroll{0, 0x07, 0, 0, 24, 79}));
  const std::vector<std::string> expected = {
      "\r\n",
      "This utility filters Ansi escape codes from ",
      "\"",
      "captured",
      "\"",
      " text files. ",
      "\r\n",
      "\r\n",
      "Input and output filenames must be specified.",
      "\r\n",
      "Scrivlet also requires that Ansi.sys or an equivalent is installed.",
      "\r\n",
      "\r\n",
      "Usage:  Scrivlet InputFile OutputFile",
      "\r\n",
      "\r\n"};
  EXPECT_EQ(ConsoleWrites(), expected);
  EXPECT_TRUE(dos_.closed.empty());  // no channel was ever opened
}

TEST_F(FilterDriverTest, MissingInputPrintsTheNameAsTypedWithoutClearing) {
  EXPECT_EQ(Run({"NoFile.TXT", "out.txt"}), 1);
  EXPECT_EQ(ConsoleWrites(), (std::vector<std::string>{"NoFile.TXT", " not found.", "\r\n"}));
  EXPECT_TRUE(bios_.scrolls.empty());
  EXPECT_EQ(dos_.files.count("out.txt"), 0u);
}

TEST_F(FilterDriverTest, EscAlreadyWaitingLeavesAnEmptyOutputAndTheKeyInTheBuffer) {
  dos_.files["in.txt"] = "a\r\nb\r\n";
  bios_.keys.push_back({27, 0x01});
  EXPECT_EQ(Run({"in.txt", "out.txt"}), 0);
  EXPECT_EQ(dos_.files["out.txt"], "");
  EXPECT_TRUE(ConsoleWrites().empty());
  ASSERT_EQ(bios_.keys.size(), 1u);
  EXPECT_EQ(dos_.closed.size(), 2u);
}

TEST_F(FilterDriverTest, AnotherKeyInFrontOfEscLetsTheRunFinish) {
  dos_.files["in.txt"] = "a\r\nb\r\n";
  bios_.keys.push_back({'x', 0x2D});
  bios_.keys.push_back({27, 0x01});
  EXPECT_EQ(Run({"in.txt", "out.txt"}), 0);
  // The fake screen is not drawn on, so each capture is a blank row; what
  // matters here is that both lines were read, echoed and written.
  const std::string blankRow = std::string(79, ' ') + "\r\n";
  EXPECT_EQ(dos_.files["out.txt"], blankRow + blankRow);
  EXPECT_EQ(ConsoleWrites(), (std::vector<std::string>{"a", "\r\n", "b", "\r\n"}));
}

// A missing input always gets the console line; standard error (names shown
// through the host, here in <>) says why when the reason is not plain
// absence, and repeats it when the console is redirected.
TEST_F(FilterDriverTest, MissingInputIsExplainedOnStandardErrorWhenThereIsMoreToSay) {
  const struct {
    const char* name;
    DosError why;
    bool terminal;
    const char* error;
  } cases[] = {
      {"nofile.txt", ENOENT, true, ""},
      {"nofile.txt", ENOENT, false, "scrivlet: <nofile.txt>: not found\n"},
      {"adir", EISDIR, true, "scrivlet: <adir>: Is a directory\n"},
      {"long", ENAMETOOLONG, false, "scrivlet: <long>: File name too long\n"},
  };
  for (const auto& c : cases) {
    dos_ = RecordingDos();
    dos_.findErrors[c.name] = c.why;
    dos_.consoleIsTerminal = c.terminal;
    EXPECT_EQ(Run({c.name, "out.txt"}), 1) << c.name;
    EXPECT_EQ(ConsoleWrites(), (std::vector<std::string>{c.name, " not found.", "\r\n"})) << c.name;
    EXPECT_EQ(dos_.Written(StandardError), c.error) << c.name << " " << c.terminal;
    EXPECT_EQ(dos_.files.count("out.txt"), 0u);
  }
}

// Refused opens are named by the role of the file: nothing is created, the
// input is kept.
TEST_F(FilterDriverTest, InputOrOutputThatDosRefusesStopsTheRunBeforeTheLoop) {
  const struct {
    const char* input;
    const char* output;
    const char* stdoutFile;
    const char* error;
  } cases[] = {
      {"in.txt", "in.txt", "",
       "scrivlet: <in.txt>: is the input file; the output must be another file\n"},
      {"in.txt", "out.txt", "in.txt",
       "scrivlet: <in.txt>: is standard output; the input must be another file\n"},
      {"in.txt", "out.txt", "out.txt",
       "scrivlet: <out.txt>: is standard output; the output must be another file\n"},
  };
  for (const auto& c : cases) {
    dos_ = RecordingDos();
    dos_.files["in.txt"] = "keep\r\n";
    dos_.standardOutputFile = c.stdoutFile;
    EXPECT_EQ(Run({c.input, c.output}), 1) << c.error;
    EXPECT_EQ(dos_.files["in.txt"], "keep\r\n");
    EXPECT_EQ(dos_.files.count("out.txt"), 0u);
    EXPECT_EQ(dos_.Written(StandardError), c.error);
    EXPECT_TRUE(ConsoleWrites().empty());
  }
}

TEST_F(FilterDriverTest, TheOutputIsDeclaredAsWholeRowsOfEightyOneBytes) {
  dos_.files["in.txt"] = "a\r\n";
  EXPECT_EQ(Run({"in.txt", "out.txt"}), 0);
  ASSERT_EQ(dos_.recordLengths.size(), 1u);
  EXPECT_EQ(dos_.recordLengths.begin()->second, 81u);
  EXPECT_EQ(dos_.files["out.txt"].size(), 81u);
}

}  // namespace
}  // namespace scrivlet
