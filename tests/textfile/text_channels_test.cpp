/*
 * Tests TextChannels, the numbered text files, against real files, pipes and a recording fake. One
 * table of line cases drives the reading tests twice, first on a seekable file where the position
 * after each line is checked, then on a pipe where nothing can be sought. The remaining tests
 * cover opening, buffered writing, the order of closing and the error each channel keeps. Written
 * data may stay buffered until CloseAll, so tests call it before they compare file contents.
 */
#include "textfile/text_channels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/dos/posix_dos.h"
#include "tests/fakes/recording_dos.h"
#include "tests/host_dos/test_files.h"

namespace scrivlet {
namespace {

using testing::FedPipe;
using testing::ReadFile;
using testing::RecordingDos;
using testing::TempDir;
using testing::WriteFile;
using namespace std::string_literals;
using namespace std::string_view_literals;

// Claims every byte as written and drops it, which gives PosixDos the console device it needs
// without any output.
struct NullConsole : host::CharacterDevice {
  DosResult<std::size_t> Write(std::span<const std::uint8_t> bytes) override {
    return {bytes.size(), NoError};
  }
};

TextString Name(const std::filesystem::path& path) { return TextString(path.string()); }

// Passes every call on and logs the reads and seeks, to check how the
// channels use DOS.
class CallLog : public DosServices {
 public:
  // Only a reference is kept, so the wrapped services must outlive the log.
  explicit CallLog(DosServices& inner) : inner_(inner) {}
  std::vector<std::size_t> reads;   // sizes asked for
  std::vector<std::int32_t> seeks;  // distances

  const std::vector<TextString>& CommandWords() override { return inner_.CommandWords(); }
  DosResult<std::size_t> Write(Handle h, std::span<const std::uint8_t> b) override {
    return inner_.Write(h, b);
  }
  DosResult<Handle> Open(const TextString& name) override { return inner_.Open(name); }
  DosResult<Handle> Create(const TextString& name) override { return inner_.Create(name); }
  DosResult<std::size_t> Read(Handle h, std::span<std::uint8_t> b) override {
    // The size of the buffer offered is logged, not the count delivered, because the tests bound
    // what the channels ask for.
    reads.push_back(b.size());
    return inner_.Read(h, b);
  }
  DosError SeekFromCurrent(Handle h, std::int32_t distance) override {
    seeks.push_back(distance);
    return inner_.SeekFromCurrent(h, distance);
  }
  DosError Close(Handle h) override { return inner_.Close(h); }
  void SetTransferArea(FindArea& area) override { inner_.SetTransferArea(area); }
  DosError FindFirst(const TextString& name) override { return inner_.FindFirst(name); }
  bool IsConsoleDevice(Handle h) override { return inner_.IsConsoleDevice(h); }
  void KeepWholeRecords(Handle h, std::size_t length) override {
    inner_.KeepWholeRecords(h, length);
  }
  TextString DescribeError(DosError error) override { return inner_.DescribeError(error); }
  TextString ShowName(const TextString& name) override { return inner_.ShowName(name); }
  [[noreturn]] void Terminate(std::uint8_t code) override {
    inner_.Terminate(code);
    std::abort();  // not reached
  }

