// pty_run: the pseudo-terminal harness from the command line, for scripts.
//
//   pty_run [--size ROWSxCOLUMNS] [--before KEYS] [--when TEXT]
//           [--keys KEYS | --signal NUMBER] [--output FILE] [--timeout MS]
//           -- PROGRAM [ARGUMENTS...]
//
// Runs PROGRAM on a fresh pty. KEYS given with --before are typed before it
// starts; once its output contains TEXT (at once without --when), KEYS are
// typed or the signal sent. Writes what the program printed to FILE, and
// prints one line: "status N settings restored" or "... changed". Exits 0
// when the settings came back unchanged, 1 when not, 2 on a usage error or
// when TEXT never appeared. KEYS take \e, \r, \n, \xHH and \\ escapes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host_pc/pty_harness.h"

namespace {

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'e')
      out += '\x1b';
    else if (c == 'r')
      out += '\r';
    else if (c == 'n')
      out += '\n';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

int Usage() {
  std::fputs(
      "usage: pty_run [--size RxC] [--before KEYS] [--when TEXT] [--keys KEYS | --signal N]\n"
      "               [--output FILE] [--timeout MS] -- PROGRAM [ARGS...]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 25, columns = 80, signal = 0,
      timeout = scrivlet::testing::PtyProcess::DefaultTimeoutMilliseconds;
  std::string before, when, keys, output;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (option == "--size") {
      if (std::sscanf(value.c_str(), "%dx%d", &rows, &columns) != 2) return Usage();
    } else if (option == "--before")
      before = Unescape(value);
    else if (option == "--when")
      when = value;
    else if (option == "--keys")
      keys = Unescape(value);
    else if (option == "--signal")
      signal = std::atoi(value.c_str());
    else if (option == "--output")
      output = value;
    else if (option == "--timeout")
      timeout = std::atoi(value.c_str());
    else
      return Usage();
  }
  if (i >= argc) return Usage();

  scrivlet::testing::PtyProcess run(rows, columns);
  if (!before.empty()) run.Type(before);
  run.Start(argv[i], std::vector<std::string>(argv + i + 1, argv + argc));
  bool seen = true;
  if (!keys.empty() || signal != 0) {
    if (!when.empty()) seen = run.WaitFor(when, timeout);
    if (seen && !keys.empty()) run.Type(keys);
    if (seen && signal != 0) run.Signal(signal);
  }
  const int status = run.Wait(timeout);
  if (!output.empty()) std::ofstream(output, std::ios::binary) << run.Output();
  const bool restored = run.SettingsUnchanged();
  std::printf("status %d settings %s\n", status, restored ? "restored" : "changed");
  if (!seen) return 2;
  return restored ? 0 : 1;
}
