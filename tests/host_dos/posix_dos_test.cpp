/*
 * Tests PosixDos against real files, pipes and devices of the host. Most tests share a fixture
 * that gives each of them a new PosixDos, a console that records its bytes and a temporary folder;
 * those that need hooks or another standard output build their own PosixDos. Noise supplies data
 * that is read through a handle and compared by position, or written through one and compared with
 * the file. File writes are buffered, so a test calls Close or Terminate before it expects the
 * written bytes on disk.
 */
#include "host/dos/posix_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/host_dos/test_files.h"

namespace scrivlet::host {
namespace {

using testing::FedPipe;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct RecordingConsole : CharacterDevice {
  std::string bytes;
  DosResult<std::size_t> Write(std::span<const std::uint8_t> data) override {
    bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
    return {data.size(), NoError};
  }
};

TextString Name(const std::filesystem::path& path) { return TextString(path.string()); }
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Pseudo-random bytes, every value 00h to FFh included.
std::string Noise(std::size_t size) {
  std::string s(size, '\0');
  // The fixed start value gives the same sequence on each call, so a shorter result is a prefix of
  // a longer one; WritesArriveInOrderWhateverTheirSizes relies on that.
  std::uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after a short period: the
    // lowest one just alternates between 0 and 1.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

class PosixDosTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }  // EPIPE, not death