 private:
  DosServices& inner_;
};

constexpr std::size_t Limit = LineLengthLimit;
std::string Run(std::size_t n, char c = 'x') { return std::string(n, c); }

struct Line {
  std::string text;
  // Counted in bytes from the start of the file, terminator included: for "ab" CR LF it is 2 + 2 =
  // 4. A Ctrl-Z is not passed, so "ab" before one gives 2.
  std::size_t positionAfter;  // where the file stands once the line is read
};

struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<Line> lines;  // then AtEndOfFile says true
};

// Built once and shared by the file and the pipe test. The long cases put CR, LF and Ctrl-Z on
// both sides of the 256-byte chunk and of the line limit. A line of Limit + 100 bytes comes back
// as Limit bytes, position Limit, then 100 bytes, position Limit + 102. A CR right after a full
// buffer still ends that line, whereas a lone LF there starts the next one.
const std::vector<LineCase>& LineCases() {
  static const std::vector<LineCase> cases = {
      {"CR LF ends lines", "ab\r\ncd\r\n", {{"ab", 4}, {"cd", 8}}},
      {"no final terminator", "ab\r\ncd", {{"ab", 4}, {"cd", 6}}},
      {"CR as the last byte", "ab\r", {{"ab", 3}}},
      {"Ctrl-Z right after a CR", "ab\r\x1a", {{"ab", 3}}},
      {"nothing after a Ctrl-Z is read", "ab\r\n\x1axy\r\n", {{"ab", 4}}},
      {"Ctrl-Z inside a line",
       "ab\x1a"
       "cd\r\n",
       {{"ab", 2}}},
      {"a lone LF is content", "ab\ncd\r\n", {{"ab\ncd", 7}}},
      {"a lone CR ends a line", "ab\rcd\r\n", {{"ab", 3}, {"cd", 7}}},
      {"two empty lines", "\r\n\r\n", {{"", 2}, {"", 4}}},
      {"only one LF belongs to the CR", "\r\n\n", {{"", 2}, {"\n", 3}}},
      {"CR CR LF", "\r\r\n", {{"", 1}, {"", 3}}},
      {"every other byte is content",
       "\x1b[1;31m\t\"a,b\"\x00\xff\x7f\r\n"s,
       {{"\x1b[1;31m\t\"a,b\"\x00\xff\x7f"s, 18}}},
      {"empty file", "", {}},
      {"a line crossing the 256-byte chunk", Run(300) + "\r\nz\r\n", {{Run(300), 302}, {"z", 305}}},
      {"CR at a chunk's end, LF in the next", Run(255) + "\r\nz", {{Run(255), 257}, {"z", 258}}},
      {"CR at a chunk's end, then other text", Run(255) + "\rz", {{Run(255), 256}, {"z", 257}}},
      {"CR at a chunk's end, then Ctrl-Z", Run(255) + "\r\x1a", {{Run(255), 256}}},
      {"Ctrl-Z right at a chunk edge",
       Run(256) + "\x1a"
                  "more\r\n",
       {{Run(256), 256}}},
      {"a line of a whole chunk", Run(256) + "\r\nz", {{Run(256), 258}, {"z", 259}}},
      {"a line longer than the buffer is cut",
       Run(Limit + 100) + "\r\nz",
       {{Run(Limit), Limit}, {Run(100), Limit + 102}, {"z", Limit + 103}}},
      {"no CR at all: bounded pieces",
       Run(2 * Limit + 5),
       {{Run(Limit), Limit}, {Run(Limit), 2 * Limit}, {Run(5), 2 * Limit + 5}}},
      {"a line that fills the buffer exactly stays whole",
       Run(Limit) + "\r\nz",
       {{Run(Limit), Limit + 2}, {"z", Limit + 3}}},
      {"CR as the buffer's last byte keeps its LF",
       Run(Limit - 1) + "\r\nz",
       {{Run(Limit - 1), Limit + 1}, {"z", Limit + 2}}},
      {"full buffer then a lone CR",
       Run(Limit) + "\rz",
       {{Run(Limit), Limit + 1}, {"z", Limit + 2}}},
      {"full buffer then a lone LF",
       Run(Limit) + "\nz\r\n",
       {{Run(Limit), Limit}, {"\nz", Limit + 4}}},
      {"full buffer then Ctrl-Z", Run(Limit) + "\x1a", {{Run(Limit), Limit}}},
  };
  return cases;
}

// Everything from the current position to the end, read through DOS, and the
// position put back.
std::string ReadRest(DosServices& dos, Handle handle) {
  std::string rest;
  std::uint8_t chunk[4096];
  for (;;) {
    const DosResult<std::size_t> got = dos.Read(handle, chunk);
    if (!got.Ok() || got.value == 0) break;
    rest.append(reinterpret_cast<char*>(chunk), got.value);
  }
  // Going back by exactly the bytes read restores the position, so the channel under test can
  // carry on as if nobody had looked.
  EXPECT_EQ(dos.SeekFromCurrent(handle, -static_cast<std::int32_t>(rest.size())), NoError);
  return rest;
}

TEST(ReadLine, CutsLinesAndLeavesTheFileJustAfterEach) {
  TempDir dir;
  NullConsole console;
  // The services behind the log are kept separate so that ReadRest can use them directly without
  // adding entries to the counts being checked.
  host::PosixDos real({}, console);
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "in", c.bytes);
    CallLog dos(real);
    TextChannels files(dos);
    files.OpenInput(1, Name(dir / "in"));
    ASSERT_NE(files.HandleOf(1), InvalidHandle);
    for (const Line& expected : c.lines) {
      SCOPED_TRACE(expected.positionAfter);
      // Cleared before each call, so that the expectations below see the traffic of that one call
      // alone.
      dos.reads.clear();
      dos.seeks.clear();
      ASSERT_EQ(files.AtEndOfFile(1), False);
      // The end test on a file peeks: it reads one byte and steps back over it, leaving the
      // position where ReadLine must start.
      EXPECT_EQ(dos.reads, std::vector<std::size_t>{1});
      EXPECT_EQ(dos.seeks, std::vector<std::int32_t>{-1});

      dos.reads.clear();
      dos.seeks.clear();
      EXPECT_EQ(files.ReadLine(1).View(), expected.text);
      for (std::size_t size : dos.reads) EXPECT_LE(size, ReadChunkSize);
      EXPECT_LE(dos.seeks.size(), 1u) << "one seek back at most";
      // Reading in chunks overshoots the line end, and the surplus is returned by a backward seek;
      // a forward one would skip data.
      for (std::int32_t distance : dos.seeks) EXPECT_LT(distance, 0);

      // Comparing the whole remainder proves the position: after "ab" CR LF in the first case,
      // "cd" CR LF must be left.
      EXPECT_EQ(ReadRest(real, files.HandleOf(1)), c.bytes.substr(expected.positionAfter));
    }
    // Holds at a Ctrl-Z too, even when more bytes follow it in the file.
    EXPECT_EQ(files.AtEndOfFile(1), True);
    EXPECT_EQ(files.LastError(1), NoError);
    EXPECT_EQ(files.CloseAll(), NoError);
  }
}

