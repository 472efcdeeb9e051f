// The harness itself, on programs every system has: it must see output,
// deliver typed keys and notice a program that leaves the terminal changed.
#include "tests/host_pc/pty_harness.h"

#include <gtest/gtest.h>

namespace scrivlet::testing {
namespace {

TEST(PtyProcess, TypesKeysAndReadsWhatTheProgramPrinted) {
  PtyProcess run;
  run.Start("/bin/sh",
            {"-c", "printf 'ready\\n'; read answer; printf 'got %s\\n' \"$answer\"; exit 7"});
  ASSERT_TRUE(run.WaitFor("ready"));
  run.Type("yes\r");
  EXPECT_EQ(run.Wait(), 7);
  EXPECT_NE(run.Output().find("got yes"), std::string::npos);
  EXPECT_TRUE(run.SettingsUnchanged());
}

TEST(PtyProcess, NoticesSettingsLeftChangedAndDeathBySignal) {
  PtyProcess run;
  run.Start("/bin/sh", {"-c", "stty -echo -icanon; kill -TERM $$"});
  EXPECT_EQ(run.Wait(), 128 + 15);
  EXPECT_FALSE(run.SettingsUnchanged());
}

}  // namespace
}  // namespace scrivlet::testing