  // Declared before dos, since members are constructed in this order and dos is given the console.
  RecordingConsole console;
  PosixDos dos{{TextString("in put"), TextString("out")}, console};
  TempDir dir;
};

// Reads the whole stream in the line reader's way: a 1-byte read and a
// 1-byte seek back, then a 256-byte read and a seek back over a varying part
// of it. Checks every byte against `expected` and that the data ends exactly
// at its end.
void ReadWithGiveBack(DosServices& dos, Handle handle, const std::string& expected) {
  std::size_t position = 0;
  std::uint8_t chunk[256];
  for (std::size_t step = 1;; ++step) {
    const DosResult<std::size_t> ahead = dos.Read(handle, {chunk, 1});
    ASSERT_TRUE(ahead.Ok());
    if (ahead.value == 0) break;
    ASSERT_LT(position, expected.size());
    ASSERT_EQ(chunk[0], static_cast<std::uint8_t>(expected[position])) << "at " << position;
    ASSERT_EQ(dos.SeekFromCurrent(handle, -1), NoError);

    const DosResult<std::size_t> got = dos.Read(handle, chunk);
    ASSERT_TRUE(got.Ok());
    ASSERT_GT(got.value, 0u);
    ASSERT_LE(position + got.value, expected.size());
    ASSERT_EQ(std::string_view(reinterpret_cast<char*>(chunk), got.value),
              std::string_view(expected).substr(position, got.value))
        << "at " << position;
    // With a full 256-byte chunk, step 1 gives back 97 bytes and moves on by 159, and step 3 gives
    // back 291 % 256 = 35. The changing amount shifts where chunks start relative to the buffer's
    // edges.
    const std::size_t giveBack = step * 97 % got.value;  // 0 .. got-1: always progress
    if (giveBack > 0) {
      ASSERT_EQ(dos.SeekFromCurrent(handle, -static_cast<std::int32_t>(giveBack)), NoError);
    }
    position += got.value - giveBack;
  }
  EXPECT_EQ(position, expected.size());
  EXPECT_EQ(dos.Read(handle, chunk).value, 0u) << "the end stays the end";
}

TEST_F(PosixDosTest, ChunkReadsWithSeekBackGiveEveryByteOnceAcrossBufferEdges) {
  const std::string data = Noise(3 * FileBufferSize + 123);
  WriteFile(dir / "big", data);
  const DosResult<Handle> file = dos.Open(Name(dir / "big"));
  ASSERT_TRUE(file.Ok());
  ReadWithGiveBack(dos, file.value, data);

  // The same walk on a pipe, where the host cannot seek, so each seek back has to be served from
  // bytes PosixDos still holds.
  FedPipe pipe(data);
  const DosResult<Handle> piped = dos.Open(TextString(pipe.ReadName()));
  ASSERT_TRUE(piped.Ok()) << piped.error;
  ReadWithGiveBack(dos, piped.value, data);
}

// Bytes already taken stay behind a refill, so a short seek back finds them
// even on a pipe: the 1-byte reads here cross every refill, and after every
// 50th byte the last 300 are read again.
TEST_F(PosixDosTest, SeekBackAcrossARefillWorksOnAPipe) {
  const std::string data = Noise(2 * FileBufferSize + 77);
  FedPipe pipe(data);
  const DosResult<Handle> h = dos.Open(TextString(pipe.ReadName()));
  ASSERT_TRUE(h.Ok());
  std::uint8_t again[300];
  for (std::size_t taken = 0; taken < data.size();) {
    std::uint8_t byte;
    ASSERT_EQ(dos.Read(h.value, {&byte, 1}).value, 1u);
    ASSERT_EQ(byte, static_cast<std::uint8_t>(data[taken]));
    ++taken;
    // The first look back comes at taken = 300 and covers bytes 0 to 299. Reading those 300 bytes
    // again brings the position back to taken, so the outer loop goes on undisturbed.
    if (taken >= sizeof again && taken % 50 == 0) {
      ASSERT_EQ(dos.SeekFromCurrent(h.value, -static_cast<std::int32_t>(sizeof again)), NoError)
          << taken;
      ASSERT_EQ(dos.Read(h.value, again).value, sizeof again);
      ASSERT_EQ(std::string_view(reinterpret_cast<char*>(again), sizeof again),
                std::string_view(data).substr(taken - sizeof again, sizeof again));
    }
  }
  std::uint8_t byte;
  EXPECT_EQ(dos.Read(h.value, {&byte, 1}).value, 0u);
}

TEST_F(PosixDosTest, ReadsFillTheRequestOnFilesAcrossRefills) {
  const std::string data = Noise(FileBufferSize + 10);
  WriteFile(dir / "f", data);
  const Handle h = dos.Open(Name(dir / "f")).value;
  // Leaves 5 bytes before offset FileBufferSize and 10 after it, so the second read has to join
  // both sides of the edge, and only the end of the file cuts its request for 100 short.
  std::string got(FileBufferSize - 5, '\0');
  ASSERT_EQ(dos.Read(h, {reinterpret_cast<std::uint8_t*>(got.data()), got.size()}).value,
            got.size());
  std::string rest(100, '\0');  // 15 bytes remain
  ASSERT_EQ(dos.Read(h, {reinterpret_cast<std::uint8_t*>(rest.data()), rest.size()}).value, 15u);
  EXPECT_EQ(got + rest.substr(0, 15), data);
}

TEST_F(PosixDosTest, SeeksOutsideTheBufferMoveAFileAndFailWithoutEffectOtherwise) {
  const std::string data = Noise(5 * FileBufferSize);
  WriteFile(dir / "f", data);
  const Handle h = dos.Open(Name(dir / "f")).value;
  std::uint8_t byte = 0;
  auto next = [&] {
    EXPECT_EQ(dos.Read(h, {&byte, 1}).value, 1u);
    return byte;
  };
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };

  EXPECT_EQ(next(), at(0));
  EXPECT_EQ(dos.SeekFromCurrent(h, 3 * FileBufferSize), NoError);  // forward, past the buffer
  EXPECT_EQ(next(), at(3 * FileBufferSize + 1));
  // Goes from 3 * FileBufferSize + 2 back to FileBufferSize + 2. The read after it leaves the
  // position at FileBufferSize + 3, so the seek of FileBufferSize + 4 further down would end at
  // -1.
  EXPECT_EQ(dos.SeekFromCurrent(h, -2 * static_cast<std::int32_t>(FileBufferSize)), NoError);
  EXPECT_EQ(next(), at(FileBufferSize + 2));

  // Before the start of the file: refused, and the position stays.
  EXPECT_EQ(dos.SeekFromCurrent(h, -static_cast<std::int32_t>(FileBufferSize) - 4), EINVAL);
  EXPECT_EQ(next(), at(FileBufferSize + 3));