TEST(ReadLine, CutsLinesTheSameWayOnAPipe) {
  NullConsole console;
  host::PosixDos dos({}, console);
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.what);
    FedPipe pipe(c.bytes);
    TextChannels files(dos);
    files.OpenInput(1, TextString(pipe.ReadName()));
    ASSERT_NE(files.HandleOf(1), InvalidHandle);
    // One string serves all lines of the case, so a short line after a long one must not keep the
    // tail of its predecessor.
    TextString line;
    for (const Line& expected : c.lines) {
      ASSERT_EQ(files.AtEndOfFile(1), False);
      files.ReadLine(1, line);
      EXPECT_EQ(line.View(), expected.text);
    }
    EXPECT_EQ(files.AtEndOfFile(1), True);
    // A pipe cannot seek, so a step back that reached the system would leave an error here.
    EXPECT_EQ(files.LastError(1), NoError) << "every seek back stayed in the buffer";
    EXPECT_EQ(files.CloseAll(), NoError);
  }
}

TEST(ReadLine, RefillsTheCallersStringInPlace) {
  RecordingDos dos;
  dos.files["in"] = "a fairly long first line\r\nshort\r\n\r\nlast";
  TextChannels files(dos);
  files.OpenInput(1, TextString("in"));
  TextString line;
  line.Reserve(100);
  // Taken after Reserve, since reserving may move the storage. The longest line has 24 bytes and
  // fits in the 100 reserved, so the pointer must stay the same throughout.
  const std::uint8_t* storage = line.Data();
  for (const char* expected : {"a fairly long first line", "short", "", "last"}) {
    ASSERT_EQ(files.AtEndOfFile(1), False);
    files.ReadLine(1, line);
    EXPECT_EQ(line.View(), expected);
    EXPECT_EQ(line.Data(), storage) << "no new storage for a line that fits";
  }
  EXPECT_EQ(files.AtEndOfFile(1), True);
}

