#include "app/capture_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/shell_quote.h"

namespace scrivlet::app {

CaptureLook LookAt(std::string_view start) {
  start = start.substr(0, LookLimit);
  if (start.starts_with("Script started on ")) return CaptureLook::ScriptHeader;
  if (start.find('\n') != std::string_view::npos && start.find('\r') == std::string_view::npos)
    return CaptureLook::LfLineEnds;
  return CaptureLook::Pc;
}

namespace {

// Up to LookLimit bytes from the start of the regular file `name`; false
// when it cannot be opened or is not a regular file.
bool ReadStart(const char* name, std::string& start) {
  // Anything else is not opened at all: a FIFO opened and closed again could
  // let its writer start and then fail. O_NONBLOCK in case the name has come
  // to be one between the two looks.
  struct stat status {};
  if (::stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (regular) {
    start.resize(LookLimit);
    std::size_t got = 0;
    while (got < LookLimit) {
      // pread: a look at a place, not a step through the file (a fault test
      // that fails the program's Nth read counts read() calls only).
      const ssize_t n = ::pread(fd, start.data() + got, LookLimit - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) regular = false;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    start.resize(got);
  }
  ::close(fd);
  return regular;
}

}  // namespace

std::string UnixCaptureNote(int words, const char* const* word) {
  // The program's names: the words that are not empty, the first two.
  const char* names[2] = {};
  int count = 0;
  for (int i = 0; i < words && count < 2; ++i)
    if (word[i][0] != '\0') names[count++] = word[i];
  if (count < 2) return {};
  std::string start;
  if (!ReadStart(names[0], start)) return {};
  const CaptureLook look = LookAt(start);
  if (look == CaptureLook::Pc) return {};
  const std::string shown = ShellQuote(names[0]);
  // The command in single quotes, as GNU tools suggest one; bare when the
  // name needs quotes of its own, so that it can be pasted as it stands.
  const std::string command = "scrivlet -u " + shown;
  return "scrivlet: note: " + shown + " looks like a Unix capture (" +
         (look == CaptureLook::ScriptHeader ? "a script header" : "LF line ends") + "); try " +
         (shown == names[0] ? "'" + command + "'" : command) + "\n";
}

}  // namespace scrivlet::app