  FedPipe pipe(data.substr(0, 1000));
  const Handle p = dos.Open(TextString(pipe.ReadName())).value;
  std::uint8_t chunk[10];
  ASSERT_EQ(dos.Read(p, chunk).value, 10u);
  // Ten bytes were taken, so 11 back lies before the start of the stream, while 10 back reaches
  // byte 0 exactly. The second seek lands there only if the refused one left the position at 10.
  EXPECT_EQ(dos.SeekFromCurrent(p, -11), EINVAL);
  EXPECT_EQ(dos.SeekFromCurrent(p, -10), NoError);
  ASSERT_EQ(dos.Read(p, {chunk, 1}).value, 1u);
  EXPECT_EQ(chunk[0], at(0));
  EXPECT_EQ(dos.SeekFromCurrent(p, 100'000), ESPIPE) << "a pipe cannot skip ahead";
  ASSERT_EQ(dos.Read(p, {chunk, 1}).value, 1u);
  EXPECT_EQ(chunk[0], at(1));
}

TEST_F(PosixDosTest, PositionsBeyondFourGibibytes) {
  const std::filesystem::path path = dir / "sparse";
  // Past what 32 bits can hold: an offset cut to 32 bits would become 16 and read zeros from the
  // hole instead of XYZ.
  const std::int64_t far = (std::int64_t{1} << 32) + 16;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    if (::pwrite(fd, "XYZ", 3, static_cast<off_t>(far)) != 3) {
      ::close(fd);
      GTEST_SKIP() << "this file system holds no sparse 4 GiB file";
    }
    ::close(fd);
  }
  const Handle h = dos.Open(Name(path)).value;
  const std::int32_t step = INT32_MAX;
  ASSERT_EQ(dos.SeekFromCurrent(h, step), NoError);
  ASSERT_EQ(dos.SeekFromCurrent(h, step), NoError);
  // Two steps of 2147483647 reach 4294967294, so 18 remain to far = 4294967312. One seek cannot
  // cover it, because the distance is a signed 32-bit number.
  ASSERT_EQ(dos.SeekFromCurrent(h, static_cast<std::int32_t>(far - 2 * std::int64_t{step})),
            NoError);
  std::uint8_t got[8];
  ASSERT_EQ(dos.Read(h, got).value, 3u);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(got), 3), "XYZ");
  EXPECT_EQ(dos.Read(h, got).value, 0u);
}

TEST_F(PosixDosTest, WritesArriveInOrderWhateverTheirSizes) {
  const DosResult<Handle> h = dos.Create(Name(dir / "out"));
  ASSERT_TRUE(h.Ok());
  std::string expected;
  // The first two writes add up to FileBufferSize - 2, so the 10 bytes after them cross the edge
  // of the buffer. The fourth is larger than two whole buffers, and the last is exactly one.
  for (std::size_t size : {std::size_t{1}, FileBufferSize - 3, std::size_t{10},
                           2 * FileBufferSize + 7, std::size_t{79}, FileBufferSize}) {
    // Cuts the next piece from one continuous Noise sequence, so expected equals Noise of its own
    // length, and a lost, repeated or swapped piece shows up as a mismatch.
    const std::string part = Noise(size + expected.size()).substr(expected.size());
    const DosResult<std::size_t> written = dos.Write(h.value, Bytes(part));
    ASSERT_TRUE(written.Ok());
    EXPECT_EQ(written.value, size);
    expected += part;
  }
  EXPECT_EQ(dos.Close(h.value), NoError);
  EXPECT_EQ(ReadFile(dir / "out"), expected);
}

