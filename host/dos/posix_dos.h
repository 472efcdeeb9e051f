// PosixDos: the DOS file services of this host, over POSIX file descriptors.
//
// Owns the process's DOS handle table: handle 1 (standard output) goes to the
// console device the machine hands in, handle 2 straight to fd 2, and files
// opened or created take handles from 5 up. `standardOutputFd` is where the
// console's bytes end up on the host (normally descriptor 1): whether the
// console is a terminal, and which file it writes to, are asked of it. Every file handle has a
// user-space buffer, because the callers above read a line in 256-byte chunks
// and seek back over what they did not use, and test for the end of the data
// with a 1-byte read and a 1-byte seek back: those must be memory operations,
// not system calls, and they must also work on inputs that cannot seek (a
// pipe, /dev/stdin). Writes go through a buffer too; a failed write is never
// lost behind it: the first error sticks to the handle and every later Write
// and the Close report it.
//
// May call: POSIX and the C++ standard library. Knows system/ only for the
// interface it implements.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "system/dos_services.h"

struct stat;

namespace scrivlet::host {

// Where handle 1's bytes go: the console, through its driver.
class CharacterDevice {
 public:
  virtual ~CharacterDevice() = default;
  virtual DosResult<std::size_t> Write(std::span<const std::uint8_t> bytes) = 0;
};

struct DosHooks {
  // A system call returned EINTR: the machine may end the run here (Ctrl-C).
  // If it returns, the call is retried.
  std::function<void()> onInterrupted;
  // Terminate calls it after flushing and closing every handle.
  std::function<void()> beforeExit;
  // The very last step of Terminate; std::exit when empty. It must not
  // return: a test that injects one throws from it.
  std::function<void(std::uint8_t)> exit;
  // A read of `fd` (a pipe, FIFO or terminal: not a regular file) may wait
  // for data. Called before it; returns once there is something to read (or
  // an error for the read to report). The machine may end the run in it.
  std::function<void(int fd)> waitForInput;
  // A file created on a terminal gets its bytes through this: it appends
  // `bytes` as the terminal may show them to `out`.
  std::function<void(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out)>
      terminalText;
};

// DOS gave a process 20 handles (FILES=20); 0 to 4 are the standard devices.
inline constexpr Handle HandleLimit = 20;
inline constexpr Handle FirstFileHandle = 5;
// Per open file. Large enough that a million-line file costs a few hundred
// system calls, small enough that a full handle table stays near a megabyte.
inline constexpr std::size_t FileBufferSize = 64 * 1024;
// When a read buffer is refilled, this many of the bytes already taken stay
// in front of the new ones, so that a seek back across the refill (the line
// reader gives back at most one 256-byte chunk) is still a memory operation.
inline constexpr std::size_t KeptBehind = 4 * 1024;

class PosixDos final : public DosServices {
 public:
  PosixDos(std::vector<TextString> commandWords, CharacterDevice& console, DosHooks hooks = {},
           int standardOutputFd = 1);
  // Flushes and closes whatever is still open; errors have nowhere to go.
  ~PosixDos() override;
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;

  const std::vector<TextString>& CommandWords() override { return words_; }
  DosResult<std::size_t> Write(Handle handle, std::span<const std::uint8_t> bytes) override;
  DosResult<Handle> Open(const TextString& name) override;
  DosResult<Handle> Create(const TextString& name) override;
  DosResult<std::size_t> Read(Handle handle, std::span<std::uint8_t> buffer) override;
  DosError SeekFromCurrent(Handle handle, std::int32_t distance) override;
  DosError Close(Handle handle) override;
  void SetTransferArea(FindArea& area) override { transferArea_ = &area; }
  DosError FindFirst(const TextString& name) override;
  bool IsConsoleDevice(Handle handle) override;
  void KeepWholeRecords(Handle handle, std::size_t recordLength) override;
  TextString DescribeError(DosError error) override;
  TextString ShowName(const TextString& name) override;
  [[noreturn]] void Terminate(std::uint8_t returnCode) override;
  // Writes out what every output file holds (the run is about to wait for
  // its input); a failure is held as any other.
  void FlushWriters();

 private:
  enum class Kind { Closed, Console, ErrorStream, Reader, Writer };

  // Aligned to a power of two, so that finding a handle's entry (several
  // times a line) is a shift rather than a multiplication.
  struct alignas(128) OpenFile {
    Kind kind = Kind::Closed;
    int fd = -1;
    bool seekable = false;  // lseek works: seeks outside the buffer are possible
    bool regular = false;   // reads never block, so a short buffer may be topped up
    bool terminal = false;  // Writer: a terminal, written through terminalText
    std::vector<std::uint8_t> buffer;
    // Reader: buffer[0, end) holds the bytes read, `next` is the next one to
    // give out, and `base` is the file offset of buffer[0].
    std::size_t next = 0;
    std::size_t end = 0;
    std::int64_t base = 0;
    // Writer: buffer[0, pending) waits to be written; `heldError` is the
    // first write failure, reported from then on. Reader: `heldError` is a
    // read failure met after some bytes were given out, the answer of the
    // next read that finds the buffer empty.
    std::size_t pending = 0;
    DosError heldError = NoError;
    // Writer: when not 0, the file is records of this many bytes from its
    // start, and a failed write cuts it back to the whole ones.
    std::size_t recordLength = 0;
  };

  // The open file of `handle`, or nullptr.
  OpenFile* Find(Handle handle);
  // The entry of a handle in range, open or Closed (nullptr out of range):
  // for the per-line calls, whose test of the kind they need (Reader,
  // Writer, Console) also turns a closed entry away, so that they test the
  // kind once. Each of them refuses a Closed entry with EBADF, as Find would.
  OpenFile* Entry(Handle handle);
  DosResult<Handle> FreeHandle() const;
  DosResult<Handle> OpenWith(const TextString& name, int flags, Kind kind);
  DosError Conflict(int fd, const struct stat& status, Kind kind) const;
  DosResult<std::size_t> Refill(OpenFile& file);
  // The out-of-line rest of Read, SeekFromCurrent and Write.
  [[gnu::noinline]] DosResult<std::size_t> ReadSlow(OpenFile& file, std::span<std::uint8_t> buffer);
  [[gnu::noinline]] DosError SeekSlow(OpenFile& file, std::int32_t distance);
  // The console's write, out of line so that a file write, which only
  // copies into its buffer, does not pay for the registers the console's
  // drawing needs.
  [[gnu::noinline]] DosResult<std::size_t> WriteConsole(std::span<const std::uint8_t> bytes) {
    return console_.Write(bytes);
  }
  [[gnu::noinline]] DosResult<std::size_t> WriteSlow(OpenFile& file,
                                                     std::span<const std::uint8_t> bytes);
  DosError Flush(OpenFile& file);
  DosError WriteAll(int fd, std::span<const std::uint8_t> bytes);
  DosError WriteToFile(OpenFile& file, std::span<const std::uint8_t> bytes);
  DosError WriteOut(const OpenFile& file, std::span<const std::uint8_t> bytes);
  DosError CloseFile(OpenFile& file);
  void Interrupted();

  std::vector<TextString> words_;
  CharacterDevice& console_;
  int standardOutputFd_;
  DosHooks hooks_;
  std::array<OpenFile, HandleLimit> files_;
  FindArea* transferArea_ = nullptr;
  std::vector<std::uint8_t> terminalBytes_;
};

}  // namespace scrivlet::host
