/*
 * Writes synthetic terminal captures one line at a time, appending to a string the caller owns.
 * NextLine chooses by variant, and in the mixed one by a weighted draw, among methods that each
 * build one kind of line from shared pieces such as Word, Number and Sgr16 and close it with
 * EndLine. The form decides the line end and whether characters outside ASCII come out as UTF-8.
 * Choices come from random_ and times from clock_, and both move on as lines are made, so the text
 * depends on the seed and on the exact order of calls and draws: one added draw changes what
 * follows it.
 */
#include "bench/capture_generator.h"

#include <algorithm>
#include <array>

namespace scrivlet::bench {
namespace {

constexpr std::string_view Esc = "\x1b";
constexpr std::string_view CrLf = "\r\n";

// What log lines are made of. Fixed here so that the text never depends on
// anything outside this file.
constexpr std::array<std::string_view, 64> Vocabulary = {
    "request",    "response", "GET",          "POST",      "/api/v1/users", "/static/app.js",
    "200",        "404",      "503",          "ms",        "bytes",         "worker",
    "started",    "stopped",  "connection",   "accepted",  "closed",        "timeout",
    "retrying",   "cache",    "hit",          "miss",      "session",       "token",
    "refreshed",  "queue",    "depth",        "job",       "finished",      "in",
    "the",        "of",       "for",          "with",      "from",          "to",
    "user=alice", "id=4711",  "shard",        "replica",   "primary",       "lag",
    "compiling",  "linking",  "src/main.cpp", "test",      "passed",        "failed",
    "warning:",   "unused",   "variable",     "note:",     "declared",      "here",
    "ok",         "done",     "checking",     "resolving", "deltas",        "objects",
    "build",      "step",     "3/7",          "[cached]"};

// Words of the Unix form's mixed variant that are not ASCII: one, two,
// three and four-byte characters, wide ones, box drawing, and sequences that
// join (combining marks, a skin tone, ZWJ, VS16, a flag).
constexpr std::array<std::string_view, 24> UnicodeWords = {"café",
                                                           "naïve",
                                                           "Grüße",
                                                           "Ελληνικά",
                                                           "Łódź",
                                                           "crème brûlée",
                                                           "日本語",
                                                           "中文字符",
                                                           "한국어",
                                                           "ｆｕｌｌ",
                                                           "→",
                                                           "✓",
                                                           "├──",
                                                           "└─",
                                                           "│",
                                                           "╔══╗",
                                                           "█▓▒░",
                                                           "😀",
                                                           "👍🏽",
                                                           "👨‍👩‍👧",
                                                           "❤️",
                                                           "🇫🇷",
                                                           "e\u0301t\u0301e\u0301",
                                                           "…"};

// Code page 437's shapes for bytes B0h-DBh, in order: the art variant's
// cells in the Unix form.
constexpr std::array<std::string_view, 0xDC - 0xB0> ArtCells = {
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛",
    "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═",
    "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█"};

// The names are padded to five bytes, so the text after them starts at a fixed place and the
// prefix in PlainLog has a fixed length. PlainLog and ColouredLog draw the index as 0 to 4, so a
// new level has to be added to those ranges too.
constexpr std::array<std::string_view, 5> Levels = {"DEBUG", "INFO ", "WARN ", "ERROR", "TRACE"};

constexpr std::array<std::string_view, 8> Titles = {
    "alice@build: ~/src", "vim main.cpp", "make -j8", "htop",
    "ssh db-replica-2",   "man ls",       "less log", "python3 manage.py runserver"};

}  // namespace

// The match is exact and case-sensitive; any other name, the empty one included, gives nullopt and
// leaves the complaint to the caller.
std::optional<CaptureVariant> ParseVariant(std::string_view name) {
  if (name == "mixed") return CaptureVariant::Mixed;
  if (name == "short") return CaptureVariant::Short;
  if (name == "art") return CaptureVariant::Art;
  return std::nullopt;
}

CaptureGenerator::CaptureGenerator(CaptureVariant variant, std::uint64_t seed, CaptureForm form)
    : variant_(variant), form_(form), random_(seed) {}

void CaptureGenerator::NextLine(std::string& out) {
  switch (variant_) {
    case CaptureVariant::Short: ShortLine(out); return;
    case CaptureVariant::Art: ArtRow(out); return;
    case CaptureVariant::Mixed: break;
  }
  // Shares of the mixed variant, in percent: mostly log text, as in a real
  // session, with enough of every other kind that none is a rounding error.
  const int pick = random_.Between(0, 99);
  // The limits are running totals: 30 plain, 22 coloured, 8 progress, 10 cursor, 6 OSC, 12 tabs or
  // overstrikes and 12 long, 100 together. Moving one limit changes the shares on both sides of
  // it.
  if (pick < 30) {
    PlainLog(out);
  } else if (pick < 52) {
    ColouredLog(out);
  } else if (pick < 60) {
    ProgressBar(out);
  } else if (pick < 70) {
    CursorMoves(out);
  } else if (pick < 76) {
    OscLine(out);
  } else if (pick < 88) {
    TabsAndBackspaces(out);
  } else {
    LongLine(out);
  }
}

// Appends exactly `size` bytes, line end included, so a caller can bring a capture to an exact
// length. For size 10 with CR LF, words are added until there are at least 8 bytes, then cut to 8,
// and the line end makes 10.
void CaptureGenerator::FillerLine(std::size_t size, std::string& out) {
  const std::size_t end = form_ == CaptureForm::Unix ? 1 : CrLf.size();
  // There is no room for a line end here, so the bytes are plain x's and the line stays open. A
  // size of 0 adds nothing.
  if (size < end) {
    out.append(size, 'x');
    return;
  }
  const std::size_t start = out.size();
  while (out.size() - start < size - end) {
    const std::string_view word = Word();
    out += word;
    out += ' ';
  }
  CutTo(start + size - end, out);
  EndLine(out);
}

// --- mixed -----------------------------------------------------------------

void CaptureGenerator::PlainLog(std::string& out) {
  // Lengths are measured from here because `out` may already hold earlier lines.
  const std::size_t start = out.size();
  const int length = random_.Between(40, 120);
  Timestamp(out);
  out += Levels[random_.Between(0, 4)];
  out += ' ';
  // The timestamp takes 24 bytes and the level with its space 6, so at the shortest length, 40,
  // there are 10 left and the unsigned subtraction cannot wrap. A longer prefix or a lower minimum
  // has to keep that true. Words may run past the length, which CutTo then sets exactly.
  Words(static_cast<std::size_t>(length) - (out.size() - start), out);
  CutTo(start + static_cast<std::size_t>(length), out);
  EndLine(out);
}

void CaptureGenerator::ColouredLog(std::string& out) {
  // Timestamp dim, level in one of the 16 colours, then words of which some
  // are coloured in 256-colour or true-colour form, background included.
  out += Esc;
  out += "[2m";
  Timestamp(out);
  out += Esc;
  out += "[0m";
  Sgr16(out);
  out += Levels[random_.Between(0, 4)];
  out += Esc;
  // Both forms reset the attributes, since an SGR without a parameter means 0; a reader of the
  // capture has to accept either.
  out += random_.Chance(50) ? "[0m " : "[m ";
  const int words = random_.Between(5, 14);
  for (int i = 0; i < words; ++i) {
    // Half the words stay plain: 0 and 1 give 256-colour, 2 and 3 true colour, 4 one of the 16
    // colours. The same limit of 5 below decides on the reset, so a colour ends before the space
    // that follows its word.
    const int pick = random_.Between(0, 9);
    if (pick < 2) {
      Sgr256(out);
    } else if (pick < 4) {
      SgrTrueColour(out);
    } else if (pick < 5) {
      Sgr16(out);
    }
    out += Word();
    if (pick < 5) {
      out += Esc;
      out += "[0m";
    }
    out += ' ';
  }
  EndLine(out);
}

void CaptureGenerator::ProgressBar(std::string& out) {
  // A label, then states of the bar each drawn from column 1 after a CR and
  // closed by EL so that a shorter state leaves nothing behind.
  out += "Downloading ";
  out += Word();
  out += ".tar.gz";
  const int states = random_.Between(2, 12);
  const int width = random_.Between(20, 40);
  int percent = 0;
  for (int s = 0; s < states; ++s) {
    // States before the last are held at 99 and the last is forced to 100, so the bar is full
    // once, at its end, and never runs backwards.
    percent = s + 1 == states ? 100 : std::min(99, percent + random_.Between(1, 30));
    out += '\r';
    out += ' ';
    // Together with the space before it, this pads the number to four columns, so the bracket
    // stays in place: three spaces before 7, two before 42, one before 100.
    if (percent < 100) out += ' ';
    if (percent < 10) out += ' ';
    Number(static_cast<std::uint64_t>(percent), out);
    out += "% [";
    // The division rounds down. With width 30 at 45 percent, 13 cells are filled, then come the
    // '>' and 16 spaces, 30 in all. Below 100 percent at least one cell stays free, so the '>' has
    // room and the count of spaces is not negative.
    const int filled = width * percent / 100;
    out.append(static_cast<std::size_t>(filled), '=');
    if (filled < width) {
      out += '>';
      out.append(static_cast<std::size_t>(width - filled - 1), ' ');
    }
    out += "] ";
    Number(static_cast<std::uint64_t>(random_.Between(1, 999)), out);
    out += " kB/s";
    out += Esc;
    out += "[K";
  }
  EndLine(out);
}

void CaptureGenerator::CursorMoves(std::string& out) {
  switch (random_.Between(0, 4)) {
    case 0:  // a shell prompt whose word is retyped after moving back
      out += "$ ";
      out += Word();
      out += ' ';
      out += Word();
      Csi(random_.Between(1, 8), 'D', out);
      out += Word();
      EndLine(out);
      return;
    case 1:  // columns set with CHA
      out += Word();
      // The columns are spaced so that fields do not meet: the longest word has 14 columns and
      // ends before 16, six digits from 24 end at 29, and a word from 40 ends at 53, before 56.
      Csi(random_.Between(16, 24), 'G', out);
      Number(random_.Next() % 1000000, out);
      Csi(random_.Between(32, 40), 'G', out);
      out += Word();
      Csi(random_.Between(56, 64), 'G', out);
      Words(static_cast<std::size_t>(random_.Between(5, 15)), out);
      EndLine(out);
      return;
    case 2:  // gaps skipped with CUF
      for (int i = random_.Between(3, 7); i > 0; --i) {
        out += Word();
        Csi(random_.Between(1, 6), 'C', out);
      }
      EndLine(out);
      return;
    case 3:  // a status a few rows up rewritten, then back down
    {
      const int rows = random_.Between(1, 3);
      // The same count goes up and down, so the cursor returns to its row when there are enough
      // rows above; near the top of the screen the upward move stops early and the cursor ends
      // lower than it began.
      Csi(rows, 'A', out);
      out += '\r';
      out += Word();
      out += ": ";
      out += Word();
      out += Esc;
      out += "[K";
      Csi(rows, 'B', out);
      out += '\r';
      Words(static_cast<std::size_t>(random_.Between(20, 60)), out);
      EndLine(out);
      return;
    }
    default:  // a full-screen program placing text with CUP
    {
      out += Esc;
      out += '[';
      Number(static_cast<std::uint64_t>(random_.Between(1, 24)), out);
      out += ';';
      Number(static_cast<std::uint64_t>(random_.Between(1, 40)), out);
      out += 'H';
      Words(static_cast<std::size_t>(random_.Between(10, 40)), out);
      out += Esc;
      out += "[K";
      out += Esc;
      // Row 25 lies below the rows drawn for the text, so the line end that follows is issued from
      // the bottom of a 25-row screen, whatever row was written.
      out += "[25;1H";
      EndLine(out);
      return;
    }
  }
}

void CaptureGenerator::OscLine(std::string& out) {
  if (random_.Chance(50)) {
    // A title, ended by BEL or by ST, then the prompt it belongs to.
    out += Esc;
    out += random_.Chance(50) ? "]0;" : "]2;";
    out += Titles[random_.Between(0, static_cast<int>(Titles.size()) - 1)];
    if (random_.Chance(50)) {
      out += '\a';
    } else {
      out += Esc;
      out += '\\';
    }
    out += "alice@build:~/src$ ";
    out += Word();
    out += ' ';
    out += Word();
  } else {
    // Hyperlinks as ls --hyperlink and compilers write them.
    Words(static_cast<std::size_t>(random_.Between(10, 30)), out);
    for (int i = random_.Between(1, 3); i > 0; --i) {
      out += ' ';
      out += Esc;
      // OSC 8 with an address opens the link, the next word is its visible text, and the same
      // sequence with an empty address closes it. Without the closing one, later text would belong
      // to the link as well.
      out += "]8;;https://example.org/docs/";
      out += Word();
      out += Esc;
      out += '\\';
      out += Word();
      out += Esc;
      out += "]8;;";
      out += Esc;
      out += '\\';
    }
  }
  EndLine(out);
}

void CaptureGenerator::TabsAndBackspaces(std::string& out) {
  if (random_.Chance(50)) {
    // A table laid out with tabs.
    for (int i = random_.Between(3, 7); i > 0; --i) {
      out += Word();
      out += '\t';
    }
    out += Word();
  } else {
    // Bold and underline by overstriking, as manual pages come out.
    out += "       ";
    for (int i = random_.Between(2, 6); i > 0; --i) {
      // The loop below works byte by byte, so the word has to be ASCII; a backspace between the
      // bytes of one UTF-8 character would break it.
      const std::string_view word = AsciiWord();
      const bool bold = random_.Chance(50);
      for (char c : word) {
        // A bold "ok" becomes o BS o k BS k, and an underlined one _ BS o _ BS k. The letter comes
        // last in both, so a screen that simply overwrites still shows the word.
        out += bold ? c : '_';
        out += '\b';
        out += c;
      }
      out += ' ';
    }
    Words(static_cast<std::size_t>(random_.Between(10, 40)), out);
  }
  EndLine(out);
}

void CaptureGenerator::LongLine(std::string& out) {
  // Wraps over two to five screen rows; now and then a colour in it.
  const std::size_t target = static_cast<std::size_t>(random_.Between(150, 400));
  // Counts bytes of text and spaces but not colour sequences, so the line can be longer in bytes
  // than `target`.
  std::size_t visible = 0;
  while (visible < target) {
    const bool coloured = random_.Chance(10);
    if (coloured) Sgr16(out);
    // Limiting the word to the room left makes `visible` end at `target` and not beyond it, and
    // keeps the subtraction from wrapping.
    std::string_view word = Word().substr(0, target - visible);
    while (!word.empty() && (static_cast<unsigned char>(word.back()) & 0xC0) == 0x80)
      word.remove_suffix(1);
    if (!word.empty() && static_cast<unsigned char>(word.back()) >= 0xC0) word.remove_suffix(1);
    out += word;
    if (coloured) {
      out += Esc;
      out += "[0m";
    }
    visible += word.size();
    // This space also guarantees progress: even when the word has been trimmed to nothing, the
    // round adds one and the loop comes to an end.
    if (visible < target) {
      out += ' ';
      ++visible;
    }
  }
  EndLine(out);
}

// --- short and art -----------------------------------------------------------

void CaptureGenerator::ShortLine(std::string& out) {
  const std::size_t length = static_cast<std::size_t>(random_.Between(10, 20));
  const std::size_t start = out.size();
  // Collects at least `length` bytes, the space after each word included, because CutTo can only
  // shorten. The cut may fall inside a word or leave a space at the end.
  while (out.size() - start < length) {
    out += Word();
    out += ' ';
  }
  CutTo(start + length, out);
  EndLine(out);
}

void CaptureGenerator::ArtRow(std::string& out) {
  // Counts screen cells, not bytes: colour sequences take no cell, and a cell in the Unix form is
  // three bytes of UTF-8.
  int column = 0;
  while (column < 80) {
    // The full-reset-and-set form art editors write, now and then only a
    // foreground change.
    out += Esc;
    if (random_.Chance(70)) {
      out += "[0;";
      if (random_.Chance(50)) out += "1;";
      Number(static_cast<std::uint64_t>(30 + random_.Between(0, 7)), out);
      out += ';';
      Number(static_cast<std::uint64_t>(40 + random_.Between(0, 7)), out);
    } else {
      out += '[';
      // Without the leading 0 the background and bold set by an earlier run stay in force, so a
      // reader has to carry attributes from one sequence to the next.
      Number(static_cast<std::uint64_t>(30 + random_.Between(0, 7)), out);
    }
    out += 'm';
    // The cap makes the last run end at column 80 exactly; from column 77 a draw of 6 is cut to 3.
    const int run = std::min(80 - column, random_.Between(1, 6));
    for (int i = 0; i < run; ++i) {
      // The range matches ArtCells entry for entry, so B0h is index 0 and DBh the last, 43. The PC
      // form writes the byte itself.
      const int cell = random_.Between(0xB0, 0xDB);
      if (form_ == CaptureForm::Unix) {
        out += ArtCells[static_cast<std::size_t>(cell - 0xB0)];
      } else {
        out += static_cast<char>(cell);
      }
    }
    column += run;
  }
  out += Esc;
  out += "[0m";
  EndLine(out);
}

// --- pieces ----------------------------------------------------------------

void CaptureGenerator::EndLine(std::string& out) const {
  if (form_ == CaptureForm::Unix) {
    out += '\n';
  } else {
    out += CrLf;
  }
}

// Callers must already have written at least `size` bytes, since resize would otherwise pad with
// NULs. The result is exactly `size` bytes long in both forms; in the Unix form a character split
// by the cut becomes spaces instead of being removed.
void CaptureGenerator::CutTo(std::size_t size, std::string& out) const {
  out.resize(size);
  if (form_ != CaptureForm::Unix) return;
  // Back to the last lead byte; if its character does not end by `size`,
  // blank what of it is left.
  std::size_t lead = size;
  // Suppose two bytes of a three-byte character remain. The loop steps over the continuation byte,
  // the lead byte is found at size - 2, and size - 2 + 3 is past `size`, so both bytes are
  // blanked. A character that ends exactly at `size` is kept.
  while (lead > 0 && size - lead < 4 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80)
    --lead;
  if (lead == 0) return;
  const unsigned char first = static_cast<unsigned char>(out[lead - 1]);
  if (first < 0xC0) return;
  const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  if (lead - 1 + length > size)
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(lead - 1), out.end(), ' ');
}