// A failed write is never lost behind the buffer: the Write whose flush fails
// reports it, or at the latest the Close; later Writes report it too.
TEST_F(PosixDosTest, WriteFailuresAreKeptAndReported) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const TextString brokenPipe("/dev/fd/" + std::to_string(ends[1]));
  struct Case {
    const char* what;
    TextString name;
    std::size_t writeSize;
    bool failsAtWrite;
    DosError error;
  } cases[] = {
      {"small write to a full disk", TextString("/dev/full"), 10, false, ENOSPC},
      {"write filling the buffer", TextString("/dev/full"), FileBufferSize, true, ENOSPC},
      {"write larger than the buffer", TextString("/dev/full"), 3 * FileBufferSize, true, ENOSPC},
      {"broken pipe", brokenPipe, 10, false, EPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DosResult<Handle> h = dos.Create(c.name);
    ASSERT_TRUE(h.Ok()) << h.error;
    // Closed only after Create, since the name under /dev/fd exists just as long as the descriptor
    // does. With the read end gone, writing to the pipe fails with EPIPE.
    if (c.error == EPIPE) {
      ::close(ends[0]);
      ::close(ends[1]);
    }
    const std::string data(c.writeSize, 'x');
    const DosResult<std::size_t> first = dos.Write(h.value, Bytes(data));
    // Ten bytes fit in the buffer, so that Write succeeds and the error first shows at Close. A
    // write of FileBufferSize or more has to reach the device within the call and fails there.
    EXPECT_EQ(first.error, c.failsAtWrite ? c.error : NoError);
    if (c.failsAtWrite) {
      EXPECT_EQ(dos.Write(h.value, Bytes("more")).error, c.error);
    }
    EXPECT_EQ(dos.Close(h.value), c.error);
    EXPECT_EQ(dos.Close(h.value), EBADF) << "closed even though it failed";
  }
  EXPECT_FALSE(dos.DescribeError(ENOSPC).Empty());
}

