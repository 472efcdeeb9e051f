// PtyProcess: runs a program on a fresh pseudo-terminal, as a user at a
// terminal would: the program's standard input, output and error are the
// terminal, which is also its controlling terminal. The test types keys,
// reads what the program printed, sends signals, and compares the
// terminal's settings before and after the run.
//
//   PtyProcess run;                  // 25 x 80, default (cooked) settings
//   run.Type("\x1b");                // typed before the start: waits in the line buffer
//   run.Start(binary, {"in.cap", "out.txt"}, folder);
//   run.WaitFor("line 10");          // output so far contains it
//   run.Signal(SIGINT);
//   EXPECT_EQ(run.Wait(), 130);
//   EXPECT_TRUE(run.SettingsUnchanged());
//
// Output is read only inside WaitFor and Wait (and Drain); a program that
// prints a lot between them blocks until the test reads again.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::testing {

class PtyProcess {
 public:
  static constexpr int DefaultTimeoutMilliseconds = 20'000;

  explicit PtyProcess(int rows = 25, int columns = 80);
  // Kills the program if it still runs.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // The program's standard output goes to `fd` (a pipe, say) instead of the
  // terminal. Before Start.
  void StandardOutputTo(int fd) { standardOutput_ = fd; }
  void Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& workingFolder = ".");
  // Sends bytes as typed keys (before Start too).
  void Type(std::string_view keys);
  void Signal(int signal);
  // Reads output until it contains `text`; false on timeout or when the
  // program ended without printing it.
  bool WaitFor(std::string_view text, int timeoutMilliseconds = DefaultTimeoutMilliseconds);
  // The same for output after the first `from` bytes.
  bool WaitForAfter(std::size_t from, std::string_view text,
                    int timeoutMilliseconds = DefaultTimeoutMilliseconds);
  // Reads whatever output is there now.
  void Drain();
  // Waits for the program to end, reading its output. The exit status, 128
  // plus the signal number if a signal killed it, or -1 on timeout (the
  // program is then killed).
  int Wait(int timeoutMilliseconds = DefaultTimeoutMilliseconds);
  // The same without reading: the terminal's output stays where it is.
  int WaitWithoutReading(int timeoutMilliseconds = DefaultTimeoutMilliseconds);
  // The signal that killed the program, 0 when it exited (or still runs).
  int KilledBy() const { return killedBy_; }
  // Waits until the program is stopped (SIGSTOP, SIGTSTP); false on timeout
  // or when it ended instead.
  bool WaitStopped(int timeoutMilliseconds = DefaultTimeoutMilliseconds);
  // Sets the terminal's size, as a terminal window does; the program's
  // process group gets SIGWINCH.
  void Resize(int rows, int columns);
  // The terminal is full: nobody read its output, and the program's next
  // write to it would wait.
  bool OutputStalled() const;
  // The program waits in a write to its descriptor `fd` (/proc/PID/syscall).
  bool BlockedWriting(int fd) const;
  // Puts the settings the terminal had before Start back, as a shell does
  // when a job stops.
  void ResetSettings();

  const std::string& Output() const { return output_; }
  termios Settings() const;
  // The settings (modes, control characters, speeds) are exactly those the
  // terminal had before Start.
  bool SettingsUnchanged() const;
  // The settings as `stty -g` prints them, for messages.
  static std::string Describe(const termios& settings);

 private:
  bool ReadSome(int timeoutMilliseconds);
  void Finished(int waitStatus);
  int WaitFor(int timeoutMilliseconds, bool reading);

  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  bool finished_ = false;
  int status_ = -1;
  int killedBy_ = 0;
  int standardOutput_ = -1;
  termios before_{};
  std::string output_;
};

}  // namespace scrivlet::testing
