#include "host/dos/posix_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/byte_ops.h"
#include "runtime/shell_quote.h"

namespace scrivlet::host {

namespace {

constexpr std::uint8_t ArchiveAttribute = 0x20;
constexpr std::size_t FoundAttributeOffset = 0x15;
constexpr std::size_t FoundNameOffset = 0x1E;
constexpr std::size_t FoundNameLength = 12;  // then a NUL, up to offset 2Ah

// Copies of a whole chunk or more (the line reader's 256 bytes, on every
// line) go to the C library, whose copy moves 32 bytes a step where the CPU
// can: a quarter of the instructions of the inline 16-byte loop. Out of line
// and opaque to the optimiser, so that no copy of a size known at compile
// time becomes a string instruction (see CopyBytes).
[[gnu::noipa]] void LibraryCopy(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
  std::memcpy(to, from, count);
}
constexpr std::size_t LibraryCopyFrom = 128;

// A host path from a DOS name. A name with a NUL inside cannot be passed to
// the system whole, and cutting it would name another file.
bool ToPath(const TextString& name, std::string& path) {
  if (name.View().find('\0') != std::string_view::npos) return false;
  path.assign(name.View());
  return true;
}

}  // namespace

PosixDos::PosixDos(std::vector<TextString> commandWords, CharacterDevice& console, DosHooks hooks,
                   int standardOutputFd)
    : words_(std::move(commandWords)),
      console_(console),
      standardOutputFd_(standardOutputFd),
      hooks_(std::move(hooks)) {
  files_[StandardOutput].kind = Kind::Console;
  files_[StandardError].kind = Kind::ErrorStream;
  files_[StandardError].fd = STDERR_FILENO;
}

PosixDos::~PosixDos() {
  for (OpenFile& file : files_) CloseFile(file);
}

void PosixDos::Interrupted() {
  if (hooks_.onInterrupted) hooks_.onInterrupted();
}

PosixDos::OpenFile* PosixDos::Entry(Handle handle) {
  return handle < HandleLimit ? &files_[handle] : nullptr;
}

PosixDos::OpenFile* PosixDos::Find(Handle handle) {
  if (handle >= HandleLimit || files_[handle].kind == Kind::Closed) return nullptr;
  return &files_[handle];
}

DosResult<Handle> PosixDos::FreeHandle() const {
  for (Handle h = FirstFileHandle; h < HandleLimit; ++h)
    if (files_[h].kind == Kind::Closed) return {h, NoError};
  return {InvalidHandle, EMFILE};
}

DosResult<Handle> PosixDos::OpenWith(const TextString& name, int flags, Kind kind) {
  std::string path;
  if (!ToPath(name, path)) return {InvalidHandle, kind == Kind::Reader ? ENOENT : EINVAL};
  // Take the handle first: with none left, a create must not empty the file.
  const DosResult<Handle> handle = FreeHandle();
  if (!handle.Ok()) return handle;

  int fd;
  while ((fd = ::open(path.c_str(), flags, 0666)) < 0 && errno == EINTR) Interrupted();
  if (fd < 0) return {InvalidHandle, errno};
  const auto refuse = [fd](DosError error) {
    ::close(fd);
    return DosResult<Handle>{InvalidHandle, error};
  };

  struct stat status {};
  if (::fstat(fd, &status) != 0) return refuse(errno);
  // POSIX opens directories for reading; DOS opens files only.
  if (S_ISDIR(status.st_mode)) return refuse(EISDIR);
  if (const DosError error = Conflict(fd, status, kind); error != NoError) return refuse(error);
  // A create opens without cutting, so that the file it looked at above is
  // the one it cuts, whatever its name points to by now.
  if (kind == Kind::Writer && S_ISREG(status.st_mode) && status.st_size > 0) {
    int result;
    while ((result = ::ftruncate(fd, 0)) != 0 && errno == EINTR) Interrupted();
    if (result != 0) return refuse(errno);
  }

  OpenFile& file = files_[handle.value];
  file = OpenFile{};
  file.kind = kind;
  file.fd = fd;
  file.regular = S_ISREG(status.st_mode);
  file.terminal = kind == Kind::Writer && hooks_.terminalText && ::isatty(fd);
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  file.seekable = offset >= 0;
  file.base = file.seekable ? offset : 0;
  file.buffer.resize(FileBufferSize);
  return handle;
}

// A file the run would read and write at once: what it writes would cut or
// grow what it reads. Standard output counts when it is a regular file (the
// console's copy goes into it); a character device that is not a terminal
// (/dev/null, /dev/zero) holds nothing to lose and may be both.
DosError PosixDos::Conflict(int fd, const struct stat& status, Kind kind) const {
  const auto same = [&status](const struct stat& other) {
    return other.st_dev == status.st_dev && other.st_ino == status.st_ino;
  };
  struct stat other {};
  if (S_ISREG(status.st_mode) && standardOutputFd_ >= 0 &&
      ::fstat(standardOutputFd_, &other) == 0 && S_ISREG(other.st_mode) && same(other))
    return FileIsStandardOutput;
  if (kind != Kind::Writer || (S_ISCHR(status.st_mode) && !::isatty(fd))) return NoError;
  for (const OpenFile& file : files_)
    if (file.kind == Kind::Reader && ::fstat(file.fd, &other) == 0 && same(other)) return FileInUse;
  return NoError;
}

DosResult<Handle> PosixDos::Open(const TextString& name) {
  return OpenWith(name, O_RDONLY | O_CLOEXEC | O_NOCTTY, Kind::Reader);
}

DosResult<Handle> PosixDos::Create(const TextString& name) {
  return OpenWith(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, Kind::Writer);
}

DosResult<std::size_t> PosixDos::Refill(OpenFile& file) {
  // Keep the tail of what was taken so that a short seek back still finds it.
  const std::size_t keep = std::min(file.next, KeptBehind);
  const std::size_t drop = file.next - keep;
  if (drop > 0) {
    std::memmove(file.buffer.data(), file.buffer.data() + drop, file.end - drop);
    file.base += static_cast<std::int64_t>(drop);
    file.next -= drop;
    file.end -= drop;
  }
  if (!file.regular && hooks_.waitForInput) hooks_.waitForInput(file.fd);
  ssize_t count;
  while ((count = ::read(file.fd, file.buffer.data() + file.end, file.buffer.size() - file.end)) <
             0 &&
         errno == EINTR)
    Interrupted();
  if (count < 0) return {0, errno};
  file.end += static_cast<std::size_t>(count);
  return {static_cast<std::size_t>(count), NoError};
}

DosResult<std::size_t> PosixDos::Read(Handle handle, std::span<std::uint8_t> buffer) {
  // One test of the kind settles a closed handle too (see Entry).
  OpenFile* file = Entry(handle);
  if (file == nullptr || file->kind != Kind::Reader) return {0, EBADF};
  // The usual case, a read the buffer already holds, needs no loop.
  if (buffer.size() <= file->end - file->next) {
    if (buffer.size() == 1) {  // a look-ahead: not worth a library call
      buffer[0] = file->buffer[file->next++];
      return {1, NoError};
    }
    if (buffer.size() >= LibraryCopyFrom)
      LibraryCopy(buffer.data(), file->buffer.data() + file->next, buffer.size());
    else
      CopyBytes(buffer.data(), file->buffer.data() + file->next, buffer.size());
    file->next += buffer.size();
    return {buffer.size(), NoError};
  }
  return ReadSlow(*file, buffer);
}

DosResult<std::size_t> PosixDos::ReadSlow(OpenFile& file, std::span<std::uint8_t> buffer) {
  if (file.heldError != NoError && file.next == file.end) {
    const DosError error = std::exchange(file.heldError, NoError);
    return {0, error};
  }
  std::size_t copied = 0;
  while (copied < buffer.size()) {
    if (file.next < file.end) {
      const std::size_t take = std::min(buffer.size() - copied, file.end - file.next);
      std::memcpy(buffer.data() + copied, file.buffer.data() + file.next, take);
      file.next += take;
      copied += take;
      continue;
    }
    // A pipe or terminal could block for more; give what there is.
    if (copied > 0 && !file.regular) break;
    const DosResult<std::size_t> more = Refill(file);
    if (!more.Ok()) {
      if (copied == 0) return {0, more.error};
      // Give what was read; the error is held and is the next read's answer,
      // so that a failure that would not come again is not lost.
      file.heldError = more.error;
      break;
    }
    if (more.value == 0) break;  // end of file
  }
  return {copied, NoError};
}

DosError PosixDos::SeekFromCurrent(Handle handle, std::int32_t distance) {
  OpenFile* file = Entry(handle);
  if (file == nullptr) return EBADF;
  if (file->kind == Kind::Reader) {
    // A step back or forward inside the buffer: no system call.
    const auto inBuffer = static_cast<std::int64_t>(file->next) + distance;
    if (inBuffer >= 0 && inBuffer <= static_cast<std::int64_t>(file->end)) {
      file->next = static_cast<std::size_t>(inBuffer);
      return NoError;
    }
  }
  if (file->kind == Kind::Closed) return EBADF;
  return SeekSlow(*file, distance);
}

// Only what SeekFromCurrent did not settle in the buffer comes here.
DosError PosixDos::SeekSlow(OpenFile& file, std::int32_t distance) {
  switch (file.kind) {
    case Kind::Reader: {
      const std::int64_t target = file.base + static_cast<std::int64_t>(file.next) + distance;
      if (target < 0) return EINVAL;
      if (!file.seekable) return ESPIPE;
      if (::lseek(file.fd, static_cast<off_t>(target), SEEK_SET) < 0) return errno;
      file.base = target;
      file.next = file.end = 0;
      return NoError;
    }
    case Kind::Writer: {
      if (const DosError error = Flush(file); error != NoError) return error;
      if (::lseek(file.fd, distance, SEEK_CUR) < 0) return errno;
      return NoError;
    }
    default: return ESPIPE;  // the standard devices have no position
  }
}

DosError PosixDos::WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) {
        Interrupted();
        continue;
      }
      return errno;
    }
    if (count == 0) return EIO;  // no progress and no reason: do not spin
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return NoError;
}