// The members depend on one another in declaration order: the DOS services refer to the console
// and the channels to the services. Destruction runs in reverse, so the channels go first, and
// reordering the fields would break that.
class ChannelsTest : public ::testing::Test {
 protected:
  TempDir dir;
  NullConsole console;
  host::PosixDos dos{{}, console};
  TextChannels files{dos};
};

TEST_F(ChannelsTest, OpenOutputEmptiesAFileAndWriteLineEndsEachLineWithCrLf) {
  WriteFile(dir / "out", "old contents that must go");
  files.OpenOutput(2, Name(dir / "out"));
  ASSERT_NE(files.HandleOf(2), InvalidHandle);
  // The old contents are gone as soon as the channel opens, before any line is written.
  EXPECT_EQ(ReadFile(dir / "out"), "");
  files.WriteLine(2, TextString("first"));
  files.WriteLine(2, TextString());
  files.WriteLine(2, TextString("\x1b\x00\xff"sv));
  EXPECT_EQ(files.CloseAll(), NoError);
  // The s suffix keeps the NUL inside the expected string; a plain literal would end there.
  EXPECT_EQ(ReadFile(dir / "out"), "first\r\n\r\n\x1b\x00\xff\r\n"s);
  EXPECT_EQ(files.LastError(2), NoError);
}

TEST_F(ChannelsTest, AChannelThatNeverOpenedIsEndedAndWritesNothing) {
  files.OpenInput(1, Name(dir / "missing"));
  EXPECT_EQ(files.LastError(1), ENOENT);
  files.OpenOutput(2, Name(dir / "no" / "such" / "dir"));
  EXPECT_EQ(files.LastError(2), ENOENT);
  // Channels run from 1 to 15. Here 1 and 2 failed to open, 3 and 15 were never opened, and -1, 0
  // and 16 are out of range; all must behave alike.
  for (FileNumber n : {-1, 0, 1, 2, 3, 15, 16}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(files.HandleOf(n), InvalidHandle);
    EXPECT_EQ(files.AtEndOfFile(n), True);
    EXPECT_TRUE(files.ReadLine(n).Empty());
    // Prefilled to show that a read without a file empties the caller's string instead of leaving
    // it alone.
    TextString line("stale");
    files.ReadLine(n, line);
    EXPECT_TRUE(line.Empty());
    files.WriteLine(n, TextString("lost"));
  }
  EXPECT_EQ(files.LastError(1), ENOENT) << "the open failure stays the one reported";
  EXPECT_EQ(files.CloseAll(), NoError);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "nothing was created";
}

TEST_F(ChannelsTest, OpeningAnOpenChannelKeepsItsFirstFile) {
  WriteFile(dir / "first", "one\r\n");
  WriteFile(dir / "second", "two\r\n");
  files.OpenInput(1, Name(dir / "first"));
  const Handle first = files.HandleOf(1);
  files.OpenInput(1, Name(dir / "second"));
  // An output open that got through would empty the second file, which makes its contents the
  // evidence below.
  files.OpenOutput(1, Name(dir / "second"));
  EXPECT_EQ(files.HandleOf(1), first);
  EXPECT_EQ(ReadFile(dir / "second"), "two\r\n") << "not created over";
  EXPECT_EQ(files.ReadLine(1).View(), "one");

  // Numbers just outside 1 to 15 are ignored rather than wrapped or stored.
  files.OpenInput(0, Name(dir / "first"));
  files.OpenInput(16, Name(dir / "first"));
  EXPECT_EQ(files.HandleOf(0), InvalidHandle);
  EXPECT_EQ(files.HandleOf(16), InvalidHandle);
}

