// The console driver's table of cases: bytes in, screen rows, cursor and
// attributes out. The engine (host/vt/vt_engine.h) is shared, so the same
// table runs on the PC console (pc_console_test.cpp) and on the Unix console
// at 80x25 (unix_console_test.cpp), every case whole, one byte per write and
// in random splits. A case whose meaning differs between the two by design
// names why in `notOnUnix`, and the Unix run skips it saying so.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace scrivlet::host::driver_table {

using namespace std::string_literals;

// A macro rather than a constant, so that it joins the literal next to it at compile time. It also
// ends the hex escape: \x takes as many hex digits as follow, so "\x1bc" would be read as the
// single value 1BCh, while ESC "c" gives the two bytes 1Bh and 'c'. The table splits literals such
// as "a\x0b" "b" for the same reason.
#define ESC "\x1b"
// The '[' ends the hex escape here, so digits may follow in the next literal. CSI joins a
// neighbouring literal by standing beside it; + works only where one side is already a
// std::string, as in CSI "?7l" + Digits80, since two literals cannot be added.
#define CSI "\x1b["

// A check on the attribute of one cell, beside the text in `rows`. Blank cells can be checked too:
// EraseUsesThePen lists no text but expects 17h at both ends of row 0.
struct AttributeAt {
  // Counted from 0 and taken after all the bytes have run, unlike the positions inside the
  // sequences, which count from 1. In ScrolledInRowIsNormalAttribute the x is written at CSI
  // 25;1H, row 24 here, and the line feed scrolls it up, so its attribute is expected at row 23.
  int row;
  int column;
  // Foreground in the low four bits, background in the high four, in the PC's colour order, where
  // red is 4 and blue is 1: SGR 31 gives 04h and SGR 44 gives 17h. Bold adds 8 to the foreground,
  // then reverse swaps the halves, then conceal copies the background over the foreground. So
  // 1;7;101;34 is foreground 9 on background Ch, swapped to 9Ch; adding 8 makes it 99h, and 27
  // then undoes the swap and leaves CCh. Blink sets the top bit, as in 87h for 0;5.
  std::uint8_t attribute;
};

