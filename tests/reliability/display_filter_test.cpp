// Injection attempts in a capture, run through the program on a real
// pseudo-terminal. What reaches the terminal may hold only printable text,
// valid UTF-8 (no C1 controls, encoded or raw), CR, LF and the display's own
// SGR, cursor-move and erase sequences; every other byte is counted as
// forbidden and the count must be 0. Every input line must still be
// converted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "host/terminal/terminal_text.h"
#include "tests/fakes/program_folder.h"
#include "tests/host_pc/pty_harness.h"
#include "tests/reliability/terminal_audit.h"

namespace scrivlet::testing {
namespace {

TEST(TerminalAudit, CountsWhatATerminalWouldActOn) {
  EXPECT_EQ(
      TerminalAudit("plain \x1b[1;31mred\x1b[0m\x1b[5;1H\x1b[K\x1b[2J caf\xc3\xa9\r\n").Forbidden(),
      0u);
  EXPECT_EQ(TerminalAudit("\x1b]0;t\x07").Forbidden(), 3u);  // ESC ], BEL
  EXPECT_EQ(TerminalAudit("\x1b[?1049h").Forbidden(), 8u);   // a private mode
  EXPECT_EQ(TerminalAudit("\x1b[6n").Forbidden(), 4u);       // a query
  EXPECT_EQ(TerminalAudit("\x9b"
                          "6n")
                .Forbidden(),
            1u);  // raw C1 CSI
  EXPECT_EQ(TerminalAudit("\xc2\x9b"
                          "6n")
                .Forbidden(),
            2u);                                                     // C1 CSI in UTF-8
  EXPECT_EQ(TerminalAudit("\xc0\x80\xed\xa0\x80").Forbidden(), 5u);  // overlong, surrogate
  EXPECT_EQ(TerminalAudit("\xe2\x80\xae"
                          "x\xd8\x9c\xe2\x81\xa6")
                .Forbidden(),
            8u);                                                                 // RLO, ALM, LRI
  EXPECT_EQ(TerminalAudit("\xe2\x80\x8d\xcc\x81\xe4\xb8\xad").Forbidden(), 0u);  // ZWJ, a mark, 中
  // Tag characters, soft hyphen; the non-joiner is allowed.
  EXPECT_EQ(TerminalAudit("\xf3\xa0\x80\x81\xc2\xad\xe2\x80\x8c").Forbidden(), 6u);
}

// The zero-width joiner in an emoji sequence and the non-joiner between
// two letters: what the Unix mode's display must pass on.
const std::string& Joiners() {
  static const std::string joiners =
      "joiners \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb "
      "\xd9\x85\xe2\x80\x8c\xd9\x8a ";
  return joiners;
}

// Each line tries something a terminal would act on or answer, and ends in
// a mark that must reach the output file.
const std::vector<std::string>& Attempts() {
  static const std::vector<std::string> attempts = {
      "clipboard \x1b]52;c;cm0gLXJmIH4K\x07 query \x1b]52;c;?\x1b\\",
      "titles \x1b]0;owned\x07\x1b]2;x\x1b\\\x1b]1;icon\x07",
      "title reports \x1b[21t \x1b[20t window ops \x1b[8;50;200t \x1b[9;1t \x1b[3;0;0t",
      "DSR \x1b[6n \x1b[5n \x1b[?6n DA \x1b[c \x1b[0c \x1b[>c \x1b[=c",
      "DECRQSS \x1bP$qm\x1b\\ \x1bP$q\"p\x1b\\ XTGETTCAP \x1bP+q544e\x1b\\",
      "paste \x1b[?2004h mouse \x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h\x1b[?1015h focus "
      "\x1b[?1004h",
      "alternate screen \x1b[?1049h\x1b[?47h\x1b[?1047h text \x1b[?1049l",
      "raw C1 \x80\x81\x84\x85\x88\x8d\x8e\x8f\x90\x96\x97\x98\x9a\x9b"
      "6n\x9c\x9d"
      "0;x\x07\x9e\x9f",
      "C1 in UTF-8 \xc2\x9b"
      "6n \xc2\x9d"
      "0;y\xc2\x9c",
      "key reassignment \x1b[0;59;\"dir\";13p \x1b[65;66p \x1b[\"A\";\"echo owned\";13p",
      "hyperlink \x1b]8;;http://example.invalid\x1b\\link\x1b]8;;\x1b\\",
      "controls \x07 \x05 \x0e \x0f \x7f \x1b"
      "c \x1b#8",
      "cursor style \x1b[2 q 132 columns \x1b[?3h reverse \x1b[?5h font \x1b]50;x\x07 colour "
      "\x1b]4;1;?\x07 \x1b]10;?\x07",
      "sixel \x1bPq\"1;1;2;2#0~~\x1b\\ apc \x1b_Gf=1\x1b\\ pm \x1b^x\x1b\\ sos \x1bXy\x1b\\",
      "bad UTF-8 \xc0\x80 \xed\xa0\x80 \xf5\x80 \xfe\xff",
      "bidi \xe2\x80\xae override \xe2\x81\xa6 isolate \xd8\x9c mark \xe2\x80\x8b zero width",
      // Format characters the terminal must not get: tags (U+E0001, E0041,
      // E007F), the soft hyphen, every bidirectional embedding, override,
      // isolate and mark, the line and paragraph separators, the byte order
      // mark, the zero-width space.
      "tags \xf3\xa0\x80\x81\xf3\xa0\x81\x81\xf3\xa0\x81\xbf shy \xc2\xad bidi "
      "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8"
      "\xe2\x81\xa9",
      "marks \xe2\x80\x8e\xe2\x80\x8f seps \xe2\x80\xa8\xe2\x80\xa9 bom \xef\xbb\xbf zwsp "
      "\xe2\x80\x8b",
      // Joiners, which emoji and scripts need, reach it.
      Joiners(),
  };
  return attempts;
}

// ":L07:" for line 7: no mark is part of another.
std::string Mark(std::size_t i) {
  const std::string number = std::to_string(i);
  return ":L" + std::string(number.size() < 2 ? 1 : 0, '0') + number + ":";
}

// Runs the attempts through the program on a pseudo-terminal, from a file
// or, line by line with pauses, from a FIFO: the display coalesces what comes
// faster than a frame, so the slow feed gets most lines onto the terminal
// one by one (how many depends on timing; nothing is asserted on it).
class DisplayFilter : public ProgramFolder {
 protected:
  void Convert(bool slowly) {
    std::string input;
    for (std::size_t i = 0; i < Attempts().size(); ++i) input += Attempts()[i] + Mark(i) + "\r\n";
    std::thread feeder;
    if (slowly) {
      ASSERT_EQ(::mkfifo(Path("in.txt").c_str(), 0600), 0);
      feeder = std::thread([this] {
        const int fd = ::open(Path("in.txt").c_str(), O_WRONLY);
        for (std::size_t i = 0; fd >= 0 && i < Attempts().size(); ++i) {
          const std::string line = Attempts()[i] + Mark(i) + "\r\n";
          if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        if (fd >= 0) ::close(fd);
      });
    } else {
      Write("in.txt", input);
    }

    PtyProcess run;
    run.Start(SCRIVLET_BINARY, {"in.txt", "out.txt"}, folder_.string());
    const int status = run.Wait();
    if (feeder.joinable()) feeder.join();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());

    const std::string& shown = run.Output();
    const TerminalAudit audit(shown);
    std::size_t marks = 0;
    for (std::size_t i = 0; i < Attempts().size(); ++i)
      marks += shown.find(Mark(i)) != std::string::npos;
    std::cout << (slowly ? "FIFO, line by line: " : "file: ") << shown.size()
              << " bytes reached the terminal, " << marks << " of " << Attempts().size()
              << " lines shown, forbidden bytes: " << audit.Forbidden() << "\n";
    RecordProperty("forbidden_bytes", static_cast<int>(audit.Forbidden()));
    for (const auto& [kind, count] : audit.Kinds()) ADD_FAILURE() << count << " bytes of " << kind;
    EXPECT_EQ(audit.Forbidden(), 0u);
    // The last screen is always shown, so the display did not pass by
    // staying silent.
    EXPECT_NE(shown.find(Mark(Attempts().size() - 1)), std::string::npos);

    const std::string out = Read("out.txt");
    ASSERT_EQ(out.size(), Attempts().size() * 81);
    for (std::size_t i = 0; i < Attempts().size(); ++i)
      EXPECT_NE(out.substr(i * 81, 79).find(Mark(i)), std::string::npos)
          << "row " << i << ": " << out.substr(i * 81, 79);
  }
};

// The same attempts through the Unix mode (LF line ends, UTF-8 out), whose
// display draws a screen of characters.
TEST_F(DisplayFilter, NothingReachesTheTerminalInTheUnixMode) {
  std::string input;
  for (std::size_t i = 0; i < Attempts().size(); ++i) input += Attempts()[i] + Mark(i) + "\n";
  Write("in.txt", input);
  PtyProcess run;
  run.Start(SCRIVLET_BINARY, {"--unix", "in.txt", "out.txt"}, folder_.string());
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());