// Writes a writer's bytes out. The first failure sticks to the handle, and a
// file of records is cut back to the ones it holds whole; the cut is best
// effort (a file that cannot be cut keeps its piece of a record).
DosError PosixDos::WriteToFile(OpenFile& file, std::span<const std::uint8_t> bytes) {
  const DosError error = WriteOut(file, bytes);
  if (error == NoError) return NoError;
  file.heldError = error;
  if (file.recordLength > 0 && file.regular) {
    const off_t end = ::lseek(file.fd, 0, SEEK_CUR);
    const auto length = static_cast<off_t>(file.recordLength);
    if (end > 0 && end % length != 0) {
      [[maybe_unused]] const int cut = ::ftruncate(file.fd, end - end % length);
    }
  }
  return error;
}

DosError PosixDos::WriteOut(const OpenFile& file, std::span<const std::uint8_t> bytes) {
  if (!file.terminal) return WriteAll(file.fd, bytes);
  terminalBytes_.clear();
  hooks_.terminalText(bytes, terminalBytes_);
  return WriteAll(file.fd, terminalBytes_);
}

DosError PosixDos::Flush(OpenFile& file) {
  if (file.kind != Kind::Writer) return NoError;
  if (file.heldError != NoError) return file.heldError;
  const std::size_t pending = std::exchange(file.pending, 0);
  return WriteToFile(file, {file.buffer.data(), pending});
}