// An aggregate that the table fills by position, so the order of the fields is part of every
// entry. A new field belongs at the end with a default, or the existing entries change meaning or
// stop compiling. An entry that needs a late field spells out the defaults before it, as in {},
// -1, CodePageBytes.
struct Case {
  const char* name;
  // A std::string, because the input may hold NUL bytes. A plain literal converts only up to its
  // first NUL, so BelNulAndOtherC0DrawNothing uses the s suffix, which keeps the full length;
  // without it the case would shrink to "a\x07" and its b would be lost.
  std::string bytes;
  // Rows as text with trailing blanks trimmed; every row not listed must be
  // blank.
  std::map<int, std::string> rows;
  // Counted from 0, so the bottom row is 24. A wrap still pending has not moved the cursor down:
  // eighty characters from the top left leave it on row 0, and the eighty-first takes it to row 1.
  int cursorRow;
  // Runs from 0 to 79 and does not reach 80: with a wrap pending the cursor is reported on the
  // last column. Digits80 alone therefore expects 79, the same value as a cursor placed there by
  // CSI 80G, and only the next character tells the two states apart.
  int cursorColumn;
  // Left empty where the case is about text alone. Cases that blank cells use it to tell two kinds
  // of blank apart: an erase takes the pen's background, 17h after CSI 44m, while a row scrolled
  // in gets 07h whatever the pen is.
  std::vector<AttributeAt> attributes = {};
  // An int, not a byte, so that -1 lies outside 0 to 255 and 00h stays a value that can be asked
  // for.
  int penAttribute = -1;  // the attribute the next character gets, if checked
  // Why the case means something else on the Unix console, if it does.
  const char* notOnUnix = nullptr;
  // The rows the Unix console marks as wrapped into the next (the PC console
  // keeps no marks), if checked.
  std::optional<std::vector<int>> wrappedRows = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing parameter would be printed as a dump of the object's raw bytes instead of
// its name.
inline void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Returns an empty string when n is zero or negative, since the loop then does not run. The unit
// may be longer than one character: Times(32, "0;") builds 32 whole parameters, which makes the 31
// after them the thirty-third, the one ExtraParametersAreDropped expects to have no effect.
inline std::string Times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One full row in which the digit is the column modulo 10, so a shifted or overwritten cell shows
// where it happened. In CursorMoveClearsThePendingWrap the cursor stands on column 79, CSI D takes
// it to 78, and X replaces the 8 there, giving "X9" at the end.
inline const std::string Digits80 = Times(8, "0123456789");

// The reasons a case is left out on the Unix console: the meanings that
// differ by design.
inline constexpr const char* CodePageBytes =
    "bytes 80h-FFh are code page characters on the PC; the Unix console decodes UTF-8";
// Meant for cases whose final rows hold a translated character, such as C4h for q.
// SaveAndRestoreCursorKeepTheCharacterSets draws one too but stays shared, because ESC c blanks it
// before the rows are compared. A raw high byte sent through the set, as in
// LineDrawingLeavesOtherBytesAlone, takes CodePageBytes instead.
inline constexpr const char* LineDrawingInTheCodePage =
    "DEC line drawing draws the code page's characters on the PC, Unicode ones on the Unix "
    "console (unix_console_test.cpp has that case)";

// clang-format off
inline std::vector<Case> Cases() {
  // Expectations assume a blank screen, the cursor at the top left and pen 07h. Long cases are
  // worked out by counting: RepeatScrollsOnlyTheRegion prints 1 + 399 = 400 characters, five full
  // rows, in a region of three, so it ends at column 79 with the wrap pending.
  // RepeatBelowTheRegionGoesOnOverTheLastRow prints 201, twice 80 and 41 more, all on row 24,
  // since a wrap below the region cannot scroll it.
  return {
      // --- Text and C0 controls
      {"PlainText", "hello", {{0, "hello"}}, 0, 5},
      {"CrLf", "ab\r\ncd", {{0, "ab"}, {1, "cd"}}, 1, 2},
      {"LfKeepsTheColumn", "ab\ncd", {{0, "ab"}, {1, "  cd"}}, 1, 4},
      {"VtAndFfAreLineFeeds", "a\x0b" "b\x0c" "c", {{0, "a"}, {1, " b"}, {2, "  c"}}, 2, 3},
      {"BackspaceMovesAndErasesNothing", "abc\b\bX\b", {{0, "aXc"}}, 0, 1},
      {"BackspaceStopsAtColumnOne", "\b\bA", {{0, "A"}}, 0, 1},
      {"TabStopsEveryEight", "a\tb\tc", {{0, "a       b       c"}}, 0, 17},
      {"TabPastTheLastStopGoesToTheLastColumn", Times(11, "\t") + "X",
       {{0, std::string(79, ' ') + "X"}}, 0, 79},
      {"BelNulAndOtherC0DrawNothing", "a\x07\x00\x01\x0e\x1f" "b"s, {{0, "ab"}}, 0, 2},
      {"DelIsIgnored", "a\x7f" "b", {{0, "ab"}}, 0, 2},
      {"EightBitBytesAreCharacters", "\xb0\xdb\x9b" "1m\xc3\xa9", {{0, "\xb0\xdb\x9b" "1m\xc3\xa9"}},
       0, 7, {}, -1, CodePageBytes},

      // --- Deferred wrap
      {"EightyCharactersThenCrLfStayOnTheirRow", Digits80 + "\r\nx", {{0, Digits80}, {1, "x"}}, 1,
       1},
      {"TheEightyFirstCharacterWraps", Digits80 + "ab", {{0, Digits80}, {1, "ab"}}, 1, 2},
      {"WritingTheLastColumnLeavesTheCursorThere", Digits80, {{0, Digits80}}, 0, 79},
      {"CursorMoveClearsThePendingWrap", Digits80 + CSI "DX",
       {{0, Digits80.substr(0, 78) + "X9"}}, 0, 79},
      {"CrClearsThePendingWrap", Digits80 + "\rX", {{0, "X" + Digits80.substr(1)}}, 0, 1},
      {"AutowrapOffOverwritesTheLastColumn", CSI "?7l" + Digits80 + "ABC",
       {{0, Digits80.substr(0, 79) + "C"}}, 0, 79},
      {"DosAutowrapOffAndOnAgain", CSI "=7l" + Digits80 + "A" CSI "=7h\rB" CSI "80G" "CD",
       {{0, "B" + Digits80.substr(1, 78) + "C"}, {1, "D"}}, 1, 1},
      // Erases leave a pending wrap pending and take its cursor as standing
      // past the last column: the character written there stays.
      {"EraseInLineWithAWrapPendingKeepsTheLastColumn", Times(80, "x") + CSI "K" "yz\r\n",
       {{0, Times(80, "x")}, {1, "yz"}}, 2, 0},
      {"EraseCharacterWithAWrapPendingErasesNothing", Digits80 + CSI "5X" "a",
       {{0, Digits80}, {1, "a"}}, 1, 1},
      {"EraseBelowWithAWrapPendingKeepsTheRow", CSI "2;1Hbelow" CSI "H" + Digits80 + CSI "J" "a",
       {{0, Digits80}, {1, "a"}}, 1, 1},
      {"EraseToTheCursorWithAWrapPendingTakesTheWholeRow",
       "above" CSI "2;1H" + Digits80 + CSI "1J" "a\r\n" + Digits80 + CSI "1K" "b\r\n" + Digits80 +
           CSI "2K" "c",
       {{2, "a"}, {4, "b"}, {6, "c"}}, 6, 1},
      // A tab with a wrap pending keeps it (HT and CHT): the next character
      // starts the next row, and the one in the last column stays.
      {"TabWithAWrapPendingKeepsIt", Times(80, "x") + "\tT\r\n" + Times(80, "y") + CSI "2I" "U",
       {{0, Times(80, "x")}, {1, "T"}, {2, Times(80, "y")}, {3, "U"}}, 3, 1, {}, -1, nullptr,
       std::vector<int>{0, 2}},
      // A line feed clears a row's mark only where it ends the line: on a
      // row just filled, its wrap pending. From the first row of a line that
      // already wrapped (readline going down over a long command) it keeps it.
      {"LineFeedFromTheFirstRowOfAWrappedLineKeepsIt", Digits80 + "abc" CSI "A" "\r\n\nend",
       {{0, Digits80}, {1, "abc"}, {2, "end"}}, 2, 3, {}, -1, nullptr, std::vector<int>{0}},
      {"LineFeedOnAFilledRowWithItsWrapPendingEndsTheLine",
       Digits80 + "abc" CSI "H" + Digits80 + "\n" ESC "D" "z",
       {{0, Digits80}, {1, "abc"}, {2, std::string(79, ' ') + "z"}}, 2, 79, {}, -1, nullptr,
       std::vector<int>{}},
      {"WrapOnTheBottomRowScrolls", CSI "25;1H" + Digits80 + "ab", {{23, Digits80}, {24, "ab"}},
       24, 2},

      // --- The alternate screen
      {"AlternateScreenThenTheMainOneAsItWas", CSI "?1049h" CSI "5;1Hjunk" CSI "?1049l" "ok\r\n",
       {{0, "ok"}}, 1, 0},
      {"AlternateScreenStartsBlankWithTheCursorInPlace",
       "$ vi\r\n" CSI "31m" CSI "?1049h" "x" CSI "2Jy" CSI "?1049l" "z",
       {{0, "$ vi"}, {1, "z"}}, 1, 1, {{1, 0, 0x04}}},
      {"AlternateScreenAskedForTwiceIsEnteredOnce", "m" CSI "?1049h" "a" CSI "?1049h" "b" CSI "?1049l" "c",
       {{0, "mc"}}, 0, 2},
      {"SavingTheCursorOnTheAlternateScreenKeepsTheMainScreensSave",
       CSI "3;3H" CSI "?1049h" CSI "10;10H" ESC "7" CSI "?1049l" "x", {{2, "  x"}}, 2, 3},
      {"LeavingTheAlternateScreenWhenNotThereDoesNothing", CSI "3;3H" ESC "7" CSI "H" CSI "?1049lx",
       {{0, "x"}}, 0, 1},
      {"Mode47SwitchesWithoutTheCursor", "main" CSI "?47h" "alt" CSI "?47l" "!",
       {{0, "main   !"}}, 0, 8},
      {"Mode47ShowsWhatTheAlternateScreenHeld", CSI "?47h" "alt" CSI "?47l" "main" CSI "?47h",
       {{0, "alt"}}, 0, 7},
      {"Mode1047BlanksTheAlternateScreenOnLeaving", CSI "?1047h" "alt" CSI "?1047l" CSI "?47h",
       {}, 0, 3},
      {"ResetShowsTheMainScreenAndBlanksBoth", "main" CSI "?1049h" "alt" ESC "c" "x" CSI "?47h" "y",
       {{0, " y"}}, 0, 2},
      {"TheAlternateScreenScrollsOnItsOwn",
       "top" CSI "?1049h" CSI "25;1H\n\n\n" CSI "?1049l" "\r\n", {{0, "top"}}, 1, 0},

      // --- DEC special graphics
      {"LineDrawingSet", ESC "(0" "_`abcdefghijklmnopqrstuvwxyz{|}~" ESC "(B" "q",
       {{0, " \x04\xb1HFCL\xf8\xf1NV\xd9\xbf\xda\xc0\xc5--\xc4-_\xc3\xb4\xc1\xc2\xb3\xf3\xf2\xe3!"
            "\x9c\xfaq"}},
       0, 33, {}, -1, LineDrawingInTheCodePage},
      {"LineDrawingLeavesOtherBytesAlone", ESC "(0" "AZ09^\xc4", {{0, "AZ09^\xc4"}}, 0, 6,
       {}, -1, CodePageBytes},
      {"ShiftOutAndInPickG1AndG0", ESC ")0" "q\x0eq\x0fq", {{0, "q\xc4q"}}, 0, 3,
       {}, -1, LineDrawingInTheCodePage},
      {"LineDrawingWrapsAndRepeats", ESC "(0" CSI "1;79H" "lqk" CSI "3b",
       {{0, std::string(78, ' ') + "\xda\xc4"}, {1, "\xbf\xbf\xbf\xbf"}}, 1, 4,
       {}, -1, LineDrawingInTheCodePage},
      {"SaveAndRestoreCursorKeepTheCharacterSets",
       ESC "(0" ESC "7" ESC "(Bq" ESC "8" CSI "2;1Hq" ESC ")0" "\x0e" ESC "c" "q",
       {{0, "q"}}, 0, 1},
      {"RestoringTheCursorBringsBackTheSets", ESC "(0" ESC "7" ESC "(Bq" ESC "8" CSI "2;1Hq",
       {{0, "q"}, {1, "\xc4"}}, 1, 1, {}, -1, LineDrawingInTheCodePage},

      // --- Scrolling
      {"LineFeedOnTheBottomRowScrolls", "top" CSI "25;1Hbottom\n", {{23, "bottom"}}, 24, 6},
      {"ScrolledInRowIsNormalAttribute", CSI "44m" CSI "25;1Hx\n", {{23, "x"}}, 24, 1,
       {{24, 0, 0x07}, {24, 79, 0x07}, {23, 0, 0x17}}},
      {"ScrollInsideARegion",
       "A" CSI "5;1HB" CSI "10;1HC" CSI "11;1HD" CSI "5;10r" CSI "10;1H\n",
       {{0, "A"}, {8, "C"}, {10, "D"}}, 9, 0},
      {"ReverseIndexAtTheRegionTopScrollsDown",
       CSI "5;1HB" CSI "10;1HC" CSI "5;10r" CSI "5;1H" ESC "M", {{5, "B"}}, 4, 0},
      {"ReverseIndexOnTheTopRowScrolls", "a" ESC "M", {{1, "a"}}, 0, 1},
      {"IndexAndNextLine", "ab" ESC "Dc" ESC "Ed", {{0, "ab"}, {1, "  c"}, {2, "d"}}, 2, 1},
      {"LineFeedBelowTheRegionDoesNotScroll", "top" CSI "1;10r" CSI "25;1Hx\ny",
       {{0, "top"}, {24, "xy"}}, 24, 2},
      {"ScrollUpAndDown", "a\r\nb\r\nc" CSI "2S" CSI "T", {{1, "c"}}, 2, 1},
      {"HugeScrollBlanksTheScreen", "a\r\nb" CSI "65535S", {}, 1, 1},
      {"BadRegionIsRefused", "x" CSI "5;5r" CSI "5;1r\r\n", {{0, "x"}}, 1, 0},

      // --- Cursor movement
      {"CursorUpDownForwardBack", CSI "5;5H" CSI "A" CSI "0B" CSI "3C" CSI "2D" "x",
       {{4, "     x"}}, 4, 6},
      {"CursorUpStopsAtTheRegionTop", CSI "3;20r" CSI "10;1H" CSI "50Ax", {{2, "x"}}, 2, 1},
      {"HugeParameterIsALargeMoveNotAnOverflow", CSI "13;40H" CSI "99999999999A" "x",
       {{0, std::string(39, ' ') + "x"}}, 0, 40},
      {"HugeCursorPositionClamps", CSI "99999999999;99999999999Hx", {{24, std::string(79, ' ') + "x"}},
       24, 79},
      {"NextAndPrecedingLine", "abc" CSI "2Ex" CSI "Fy", {{0, "abc"}, {1, "y"}, {2, "x"}}, 1, 1},
      {"AbsoluteColumnAndRow", CSI "10Ga" CSI "20`b" CSI "3dc" CSI "0Gd",
       {{0, std::string(9, ' ') + "a" + std::string(9, ' ') + "b"}, {2, "d" + std::string(19, ' ') + "c"}},
       2, 1},
      {"RelativeColumnAndRow", CSI "5ax" CSI "2ey", {{0, "     x"}, {2, "      y"}}, 2, 7},
      {"CupAndHvpDefaults", CSI "3;7Ha" CSI ";5fb" CSI "Hc", {{0, "c   b"}, {2, "      a"}}, 0, 1},
      {"SaveAndRestoreCursor", CSI "3;3H" CSI "s" CSI "10;10H" CSI "ux",
       {{2, "  x"}}, 2, 3},
      {"SaveAndRestoreCursorWithThePen", CSI "31m" ESC "7" CSI "0m" CSI "5;5H" ESC "8" "x",
       {{0, "x"}}, 0, 1, {{0, 0, 0x04}}, 0x04},
      {"RestoreWithoutSaveGoesHome", CSI "5;5H" CSI "1m" ESC "8x", {{0, "x"}}, 0, 1, {{0, 0, 0x07}}},

      // --- Erasing and editing
      {"EraseBelow", "aaa\r\nbbb\r\nccc" CSI "2;2H" CSI "J", {{0, "aaa"}, {1, "b"}}, 1, 1},
      {"EraseAbove", "aaa\r\nbbb\r\nccc" CSI "2;2H" CSI "1J", {{1, "  b"}, {2, "ccc"}}, 1, 1},
      {"EraseAllClearsAndHomes", "aaa\r\nbbb" CSI "2J" "x", {{0, "x"}}, 0, 1},
      {"EraseSavedLinesDoesNothing", "aaa" CSI "3J", {{0, "aaa"}}, 0, 3},
      {"EraseInLine", "abcdef" CSI "4G" CSI "K\r\nabcdef" CSI "4G" CSI "1K\r\nabcdef" CSI "2K",
       {{0, "abc"}, {1, "    ef"}}, 2, 6},
      {"EraseUsesThePen", "abc" CSI "44m" CSI "2K", {}, 0, 3, {{0, 0, 0x17}, {0, 79, 0x17}}},
      {"EraseCharacter", "abcdef" CSI "2G" CSI "3X", {{0, "a   ef"}}, 0, 1},
      {"EraseCharacterHugeCount", "abcdef" CSI "2G" CSI "65535X", {{0, "a"}}, 0, 1},
      {"InsertCharacter", "abcdef" CSI "2G" CSI "2@", {{0, "a  bcdef"}}, 0, 1},
      {"InsertCharacterPushesCellsOffTheRow", Digits80 + CSI "3G" CSI "99999@",
       {{0, "01"}}, 0, 2},
      {"DeleteCharacter", "abcdef" CSI "2G" CSI "2P", {{0, "adef"}}, 0, 1},
      {"DeleteCharacterHugeCount", "abcdef" CSI "2G" CSI "65535P", {{0, "a"}}, 0, 1},
      {"InsertLine", "a\r\nb\r\nc" CSI "2;3H" CSI "L", {{0, "a"}, {2, "b"}, {3, "c"}}, 1, 0},
      {"DeleteLine", "a\r\nb\r\nc" CSI "1;2H" CSI "2M", {{0, "c"}}, 0, 0},
      {"InsertLineHugeCountInsideARegion",
       "a\r\nb\r\nc\r\nd" CSI "2;3r" CSI "2;1H" CSI "65535L", {{0, "a"}, {3, "d"}}, 1, 0},
      {"InsertLineOutsideTheRegionDoesNothing", "a\r\nb" CSI "3;5r" CSI "1;1H" CSI "L",
       {{0, "a"}, {1, "b"}}, 0, 0},

      // --- Tabs
      {"SetAndClearTabStops", CSI "1;5H" ESC "H" CSI "1;1H\tA" CSI "1;5H" CSI "g\r\tB",
       {{0, "    A   B"}}, 0, 9},
      {"ClearAllTabStops", CSI "3g\tX", {{0, std::string(79, ' ') + "X"}}, 0, 79},
      {"TabForwardAndBack", CSI "2Ia" CSI "2Zb", {{0, "        b       a"}}, 0, 9},

      // --- Repeat
      {"RepeatTheLastCharacter", "ab" CSI "3b", {{0, "abbbb"}}, 0, 5},
      {"RepeatWithNothingPrintedDoesNothing", CSI "5b", {}, 0, 0},
      {"HugeRepeatIsBoundedAndExact", "a" CSI "65535b",
       [] {
         // Built by a lambda called on the spot, which saves listing 25 rows by hand. The a and
         // its 65535 repeats make 65536 characters: 819 full rows take 65520, and 16 are left for
         // the row after them.
         std::map<int, std::string> rows;
         for (int r = 0; r < 24; ++r) rows[r] = std::string(80, 'a');
         // The cursor stops just after these 16, at column 16. A repeat cut short or off by one
         // would change both this row and the cursor, which is how the case shows the count to be
         // exact.
         rows[24] = std::string(16, 'a');
         return rows;
       }(),
       24, 16},
      {"RepeatScrollsOnlyTheRegion", "top" CSI "2;4r" CSI "4;1H" "a" CSI "399b",
       {{0, "top"}, {1, std::string(80, 'a')}, {2, std::string(80, 'a')}, {3, std::string(80, 'a')}},
       3, 79},
      {"RepeatBelowTheRegionGoesOnOverTheLastRow", CSI "1;10r" CSI "25;1H" "b" CSI "200b",
       {{24, std::string(80, 'b')}}, 24, 41},

      // --- Attributes
      {"Colours", CSI "31ma" CSI "1;34mb" CSI "0;44;33mc" CSI "0;5md" CSI "0;7me" CSI "1mf"
                  CSI "0;8mg" CSI "mh",
       {{0, "abcdefgh"}}, 0, 8,
       {{0, 0, 0x04}, {0, 1, 0x09}, {0, 2, 0x16}, {0, 3, 0x87}, {0, 4, 0x70}, {0, 5, 0xF0},
        {0, 6, 0x00}, {0, 7, 0x07}}},
      {"AttributeResets", CSI "1;5;7;8;31;44m" CSI "22;25;27;28;39;49mx", {{0, "x"}}, 0, 1,
       {{0, 0, 0x07}}},
      {"ReverseConcealBoldAndBlinkCombine", CSI "1;7;101;34ma" CSI "8mb" CSI "27mc" CSI "28;5;49md",
       {{0, "abcd"}}, 0, 4, {{0, 0, 0x9C}, {0, 1, 0x99}, {0, 2, 0xCC}, {0, 3, 0x89}}},
      {"BrightColours", CSI "91ma" CSI "101mb", {{0, "ab"}}, 0, 2, {{0, 0, 0x0C}, {0, 1, 0xCC}}},
      {"IndexedColours", CSI "38;5;196ma" CSI "38;5;9mb" CSI "48;5;21mc" CSI "0;38:5:4md",
       {{0, "abcd"}}, 0, 4, {{0, 0, 0x04}, {0, 1, 0x0C}, {0, 2, 0x1C}, {0, 3, 0x01}}},
      {"TrueColours", CSI "38;2;255;255;0ma" CSI "38:2::0:170:0mb" CSI "38:2:0:0:170mc",
       {{0, "abc"}}, 0, 3, {{0, 0, 0x0E}, {0, 1, 0x02}, {0, 2, 0x01}}},
      {"ColourParametersAreNotAttributes", CSI "38;5;1ma" CSI "0;38;2;7;5;1;4mb" CSI "0;4:3;58:5:7mc",
       {{0, "abc"}}, 0, 3, {{0, 0, 0x04}, {0, 1, 0x00}, {0, 2, 0x07}}},
      {"SubParametersAfterAColourAreNotAttributes", CSI "38;5;1:7ma" CSI "0;31:7;44mb",
       {{0, "ab"}}, 0, 2, {{0, 0, 0x04}, {0, 1, 0x14}}},
      {"BadExtendedColourEndsTheSequence", CSI "1;38;5ma" CSI "0;38;5;300;1mb" CSI "0;31;38;7;5mc",
       {{0, "abc"}}, 0, 3, {{0, 0, 0x0F}, {0, 1, 0x07}, {0, 2, 0x04}}},
      {"SgrWithAPrivateMarkerIsIgnored", CSI ">4;1mx", {{0, "x"}}, 0, 1, {{0, 0, 0x07}}},
      {"ExtraParametersAreDropped", CSI + Times(32, "0;") + "31mx", {{0, "x"}}, 0, 1,
       {{0, 0, 0x07}}},

      // --- Strings
      {"OscEndedByBel", ESC "]0;title\x07" "x", {{0, "x"}}, 0, 1},
      {"HyperlinkEndedBySt", ESC "]8;;http://a.b/" ESC "\\link" ESC "]8;;" ESC "\\.",
       {{0, "link."}}, 0, 5},
      {"DcsApcPmSos",
       ESC "P1$rm" ESC "\\a" ESC "_apc\x07" "b" ESC "^pm" ESC "\\c" ESC "Xsos\x07" "d",
       {{0, "abcd"}}, 0, 4},
      {"StringsAbortedByCanAndSub", ESC "]0;abc\x18" "x" ESC "_abc\x1a" "y", {{0, "xy"}}, 0, 2},
      {"EscInsideAStringStartsASequence", ESC "]0;abc" CSI "31mx", {{0, "x"}}, 0, 1,
       {{0, 0, 0x04}}},
      {"EightBitBytesInsideAStringAreContent", ESC "]0;a\x9c\xe9\x07" "x", {{0, "x"}}, 0, 1},
      {"ControlsInsideAStringDoNothing", ESC "]0;a\r\nb\x07" "x", {{0, "x"}}, 0, 1},
      {"LongStringIsSwallowed", ESC "]0;" + std::string(100000, 'z') + "\x07" "x", {{0, "x"}}, 0, 1},

      // --- Malformed and unknown sequences
      {"OpenSequenceAcrossLinesExecutesItsControls", "ab" CSI "1\r\n;31mX", {{0, "ab"}, {1, "X"}},
       1, 1, {{1, 0, 0x0C}}},
      {"MalformedSequenceEndsAtItsFinalByte", CSI "1<2mtext", {{0, "text"}}, 0, 4},
      {"UnfinishedSequenceTakesTheNextFinalByte", CSI "1;2abc", {{0, " bc"}}, 0, 3},
      {"EightBitByteEndsASequence", CSI "1\xe9x" ESC "\xb0", {{0, "\xe9x\xb0"}}, 0, 3,
       {}, -1, CodePageBytes},
      {"EscRestartsASequence", ESC ESC "[31mx", {{0, "x"}}, 0, 1, {{0, 0, 0x04}}},
      {"CanInsideASequenceDrawsNothing", CSI "31\x18mx", {{0, "mx"}}, 0, 2, {{0, 0, 0x07}}},
      {"DosKeyReassignmentIsSwallowed", CSI "0;59;\"dir\";13pX" CSI "\"a\";\"b\"pY", {{0, "XY"}},
       0, 2},
      {"ModeAndSizeChangesAreIgnored", "ab" CSI "=1h" CSI "?3h" CSI "=1049h" CSI "=19h" CSI "4hc",
       {{0, "abc"}}, 0, 3},
      {"QueriesDrawNothing", "a" CSI "6n" CSI "c" CSI ">c" ESC "P$qm" ESC "\\" ESC "Z" "b",
       {{0, "ab"}}, 0, 2},
      {"CharacterSetDesignationsDrawNothing", ESC "(0" ESC "(Bq" ESC ")0" ESC "#8" ESC "=x",
       {{0, "qx"}}, 0, 2},
      {"ResetToInitialState", CSI "31mabc" CSI "5;10r" CSI "?7l" ESC "c" "x" CSI "1;80H" "yz",
       {{0, "x" + std::string(78, ' ') + "y"}, {1, "z"}}, 1, 1, {{0, 0, 0x07}}},
  };
}
// clang-format on

// How a case's bytes are cut into writes.
struct Split {
  const char* name;
  // Returns the lengths of the pieces in order, adding up to `size`. A plain function pointer, so
  // a new way to cut must be a function or a lambda without captures, and it takes the seed even
  // if it has no use for it.
  std::vector<std::size_t> (*cuts)(std::size_t size, std::uint32_t seed);
};

// The braces make a list of one element with the value `size`: 5 bytes give {5}. For size 0 this
// is one empty piece, where the other two functions return no pieces.
inline std::vector<std::size_t> Whole(std::size_t size, std::uint32_t) { return {size}; }
// Puts a cut inside every sequence and string, so a case passes only if the driver carries its
// parsing state from one write to the next.
inline std::vector<std::size_t> OneByteAtATime(std::size_t size, std::uint32_t) {
  // Parentheses matter here: they ask for `size` elements of value 1, while braces would give the
  // two elements `size` and 1.
  return std::vector<std::size_t>(size, 1);
}
// The same seed gives the same cuts on any platform, so a failing split can be run again: the
// standard fixes the output of mt19937, and the remainder below avoids the library distributions,
// whose results it leaves open.
inline std::vector<std::size_t> RandomSplit(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::size_t> pieces;
  while (size > 0) {
    // From 1 to 7 bytes, never 0, so the loop must end, and at most what is left, so the
    // subtraction cannot wrap below zero. With 10 bytes and draws of 7 and 5 the pieces are 7 and
    // 3. The template argument is spelled out because the generator's result type need not be
    // size_t.
    const std::size_t piece = std::min<std::size_t>(size, 1 + random() % 7);
    pieces.push_back(piece);
    size -= piece;
  }
  return pieces;
}

}  // namespace scrivlet::host::driver_table
