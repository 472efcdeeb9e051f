/*
 * Checks that LineReader cuts its input at LF alone and gives the same lines whatever the chunk
 * size and whether the bytes come from a file or a pipe. ReadAll calls Next until it says no and
 * joins the pieces into lines, which the tests hold against a list. Other tests make a read fail,
 * to see that the data before the failure still arrives and Error then tells the reason, and mix
 * TakeWholeLine with Next on random input.
 */
#include "unix/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/host_dos/test_files.h"

namespace scrivlet::unixmode {
namespace {

using scrivlet::testing::FedPipe;
using scrivlet::testing::TempDir;
using scrivlet::testing::WriteFile;
using namespace std::string_literals;

// Every line the reader hands out, its pieces joined, checking on the way
// that no piece is larger than a chunk.
std::vector<std::string> ReadAll(LineReader& reader, std::size_t chunkSize) {
  // A line is stored when lineEnds is set, so pieces that are never ended are missing from the
  // result and show up as a difference to the expected lines.
  std::vector<std::string> lines;
  std::string line;
  std::span<const std::uint8_t> piece;
  bool lineEnds = false;
  while (reader.Next(piece, lineEnds)) {
    EXPECT_LE(piece.size(), chunkSize);
    line.append(piece.begin(), piece.end());
    // A moved-from string has no promised content, so it is cleared before the next line is
    // appended.
    if (lineEnds) lines.push_back(std::move(line)), line.clear();
  }
  EXPECT_FALSE(reader.Next(piece, lineEnds)) << "the end is lasting";
  return lines;
}

// Owns the descriptor and closes it at the end of the scope. It must be declared before the
// LineReader that uses it, so that it is closed after the reader is gone.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) { EXPECT_GE(fd, 0); }
  ~Descriptor() { ::close(fd_); }
  int Get() const { return fd_; }

 private:
  int fd_;
};

TEST(LineReader, CutsAtLfFromFilesAndPipesInAnyChunkSize) {
  const std::string longLine(LineReader::ChunkSize + 1000, 'x');
  const std::string chunkLine(LineReader::ChunkSize, 'y');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The s suffix on the case with a NUL keeps the bytes after it; a plain literal would stop
  // there.
  const std::vector<Case> cases = {
      {"empty input", "", {}},
      {"LF-ended lines", "ab\ncd\n", {"ab", "cd"}},
      {"a last line without LF counts", "ab\ncd", {"ab", "cd"}},
      {"a lone LF is one empty line", "\n", {""}},
      {"empty lines", "\n\na\n\n", {"", "", "a", ""}},
      {"CR stays in the line", "ab\r\ncd\rx\r", {"ab\r", "cd\rx\r"}},
      {"every other byte is content", "\x1b[1m\x1a\0\xff\x85\t\n"s, {"\x1b[1m\x1a\0\xff\x85\t"s}},
      {"a line far longer than a chunk, no LF", longLine, {longLine}},
      {"a long line then a short one", longLine + "\nz\n", {longLine, "z"}},
      {"a line of exactly one chunk", chunkLine + "\nz", {chunkLine, "z"}},
      {"the LF first in the next chunk", chunkLine + "\n", {chunkLine}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With a chunk of 1 or 3 nearly any line is cut into pieces, while the cases built from
    // ChunkSize reach their borders at the full size.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, LineReader::ChunkSize}) {
      SCOPED_TRACE(chunk);
      WriteFile(dir / "in", c.bytes);
      Descriptor file(::open((dir / "in").c_str(), O_RDONLY));
      LineReader fromFile(file.Get(), chunk);
      EXPECT_EQ(ReadAll(fromFile, chunk), c.lines) << "file";
      EXPECT_EQ(fromFile.Error(), 0);

      FedPipe pipe(c.bytes);
      Descriptor readEnd(::open(pipe.ReadName().c_str(), O_RDONLY));
      LineReader fromPipe(readEnd.Get(), chunk);
      EXPECT_EQ(ReadAll(fromPipe, chunk), c.lines) << "pipe";
      EXPECT_EQ(fromPipe.Error(), 0);
    }
  }
}

TEST(LineReader, ReportsAFailedReadAfterTheDataBeforeIt) {
  {
    TempDir dir;
    // A folder can be opened for reading, but read on it fails with EISDIR, so the very first read
    // is the one that fails.
    Descriptor folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY));
    LineReader reader(folder.Get());
    EXPECT_TRUE(ReadAll(reader, LineReader::ChunkSize).empty());
    EXPECT_EQ(reader.Error(), EISDIR);
  }
  {
    // A terminal whose other side has gone: its master reads what was
    // written, then fails with EIO. The line the failure cut is ended.
    Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_EQ(::grantpt(master.Get()), 0);
    ASSERT_EQ(::unlockpt(master.Get()), 0);
    const int terminal = ::open(::ptsname(master.Get()), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Raw mode turns off output processing, which would otherwise send the LF as CR LF and make
    // the first line "ab\r".
    termios settings{};
    ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
    ::cfmakeraw(&settings);
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &settings), 0);
    ASSERT_EQ(::write(terminal, "ab\ncd", 5), 5);
    ::close(terminal);
    LineReader reader(master.Get());
    EXPECT_EQ(ReadAll(reader, LineReader::ChunkSize), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(reader.Error(), EIO);
  }
}

// TakeWholeLine, the framing's shortcut into the reader, mixed at random
// with Next: the lines are the input's, a line taken whole only when its
// LF was in the buffer, and nothing taken when it says no.
TEST(LineReader, TakingWholeLinesBetweenPiecesGivesTheSameLines) {
  std::mt19937 random(3);
  TempDir dir;
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    const int lines = static_cast<int>(random() % 10);
    for (int i = 0; i < lines; ++i) {
      // A third of the lines are empty and the others have up to 59 letters, against chunks of 1
      // to 50, so some lines fit the buffer and some do not. A letter of its own for each line
      // shows which one went wrong.
      bytes += std::string(random() % 3 == 0 ? 0 : random() % 60, static_cast<char>('a' + i));
      bytes += random() % 2 == 0 ? "\r\n" : "\n";
    }
    if (random() % 2 == 0) bytes += "tail";
    const std::size_t chunk = 1 + random() % 50;
    SCOPED_TRACE(::testing::Message() << "round " << round << " chunk " << chunk);
    WriteFile(dir / "in", bytes);

    std::vector<std::string> expected;
    // A plain split to compare with: "a\r\ntail" gives "a\r" and "tail". After a final LF start
    // equals the size, so no empty line is added.
    for (std::size_t start = 0; start < bytes.size();) {
      const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
      expected.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }

    Descriptor mixedFile(::open((dir / "in").c_str(), O_RDONLY));
    LineReader mixed(mixedFile.Get(), chunk);
    std::vector<std::string> got;
    std::string line;
    std::span<const std::uint8_t> piece;
    bool lineEnds = false;
    for (;;) {
      if (random() % 2 == 0) {
        std::span<const std::uint8_t> whole;
        if (mixed.TakeWholeLine(whole)) {
          // Next may already have handed out the beginning of this line, so the bytes are appended
          // to it and do not replace it.
          line.append(whole.begin(), whole.end());
          got.push_back(std::move(line));
          line.clear();
        }
        // Goes round again whatever the answer was, since a no can also mean that the LF is not in
        // the buffer yet. The end is told by Next alone.
        continue;
      }
      if (!mixed.Next(piece, lineEnds)) break;
      line.append(piece.begin(), piece.end());
      if (lineEnds) got.push_back(std::move(line)), line.clear();
    }
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace scrivlet::unixmode
