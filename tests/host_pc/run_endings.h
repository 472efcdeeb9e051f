// Every way a user or another process ends a run, for the tables that stop
// a program on a pseudo-terminal (the machine with a stand-in program, the
// built program fed by a FIFO, and a long run from a file): the keys that
// stop it and the signals whose default action would end the process, sent
// by kill. Each must end the run as SIGTERM does: the terminal's settings
// restored, the output file closed with whole rows, and the exit status 0
// for Esc, 128 + the signal otherwise (the process exits; it is not killed).
#pragma once

#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

namespace scrivlet::testing {

struct RunEnding {
  std::string name;
  std::string keys;  // typed; empty to send `signal` instead
  int signal = 0;
  int status = 0;
};

inline void PrintTo(const RunEnding& ending, std::ostream* out) { *out << ending.name; }

inline std::string EndingName(const RunEnding& ending) { return ending.name; }

inline std::vector<RunEnding> RunEndings() {
  auto sent = [](const char* name, int signal) {
    return RunEnding{name, "", signal, 128 + signal};
  };
  return {
      {"Esc", "\x1b", 0, 0},
      // Esc behind other keys: they are dropped, the Esc is seen.
      {"EscBehindALetter", "x\x1b", 0, 0},
      {"EscBehindAnArrow", "\x1b[A\x1b", 0, 0},
      {"EscBehindAFullBuffer", std::string(20, 'x') + "\x1b", 0, 0},
      {"CtrlC", "\x03", 0, 128 + SIGINT},
      {"CtrlBackslash", "\x1c", 0, 128 + SIGQUIT},
      sent("Sigterm", SIGTERM),
      sent("Sighup", SIGHUP),
      sent("Sigint", SIGINT),
      sent("Sigquit", SIGQUIT),
      sent("Sigusr1", SIGUSR1),
      sent("Sigio", SIGIO),
      sent("Sigpwr", SIGPWR),
      sent("Sigstkflt", SIGSTKFLT),
      sent("Sigtrap", SIGTRAP),
      sent("Sigsys", SIGSYS),
      // Fault signals sent by another process are requests to end, not faults.
      sent("Sigsegv", SIGSEGV),
      sent("Sigabrt", SIGABRT),
      sent("Sigrtmin", SIGRTMIN),
      sent("Sigrtmax", SIGRTMAX),
  };
}

}  // namespace scrivlet::testing