void CaptureGenerator::Timestamp(std::string& out) {
  // The clock is in milliseconds and moves on by 0 to 2500 a call, so successive stamps show
  // pauses of up to two and a half seconds. Plain and coloured lines share it.
  clock_ += static_cast<std::uint64_t>(random_.Between(0, 2500));
  const std::uint64_t ms = clock_ % 1000;
  const std::uint64_t seconds = clock_ / 1000;
  char text[] = "2026-12-16 00:00:00.000 ";
  // A clock of 3723045 gives 01:02:03.045. Hours wrap at 24 while the date in the template stays
  // as it is, so a very long capture returns to midnight of the same day.
  const std::uint64_t h = (seconds / 3600) % 24, m = (seconds / 60) % 60, s = seconds % 60;
  text[11] = static_cast<char>('0' + h / 10);
  text[12] = static_cast<char>('0' + h % 10);
  text[14] = static_cast<char>('0' + m / 10);
  text[15] = static_cast<char>('0' + m % 10);
  text[17] = static_cast<char>('0' + s / 10);
  text[18] = static_cast<char>('0' + s % 10);
  text[20] = static_cast<char>('0' + ms / 100);
  text[21] = static_cast<char>('0' + ms / 10 % 10);
  text[22] = static_cast<char>('0' + ms % 10);
  // The minus one leaves out the terminating NUL, which would otherwise end up in the capture.
  out.append(text, sizeof text - 1);
}