TEST_F(PosixDosTest, CreateEmptiesAnExistingFileAndMakesAPlainOne) {
  WriteFile(dir / "old", "old contents");
  const DosResult<Handle> h = dos.Create(Name(dir / "old"));
  ASSERT_TRUE(h.Ok());
  EXPECT_EQ(ReadFile(dir / "old"), "");
  EXPECT_EQ(dos.Write(h.value, Bytes("new")).value, 3u);
  EXPECT_EQ(dos.Close(h.value), NoError);
  EXPECT_EQ(ReadFile(dir / "old"), "new");

  // umask cannot be read without setting it, so it is set to 0 and put straight back. With a mask
  // of 022 the mode expected below is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(dos.Create(Name(dir / "fresh")).Ok());
  struct stat status {};
  ASSERT_EQ(::stat((dir / "fresh").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PosixDosTest, OpenAndCreateFailuresOpenNothing) {
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "a", "keep me");
  // The explicit length 2 keeps the NUL, where a plain literal would stop at it. Cut at the NUL,
  // the name would be that of the existing file a, which Create would then empty.
  std::string withNul = (dir / "a").string() + std::string("\0b", 2);
  struct Case {
    const char* what;
    bool create;
    std::string name;
    DosError error;
  } cases[] = {
      {"open a directory", false, (dir / "sub").string(), EISDIR},
      {"open a missing file", false, (dir / "missing").string(), ENOENT},
      {"open a name with a NUL", false, withNul, ENOENT},
      {"create over a directory", true, (dir / "sub").string(), EISDIR},
      {"create in a missing directory", true, (dir / "no" / "x").string(), ENOENT},
      {"create a name with a NUL", true, withNul, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DosResult<Handle> h =
        (c.create ? dos.Create(TextString(c.name)) : dos.Open(TextString(c.name)));
    EXPECT_EQ(h.error, c.error);
    EXPECT_EQ(h.value, InvalidHandle);
  }
  EXPECT_EQ(ReadFile(dir / "a"), "keep me") << "a name is never cut at its NUL";
  // No handle leaked: the first free one is still the first file handle.
  EXPECT_EQ(dos.Open(Name(dir / "a")).value, FirstFileHandle);
}

TEST_F(PosixDosTest, HandlesComeFromFiveUpAreReusedAndRunOut) {
  WriteFile(dir / "a", "a");
  WriteFile(dir / "victim", "not emptied");
  std::vector<Handle> handles;
  for (Handle expected = FirstFileHandle; expected < HandleLimit; ++expected) {
    const DosResult<Handle> h = dos.Open(Name(dir / "a"));
    ASSERT_TRUE(h.Ok());
    EXPECT_EQ(h.value, expected);
  }
  EXPECT_EQ(dos.Open(Name(dir / "a")).error, EMFILE);
  // The lack of a free handle must be found before the file is opened with truncation, which would
  // already have emptied victim.
  EXPECT_EQ(dos.Create(Name(dir / "victim")).error, EMFILE);
  EXPECT_EQ(ReadFile(dir / "victim"), "not emptied");
  ASSERT_EQ(dos.Close(7), NoError);
  EXPECT_EQ(dos.Open(Name(dir / "a")).value, 7);
}

TEST_F(PosixDosTest, HandlesThatAreNotOpenFailWithoutEffect) {
  WriteFile(dir / "f", "abc");
  const Handle closed = dos.Open(Name(dir / "f")).value;
  ASSERT_EQ(dos.Close(closed), NoError);
  const Handle open = dos.Open(Name(dir / "f")).value;  // takes the freed number again
  ASSERT_EQ(open, closed);
  ASSERT_EQ(dos.Close(open), NoError);
  // The only handle open during the loop, whose numbers lie around it. StandardOutput and
  // StandardError are left out of the list because they accept writes.
  const Handle reader = dos.Open(Name(dir / "f")).value;

  for (Handle h : {Handle{0}, Handle{3}, Handle{4}, Handle{6}, Handle{HandleLimit - 1}, HandleLimit,
                   InvalidHandle}) {
    SCOPED_TRACE(h);
    std::uint8_t byte = 0x55;
    const DosResult<std::size_t> read = dos.Read(h, {&byte, 1});
    EXPECT_EQ(read.error, EBADF);
    EXPECT_EQ(read.value, 0u);
    EXPECT_EQ(byte, 0x55);
    EXPECT_EQ(dos.Write(h, Bytes("x")).error, EBADF);
    EXPECT_EQ(dos.SeekFromCurrent(h, -1), EBADF);
    EXPECT_EQ(dos.Close(h), EBADF);
    EXPECT_FALSE(dos.IsConsoleDevice(h));
  }
  // The open file was not disturbed by any of it.
  std::uint8_t got[4];
  ASSERT_EQ(dos.Read(reader, got).value, 3u);
  EXPECT_EQ(std::string_view(reinterpret_cast<char*>(got), 3), "abc");
  EXPECT_TRUE(console.bytes.empty());
}

TEST_F(PosixDosTest, StandardOutputGoesToTheConsoleDeviceAndErrorsToDescriptorTwo) {
  EXPECT_EQ(dos.Write(StandardOutput, Bytes("hi\x1b[1m\r\n")).value, 8u);
  EXPECT_EQ(console.bytes, "hi\x1b[1m\r\n");

  // Descriptor 2 is swapped for the file just around the one Write and restored before the checks,
  // so nothing else ends up in err.
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT, 0600);
  ::dup2(file, STDERR_FILENO);
  const DosResult<std::size_t> written = dos.Write(StandardError, Bytes("oops"));
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(written.value, 4u);
  EXPECT_EQ(ReadFile(dir / "err"), "oops") << "unbuffered";

  std::uint8_t byte;
  EXPECT_EQ(dos.Read(StandardOutput, {&byte, 1}).error, EBADF);
  ASSERT_EQ(dos.CommandWords().size(), 2u);
  EXPECT_EQ(dos.CommandWords()[0], TextString("in put"));
}

TEST_F(PosixDosTest, FindFirstTakesTheNameLiterallyAndSaysWhyNothingMatched) {
  WriteFile(dir / "plain.txt", "x");
  WriteFile(dir / "a*b?", "x");
  WriteFile(dir / "a-rather-long-name.text", "x");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "plain.txt", dir / "link");
  std::filesystem::create_symlink(dir / "sub", dir / "dirlink");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  struct Case {
    std::string name;
    DosError error;
    const char* foundName;
  } cases[] = {
      {"plain.txt", NoError, "plain.txt"},
      {"a*b?", NoError, "a*b?"},
      {"a-rather-long-name.text", NoError, "a-rather-lon"},
      {"link", NoError, "link"},
      {"missing", ENOENT, ""},
      {"*.txt", ENOENT, ""},
      {"p?ain.txt", ENOENT, ""},
      {"sub", EISDIR, ""},
      {"dirlink", EISDIR, ""},
      {"dangling", ENOENT, ""},
      {"plain.txt/", ENOTDIR, ""},
      {std::string(300, 'n'), ENAMETOOLONG, ""},
  };
  FindArea area;
  dos.SetTransferArea(area);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes the last result with a non-zero byte, so each match has to store the attribute, the
    // name and its closing NUL anew.
    area.fill(0xEE);
    EXPECT_EQ(dos.FindFirst(Name(dir / c.name)), c.error);
    if (c.error != NoError) continue;
    EXPECT_EQ(area[0x15], 0x20);
    // The name comes back as at most 12 characters and a NUL, so a-rather-long-name.text is found
    // as a-rather-lon.
    EXPECT_STREQ(reinterpret_cast<const char*>(area.data() + 0x1E), c.foundName);
  }
  EXPECT_EQ(dos.FindFirst(TextString((dir / "plain.txt").string() + std::string(1, '\0'))), ENOENT);
}

