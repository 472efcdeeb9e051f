// Runs a program in a child process with chosen arguments and working
// folder, standard input from /dev/null, and standard output and error
// captured, or standard output appended to a file of the test's choice.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace scrivlet::testing {

struct RunResult {
  int exitStatus = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path workingFolder = ".";
  std::string stdoutPath;                  // empty: capture standard output; else appended to
  bool closeStdoutAfterFirstByte = false;  // read one byte of it, then close the pipe
  std::string stdinPath = "/dev/null";
};

inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {}) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(options.stdinPath.c_str(), O_RDONLY);
    dup2(in, 0);
    if (options.stdoutPath.empty()) {
      dup2(outPipe[1], 1);
    } else {
      const int out = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, 1);
    }
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    setsid();  // no controlling terminal, as under CI
    if (chdir(options.workingFolder.c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                     {errOpen ? errPipe[0] : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (outOpen && fds[0].revents) {
      const ssize_t n =
          read(outPipe[0], buffer, options.closeStdoutAfterFirstByte ? 1 : sizeof buffer);
      if (n > 0) result.out.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0 || options.closeStdoutAfterFirstByte) {
        close(outPipe[0]);
        outOpen = false;
      }
    }
    if (errOpen && fds[1].revents) {
      const ssize_t n = read(errPipe[0], buffer, sizeof buffer);
      if (n > 0) result.err.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) {
        close(errPipe[0]);
        errOpen = false;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace scrivlet::testing