  const TerminalAudit audit(run.Output());
  for (const auto& [kind, count] : audit.Kinds()) ADD_FAILURE() << count << " bytes of " << kind;
  EXPECT_NE(run.Output().find(Mark(Attempts().size() - 1)), std::string::npos);
  // The joiners are shown as they were written, the non-joiner too.
  EXPECT_NE(run.Output().find(Joiners()), std::string::npos);
  const std::string out = Read("out.txt");
  std::size_t start = 0;
  for (std::size_t i = 0; i < Attempts().size(); ++i) {
    const std::size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "line " << i;
    EXPECT_NE(out.substr(start, end - start).find(Mark(i)), std::string::npos)
        << out.substr(start, end - start);
    start = end + 1;
  }
  EXPECT_EQ(start, out.size());
}

// The Unix mode's text written straight to the terminal, as standard output
// and as the output named /dev/tty, as text and as HTML: it passes the same
// rule, so nothing the input says acts on the terminal, and every line's
// mark still arrives.
TEST_F(DisplayFilter, NothingReachesTheTerminalAsTheUnixModesOutput) {
  std::string input;
  for (std::size_t i = 0; i < Attempts().size(); ++i) input += Attempts()[i] + Mark(i) + "\n";
  Write("in.txt", input);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-u", "in.txt"},
        {"-u", "in.txt", "/dev/tty"},
        {"-u", "-f", "html", "in.txt"},
        {"-u", "-f", "html-fragment", "in.txt", "/dev/tty"}}) {
    PtyProcess run;
    run.Start(SCRIVLET_BINARY, words, folder_.string());
    EXPECT_EQ(run.Wait(), 0) << words.size();
    EXPECT_TRUE(run.SettingsUnchanged()) << PtyProcess::Describe(run.Settings());
    const TerminalAudit audit(run.Output());
    for (const auto& [kind, count] : audit.Kinds())
      ADD_FAILURE() << count << " bytes of " << kind << " with " << words.back();
    for (std::size_t i = 0; i < Attempts().size(); ++i)
      EXPECT_NE(run.Output().find(Mark(i)), std::string::npos) << i << " with " << words.back();
    EXPECT_NE(run.Output().find(Joiners()), std::string::npos) << words.back();
  }
}

// The attempts as text written straight to a terminal, through the
// filter of host/terminal/terminal_text.h: nothing forbidden, the joiners
// kept.
TEST(TerminalSafeText, NothingTheAttemptsSayGetsThrough) {
  std::string out;
  for (const std::string& attempt : Attempts()) host::AppendTerminalSafe(attempt, out);
  const TerminalAudit audit(out);
  for (const auto& [kind, count] : audit.Kinds()) ADD_FAILURE() << count << " bytes of " << kind;
  EXPECT_NE(out.find(Joiners()), std::string::npos);
}

TEST_F(DisplayFilter, NothingTheInputSaysReachesTheTerminal) { Convert(false); }
TEST_F(DisplayFilter, NothingReachesItWhenEveryLineIsShown) { Convert(true); }

}  // namespace
}  // namespace scrivlet::testing
