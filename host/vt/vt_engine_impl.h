// The members of VtEngine that are not inline in the class: included
// only by the two consoles' sources, each of which instantiates the engine
// for itself once (pc_model.cpp, unix_model.cpp).
#pragma once

#include <algorithm>

#include "host/vt/vt_engine.h"

namespace scrivlet::host {
namespace vt_engine {

constexpr std::uint32_t Key(std::uint8_t final, std::uint8_t intermediate = 0,
                            std::uint8_t marker = 0) {
  return std::uint32_t{final} | std::uint32_t{intermediate} << 8 | std::uint32_t{marker} << 16;
}

}  // namespace vt_engine

template <typename Derived, typename Screen>
VtEngine<Derived, Screen>::VtEngine(Screen& screen)
    : screen_(screen), size_(screen), bottom_(size_.rows - 1) {
  if constexpr (requires { tabStops_.resize(0); })
    tabStops_.resize(static_cast<std::size_t>(Columns()));
  ResetTabStops();
}

template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::ResetTabStops() {
  std::fill(tabStops_.begin(), tabStops_.end(), false);
  for (int c = 0; c < Columns(); c += vt_engine::TabWidth)
    tabStops_[static_cast<std::size_t>(c)] = true;
}

// --- Cursor and scrolling ---------------------------------------------------

// A line feed on the bottom row of the scroll region scrolls the region and
// brings in a blank row in attribute 07h (whatever the pen is). Below the
// region it only moves down, stopping at the last row. The row it leaves is
// marked as wrapped when autowrap made the line feed. A line feed that is a
// control of its own (LF, VT, FF, IND, NEL) marks it as not wrapped only
// where it ends the line there: on a row just filled to the last column,
// its wrap still pending. Anywhere else the row's mark stays as it is: a
// line feed from the first row of a line that wrapped (readline moving down
// over a long command) must not cut the line in two. On the last row below
// the region the text goes on over the same row, so a wrap there marks it
// not wrapped.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::LineFeed(bool wrapped) {
  const bool endsLine = pendingWrap_;
  pendingWrap_ = false;
  const int row = Row();
  if (row == bottom_) {
    if (wrapped || endsLine) Self().MarkWrapped(row, wrapped);
    ScrollRegionUp(1, NormalAttribute);
  } else if (row < LastRow()) {
    if (wrapped || endsLine) Self().MarkWrapped(row, wrapped);
    screen_.PlaceCursor(row + 1, Column());
  } else if (wrapped || endsLine) {
    Self().MarkWrapped(row, false);
  }
}

template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::ReverseIndex() {
  pendingWrap_ = false;
  const int row = Row();
  if (row == top_) {
    ScrollRegionDown(1, NormalAttribute);
  } else if (row > 0) {
    screen_.PlaceCursor(row - 1, Column());
  }
}

template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::ScrollRegionUp(int lines, Ink ink) {
  Self().RowsLeaveTop(lines);
  // The screens turn their ring of rows when the region is the whole screen.
  screen_.ScrollUp(top_, bottom_, std::min(lines, Rows()), ink);
}

template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::ScrollRegionDown(int lines, Ink ink) {
  if (top_ == 0) Self().LineAboveTopEnds();
  screen_.ScrollDown(top_, bottom_, std::min(lines, Rows()), ink);
}

// HT and CHT. With a wrap pending the cursor stays at the last column and
// the wrap stays pending, as VTE and tmux keep it: the next character goes
// to the next row instead of over the last column (xterm cancels the wrap,
// and the character there is lost).
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::TabForward(int count) {
  if (pendingWrap_) return;
  int column = Column();
  const int last = LastColumn();
  count = std::min(count, Columns());
  while (count-- > 0 && column < last) {
    ++column;
    while (column < last && !tabStops_[static_cast<std::size_t>(column)]) ++column;
  }
  MoveTo(Row(), column);
}

