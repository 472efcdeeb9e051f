// Ways to stop a long run on a real pseudo-terminal: the keys and signals of
// tests/host_pc/run_endings.h. Each must leave the terminal's settings
// exactly as they were, and an output file of whole 81-byte records, every
// one of them right.
//
// The input is a regular file, so no read ever blocks: the stop is noticed
// at a console write or keyboard poll, never through an interrupted system
// call. (tests/host_pc/program_pty_test.cpp stops runs fed from a FIFO, where
// the program waits in read and the signal arrives as EINTR.)
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "tests/fakes/program_folder.h"
#include "tests/host_pc/pty_harness.h"
#include "tests/host_pc/run_endings.h"

namespace scrivlet::testing {
namespace {

// Long enough that no run gets near its end before it is stopped.
constexpr int LineCount = 2'000'000;

std::string Line(int i) { return "line " + std::to_string(i) + " \x1b[1;32mgreen\x1b[0m"; }
std::string Shown(int i) { return "line " + std::to_string(i) + " green"; }

class StopALongRun : public ProgramFolder, public ::testing::WithParamInterface<RunEnding> {
 protected:
  // One input for every stop: 56 MB takes a while to write.
  static void SetUpTestSuite() {
    input_ = std::filesystem::temp_directory_path() /
             ("scrivlet-reliability-" + std::to_string(::getpid()) + "-long.txt");
    std::string text;
    text.reserve(static_cast<std::size_t>(LineCount) * 28);
    for (int i = 0; i < LineCount; ++i) text += Line(i) + "\r\n";
    std::ofstream(input_, std::ios::binary) << text;
  }
  static void TearDownTestSuite() { std::filesystem::remove(input_); }

  static std::filesystem::path input_;
};
std::filesystem::path StopALongRun::input_;

TEST_P(StopALongRun, RestoresTheTerminalAndKeepsWholeRecords) {
  const RunEnding& stop = GetParam();
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {input_.string(), "out.txt"}, folder_.string());
  // Stop it once a thousand rows are out: well inside the run, whatever the
  // machine's speed. The terminal is read meanwhile so the display never
  // waits on it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Size("out.txt") < 1000 * 81 && std::chrono::steady_clock::now() < deadline) {
    run.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(Size("out.txt"), 1000u * 81) << "the run did not get going";
  if (!stop.keys.empty())
    run.Type(stop.keys);
  else
    run.Signal(stop.signal);

  EXPECT_EQ(run.Wait(), stop.status);
  EXPECT_EQ(run.KilledBy(), 0) << "killed, not ended";
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());

  const std::string out = Read("out.txt");
  ASSERT_EQ(out.size() % 81, 0u);
  const std::size_t rows = out.size() / 81;
  EXPECT_LT(rows, static_cast<std::size_t>(LineCount)) << "it ran to the end: nothing was stopped";
  for (std::size_t i = 0; i < rows; ++i)
    ASSERT_EQ(out.substr(i * 81, 81), Record(Shown(static_cast<int>(i)))) << "row " << i;
}

INSTANTIATE_TEST_SUITE_P(Reliability, StopALongRun, ::testing::ValuesIn(RunEndings()),
                         [](const auto& test) { return EndingName(test.param); });

}  // namespace
}  // namespace scrivlet::testing
