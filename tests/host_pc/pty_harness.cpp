/*
 * Forks a program onto a pseudo-terminal and drives it from the master side, while the parent
 * keeps the slave side open too. That second descriptor lets the settings be read before the start
 * and after the end. The waiting methods share one pattern: a short poll that gathers output, then
 * a waitpid that does not block, until a deadline. What they read piles up in output_, and once
 * finished_ is set the child has been reaped and must not be waited for again.
 */
#include "tests/host_pc/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace scrivlet::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever". Less than a whole
// millisecond left also counts as 0.
int RemainingMilliseconds(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PtyProcess::PtyProcess(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // Both descriptors close on exec, but the copies dup2 makes in the child do not inherit that
  // flag, so the program keeps just its descriptors 0, 1 and 2.
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(slave_, &before_);
}

PtyProcess::~PtyProcess() {
  // A reaped child's pid may already belong to another process, so it is not signalled.
  if (child_ > 0 && !finished_) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  ::close(master_);
  ::close(slave_);
}

void PtyProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingFolder) {
  // Built before the fork. The pointers refer to the caller's strings, which the child has its own
  // copy of until execv.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  child_ = ::fork();
  if (child_ < 0) std::abort();
  if (child_ == 0) {
    // A session of its own with the pty as controlling terminal, so that
    // /dev/tty, the foreground group and Ctrl-C work as at a real terminal.
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(slave_, 0);
    ::dup2(standardOutput_ >= 0 ? standardOutput_ : slave_, 1);
    ::dup2(slave_, 2);
    // Ignored signals and the signal mask survive exec, and the test fixture ignores SIGPIPE, so
    // both are reset here.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // _exit skips the exit handlers and stdio buffers copied from the test process. Wait then
    // returns 126 for a folder that cannot be entered, 127 for a program that cannot be run.
    if (::chdir(workingFolder.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
}

void PtyProcess::Type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProcess::Signal(int signal) {
  // Before Start child_ is -1, and kill(-1) would signal every process the user may signal.
  if (child_ > 0) ::kill(child_, signal);
}

bool PtyProcess::ReadSome(int timeoutMilliseconds) {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMilliseconds) <= 0 || (p.revents & POLLIN) == 0) return false;
  char buffer[65536];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

void PtyProcess::Finished(int status) {
  finished_ = true;
  // A program that exits with 143 and one killed by SIGTERM (128 + 15) get the same status;
  // killedBy_ tells them apart.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  killedBy_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void PtyProcess::Drain() {
  while (ReadSome(0)) {}
}

bool PtyProcess::WaitFor(std::string_view text, int timeoutMilliseconds) {
  return WaitForAfter(0, text, timeoutMilliseconds);
}

bool PtyProcess::WaitForAfter(std::size_t from, std::string_view text, int timeoutMilliseconds) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  auto found = [&] {
    return output_.size() >= from && output_.find(text, from) != std::string::npos;
  };
  while (!found()) {
    // The program may have printed the text just before it ended, so what is still in the terminal
    // is read before giving up.
    if (finished_ || RemainingMilliseconds(deadline) == 0) {
      Drain();
      return found();
    }
    // The cap of 50 ms makes a silent program's end noticed long before the deadline.
    if (!ReadSome(std::min(RemainingMilliseconds(deadline), 50))) {
      int status = 0;
      if (::waitpid(child_, &status, WNOHANG) == child_) Finished(status);
    }
  }
  return true;
}

int PtyProcess::Wait(int timeoutMilliseconds) { return WaitFor(timeoutMilliseconds, true); }

int PtyProcess::WaitWithoutReading(int timeoutMilliseconds) {
  return WaitFor(timeoutMilliseconds, false);
}

int PtyProcess::WaitFor(int timeoutMilliseconds, bool reading) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (!finished_) {
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
      Finished(status);
      break;
    }
    // On timeout killedBy_ stays 0, since the kill came from here; -1 is the sign.
    if (RemainingMilliseconds(deadline) == 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
      finished_ = true;
      status_ = -1;
      break;
    }
    if (reading)
      ReadSome(std::min(RemainingMilliseconds(deadline), 20));
    else
      ::poll(nullptr, 0, std::min(RemainingMilliseconds(deadline), 20));
  }
  // Picks up what was printed between the last read and the end.
  if (reading) Drain();
  return status_;
}

bool PtyProcess::WaitStopped(int timeoutMilliseconds) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (!finished_ && RemainingMilliseconds(deadline) > 0) {
    int status = 0;
    // Without WUNTRACED waitpid reports no stops, which is why the other loops never hand a stop
    // status to Finished.
    const pid_t waited = ::waitpid(child_, &status, WNOHANG | WUNTRACED);
    if (waited == child_ && WIFSTOPPED(status)) return true;
    if (waited == child_) {
      Finished(status);
      break;
    }
    ReadSome(std::min(RemainingMilliseconds(deadline), 20));
  }
  return false;
}

void PtyProcess::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

bool PtyProcess::OutputStalled() const {
  pollfd p{slave_, POLLOUT, 0};
  // Exactly 0 means not writable now; a poll error gives -1 and does not count as stalled.
  return ::poll(&p, 1, 0) == 0;
}

bool PtyProcess::BlockedWriting(int fd) const {
  std::ifstream syscall("/proc/" + std::to_string(child_) + "/syscall");
  std::string number, first;
  // The file starts with the call's number in decimal and its first argument in hex, so descriptor
  // 1 reads "0x1". A process that is not blocked shows "running", which matches nothing.
  syscall >> number >> first;
  char expected[32];
  std::snprintf(expected, sizeof expected, "0x%x", static_cast<unsigned>(fd));
  return number == std::to_string(SYS_write) && first == expected;
}

void PtyProcess::ResetSettings() { ::tcsetattr(slave_, TCSANOW, &before_); }

termios PtyProcess::Settings() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

bool PtyProcess::SettingsUnchanged() const {
  const termios now = Settings();
  // Compared field by field, as a memcmp of the whole struct would include padding bytes.
  return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
         now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
         std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0 &&
         cfgetispeed(&now) == cfgetispeed(&before_) && cfgetospeed(&now) == cfgetospeed(&before_);
}

std::string PtyProcess::Describe(const termios& s) {
  // Four hex numbers of up to 8 digits, three colons and the final null need 36 bytes.
  char text[64];
  std::snprintf(text, sizeof text, "%x:%x:%x:%x", static_cast<unsigned>(s.c_iflag),
                static_cast<unsigned>(s.c_oflag), static_cast<unsigned>(s.c_cflag),
                static_cast<unsigned>(s.c_lflag));
  std::string out = text;
  for (cc_t c : s.c_cc) {
    std::snprintf(text, sizeof text, ":%x", static_cast<unsigned>(c));
    out += text;
  }
  return out;
}

}  // namespace scrivlet::testing