// Create refuses a file open for reading, however it is named, and neither
// creates nor cuts it; other files, and a device with nothing to lose, are
// created as usual.
TEST_F(PosixDosTest, CreateRefusesTheFileOpenForReadingWithoutCuttingIt) {
  WriteFile(dir / "f", "keep");
  WriteFile(dir / "other", "old");
  std::filesystem::create_hard_link(dir / "f", dir / "hard");
  std::filesystem::create_symlink(dir / "f", dir / "soft");
  ASSERT_TRUE(dos.Open(Name(dir / "f")).Ok());
  // A hard link, a symbolic link and detours through . and .. all lead to the same file, so a
  // comparison of names alone would miss them.
  for (const std::string& same : {std::string("f"), std::string("hard"), std::string("soft"),
                                  std::string("./f"), "../" + dir.Leaf() + "/f"}) {
    const DosResult<Handle> created = dos.Create(Name(dir / same));
    EXPECT_EQ(created.error, FileInUse) << same;
    EXPECT_EQ(created.value, InvalidHandle) << same;
  }
  EXPECT_EQ(ReadFile(dir / "f"), "keep");
  for (const char* other : {"other", "missing"}) {
    const DosResult<Handle> created = dos.Create(Name(dir / other));
    EXPECT_TRUE(created.Ok()) << other;
    EXPECT_EQ(ReadFile(dir / other), "") << other << " is created empty";
    dos.Close(created.value);
  }
  ASSERT_TRUE(dos.Open(TextString("/dev/null")).Ok());
  EXPECT_TRUE(dos.Create(TextString("/dev/null")).Ok());
}