void PosixDos::FlushWriters() {
  for (OpenFile& file : files_)
    if (file.kind == Kind::Writer && file.pending > 0) Flush(file);
}

DosResult<std::size_t> PosixDos::Write(Handle handle, std::span<const std::uint8_t> bytes) {
  // A closed entry takes neither fast path, and WriteSlow refuses it.
  OpenFile* file = Entry(handle);
  if (file == nullptr) return {0, EBADF};
  // The two writes of every line: to the console, and into a file buffer
  // with room to spare. The rest (flushes, errors) is kept out of line.
  if (file->kind == Kind::Writer && file->heldError == NoError &&
      bytes.size() < file->buffer.size() - file->pending) {
    CopyLongBytes(file->buffer.data() + file->pending, bytes.data(), bytes.size());
    file->pending += bytes.size();
    return {bytes.size(), NoError};
  }
  if (file->kind == Kind::Console) return WriteConsole(bytes);
  return WriteSlow(*file, bytes);
}

DosResult<std::size_t> PosixDos::WriteSlow(OpenFile& file, std::span<const std::uint8_t> bytes) {
  switch (file.kind) {
    case Kind::Console: return console_.Write(bytes);
    case Kind::ErrorStream: {
      const DosError error = WriteAll(file.fd, bytes);
      return {error == NoError ? bytes.size() : 0, error};
    }
    case Kind::Writer: break;
    default: return {0, EBADF};  // Closed, or a Reader
  }
  if (file.heldError != NoError) return {0, file.heldError};
  const std::size_t total = bytes.size();
  while (!bytes.empty()) {
    if (file.pending == 0 && bytes.size() >= file.buffer.size()) {
      // A run as big as the buffer goes straight out, uncopied.
      if (const DosError error = WriteToFile(file, bytes); error != NoError) return {0, error};
      break;
    }
    const std::size_t take = std::min(bytes.size(), file.buffer.size() - file.pending);
    std::memcpy(file.buffer.data() + file.pending, bytes.data(), take);
    file.pending += take;
    bytes = bytes.subspan(take);
    if (file.pending == file.buffer.size())
      if (const DosError error = Flush(file); error != NoError) return {0, error};
  }
  return {total, NoError};
}

