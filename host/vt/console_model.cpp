#include "host/vt/console_model.h"

#include <algorithm>
#include <utility>


namespace scrivlet::host {
namespace {

constexpr int LastRow = ScreenRows - 1;
constexpr int LastColumn = ScreenColumns - 1;
constexpr int TabWidth = 8;

constexpr std::uint32_t Key(std::uint8_t final, std::uint8_t intermediate = 0,
                            std::uint8_t marker = 0) {
  return std::uint32_t{final} | std::uint32_t{intermediate} << 8 | std::uint32_t{marker} << 16;
}

}  // namespace

ConsoleModel::ConsoleModel(TextScreen& screen) : screen_(screen) {
  for (int c = 0; c < ScreenColumns; c += TabWidth) tabStops_[c] = true;
}

void ConsoleModel::Resync() {
  if (pendingWrap_ && (Column() != LastColumn || Row() != wrapRow_)) pendingWrap_ = false;
}

// --- Characters -------------------------------------------------------------

// Runs that reach the last column, or follow a pending wrap (runs that end
// before it are drawn inline by Print). Writing the last column leaves a
// pending wrap (VT100): the
// cursor stays there and only the next character wraps, so a line of exactly
// 80 characters followed by CR LF stays on its own row. With autowrap off,
// the last column is overwritten by each further character.
void ConsoleModel::PrintWrapping(const std::uint8_t* bytes, std::size_t count) {
  if (!lineDrawing_) {
    DrawWrapping(bytes, count);
    return;
  }
  // The DEC special graphics set: the run is drawn in the code page's
  // characters, a screen width at a time.
  std::array<std::uint8_t, ScreenColumns> drawn;
  while (count != 0) {
    const std::size_t n = std::min<std::size_t>(count, drawn.size());
    DrawLineDrawing(bytes, drawn.data(), n);
    DrawWrapping(drawn.data(), n);
    bytes += n;
    count -= n;
  }
}

void ConsoleModel::DrawWrapping(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  const std::uint8_t attribute = attribute_;
  lastPrinted_ = bytes[count - 1];
  hasLastPrinted_ = true;
  while (count != 0) {
    if (pendingWrap_) {
      pendingWrap_ = false;
      if (autoWrap_) {
        screen_.PlaceCursor(Row(), 0);
        LineFeed();
      }
    }
    const int row = Row();
    const int column = Column();
    TextScreen::Row& cells = screen_.RowAt(row);
    const std::size_t room = static_cast<std::size_t>(ScreenColumns - column);
    if (count < room) {
      FillCells(cells.data() + column, bytes, count, attribute);
      screen_.PlaceCursor(row, column + static_cast<int>(count));
      return;
    }
    if (!autoWrap_) {
      FillCells(cells.data() + column, bytes, room - 1, attribute);
      cells[LastColumn] = Cell{bytes[count - 1], attribute};
      screen_.PlaceCursor(row, LastColumn);
      return;
    }
    FillCells(cells.data() + column, bytes, room, attribute);
    screen_.PlaceCursor(row, LastColumn);
    pendingWrap_ = true;
    wrapRow_ = row;
    bytes += room;
    count -= room;
  }
}

// REP - ECMA-48 8.3.103. Once the region has filled up, the picture repeats
// every 80 characters, so a huge count is cut down to a bounded one that
// leaves the same screen and cursor. The character repeated is the one that
// was drawn (a line-drawing character is not mapped twice).
void ConsoleModel::Repeat(int count) {
  if (!hasLastPrinted_) return;
  constexpr int Bound = 2 * ScreenRows * ScreenColumns;
  if (count > Bound) count = Bound + (count - Bound) % ScreenColumns;
  std::array<std::uint8_t, ScreenColumns> run;
  run.fill(lastPrinted_);
  while (count > 0) {
    const int n = std::min(count, ScreenColumns);
    DrawWrapping(run.data(), static_cast<std::size_t>(n));
    count -= n;
  }
}

// --- Cursor and scrolling ---------------------------------------------------

void ConsoleModel::MoveTo(int row, int column) {
  pendingWrap_ = false;
  screen_.PlaceCursor(std::clamp(row, 0, LastRow), std::clamp(column, 0, LastColumn));
}

// A line feed on the bottom row of the scroll region scrolls the region and
// brings in a blank row in attribute 07h (whatever the pen is). Below the
// region it only moves down, stopping at the last row.
void ConsoleModel::LineFeed() {
  pendingWrap_ = false;
  const int row = Row();
  if (row == bottom_) {
    ScrollRegionUp(1, NormalAttribute);
  } else if (row < LastRow) {
    screen_.PlaceCursor(row + 1, Column());
  }
}

void ConsoleModel::ReverseIndex() {
  pendingWrap_ = false;
  const int row = Row();
  if (row == top_) {
    ScrollRegionDown(1, NormalAttribute);
  } else if (row > 0) {
    screen_.PlaceCursor(row - 1, Column());
  }
}

void ConsoleModel::ScrollRegionUp(int lines, std::uint8_t attribute) {
  // TextScreen turns its ring of rows when the region is the whole screen.
  screen_.ScrollUp(top_, 0, bottom_, LastColumn, std::min(lines, ScreenRows), attribute);
}

void ConsoleModel::ScrollRegionDown(int lines, std::uint8_t attribute) {
  screen_.ScrollDown(top_, 0, bottom_, LastColumn, std::min(lines, ScreenRows), attribute);
}

void ConsoleModel::TabForward(int count) {
  int column = Column();
  count = std::min(count, ScreenColumns);
  while (count-- > 0 && column < LastColumn) {
    ++column;
    while (column < LastColumn && !tabStops_[column]) ++column;
  }
  MoveTo(Row(), column);
}

void ConsoleModel::TabBackward(int count) {
  int column = Column();
  count = std::min(count, ScreenColumns);
  while (count-- > 0 && column > 0) {
    --column;
    while (column > 0 && !tabStops_[column]) --column;
  }
  MoveTo(Row(), column);
}

// CUU - ECMA-48 8.3.22. Stops at the top margin when starting inside the
// region (VT100), at the top of the screen otherwise.
void ConsoleModel::CUU_CursorUp(int count) {
  const int limit = Row() >= top_ ? top_ : 0;
  MoveTo(std::max(Row() - count, limit), Column());
}

// CUD - ECMA-48 8.3.19
void ConsoleModel::CUD_CursorDown(int count) {
  const int limit = Row() <= bottom_ ? bottom_ : LastRow;
  MoveTo(std::min(Row() + count, limit), Column());
}

// CUP - ECMA-48 8.3.21, HVP - ECMA-48 8.3.63
void ConsoleModel::CUP_CursorPosition(const VtSequence& s) {
  MoveTo(s.ParameterOr(0, 1) - 1, s.ParameterOr(1, 1) - 1);
}

// --- Erasing and editing ----------------------------------------------------
// Cells blanked by these take the current attribute, as a DOS ANSI driver
// clears with it; only scrolling by line feed uses 07h.
//
// The erases (ED, EL, ECH) never move the cursor, so they leave a pending
// wrap pending, and they take the cursor of a pending wrap as standing just
// past the last column (as VTE, Konsole, tmux and most terminals do): what
// lies from the cursor on is then nothing, so the last column, which holds
// the character just written, is kept, and the next character wraps.
int ConsoleModel::EraseColumn() const { return pendingWrap_ ? ScreenColumns : Column(); }

// The whole screen blanked in the current attribute; the cursor stays.
void ConsoleModel::EraseScreen() {
  screen_.Clear();
  if (attribute_ != NormalAttribute) screen_.Fill(0, 0, LastRow, LastColumn, attribute_);
}

// ED - ECMA-48 8.3.39. 2 clears the whole screen and homes the cursor, as
// DOS ANSI drivers do (captures from DOS rely on it). 3 erases the saved
// lines of a terminal; there are none here, so it does nothing.
void ConsoleModel::ED_EraseInDisplay(int mode) {
  const int row = Row(), column = EraseColumn();
  switch (mode) {
    case 0:
      screen_.Fill(row, column, row, LastColumn, attribute_);
      if (row < LastRow) screen_.Fill(row + 1, 0, LastRow, LastColumn, attribute_);
      break;
    case 1:
      if (row > 0) screen_.Fill(0, 0, row - 1, LastColumn, attribute_);
      screen_.Fill(row, 0, row, column, attribute_);
      break;
    case 2:
      EraseScreen();
      MoveTo(0, 0);
      break;
    default:
      break;
  }
}

// EL - ECMA-48 8.3.41
void ConsoleModel::EL_EraseInLine(int mode) {
  const int row = Row(), column = EraseColumn();
  switch (mode) {
    case 0: screen_.Fill(row, column, row, LastColumn, attribute_); break;
    case 1: screen_.Fill(row, 0, row, column, attribute_); break;
    case 2: screen_.Fill(row, 0, row, LastColumn, attribute_); break;
    default: break;
  }
}

// ECH - ECMA-48 8.3.38
void ConsoleModel::ECH_EraseCharacter(int count) {
  const int column = EraseColumn();
  const int last = std::min(column + count, ScreenColumns) - 1;
  screen_.Fill(Row(), column, Row(), last, attribute_);
}

// ICH - ECMA-48 8.3.64
void ConsoleModel::ICH_InsertCharacter(int count) {
  const int column = Column();
  count = std::min(count, ScreenColumns - column);
  TextScreen::Row& cells = screen_.RowAt(Row());
  std::copy_backward(cells.begin() + column, cells.end() - count, cells.end());
  screen_.Fill(Row(), column, Row(), column + count - 1, attribute_);
  pendingWrap_ = false;
}

// DCH - ECMA-48 8.3.26
void ConsoleModel::DCH_DeleteCharacter(int count) {
  const int column = Column();
  count = std::min(count, ScreenColumns - column);
  TextScreen::Row& cells = screen_.RowAt(Row());
  std::copy(cells.begin() + column + count, cells.end(), cells.begin() + column);
  screen_.Fill(Row(), ScreenColumns - count, Row(), LastColumn, attribute_);
  pendingWrap_ = false;
}

// IL - ECMA-48 8.3.67. Only inside the scroll region; the cursor goes to
// the first column, as on a VT102.
void ConsoleModel::IL_InsertLine(int count) {
  const int row = Row();
  if (row < top_ || row > bottom_) return;
  screen_.ScrollDown(row, 0, bottom_, LastColumn, std::min(count, ScreenRows), attribute_);
  MoveTo(row, 0);
}

// DL - ECMA-48 8.3.32
void ConsoleModel::DL_DeleteLine(int count) {
  const int row = Row();
  if (row < top_ || row > bottom_) return;
  screen_.ScrollUp(row, 0, bottom_, LastColumn, std::min(count, ScreenRows), attribute_);
  MoveTo(row, 0);
}

// TBC - ECMA-48 8.3.154
void ConsoleModel::TBC_TabClear(int mode) {
  if (mode == 0) tabStops_[Column()] = false;
  if (mode == 3) tabStops_.fill(false);
}

// DECSTBM - set top and bottom margins. A region of fewer than two rows is
// refused; a good one homes the cursor.
void ConsoleModel::DECSTBM_SetScrollRegion(const VtSequence& s) {
  const int top = s.ParameterOr(0, 1) - 1;
  const int bottom = std::min(s.ParameterOr(1, ScreenRows), ScreenRows) - 1;
  if (top >= bottom) return;
  top_ = top;
  bottom_ = bottom;
  MoveTo(0, 0);
}

// DECSET/DECRST (`?`) and the DOS set/reset mode (`=`). Autowrap (7) and,
// with `?`, the alternate screen (47, 1047, 1049) mean something here; the
// screen's size and mode never change, and cursor visibility, mouse modes
// and the like are ignored.
void ConsoleModel::DECSET_SetPrivateMode(const VtSequence& s, bool on) {
  for (int i = 0; i < s.parameterCount; ++i) {
    const int mode = s.parameters[i];
    if (mode == 7) {
      autoWrap_ = on;
      if (!on) pendingWrap_ = false;
    } else if (s.privateMarker == '?' && (mode == 47 || mode == 1047 || mode == 1049)) {
      SwitchScreen(mode, on);
    }
  }
}

// The alternate screen, as xterm and tmux keep it. 1049 saves the cursor
// (into the main screen's slot, as DECSC there would) and shows the
// alternate screen blanked; leaving it shows the main screen as it was and
// restores the cursor. 1047 and 47 switch without the cursor; leaving by
// 1047 blanks the alternate screen first. Asking for the screen that is
// already showing does nothing. The cursor keeps its place on a switch.
void ConsoleModel::SwitchScreen(int mode, bool alternate) {
  if (screen_.ShowingAlternate() == alternate) return;
  if (alternate) {
    if (mode == 1049) DECSC_SaveCursor();
    screen_.ShowAlternate(true);
    if (mode == 1049) EraseScreen();
    pendingWrap_ = false;
    return;
  }
  if (mode == 1047) EraseScreen();
  screen_.ShowAlternate(false);
  pendingWrap_ = false;
  if (mode == 1049) DECRC_RestoreCursor();
}

// --- Attributes -------------------------------------------------------------

void ConsoleModel::Compose() { attribute_ = AttributeOf(pen_); }

// SGR - ECMA-48 8.3.117 (host/vt/pen.h has the rules).
void ConsoleModel::SGR_SelectGraphicRendition(const VtSequence& s) {
  pen_.bits = ApplySgr(s, pen_.bits);
  Compose();
}

// DECSC - save cursor (ESC 7), and SCOSC (CSI s), which share one slot as in
// xterm: the position, the pen and the character sets. Each screen has its
// own slot.
void ConsoleModel::DECSC_SaveCursor() {
  saved_[screen_.ShowingAlternate()] = SavedCursor{Row(), Column(), pen_, sets_};
}

// DECRC - restore cursor (ESC 8), and SCORC (CSI u). Without a save it
// restores the start state: home, default pen, ASCII.
void ConsoleModel::DECRC_RestoreCursor() {
  const SavedCursor& saved = saved_[screen_.ShowingAlternate()];
  pen_ = saved.pen;
  Compose();
  UseCharacterSets(saved.sets);
  MoveTo(saved.row, saved.column);
}

void ConsoleModel::UseCharacterSets(const CharacterSets& sets) {
  sets_ = sets;
  lineDrawing_ = sets_.LineDrawing();
}

// SCS - designate G0 (`ESC ( F`) or G1 (`ESC ) F`); a set this driver
// does not have counts as unhandled and changes nothing.
void ConsoleModel::Designate(const VtSequence& s) {
  CharacterSets sets = sets_;
  if (!sets.Designate(s.Intermediate(), s.final)) {
    Unhandled(s, false);
    return;
  }
  UseCharacterSets(sets);
}

// RIS - ECMA-48 8.3.105: everything back to the start state, the main
// screen showing and both screens cleared.
void ConsoleModel::RIS_Reset() {
  pen_ = Pen{};
  Compose();
  UseCharacterSets(CharacterSets{});
  autoWrap_ = true;
  top_ = 0;
  bottom_ = LastRow;
  tabStops_.fill(false);
  for (int c = 0; c < ScreenColumns; c += TabWidth) tabStops_[c] = true;
  saved_.fill(SavedCursor{});
  hasLastPrinted_ = false;
  screen_.BlankAlternate();
  screen_.ShowAlternate(false);
  screen_.Clear();
  MoveTo(0, 0);
}

// --- Dispatch ---------------------------------------------------------------

// C0 controls. BEL, NUL and the rest draw nothing.
void ConsoleModel::Execute(std::uint8_t control) {
  switch (control) {
    case 0x08:  // BS: left one, stopping at the first column; erases nothing
      MoveTo(Row(), Column() - 1);
      break;
    case 0x09:  // HT
      TabForward(1);
      break;
    case 0x0A:  // LF
    case 0x0B:  // VT, taken as LF
    case 0x0C:  // FF, taken as LF
      LineFeed();
      break;
    case 0x0D:  // CR
      MoveTo(Row(), 0);
      break;
    default:
      if (control == 0x0E || control == 0x0F) {  // SO: G1 in use, SI: G0 in use
        CharacterSets sets = sets_;
        sets.inUse = control == 0x0E ? 1 : 0;
        UseCharacterSets(sets);
      }
      break;
  }
}

// The control sequences other than SGR (CsiDispatch takes that itself).
void ConsoleModel::ControlFunction(const VtSequence& s) {
  // A DOS key reassignment (it carries a quoted string) is swallowed: a
  // captured file must never be able to redefine keys.
  if (s.quoted) return;
  if (s.ignore || s.intermediateCount > 1) {
    Unhandled(s, true);
    return;
  }
  const int n = s.ParameterOr(0, 1);
  switch (Key(s.final, s.Intermediate(), s.privateMarker)) {
    case Key('A'): CUU_CursorUp(n); break;                            // CUU - ECMA-48 8.3.22
    case Key('B'): CUD_CursorDown(n); break;                          // CUD - ECMA-48 8.3.19
    case Key('C'): MoveTo(Row(), Column() + n); break;                // CUF - ECMA-48 8.3.20
    case Key('D'): MoveTo(Row(), Column() - n); break;                // CUB - ECMA-48 8.3.18
    case Key('E'): CUD_CursorDown(n); MoveTo(Row(), 0); break;        // CNL - ECMA-48 8.3.12
    case Key('F'): CUU_CursorUp(n); MoveTo(Row(), 0); break;          // CPL - ECMA-48 8.3.13
    case Key('G'):                                                    // CHA - ECMA-48 8.3.9
    case Key('`'): MoveTo(Row(), n - 1); break;                       // HPA - ECMA-48 8.3.57
    case Key('a'): MoveTo(Row(), Column() + n); break;                // HPR - ECMA-48 8.3.59
    case Key('d'): MoveTo(n - 1, Column()); break;                    // VPA - ECMA-48 8.3.158
    case Key('e'): MoveTo(Row() + n, Column()); break;                // VPR - ECMA-48 8.3.160
    case Key('H'):                                                    // CUP - ECMA-48 8.3.21
    case Key('f'): CUP_CursorPosition(s); break;                      // HVP - ECMA-48 8.3.63
    case Key('I'): TabForward(n); break;                              // CHT - ECMA-48 8.3.10
    case Key('Z'): TabBackward(n); break;                             // CBT - ECMA-48 8.3.7
    case Key('J'):                                                    // ED - ECMA-48 8.3.39
    case Key('J', 0, '?'): ED_EraseInDisplay(s.Parameter(0)); break;  // DECSED
    case Key('K'):                                                    // EL - ECMA-48 8.3.41
    case Key('K', 0, '?'): EL_EraseInLine(s.Parameter(0)); break;     // DECSEL
    case Key('X'): ECH_EraseCharacter(n); break;                      // ECH - ECMA-48 8.3.38
    case Key('@'): ICH_InsertCharacter(n); break;                     // ICH - ECMA-48 8.3.64
    case Key('P'): DCH_DeleteCharacter(n); break;                     // DCH - ECMA-48 8.3.26
    case Key('L'): IL_InsertLine(n); break;                           // IL - ECMA-48 8.3.67
    case Key('M'): DL_DeleteLine(n); break;                           // DL - ECMA-48 8.3.32
    case Key('S'): ScrollRegionUp(n, attribute_); break;              // SU - ECMA-48 8.3.147
    case Key('T'): ScrollRegionDown(n, attribute_); break;            // SD - ECMA-48 8.3.113
    case Key('b'): Repeat(n); break;                                  // REP - ECMA-48 8.3.103
    case Key('g'): TBC_TabClear(s.Parameter(0)); break;               // TBC - ECMA-48 8.3.154
    case Key('r'): DECSTBM_SetScrollRegion(s); break;                 // DECSTBM
    case Key('s'): DECSC_SaveCursor(); break;                         // SCOSC
    case Key('u'): DECRC_RestoreCursor(); break;                      // SCORC
    case Key('h', 0, '?'):                                            // DECSET
    case Key('h', 0, '='): DECSET_SetPrivateMode(s, true); break;     // DOS set mode
    case Key('l', 0, '?'):                                            // DECRST
    case Key('l', 0, '='): DECSET_SetPrivateMode(s, false); break;    // DOS reset mode
    case Key('h'):                                                    // SM - ECMA-48 8.3.125
    case Key('l'):                                                    // RM - ECMA-48 8.3.106
      break;  // no ANSI mode (insert, new line...) is kept: consumed, ignored
    default:
      // Everything else, queries (DSR, DA, DECRQSS...) included, draws
      // nothing and is never answered.
      Unhandled(s, true);
      break;
  }
}

void ConsoleModel::EscDispatch(const VtSequence& s) {
  if (s.ignore) {
    Unhandled(s, false);
    return;
  }
  if (s.intermediateCount > 0) {
    if (s.intermediateCount == 1 && (s.Intermediate() == '(' || s.Intermediate() == ')')) {
      Designate(s);
      return;
    }
    // The other designations (G2, G3, multi-byte sets), DECALN (ESC # 8)
    // and the like: consumed, nothing drawn.
    Unhandled(s, false);
    return;
  }
  switch (s.final) {
    case '7': DECSC_SaveCursor(); break;                 // DECSC
    case '8': DECRC_RestoreCursor(); break;              // DECRC
    case 'D': LineFeed(); break;                         // IND
    case 'E': MoveTo(Row(), 0); LineFeed(); break;       // NEL - ECMA-48 8.3.86
    case 'M': ReverseIndex(); break;                     // RI - ECMA-48 8.3.104
    case 'H': tabStops_[Column()] = true; break;         // HTS - ECMA-48 8.3.62
    case 'c': RIS_Reset(); break;                        // RIS - ECMA-48 8.3.105
    case '\\': break;                                    // ST - ECMA-48 8.3.143, ends a string
    case '=':                                            // DECKPAM
    case '>': break;                                     // DECKPNM: keypad modes, ignored
    default: Unhandled(s, false); break;
  }
}

}  // namespace scrivlet::host
