/*
 * Checks how a command line is turned into an Options value and how Answer then replies to one.
 * The ReadOptions tests walk tables whose rows hold the words after the program name; a row is
 * made into an argv, parsed, and compared with the action, problem text or settings it expects.
 * What is left for the program is found through programWords, an index into that same argv. The
 * Answer tests skip the parser: they build Options by hand, pass streams of their own and read
 * temporary files back through Contents.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace scrivlet::app {
namespace {

// `program` is compared only for Action::Run, but `problem` is compared in every row, so a row
// that is not Wrong also requires the text to stay empty.
struct Case {
  std::vector<std::string> words;  // argv[1] onwards
  Action action;
  std::vector<std::string> program;  // for Run: the words the program gets
  std::string problem;               // for Wrong
};

TEST(ReadOptions, TakesOptionsBeforeTheFirstNameAndLeavesTheRest) {
  // The first word that settles the action ends the reading: `-Vx` asks for the version although x
  // is no option, while `--x --help` is refused before the help is reached. Empty words are passed
  // over only ahead of the first name. Letters after one dash are taken singly, so `-in.txt` fails
  // on `-i`, and a letter may be a whole UTF-8 character: C3 A9 is named complete, a lone C3 as
  // octal 303. The literal after 9B is split because the hex escape would otherwise swallow the 2.
  const Case cases[] = {
      {{}, Action::Run, {}, ""},
      {{"in", "out"}, Action::Run, {"in", "out"}, ""},
      {{"in", "--help"}, Action::Run, {"in", "--help"}, ""},
      {{"in", "--x", "out"}, Action::Run, {"in", "--x", "out"}, ""},
      {{"-", "out"}, Action::Run, {"-", "out"}, ""},
      {{"--", "-in", "--"}, Action::Run, {"-in", "--"}, ""},
      {{"--"}, Action::Run, {}, ""},
      {{"--", "--help"}, Action::Run, {"--help"}, ""},
      {{"", "in", "out"}, Action::Run, {"in", "out"}, ""},
      {{"in", "", "out"}, Action::Run, {"in", "", "out"}, ""},
      {{"--help"}, Action::Help, {}, ""},
      {{"", "--help", "in", "out"}, Action::Help, {}, ""},
      {{"--version"}, Action::Version, {}, ""},
      {{"--version", "--help"}, Action::Version, {}, ""},
      {{"--help", "--x"}, Action::Help, {}, ""},
      {{"-h"}, Action::Help, {}, ""},
      {{"-V", "--help"}, Action::Version, {}, ""},
      {{"-uh", "in"}, Action::Help, {}, ""},
      {{"-Vx"}, Action::Version, {}, ""},
      {{"--x", "--help"}, Action::Wrong, {}, "unknown option --x"},
      {{"--helpx"}, Action::Wrong, {}, "unknown option --helpx"},
      {{"--hel"}, Action::Wrong, {}, "unknown option --hel"},
      {{"--HELP"}, Action::Wrong, {}, "unknown option --HELP"},
      {{"---help"}, Action::Wrong, {}, "unknown option ---help"},
      {{"-H"}, Action::Wrong, {}, "unknown option -H"},
      {{"-v"}, Action::Wrong, {}, "unknown option -v"},
      {{"--help=yes"}, Action::Wrong, {}, "option --help takes no value"},
      {{"--version="}, Action::Wrong, {}, "option --version takes no value"},
      {{"-in.txt", "out.txt"}, Action::Wrong, {}, "unknown option -i"},
      // Words with more than plain characters, and with bytes a terminal
      // acts on, are shown as every message shows names.
      {{"--x=\x1b]0;t\x07"}, Action::Wrong, {}, "unknown option '--x='$'\\033'']0;t'$'\\a'"},
      {{"--\x1b[2J"}, Action::Wrong, {}, "unknown option '--'$'\\033''[2J'"},
      {{"--it's"}, Action::Wrong, {}, "unknown option \"--it's\""},
      {{"-\xc3\xa9t\xc3\xa9"}, Action::Wrong, {}, "unknown option -\xc3\xa9"},
      {{"-\xc3"}, Action::Wrong, {}, "unknown option '-'$'\\303'"},
      {{"-\x9b"
        "2J"},
       Action::Wrong,
       {},
       "unknown option '-'$'\\233'"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"scrivlet"};
    // argv borrows the row's strings, which outlive it. Unlike main's argv it has no null pointer
    // at the end, so ReadOptions has to stop by the count it is given.
    for (const std::string& w : c.words) argv.push_back(w.c_str());
    std::string label;
    // The brackets make empty words visible in a failure: an empty word before `in` prints as
    // [][in].
    for (const std::string& w : c.words) label += "[" + w + "]";
    const Options options = ReadOptions(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(options.action, c.action) << label;
    EXPECT_EQ(options.problem, c.problem) << label;
    if (c.action != Action::Run) continue;
    // The index must lie within 1 to argc before it offsets an iterator, or the range built from
    // it would be invalid. Equal to argc means no words are left: for `--` alone argv has 2
    // entries, the index is 2 and the program gets nothing.
    ASSERT_GE(options.programWords, 1) << label;
    ASSERT_LE(options.programWords, static_cast<int>(argv.size())) << label;
    const std::vector<std::string> program(argv.begin() + options.programWords, argv.end());
    EXPECT_EQ(program, c.program) << label;
  }
}

TEST(ReadOptions, TakesTheUnixModeAndItsSize) {
  struct UnixCase {
    std::vector<std::string> words;
    // Compared only in rows that expect a run; refused rows just fill the mode and sizes in. In a
    // run, 0 stands for a size that was not given.
    bool unixMode;
    int width, height;
    std::string problem;  // empty: a run, whose first program word is "in"
  };
  // The limits themselves pass (20 and 1000, 2 and 500) and their outer neighbours fail. A short
  // option takes the rest of its word as the value, or else the next word: `-uw1000` gives 1000,
  // `-uw=80` fails on `=80`, and `-uw in` fails on `in`. A repeated option keeps its last value,
  // 90 after `-w80 -uw 90`. Since `-u` may follow a size, its absence can only be judged once the
  // options have been read.
  const UnixCase cases[] = {
      {{"-u", "in"}, true, 0, 0, ""},
      {{"--unix", "--width=132", "--height", "40", "in"}, true, 132, 40, ""},
      {{"--width", "20", "--height=500", "-u", "in"}, true, 20, 500, ""},
      {{"-uu", "--width=1000", "--height=2", "in"}, true, 1000, 2, ""},
      {{"-u", "--", "in"}, true, 0, 0, ""},
      {{"-w", "132", "-u", "in"}, true, 132, 0, ""},
      {{"-uw", "20", "in"}, true, 20, 0, ""},
      {{"-uw1000", "in"}, true, 1000, 0, ""},
      {{"-w80", "-uw", "90", "in"}, true, 90, 0, ""},
      {{"--width=19", "-u"}, false, 0, 0, "invalid width 19 (20 to 1000 columns)"},
      {{"-u", "--width=1001"}, false, 0, 0, "invalid width 1001 (20 to 1000 columns)"},
      {{"-u", "--height=1"}, false, 0, 0, "invalid height 1 (2 to 500 rows)"},
      {{"-u", "--height=501"}, false, 0, 0, "invalid height 501 (2 to 500 rows)"},
      {{"-u", "--width=8O"}, false, 0, 0, "invalid width 8O (20 to 1000 columns)"},
      {{"-u", "--width="}, false, 0, 0, "invalid width '' (20 to 1000 columns)"},
      {{"-u", "--width=8 0"}, false, 0, 0, "invalid width '8 0' (20 to 1000 columns)"},
      {{"-uw", "in"}, false, 0, 0, "invalid width in (20 to 1000 columns)"},
      {{"-uw=80", "in"}, false, 0, 0, "invalid width =80 (20 to 1000 columns)"},
      {{"-u", "--width"}, false, 0, 0, "option --width needs a value"},
      {{"-u", "-w"}, false, 0, 0, "option -w needs a value"},
      {{"--width=80", "in"}, false, 0, 0, "option --width needs --unix"},
      {{"--height=24", "--width=80", "in"}, false, 0, 0, "option --height needs --unix"},
      {{"-w", "80", "in"}, false, 0, 0, "option -w needs --unix"},
      {{"-ux", "in"}, false, 0, 0, "unknown option -x"},
      {{"--unix=yes", "in"}, false, 0, 0, "option --unix takes no value"},
  };
  for (const UnixCase& c : cases) {
    std::vector<const char*> argv{"scrivlet"};
    for (const std::string& w : c.words) argv.push_back(w.c_str());
    const Options options = ReadOptions(static_cast<int>(argv.size()), argv.data());
    // The label indexes two words, so a row needs at least two even when it tests a single option.
    EXPECT_EQ(options.problem, c.problem) << c.words[0] << c.words[1];
    if (!c.problem.empty()) {
      EXPECT_EQ(options.action, Action::Wrong);
      continue;
    }
    EXPECT_EQ(options.action, Action::Run);
    EXPECT_EQ(options.unixMode, c.unixMode);
    EXPECT_EQ(options.width, c.width);
    EXPECT_EQ(options.height, c.height);
    // Strictly less here, since the next check reads the word at that index.
    ASSERT_LT(options.programWords, static_cast<int>(argv.size()));
    EXPECT_STREQ(argv[static_cast<std::size_t>(options.programWords)], "in");
  }
}

TEST(ReadOptions, TakesTheFormat) {
  using unixmode::OutputFormat;
  struct FormatCase {
    std::vector<std::string> words;
    OutputFormat format;
    std::string problem;  // empty: a run, whose first program word is "in"
  };
  // `-f` follows the same value rules as `-w`, and names match in lower case only. With no format
  // given the result is Text. The `{}` in refused rows is filler that is not compared.
  const FormatCase cases[] = {
      {{"-u", "in"}, OutputFormat::Text, ""},
      {{"-u", "--format=ansi", "in"}, OutputFormat::Ansi, ""},
      {{"-u", "--format", "html", "in"}, OutputFormat::Html, ""},
      {{"-uf", "html-fragment", "in"}, OutputFormat::HtmlFragment, ""},
      {{"-ufansi", "in"}, OutputFormat::Ansi, ""},
      {{"-f", "html", "-f", "text", "-u", "in"}, OutputFormat::Text, ""},
      {{"-u", "--format=HTML", "in"},
       {},
       "invalid format HTML (text, ansi, html or html-fragment)"},
      {{"-u", "--format="}, {}, "invalid format '' (text, ansi, html or html-fragment)"},
      {{"-u", "--format"}, {}, "option --format needs a value"},
      {{"-u", "-f"}, {}, "option -f needs a value"},
      {{"-f", "ansi", "in"}, {}, "option -f needs --unix"},
      {{"--format=html", "in", "out"}, {}, "option --format needs --unix"},
  };
  for (const FormatCase& c : cases) {
    std::vector<const char*> argv{"scrivlet"};
    for (const std::string& w : c.words) argv.push_back(w.c_str());
    const Options options = ReadOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.problem, c.problem) << c.words[0] << " " << c.words[1];
    if (!c.problem.empty()) continue;
    EXPECT_EQ(options.format, c.format) << c.words[0] << " " << c.words[1];
    EXPECT_STREQ(argv[static_cast<std::size_t>(options.programWords)], "in");
  }
}

// What Answer writes to a stream, read back from a temporary file.
std::string Contents(std::FILE* file) {
  // The stream was just written and stands at its end; going back to the start is also what C
  // requires between writing and reading one stream.
  std::rewind(file);
  std::string text;
  // `c` is an int so that a byte FFh stays distinct from EOF.
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(Answer, WritesTheRightStreamAndExitStatus) {
  struct AnswerCase {
    Options options;
    int status;
    std::string out, err;
  };
  // The braces fill Options by position and leave its remaining members at their defaults. A wrong
  // command line exits with 2 and keeps standard output empty.
  const AnswerCase cases[] = {
      {{Action::Version, 1, ""}, 0, "scrivlet " SCRIVLET_VERSION "\n", ""},
      {{Action::Wrong, 1, "unknown option --x"},
       2,
       "",
       "scrivlet: unknown option --x\nTry 'scrivlet --help'.\n"},
  };
  for (const AnswerCase& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // A null stream would crash the calls below, so the test stops here if either file could not
    // be made.
    ASSERT_TRUE(out && err);
    EXPECT_EQ(Answer(c.options, out, err), c.status);
    EXPECT_EQ(Contents(out), c.out);
    EXPECT_EQ(Contents(err), c.err);
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(Answer, HelpIsPlainTextThatNamesEveryOption) {
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(out);
  EXPECT_EQ(Answer({Action::Help, 1, ""}, out, stderr), 0);
  const std::string help = Contents(out);
  std::fclose(out);
  // The mode a Linux user needs comes first.
  EXPECT_TRUE(help.starts_with("Usage: scrivlet -u [OPTION]... [InputFile [OutputFile]]\n"))
      << help;
  // The newline put before each entry ties it to the start of a line, so an option merely
  // mentioned in running text does not count.
  for (const char* option : {"  -h, --help ", "  -V, --version ", "  -- ", "  -u, --unix ",
                             "  -w, --width=N ", "      --height=N "})
    EXPECT_NE(help.find(std::string("\n") + option), std::string::npos) << option;
  // Only LF and printable ASCII pass. A byte from 80h up fails whether char is signed (below 20h)
  // or unsigned (above 7Eh); int(c) reports its number rather than the raw byte.
  for (const char c : help) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

TEST(Answer, AFullStandardOutputFailsTheRun) {
  // On Linux every write to this device fails for lack of space. A buffered stream shows that only
  // when flushed, so Answer must push its text out and check the result before it can return 1.
  std::FILE* full = std::fopen("/dev/full", "w");
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(full && err);
  EXPECT_EQ(Answer({Action::Version, 1, ""}, full, err), 1);
  EXPECT_EQ(Contents(err), "scrivlet: standard output: No space left on device\n");
  std::fclose(full);
  std::fclose(err);
}

}  // namespace
}  // namespace scrivlet::app