template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::TabBackward(int count) {
  int column = Column();
  count = std::min(count, Columns());
  while (count-- > 0 && column > 0) {
    --column;
    while (column > 0 && !tabStops_[static_cast<std::size_t>(column)]) --column;
  }
  MoveTo(Row(), column);
}

// CUU - ECMA-48 8.3.22. Stops at the top margin when starting inside the
// region (VT100), at the top of the screen otherwise.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::CUU_CursorUp(int count) {
  const int limit = Row() >= top_ ? top_ : 0;
  MoveTo(std::max(Row() - count, limit), Column());
}

// CUD - ECMA-48 8.3.19
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::CUD_CursorDown(int count) {
  const int limit = Row() <= bottom_ ? bottom_ : LastRow();
  MoveTo(std::min(Row() + count, limit), Column());
}

// CUP - ECMA-48 8.3.21, HVP - ECMA-48 8.3.63
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::CUP_CursorPosition(const VtSequence& s) {
  MoveTo(s.ParameterOr(0, 1) - 1, s.ParameterOr(1, 1) - 1);
}

// --- Erasing and editing ----------------------------------------------------
// Cells blanked by these take the current attribute, as a DOS ANSI driver
// clears with it; only scrolling by line feed uses 07h.
//
// The erases (ED, EL, ECH) never move the cursor, so they leave a pending
// wrap pending, and they take the cursor of a pending wrap as standing just
// past the last column (EraseColumn; as VTE, Konsole, tmux and most
// terminals do): what lies from the cursor on is then nothing, so the last
// column, which holds the character just written, is kept, and the next
// character wraps. An erase that reaches the end of a row clears the row's
// wrap mark: what followed it on the row is gone, so the next row no longer
// continues it.

// Columns left..right (inclusive) of a row; nothing when left is past them.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::EraseInRow(int row, int left, int right) {
  if (left > right || left > LastColumn()) return;
  screen_.Fill(row, left, row, right, Self().EraseInk());
  if (right >= LastColumn()) Self().MarkWrapped(row, false);
}

// Whole rows top..bottom (none when bottom < top).
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::EraseRows(int top, int bottom) {
  if (top == 0) Self().LineAboveTopEnds();
  for (int row = top; row <= bottom; ++row) EraseInRow(row, 0, LastColumn());
}

// The whole screen blanked in the current attribute; the cursor stays. The
// clear goes through the screen's Clear, which a display notices.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::EraseScreen() {
  screen_.Clear();
  const auto ink = Self().EraseInk();
  if (ink != NormalAttribute) screen_.Fill(0, 0, LastRow(), LastColumn(), ink);
  Self().LineAboveTopEnds();
}

// ED - ECMA-48 8.3.39. 2 clears the whole screen and homes the cursor, as
// DOS ANSI drivers do (captures from DOS rely on it). 3 erases the saved
// lines of a terminal; there are none here, so it does nothing.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::ED_EraseInDisplay(int mode) {
  const int row = Row(), column = EraseColumn();
  switch (mode) {
    case 0:
      if (column == 0) {  // whole rows: one fill, which a screen can do at once
        if (row == 0) Self().ScreenClears();
        screen_.Fill(row, 0, LastRow(), LastColumn(), Self().EraseInk());
        for (int r = row; r <= LastRow(); ++r) Self().MarkWrapped(r, false);
        break;
      }
      EraseInRow(row, column, LastColumn());
      EraseRows(row + 1, LastRow());
      break;
    case 1:
      EraseRows(0, row - 1);
      EraseInRow(row, 0, std::min(column, LastColumn()));
      break;
    case 2:
      Self().ScreenClears();
      EraseScreen();
      MoveTo(0, 0);
      break;
    default: break;
  }
}

