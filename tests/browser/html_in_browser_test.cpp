// The HTML output as a browser shows it: headless Chromium loads the
// document the built program wrote for a fixture, a script of the test's
// own reads each character's computed styles, and each must be what the
// console's cell says, in the dark scheme and in the light one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"
#include "tests/unix/styled_lines.h"

namespace scrivlet::testing {
namespace {

// Appended to the document in a copy: for every character of the <pre>,
// its code point, computed colour, the background it shows on (the first
// element up from it that paints one), weight, style, the decoration lines
// it is drawn with (a line drawn by an element around it counts), the
// opacity it is drawn with and its animation. Written as JSON into a <div>
// that --dump-dom prints: numbers and ASCII only, so nothing is escaped.
constexpr const char* Probe = R"(<script>
(() => {
  const pre = document.querySelector('pre.scrivlet');
  const transparent = c => c === 'transparent' || /^rgba\(.*, 0\)$/.test(c);
  const chars = [];
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode());) {
    const element = node.parentElement;
    const style = getComputedStyle(element);
    let background = 'none', opacity = 1, animation = 'none';
    const lines = new Set();
    for (let e = element; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (background === 'none' && !transparent(s.backgroundColor)) background = s.backgroundColor;
      opacity *= Number(s.opacity);
      if (animation === 'none' && s.animationName !== 'none') animation = s.animationName;
      for (const line of s.textDecorationLine.split(' ')) if (line !== 'none') lines.add(line);
      if (e === pre) break;
    }
    const values = [style.color, background, style.fontWeight, style.fontStyle,
                    [...lines].sort().join(' ') || 'none', String(opacity), animation];
    for (const c of node.data) chars.push([c.codePointAt(0), ...values]);
  }
  const scheme = matchMedia('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
  const out = document.createElement('div');
  out.id = 'scrivlet-probe';
  out.textContent = JSON.stringify({scheme, chars});
  document.body.appendChild(out);
})();
</script>
)";

// --- a small JSON reader, for what the probe writes --------------------------