// The file that standard output is written to can be neither opened nor
// created; while standard output is a pipe or a device, any file can.
TEST_F(PosixDosTest, TheFileStandardOutputGoesToIsRefused) {
  WriteFile(dir / "stdout", "echo");
  const int fd = ::open((dir / "stdout").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  // The last argument is the descriptor that counts as standard output, so the test program's own
  // need not be redirected.
  PosixDos redirected({}, console, {}, fd);
  std::filesystem::create_symlink(dir / "stdout", dir / "link");
  for (const char* name : {"stdout", "link"}) {
    EXPECT_EQ(redirected.Open(Name(dir / name)).error, FileIsStandardOutput) << name;
    EXPECT_EQ(redirected.Create(Name(dir / name)).error, FileIsStandardOutput) << name;
  }
  EXPECT_EQ(ReadFile(dir / "stdout"), "echo");
  EXPECT_FALSE(redirected.IsConsoleDevice(StandardOutput));
  ::close(fd);

  WriteFile(dir / "f", "x");
  const int null = ::open("/dev/null", O_WRONLY);
  PosixDos discarded({}, console, {}, null);
  EXPECT_TRUE(discarded.Open(Name(dir / "f")).Ok());
  EXPECT_FALSE(discarded.IsConsoleDevice(StandardOutput));
  ::close(null);
}

// The body can be empty, but a handler is needed: SIG_IGN would discard the signal and leave read
// blocked, while a handler interrupts it.
void IgnoreAlarm(int) {}

// A read that a signal interrupts calls the hook and is retried: here the
// hook supplies the data the read was waiting for.
TEST(PosixDosInterrupt, AnInterruptedReadCallsTheHookAndIsRetried) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  int interruptions = 0;
  DosHooks hooks;
  // Writes on the first call only. The pipe is empty until then, so the retried read returns x
  // instead of blocking again.
  hooks.onInterrupted = [&] {
    if (interruptions++ == 0) {
      EXPECT_EQ(::write(ends[1], "x", 1), 1);
    }
  };
  RecordingConsole console;
  PosixDos dos({}, console, hooks);
  const DosResult<Handle> h = dos.Open(TextString("/dev/fd/" + std::to_string(ends[0])));
  ASSERT_TRUE(h.Ok());

  struct sigaction alarm {
  }, saved{};
  alarm.sa_handler = IgnoreAlarm;  // no SA_RESTART: read returns EINTR
  ::sigaction(SIGALRM, &alarm, &saved);
  itimerval once{};
  // Fires once, 20 ms from now, since it_interval stays zero. The delay gives Read time to block
  // on the empty pipe first.
  once.it_value.tv_usec = 20'000;
  ::setitimer(ITIMER_REAL, &once, nullptr);
  std::uint8_t byte = 0;
  const DosResult<std::size_t> got = dos.Read(h.value, {&byte, 1});
  ::sigaction(SIGALRM, &saved, nullptr);
  ::close(ends[0]);
  ::close(ends[1]);

  EXPECT_EQ(got.error, NoError);
  EXPECT_EQ(got.value, 1u);
  EXPECT_EQ(byte, 'x');
  EXPECT_EQ(interruptions, 1);
}

// Thrown by the exit hook in place of ending the process, so that control comes back from
// Terminate to the test with the code.
struct Exited {
  std::uint8_t code;
};

TEST(PosixDosTerminate, FlushesAndClosesEverythingThenExits) {
  TempDir dir;
  RecordingConsole console;
  std::vector<std::string> steps;
  // The hooks go into the constructor, so beforeExit reaches dos through a pointer filled in
  // afterwards; it is used only once Terminate runs.
  PosixDos* self = nullptr;
  DosHooks hooks;
  hooks.beforeExit = [&] {
    // Records the order as well as the call: the file holds pending at this point only if the
    // flush came before the hook.
    steps.push_back("beforeExit:" + ReadFile(dir / "out"));
    // Every handle is closed by now.
    EXPECT_EQ(self->Write(StandardOutput, Bytes("x")).error, EBADF);
    EXPECT_EQ(self->Close(FirstFileHandle), EBADF);
  };
  hooks.exit = [&](std::uint8_t code) { throw Exited{code}; };
  PosixDos dos({}, console, hooks);
  self = &dos;
  WriteFile(dir / "in", "data");
  ASSERT_EQ(dos.Open(Name(dir / "in")).value, FirstFileHandle);
  const Handle out = dos.Create(Name(dir / "out")).value;
  ASSERT_EQ(dos.Write(out, Bytes("pending")).error, NoError);
  ASSERT_EQ(ReadFile(dir / "out"), "") << "still in the buffer";
  try {
    dos.Terminate(3);
    FAIL() << "Terminate returned";
  } catch (const Exited& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_EQ(steps, std::vector<std::string>{"beforeExit:pending"});
}

TEST(PosixDosTerminate, ExitsTheProcessWithTheCode) {
  // No hooks are given, so Terminate ends the process for real. EXPECT_EXIT runs the block in a
  // child process and compares its exit status with 7.
  EXPECT_EXIT(
      {
        RecordingConsole console;
        PosixDos dos({}, console);
        dos.Terminate(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace scrivlet::host
