// DosServices: everything the system asks of the operating system.
//
// One method per DOS service the system calls, with the registers unpacked
// into typed arguments. The rest of the system reaches files, standard output
// and the command line only through this interface; the host layer provides
// it, and tests put fakes in its place.
//
// Conventions, as DOS gives them: a failed call sets an error and does
// nothing else. A handle that is not open, including InvalidHandle, makes
// reads, writes, seeks and closes fail without effect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "system/text_string.h"

namespace scrivlet {

using Handle = std::uint16_t;
inline constexpr Handle InvalidHandle = 0xFFFF;
inline constexpr Handle StandardOutput = 1;  // the console, through its driver
inline constexpr Handle StandardError = 2;

// 0 for success; otherwise the host's own error number (positive), kept so
// that a caller that wants to can say why a call failed, or one of the
// refusals below.
using DosError = int;
inline constexpr DosError NoError = 0;
// Open or Create refused a file that the run would read and write at once,
// which would cut the input or feed the output back into it: Create, a file
// open for reading on another handle; Open or Create, the file that standard
// output is written to.
inline constexpr DosError FileInUse = -1;
inline constexpr DosError FileIsStandardOutput = -2;

template <class T>
struct DosResult {
  T value{};
  DosError error = NoError;
  // Fills what would be padding behind `error`. A result comes back in two
  // registers; with padding, the compiler kept the caller's copy on the
  // stack and merged the error into it, bits of padding and all, on every
  // call: six instructions a read.
  std::int32_t unused = 0;
  bool Ok() const { return error == NoError; }
};

// The 43-byte disk transfer area that find-first fills. Byte 15h is the
// found entry's attribute and bytes 1Eh to 2Ah its NUL-terminated name.
using FindArea = std::array<std::uint8_t, 43>;

class DosServices {
 public:
  virtual ~DosServices() = default;

  // The command line. DOS keeps it as one tail of bytes in the program
  // segment prefix; this host receives it already split into words by the
  // shell, so it hands over the words, each one whole, in order.
  virtual const std::vector<TextString>& CommandWords() = 0;

  // INT 21h AH=40h. Writes `bytes` in order; the value is the count written.
  virtual DosResult<std::size_t> Write(Handle handle, std::span<const std::uint8_t> bytes) = 0;

  // INT 21h AH=3Dh, AL=0: opens an existing file for reading.
  virtual DosResult<Handle> Open(const TextString& name) = 0;

  // INT 21h AH=3Ch: creates a file, or cuts an existing one to length 0,
  // and opens it for writing. A file refused (FileInUse,
  // FileIsStandardOutput) is neither created nor cut.
  virtual DosResult<Handle> Create(const TextString& name) = 0;

  // INT 21h AH=3Fh. Reads up to `buffer.size()` bytes; the value is the
  // count read, 0 at the end of the file. The position advances by it.
  virtual DosResult<std::size_t> Read(Handle handle, std::span<std::uint8_t> buffer) = 0;

  // INT 21h AX=4201h: moves the position by a signed distance from the
  // current one (negative moves back).
  virtual DosError SeekFromCurrent(Handle handle, std::int32_t distance) = 0;

  // INT 21h AH=3Eh. Also reports a write that failed earlier and was held
  // back behind a buffer, so that no failure is lost.
  virtual DosError Close(Handle handle) = 0;

  // INT 21h AH=1Ah: the area the next FindFirst fills.
  virtual void SetTransferArea(FindArea& area) = 0;

  // INT 21h AH=4Eh with attribute mask 27h: NoError when a file (not a
  // directory or volume label) matches `name`, otherwise why none does
  // (ENOENT when nothing of that name exists).
  virtual DosError FindFirst(const TextString& name) = 0;

  // INT 21h AX=4400h, device information: true when the handle is the
  // console device and the console is one the user watches; false when its
  // output is redirected to a file, a pipe or nowhere.
  virtual bool IsConsoleDevice(Handle handle) = 0;

  // Host additions with no DOS service behind them. KeepWholeRecords: the
  // file open on `handle` is written from its start in records of
  // `recordLength` bytes, so when a write to it fails, the host cuts it back
  // to the records it holds whole. DescribeError: the host's own words for
  // an error. ShowName: a name as it may be shown in a message, quoted so
  // that none of its bytes acts on the terminal that reads it.
  virtual void KeepWholeRecords(Handle handle, std::size_t recordLength) = 0;
  virtual TextString DescribeError(DosError error) = 0;
  virtual TextString ShowName(const TextString& name) = 0;

  // INT 21h AH=4Ch: ends the run; every handle still open is flushed and
  // closed first.
  [[noreturn]] virtual void Terminate(std::uint8_t returnCode) = 0;
};

}  // namespace scrivlet