struct Json {
  enum Kind { Null, Number, String, Array, Object } kind = Null;
  double number = 0;
  std::string string;
  std::vector<Json> items;                            // an array's
  std::vector<std::pair<std::string, Json>> members;  // an object's
  const Json* Member(const std::string& name) const {
    for (const auto& [key, value] : members)
      if (key == name) return &value;
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  // False on anything but one whole value.
  bool Read(Json& value) {
    if (!Value(value)) return false;
    Skip();
    return at_ == text_.size();
  }

 private:
  void Skip() {
    while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string::npos)
      ++at_;
  }
  bool Take(char c) {
    Skip();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  bool StringValue(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\') {
        if (++at_ == text_.size()) return false;
        const char e = text_[at_];
        if (e != '"' && e != '\\' && e != '/') return false;  // the probe writes ASCII
        out += e;
      } else {
        out += text_[at_];
      }
      ++at_;
    }
    return Take('"');
  }
  bool Value(Json& value) {
    Skip();
    if (at_ == text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      value.kind = Json::String;
      return StringValue(value.string);
    }
    if (c == '[' || c == '{') {
      const bool array = c == '[';
      value.kind = array ? Json::Array : Json::Object;
      ++at_;
      if (Take(array ? ']' : '}')) return true;
      do {
        if (array) {
          value.items.emplace_back();
          if (!Value(value.items.back())) return false;
        } else {
          value.members.emplace_back();
          if (!StringValue(value.members.back().first) || !Take(':') ||
              !Value(value.members.back().second))
            return false;
        }
      } while (Take(','));
      return Take(array ? ']' : '}');
    }
    std::size_t used = 0;
    try {
      value.number = std::stod(std::string(text_.substr(at_, 32)), &used);
    } catch (...) {
      return false;
    }
    value.kind = Json::Number;
    at_ += used;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// --- what a cell should look like ----------------------------------------------

struct Look {
  char32_t code;
  std::string color, background, weight, fontStyle, lines, opacity, animation;
};

std::string Rgb(std::uint32_t rgb) {
  return "rgb(" + std::to_string(rgb >> 16) + ", " + std::to_string(rgb >> 8 & 0xFF) + ", " +
         std::to_string(rgb & 0xFF) + ")";
}

// The 256 colours: xterm's 16, the 6x6x6 cube, the 24 greys.
std::uint32_t RgbOf(int index) {
  static constexpr std::uint32_t Sixteen[16] = {
      0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
      0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
  if (index < 16) return Sixteen[index];
  if (index >= 232) return 0x010101u * static_cast<std::uint32_t>(8 + 10 * (index - 232));
  const auto level = [](int n) { return n == 0 ? 0u : static_cast<std::uint32_t>(55 + 40 * n); };
  const int n = index - 16;
  return level(n / 36) << 16 | level(n / 6 % 6) << 8 | level(n % 6);
}

bool LinkShown(const std::string& uri) {
  std::string scheme = uri.substr(0, uri.find(':'));
  if (scheme.size() == uri.size()) return false;
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto";
}

Look Expected(const StyledChar& cell, bool light) {
  using host::CellColour;
  using host::CellStyle;
  const std::uint32_t defaultFg = light ? 0x000000 : 0xe5e5e5;
  const std::uint32_t defaultBg = light ? 0xffffff : 0x000000;
  const auto rgb = [](CellColour c, std::uint32_t otherwise) {
    return c.IsDefault() ? otherwise : c.kind() == CellColour::Rgb ? c.rgb() : RgbOf(c.index());
  };
  const CellStyle& s = cell.style;
  std::uint32_t fg = rgb(s.foreground, defaultFg), bg = rgb(s.background, defaultBg);
  if ((s.flags & CellStyle::Inverse) != 0) std::swap(fg, bg);
  if ((s.flags & CellStyle::Invisible) != 0) fg = bg;
  // A link is underlined as a browser underlines links.
  std::set<std::string> lines;
  if ((s.flags & CellStyle::Underline) != 0 || LinkShown(cell.link)) lines.insert("underline");
  if ((s.flags & CellStyle::Strike) != 0) lines.insert("line-through");
  if ((s.flags & CellStyle::Overline) != 0) lines.insert("overline");
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : " ") + line;
  const bool blink = (s.flags & CellStyle::Blink) != 0;
  return {cell.code,
          Rgb(fg),
          Rgb(bg),
          (s.flags & CellStyle::Bold) != 0 ? "700" : "400",
          (s.flags & CellStyle::Italic) != 0 ? "italic" : "normal",
          joined.empty() ? "none" : joined,
          (s.flags & CellStyle::Faint) != 0 ? "0.6" : "1",
          blink ? "scrivlet-blink" : "none"};
}

std::string Describe(const Look& look) {
  std::ostringstream out;
  out << "U+" << std::hex << static_cast<std::uint32_t>(look.code) << std::dec << " color "
      << look.color << ", background " << look.background << ", weight " << look.weight << ", "
      << look.fontStyle << ", lines " << look.lines << ", opacity " << look.opacity
      << ", animation " << look.animation;
  return out.str();
}

// --- running the browser ------------------------------------------------------

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + name;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

class HtmlInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindProgram("chromium");
    if (chromium_.empty()) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true")
        FAIL() << "chromium is not installed, and CI must run this test (.ci/run installs it)";
      GTEST_SKIP() << "chromium is not installed (Debian: apt-get install chromium)";
    }
    folder_ =
        std::filesystem::temp_directory_path() / ("scrivlet-browser-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  // The probe's JSON for `document` loaded from a file, in the dark scheme
  // or the browser's default (light, headless).
  Json Probe(const std::string& document, bool dark) {
    const std::filesystem::path page = folder_ / "page.html";
    std::string probed = document;
    const std::size_t body = probed.rfind("</body>");
    EXPECT_NE(body, std::string::npos);
    probed.insert(body == std::string::npos ? probed.size() : body, ::scrivlet::testing::Probe);
    WriteFile(page, probed);
    std::vector<std::string> args = {"--headless", "--no-sandbox", "--disable-gpu",
                                     "--user-data-dir=" + (folder_ / "profile").string()};
    if (dark) args.push_back("--force-dark-mode");
    args.push_back("--dump-dom");
    args.push_back("file://" + page.string());
    // A browser that hangs fails the test rather than holding it up.
    const std::string timeout = FindProgram("timeout");
    if (!timeout.empty()) args.insert(args.begin(), {"60", chromium_});
    const RunResult run = RunProgram(timeout.empty() ? chromium_ : timeout, args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string start = "<div id=\"scrivlet-probe\">";
    const std::size_t from = run.out.find(start);
    const std::size_t to = run.out.find("</div>", from);
    Json json;
    EXPECT_TRUE(
        from != std::string::npos && to != std::string::npos &&
        JsonReader(std::string_view(run.out).substr(from + start.size(), to - from - start.size()))
            .Read(json))
        << "no probe in the page:\n"
        << run.out.substr(0, 2000) << "\n"
        << run.err;
    return json;
  }

  std::string chromium_;
  std::filesystem::path folder_;
};

TEST_F(HtmlInBrowser, EachCharacterShowsItsCellsColoursWeightStyleAndLines) {
  const std::string fixture = SCRIVLET_CAPTURES_DIR "/unix/styles.raw";
  const std::vector<StyledChars> cells = StyledLinesOfLog(ReadFile(fixture));
  ASSERT_GT(cells.size(), 10u);
  const RunResult html = RunProgram(SCRIVLET_BINARY, {"-u", "-f", "html", fixture});
  ASSERT_EQ(html.exitStatus, 0) << html.err;

  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const Json probe = Probe(html.out, dark);
    const Json* scheme = probe.Member("scheme");
    const Json* chars = probe.Member("chars");
    ASSERT_TRUE(scheme != nullptr && chars != nullptr && chars->kind == Json::Array);
    ASSERT_EQ(scheme->string, dark ? "dark" : "light");

    // The <pre>'s characters, cut into lines at its LFs; the last LF ends
    // the last line.
    std::vector<std::vector<Look>> shown(1);
    for (const Json& c : chars->items) {
      ASSERT_EQ(c.items.size(), 8u);
      const auto code = static_cast<char32_t>(c.items[0].number);
      if (code == U'\n') {
        shown.emplace_back();
        continue;
      }
      shown.back().push_back({code, c.items[1].string, c.items[2].string, c.items[3].string,
                              c.items[4].string, c.items[5].string, c.items[6].string,
                              c.items[7].string});
    }
    ASSERT_TRUE(shown.back().empty()) << "the <pre> does not end with its last line's LF";
    shown.pop_back();
    ASSERT_EQ(shown.size(), cells.size()) << "lines shown, lines captured";

    int wrong = 0;
    for (std::size_t row = 0; row < cells.size(); ++row) {
      EXPECT_EQ(shown[row].size(), cells[row].size()) << "line " << row;
      for (std::size_t i = 0; i < std::min(shown[row].size(), cells[row].size()); ++i) {
        Look want = Expected(cells[row][i], !dark);
        const Look& got = shown[row][i];
        // Blinking is an animation of the opacity; once it runs, the
        // opacity is the animation's, not the faint one's.
        if (want.animation != "none") want.opacity = got.opacity;
        const std::string a = Describe(got), b = Describe(want);
        if (a == b) continue;
        ADD_FAILURE() << "line " << row << " character " << i << "\n got: " << a << "\nwant: " << b;
        if (++wrong == 10) return;
      }
    }
  }
}

}  // namespace
}  // namespace scrivlet::testing
