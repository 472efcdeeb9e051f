// The built program's --scrollback on every recorded scene of
// tests/captures/unix, against what tmux held once the scene was over
// (`capture-pane -pJ -S - -E -`): the same lines, but where the folder's
// README gives a reason for a difference; the scene's expected lines are
// then in NAME.WxH.scrollback.txt. On the scenes that only scroll, the
// default gives the same lines as --scrollback.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"

namespace scrivlet {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunProgram;

// tmux's rows as --scrollback writes lines: the blanks at a line's end
// (tmux keeps those a program wrote) and the empty rows at the end (the
// screen's rows below the last output) cut.
std::string AsScrollback(const std::string& shown) {
  std::vector<std::string> lines;
  std::istringstream in(shown);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The first line where two texts differ, both sides shown.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::istringstream a(got), b(want);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool more = static_cast<bool>(std::getline(a, x));
    const bool wanted = static_cast<bool>(std::getline(b, y));
    if (!more && !wanted) return "same lines";
    if (more != wanted || x != y)
      return "line " + std::to_string(line) + "\n got: " + (more ? x : "(none)") +
             "\nwant: " + (wanted ? y : "(none)");
  }
}

// What may make --scrollback and the default disagree: the cursor taken up
// (CUU, CPL, VPA, CUP, HVP, RI, DECRC), rows erased, inserted, deleted or
// scrolled (ED, IL, DL, SU, SD), a scrolling region, RIS or the alternate
// screen.
bool OnlyScrolls(const std::string& log) {
  static const std::regex movesBack("\x1b(M|c|8|\\[[0-9;]*[AFdHfJLMSTr]|\\[\\?(47|1047|1049)h)");
  return !std::regex_search(log, movesBack);
}

enum class Kind {
  OnlyScrolls,  // no cursor up, no clear, no alternate screen
  Redraws,      // any of those
};

TEST(ScrollbackCaptures, EachSceneGivesWhatTmuxHeldButWhereTheReadmeSaysWhy) {
  // Every scene recorded; those with a NAME.WxH.scrollback.txt differ from
  // tmux for the reason the README's table gives.
  const std::map<std::string, Kind> scenes = {
      {"ls_utf8", Kind::OnlyScrolls},
      {"box", Kind::OnlyScrolls},
      {"git_log", Kind::OnlyScrolls},
      {"progress", Kind::OnlyScrolls},
      {"wide_lines", Kind::OnlyScrolls},
      {"wide_edge", Kind::OnlyScrolls},
      {"invalid_utf8", Kind::OnlyScrolls},
      {"grep_color", Kind::OnlyScrolls},
      {"less", Kind::Redraws},
      {"vim", Kind::Redraws},
      {"bash_edit", Kind::Redraws},
      {"progress_bars", Kind::Redraws},
      {"top", Kind::Redraws},
      {"clear", Kind::Redraws},
      {"clear_x", Kind::Redraws},
      {"readline", Kind::Redraws},
      {"status_line", Kind::Redraws},
      {"region_header", Kind::Redraws},
  };
  const fs::path folder = fs::path(SCRIVLET_CAPTURES_DIR) / "unix";
  std::set<std::string> seen;
  int pairs = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::path shown = entry.path();
    const std::string file = shown.filename().string();
    if (shown.extension() != ".txt" || file.ends_with(".scrollback.txt")) continue;
    const fs::path raw = fs::path(shown).replace_extension(".raw");
    ASSERT_TRUE(fs::exists(raw)) << file << " has no log";
    const std::string base = shown.stem().string();  // NAME.WxH
    const std::string name = base.substr(0, base.find('.'));
    SCOPED_TRACE(base);
    ASSERT_TRUE(scenes.contains(name)) << "a scene the table does not know";
    seen.insert(name);
    ++pairs;

    const std::string tmux = AsScrollback(ReadFile(shown));
    const fs::path own = folder / (base + ".scrollback.txt");
    const bool differs = fs::exists(own);
    const std::string expected = differs ? ReadFile(own) : tmux;
    ASSERT_FALSE(expected.empty());
    // A file of its own only where tmux's lines will not do.
    if (differs) {
      EXPECT_NE(expected, tmux) << own.filename() << " is tmux's text: remove it";
    }

    const auto scrollback = RunProgram(SCRIVLET_BINARY, {"-u", "--scrollback", raw.string()});
    ASSERT_EQ(scrollback.exitStatus, 0) << scrollback.err;
    EXPECT_EQ(scrollback.err, "");
    EXPECT_EQ(scrollback.out, expected) << FirstDifference(scrollback.out, expected);

    const std::string log = ReadFile(raw);
    EXPECT_EQ(OnlyScrolls(log), scenes.at(name) == Kind::OnlyScrolls)
        << "the table says otherwise of the log";
    if (scenes.at(name) == Kind::OnlyScrolls) {
      const auto each = RunProgram(SCRIVLET_BINARY, {"-u", raw.string()});
      ASSERT_EQ(each.exitStatus, 0) << each.err;
      EXPECT_EQ(each.out, scrollback.out) << FirstDifference(each.out, scrollback.out);
    }
  }
  EXPECT_EQ(seen.size(), scenes.size()) << "a scene of the table is not recorded";
  EXPECT_EQ(pairs, 2 * static_cast<int>(scenes.size()));  // 80x24 and 132x40
}

}  // namespace
}  // namespace scrivlet