// EL - ECMA-48 8.3.41
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::EL_EraseInLine(int mode) {
  const int row = Row(), column = EraseColumn();
  switch (mode) {
    case 0: EraseInRow(row, column, LastColumn()); break;
    case 1: EraseInRow(row, 0, std::min(column, LastColumn())); break;
    case 2: EraseInRow(row, 0, LastColumn()); break;
    default: break;
  }
}

// ECH - ECMA-48 8.3.38
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::ECH_EraseCharacter(int count) {
  const int column = EraseColumn();
  EraseInRow(Row(), column, std::min(column + count, Columns()) - 1);
}

// ICH - ECMA-48 8.3.64
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::ICH_InsertCharacter(int count) {
  screen_.ShiftCells(Row(), Column(), std::min(count, Columns()), Self().EraseInk());
  pendingWrap_ = false;
}

// DCH - ECMA-48 8.3.26
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::DCH_DeleteCharacter(int count) {
  screen_.ShiftCells(Row(), Column(), -std::min(count, Columns()), Self().EraseInk());
  pendingWrap_ = false;
}

// IL - ECMA-48 8.3.67 and DL - ECMA-48 8.3.32: the rows from the cursor's
// to the region's bottom move down (IL) or up (DL). Only inside the scroll
// region; the cursor goes to the first column, as on a VT102.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::MoveRowsFromCursor(int count, bool up) {
  const int row = Row();
  if (row < top_ || row > bottom_) return;
  if (row == 0) Self().LineAboveTopEnds();
  if (up) {
    screen_.ScrollUp(row, bottom_, std::min(count, Rows()), Self().EraseInk());
  } else {
    screen_.ScrollDown(row, bottom_, std::min(count, Rows()), Self().EraseInk());
  }
  MoveTo(row, 0);
}

// TBC - ECMA-48 8.3.154
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::TBC_TabClear(int mode) {
  if (mode == 0) tabStops_[static_cast<std::size_t>(Column())] = false;
  if (mode == 3) std::fill(tabStops_.begin(), tabStops_.end(), false);
}

// DECSTBM - set top and bottom margins. A region of fewer than two rows is
// refused; a good one homes the cursor.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::DECSTBM_SetScrollRegion(const VtSequence& s) {
  const int top = s.ParameterOr(0, 1) - 1;
  const int bottom = std::min(s.ParameterOr(1, Rows()), Rows()) - 1;
  if (top >= bottom) return;
  top_ = top;
  bottom_ = bottom;
  MoveTo(0, 0);
}

// DECSET/DECRST (`?`) and the DOS set/reset mode (`=`). Autowrap (7) and,
// with `?`, the alternate screen (47, 1047, 1049) mean something here; the
// screen's size and mode never change, and cursor visibility, mouse modes
// and the like are ignored.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::DECSET_SetPrivateMode(const VtSequence& s, bool on) {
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
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::SwitchScreen(int mode, bool alternate) {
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

// --- Cursor saving, character sets, reset -----------------------------------

// DECSC - save cursor (ESC 7), and SCOSC (CSI s), which share one slot as in
// xterm: the position, the pen and the character sets. Each screen has its
// own slot.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::DECSC_SaveCursor() {
  saved_[screen_.ShowingAlternate()] = SavedCursor{Row(), Column(), pen_, sets_};
  Self().SaveStyle(screen_.ShowingAlternate());
}

// DECRC - restore cursor (ESC 8), and SCORC (CSI u). Without a save it
// restores the start state: home, default pen, ASCII.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::DECRC_RestoreCursor() {
  const SavedCursor& saved = saved_[screen_.ShowingAlternate()];
  pen_ = saved.pen;
  Compose();
  Self().RestoreStyle(screen_.ShowingAlternate());
  UseCharacterSets(saved.sets);
  MoveTo(saved.row, saved.column);
}

// SCS - designate G0 (`ESC ( F`) or G1 (`ESC ) F`); a set this console
// does not have counts as unhandled and changes nothing.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::Designate(const VtSequence& s) {
  CharacterSets sets = sets_;
  if (!sets.Designate(s.Intermediate(), s.final)) {
    Unhandled(s, false);
    return;
  }
  UseCharacterSets(sets);
}

