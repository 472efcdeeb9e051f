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
      "This utility filters Ansi escape codes from ", "\"", "captured", "\"", " text files. ", "\r\n",
      "\r\n",
      "Input and output filenames must be specified.", "\r\n",
      "Scrivlet also requires that Ansi.sys or an equivalent is installed.", "\r\n",
      "\r\n",
      "Usage:  Scrivlet InputFile OutputFile", "\r\n",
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

TEST_F(FilterDriverTest, SameFileIsRefusedBeforeTheOutputIsCreated) {
  dos_.files["in.txt"] = "keep\r\n";
  EXPECT_EQ(Run({"in.txt", "in.txt"}), 1);
  EXPECT_EQ(dos_.files["in.txt"], "keep\r\n");
  EXPECT_EQ(dos_.Written(StandardError),
            "scrivlet: in.txt: is the input file; the output must be another file\n");
}

}  // namespace
}  // namespace scrivlet