TEST_F(ChannelsTest, CloseAllStopsAtAFailingClose) {
  WriteFile(dir / "in", "x\r\n");
  files.OpenInput(1, Name(dir / "in"));
  // This device opens normally and answers writes with ENOSPC. A short line stays in the buffer,
  // so the failure first appears when closing flushes it.
  files.OpenOutput(2, TextString("/dev/full"));
  files.OpenOutput(3, Name(dir / "out"));
  files.WriteLine(2, TextString("held back"));
  files.WriteLine(3, TextString("kept"));
  EXPECT_EQ(files.LastError(2), NoError) << "still in the buffer";

  // Closing goes 3, 2, 1. Channel 3 succeeds, 2 fails and its error is returned, and 1 is never
  // reached, so it can still be read below.
  EXPECT_EQ(files.CloseAll(), ENOSPC);
  EXPECT_EQ(files.LastError(2), ENOSPC);
  EXPECT_EQ(ReadFile(dir / "out"), "kept\r\n") << "3 was closed before 2";
  EXPECT_EQ(files.HandleOf(3), InvalidHandle);
  EXPECT_EQ(files.HandleOf(2), InvalidHandle) << "marked closed before its close failed";
  EXPECT_NE(files.HandleOf(1), InvalidHandle) << "left as it was";
  EXPECT_EQ(files.ReadLine(1).View(), "x");
}

TEST(CloseAll, ClosesFromFifteenDownToOne) {
  RecordingDos dos;
  dos.files = {{"a", ""}, {"b", ""}, {"c", ""}};
  TextChannels files(dos);
  files.OpenInput(2, TextString("a"));
  files.OpenInput(15, TextString("b"));
  files.OpenInput(1, TextString("c"));
  // Collected before CloseAll, because afterwards HandleOf gives InvalidHandle for each of them.
  const std::vector<Handle> expected = {files.HandleOf(15), files.HandleOf(2), files.HandleOf(1)};
  EXPECT_EQ(files.CloseAll(), NoError);
  EXPECT_EQ(dos.closed, expected);
  for (FileNumber n = 1; n <= ChannelCount; ++n) EXPECT_EQ(files.HandleOf(n), InvalidHandle);
  EXPECT_EQ(files.CloseAll(), NoError);
  EXPECT_EQ(dos.closed.size(), 3u) << "nothing closed twice";
}

TEST_F(ChannelsTest, ReadAndWriteErrorsAreKeptPerChannel) {
  // A directory cannot be read as a text file, so the channel records EISDIR.
  files.OpenInput(1, Name(dir.Path()));
  EXPECT_EQ(files.LastError(1), EISDIR);
  files.OpenOutput(2, TextString("/dev/full"));
  // Each line is 28 bytes plus CR LF, 300,000 bytes in total, enough to force a flush and raise
  // the error without closing.
  for (int i = 0; i < 10'000; ++i) files.WriteLine(2, TextString("a line that fills the buffer"));
  EXPECT_EQ(files.LastError(2), ENOSPC);
  EXPECT_EQ(files.LastError(1), EISDIR);
}

TEST_F(ChannelsTest, FileExistsTakesTheNameLiterallyAndKeepsWhyNot) {
  WriteFile(dir / "here.txt", "");
  WriteFile(dir / "a*b", "");
  std::filesystem::create_directory(dir / "sub");
  const std::string longName(200, 'n');  // past any 79-byte limit: never cut
  WriteFile(dir / longName, "");
  // The pattern "*.txt" would match here.txt if wildcards were expanded, and the 79-byte prefix
  // would be found if names were cut. The directory exists but does not count as a file, and 300
  // bytes exceed the usual 255-byte limit for one name.
  const struct {
    std::string name;
    Truth exists;
    DosError why;
  } cases[] = {
      {"here.txt", True, NoError},
      {"a*b", True, NoError},
      {"*.txt", False, ENOENT},
      {"missing", False, ENOENT},
      {"sub", False, EISDIR},
      {longName, True, NoError},
      {longName.substr(0, 79), False, ENOENT},
      {std::string(300, 'n'), False, ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files.FileExists(Name(dir / c.name)), c.exists) << c.name;
    // Read straight after FileExists, since it tells the reason for the latest lookup.
    EXPECT_EQ(files.FindError(), c.why) << c.name;
  }
}

}  // namespace
}  // namespace scrivlet