// Adds words until at least `visible` bytes are there, so it can overshoot by most of a word;
// callers that need an exact length cut afterwards. Zero adds nothing.
void CaptureGenerator::Words(std::size_t visible, std::string& out) {
  const std::size_t start = out.size();
  while (out.size() - start < visible) {
    if (out.size() != start) out += ' ';
    out += Word();
  }
}

std::string_view CaptureGenerator::Word() {
  if (form_ == CaptureForm::Unix && variant_ == CaptureVariant::Mixed) {
    // One draw covers both tables laid end to end, 64 and 24 entries, so about 27 percent of the
    // words are not ASCII. A pick of 70 is entry 6 of UnicodeWords.
    const std::uint64_t pick = random_.Next() % (Vocabulary.size() + UnicodeWords.size());
    return pick < Vocabulary.size() ? Vocabulary[pick] : UnicodeWords[pick - Vocabulary.size()];
  }
  return Vocabulary[random_.Next() % Vocabulary.size()];
}

std::string_view CaptureGenerator::AsciiWord() {
  return Vocabulary[random_.Next() % Vocabulary.size()];
}

void CaptureGenerator::Number(std::uint64_t value, std::string& out) {
  // Twenty digits hold the largest 64-bit value. They are produced lowest first and appended in
  // reverse, and the do loop runs once even for 0, so that it comes out as "0".
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

void CaptureGenerator::Sgr16(std::string& out) {
  // Normal and bright foregrounds, bold, and now and then a background.
  out += Esc;
  out += '[';
  // 0 gives bold with a normal foreground, 1 a bright foreground (90 to 97), 2 a normal foreground
  // with a background, as in 31;44, and 3 a normal foreground alone.
  const int pick = random_.Between(0, 3);
  if (pick == 0) out += "1;";
  if (pick == 1) {
    Number(static_cast<std::uint64_t>(90 + random_.Between(0, 7)), out);
  } else {
    Number(static_cast<std::uint64_t>(30 + random_.Between(0, 7)), out);
  }
  if (pick == 2) {
    out += ';';
    Number(static_cast<std::uint64_t>(40 + random_.Between(0, 7)), out);
  }
  out += 'm';
}

void CaptureGenerator::Sgr256(std::string& out) {
  out += Esc;
  // 38 sets the foreground and 48 the background; the 5 announces an index into the 256-colour
  // palette, where SgrTrueColour has a 2 and three components.
  out += random_.Chance(80) ? "[38;5;" : "[48;5;";
  Number(static_cast<std::uint64_t>(random_.Between(0, 255)), out);
  out += 'm';
}

void CaptureGenerator::SgrTrueColour(std::string& out) {
  out += Esc;
  out += random_.Chance(80) ? "[38;2;" : "[48;2;";
  Number(static_cast<std::uint64_t>(random_.Between(0, 255)), out);
  out += ';';
  Number(static_cast<std::uint64_t>(random_.Between(0, 255)), out);
  out += ';';
  Number(static_cast<std::uint64_t>(random_.Between(0, 255)), out);
  out += 'm';
}

// The value must not be negative: the cast to unsigned would turn -1 into a 20-digit number.
// Callers here pass 1 or more.
void CaptureGenerator::Csi(int value, char final, std::string& out) {
  out += Esc;
  out += '[';
  Number(static_cast<std::uint64_t>(value), out);
  out += final;
}

}  // namespace scrivlet::bench