DosError PosixDos::CloseFile(OpenFile& file) {
  if (file.kind == Kind::Closed) return NoError;
  DosError error = Flush(file);
  if (file.kind == Kind::Reader || file.kind == Kind::Writer) {
    // Linux releases the descriptor even when close reports EINTR, so it is
    // never retried.
    if (::close(file.fd) != 0 && errno != EINTR && error == NoError) error = errno;
  }
  file = OpenFile{};
  return error;
}

DosError PosixDos::Close(Handle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return EBADF;
  return CloseFile(*file);
}

DosError PosixDos::FindFirst(const TextString& name) {
  std::string path;
  if (!ToPath(name, path)) return ENOENT;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  if (transferArea_ != nullptr) {
    FindArea& area = *transferArea_;
    area.fill(0);
    area[FoundAttributeOffset] = ArchiveAttribute;
    // The last path component, cut to fit: it is information only.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view base =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t length = std::min(base.size(), FoundNameLength);
    std::memcpy(area.data() + FoundNameOffset, base.data(), length);
  }
  return NoError;
}

bool PosixDos::IsConsoleDevice(Handle handle) {
  const OpenFile* file = Find(handle);
  if (file == nullptr) return false;
  const int fd = file->kind == Kind::Console ? standardOutputFd_ : file->fd;
  return fd >= 0 && ::isatty(fd) == 1;
}

void PosixDos::KeepWholeRecords(Handle handle, std::size_t recordLength) {
  if (OpenFile* file = Find(handle); file != nullptr && file->kind == Kind::Writer)
    file->recordLength = recordLength;
}

TextString PosixDos::DescribeError(DosError error) { return TextString(std::strerror(error)); }

TextString PosixDos::ShowName(const TextString& name) {
  return TextString(ShellQuote(name.View()));
}

void PosixDos::Terminate(std::uint8_t returnCode) {
  for (OpenFile& file : files_) CloseFile(file);
  if (hooks_.beforeExit) hooks_.beforeExit();
  if (hooks_.exit) hooks_.exit(returnCode);
  std::exit(returnCode);
}

}  // namespace scrivlet::host