// RIS - ECMA-48 8.3.105: everything back to the start state, the main
// screen showing and both screens cleared.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::RIS_Reset() {
  Self().ScreenClears();
  pen_ = Pen{};
  Compose();
  Self().ResetStyle();
  UseCharacterSets(CharacterSets{});
  autoWrap_ = true;
  top_ = 0;
  bottom_ = LastRow();
  ResetTabStops();
  saved_.fill(SavedCursor{});
  lastPrinted_ = 0;
  screen_.BlankAlternate();
  screen_.ShowAlternate(false);
  screen_.Clear();
  Self().LineAboveTopEnds();
  MoveTo(0, 0);
}

// --- Dispatch ---------------------------------------------------------------

// C0 controls. BEL, NUL and the rest draw nothing.
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::Execute(std::uint8_t control) {
  Self().EndPrint();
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
      LineFeed(false);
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
template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::ControlFunction(const VtSequence& s) {
  using vt_engine::Key;
  // A DOS key reassignment (it carries a quoted string) is swallowed: a
  // captured file must never be able to redefine keys.
  if (s.quoted) return;
  if (s.ignore || s.intermediateCount > 1) {
    Unhandled(s, true);
    return;
  }
  const int n = s.ParameterOr(0, 1);
  switch (Key(s.final, s.Intermediate(), s.privateMarker)) {
    case Key('A'): CUU_CursorUp(n); break;              // CUU - ECMA-48 8.3.22
    case Key('B'): CUD_CursorDown(n); break;            // CUD - ECMA-48 8.3.19
    case Key('C'): MoveTo(Row(), Column() + n); break;  // CUF - ECMA-48 8.3.20
    case Key('D'): MoveTo(Row(), Column() - n); break;  // CUB - ECMA-48 8.3.18
    case Key('E'):
      CUD_CursorDown(n);
      MoveTo(Row(), 0);
      break;  // CNL - ECMA-48 8.3.12
    case Key('F'):
      CUU_CursorUp(n);
      MoveTo(Row(), 0);
      break;                                                          // CPL - ECMA-48 8.3.13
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
    case Key('L'): MoveRowsFromCursor(n, false); break;               // IL - ECMA-48 8.3.67
    case Key('M'): MoveRowsFromCursor(n, true); break;                // DL - ECMA-48 8.3.32
    case Key('S'): ScrollRegionUp(n, Self().EraseInk()); break;       // SU - ECMA-48 8.3.147
    case Key('T'): ScrollRegionDown(n, Self().EraseInk()); break;     // SD - ECMA-48 8.3.113
    case Key('b'): Self().Repeat(n); break;                           // REP - ECMA-48 8.3.103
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

template <typename Derived, typename Screen>
void VtEngine<Derived, Screen>::EscDispatch(const VtSequence& s) {
  Self().EndPrint();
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
    case '7': DECSC_SaveCursor(); break;     // DECSC
    case '8': DECRC_RestoreCursor(); break;  // DECRC
    case 'D': LineFeed(false); break;        // IND
    case 'E':
      MoveTo(Row(), 0);
      LineFeed(false);
      break;                                                                // NEL - ECMA-48 8.3.86
    case 'M': ReverseIndex(); break;                                        // RI - ECMA-48 8.3.104
    case 'H': tabStops_[static_cast<std::size_t>(Column())] = true; break;  // HTS - ECMA-48 8.3.62
    case 'c': RIS_Reset(); break;                                           // RIS - ECMA-48 8.3.105
    case '\\': break;  // ST - ECMA-48 8.3.143, ends a string
    case '=':          // DECKPAM
    case '>': break;   // DECKPNM: keypad modes, ignored
    default: Unhandled(s, false); break;
  }
}

}  // namespace scrivlet::host
