// VtEngine: what the two consoles do alike, written once.
//
// PcModel (the PC's 80x25 PcScreen of bytes) and UnixModel (a
// UnixScreen of characters, sized at start) are VtParser's sinks. Beside
// their screen they keep the same state: the pen and its attribute byte,
// autowrap and the pending wrap, the scroll region, tab stops, the character
// sets, a saved cursor per screen, the last character printed (for REP) and
// a count of what was ignored; and most controls and sequences act the same
// on both: cursor moves, tabs, erases, inserts and deletes, scrolls, the
// region, modes, the alternate screen, save and restore, SCS, RIS. All of
// that lives here once.
//
// It is a class template over the console that derives from it (Derived)
// and its screen, so that every call, the parser's into the sink and the
// engine's into the console and the screen, is a direct call the compiler
// can inline: there is no virtual call anywhere. The printing of characters
// stays with each console, where the two differ most and where the time
// goes.
//
// Derived provides, as members the engine can reach (it befriends Engine):
//   Print(bytes, count)        the parser's print run
//   Repeat(count)              REP: the last character printed, again
//   PlainSgrPass(p, end, pen)  ApplyPlainSgr, the console's own way
// and may hide any of these, which the engine calls through Derived (the
// defaults here do nothing):
//   EndPrint()                 a control, sequence or string comes
//   MarkWrapped(row, wrapped)  the row's text goes on in the next row, or not
//   RowsLeaveTop(lines)        rows are about to scroll off the region's top
//   LineAboveTopEnds()         row 0 is erased or moved by something other
//                              than a scroll up: nothing above it goes on
//                              into it any more
//   EraseInk()                 what erased cells and rows that scroll in
//                              are drawn in (default: the attribute byte)
//   StyleSgr(sequence)         an SGR came, after the pen took it
//   TakesPlainSgr()            PlainSgr may take SGR whole (default: yes)
//   SaveStyle(slot), RestoreStyle(slot), ResetStyle()
//                              DECSC, DECRC (slot: the screen) and RIS
//   StringData(bytes, count)   the content of an OSC string, in pieces
//   ScreenClears()             the whole screen is about to be cleared (ED 2,
//                              ED 0 from the home position, RIS)
//
// The Screen has the cursor (CursorRow, CursorColumn, PlaceCursor), its
// size (Rows, Columns), the grids (ShowingAlternate, ShowAlternate,
// BlankAlternate) and the cell operations: Fill (an inclusive rectangle),
// ScrollUp and ScrollDown (rows top..bottom), ShiftCells and Clear.
//
// Choices where a driver could go more than one way are noted where they are
// made; host/vt/README.md lists them all.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/screen/colours.h"
#include "host/vt/character_sets.h"
#include "host/vt/pen.h"
#include "host/vt/vt_parser.h"

namespace scrivlet::host {

// Sees every sequence a console ignores, when one is set (a developer's
// tool lists them; the program sets none).
class VtUnhandledObserver {
 public:
  // `controlSequence`: CSI ... final, else ESC ... final.
  virtual void Unhandled(const VtSequence& sequence, bool controlSequence) = 0;

 protected:
  ~VtUnhandledObserver() = default;
};

namespace vt_engine {

// The screen's size and the tab stops, for a screen of a size chosen at run
// time: read from the screen at start (and by a console that resizes it)
// and kept beside the state the handlers use.
template <typename Screen>
struct Geometry {
  using TabStops = std::vector<bool>;
  explicit Geometry(const Screen& screen) : rows(screen.Rows()), columns(screen.Columns()) {}
  int rows;
  int columns;
};
// The same for a screen whose size is a constant (FixedColumns): constants
// here too, and the tab stops an array.
template <typename Screen>
requires requires { Screen::FixedColumns; }
struct Geometry<Screen> {
  using TabStops = std::array<bool, Screen::FixedColumns>;
  explicit Geometry(const Screen&) {}
  static constexpr int rows = Screen::Rows();
  static constexpr int columns = Screen::Columns();
};

constexpr int TabWidth = 8;

}  // namespace vt_engine

template <typename Derived, typename Screen>
class VtEngine {
 public:
  using UnhandledObserver = VtUnhandledObserver;

  // The sink of VtParser, but for Print (Derived's).
  void Execute(std::uint8_t control);
  void CsiDispatch(const VtSequence& sequence) {
    Self().EndPrint();
    // SGR is most of the sequences in a coloured capture: straight there,
    // before the work the other controls share.
    if (sequence.final == 'm' && sequence.privateMarker == 0 && sequence.intermediateCount == 0 &&
        !sequence.ignore && !sequence.quoted) {
      SGR_SelectGraphicRendition(sequence);
      return;
    }
    ControlFunction(sequence);
  }
  void EscDispatch(const VtSequence& sequence);
  // The parser's shortcut for a plain SGR sequence (ApplyPlainSgr), `p`
  // just after `ESC [`: the byte after it when it was taken whole, else
  // nullptr and nothing changed. What the states and CsiDispatch do with
  // it: the print before it ended, then the pen and its attribute.
  const std::uint8_t* PlainSgr(const std::uint8_t* p, const std::uint8_t* end) {
    if (!Self().TakesPlainSgr()) return nullptr;
    std::uint16_t pen = pen_.bits;
    const std::uint8_t* const after = Self().PlainSgrPass(p, end, pen);
    if (after == nullptr) return nullptr;
    Self().EndPrint();
    pen_.bits = pen;
    Compose();
    return after;
  }
  // CR then LF, as Execute takes them one after the other with no
  // character left to end before them (the consoles' line-end shortcuts).
  void CarriageReturnLineFeed() {
    MoveTo(Row(), 0);
    LineFeed(false);
  }
  void StringStart(VtString) { Self().EndPrint(); }
  void StringData(const std::uint8_t*, std::size_t) {}
  void StringEnd(VtString) {}

  // State for tests and the benchmark.
  std::uint8_t Attribute() const { return attribute_; }
  bool AutoWrap() const { return autoWrap_; }
  bool PendingWrap() const { return pendingWrap_; }
  int ScrollTop() const { return top_; }
  int ScrollBottom() const { return bottom_; }
  // Sequences that were well formed but mean nothing to this console: how
  // many, and each one as it comes to an observer, if one is set.
  std::uint64_t UnhandledCount() const { return unhandled_; }
  void ObserveUnhandled(UnhandledObserver* observer) { observer_ = observer; }

 protected:
  explicit VtEngine(Screen& screen);

  struct SavedCursor {
    int row = 0;
    int column = 0;
    Pen pen;
    CharacterSets sets;
  };

  Derived& Self() { return static_cast<Derived&>(*this); }
  int Row() const { return screen_.CursorRow(); }
  int Column() const { return screen_.CursorColumn(); }
  int Rows() const { return size_.rows; }
  int Columns() const { return size_.columns; }
  int LastRow() const { return size_.rows - 1; }
  int LastColumn() const { return size_.columns - 1; }

  // The hooks' defaults (see the top of the file).
  void EndPrint() {}
  bool TakesPlainSgr() const { return true; }
  void MarkWrapped(int, bool) {}
  void RowsLeaveTop(int) {}
  void LineAboveTopEnds() {}
  std::uint8_t EraseInk() const { return attribute_; }
  void StyleSgr(const VtSequence&) {}
  void SaveStyle(int) {}
  void RestoreStyle(int) {}
  void ResetStyle() {}
  void ScreenClears() {}

  void MoveTo(int row, int column) {
    pendingWrap_ = false;
    screen_.PlaceCursor(std::clamp(row, 0, LastRow()), std::clamp(column, 0, LastColumn()));
  }
  // A pending wrap taken by the next character: the start of the next row.
  void WrapToNextRow() {
    screen_.PlaceCursor(Row(), 0);
    LineFeed(true);
  }
  void LineFeed(bool wrapped);
  void ReverseIndex();
  // What the screen's cells are drawn in: the attribute byte, or more.
  using Ink = typename Screen::Ink;
  void ScrollRegionUp(int lines, Ink ink);
  void ScrollRegionDown(int lines, Ink ink);
  void TabForward(int count);
  void TabBackward(int count);
  void ResetTabStops();
  void UseCharacterSets(const CharacterSets& sets) {
    sets_ = sets;
    lineDrawing_ = sets_.LineDrawing();
  }
  void Designate(const VtSequence& s);
  int EraseColumn() const { return pendingWrap_ ? Columns() : Column(); }
  void EraseInRow(int row, int left, int right);
  void EraseRows(int top, int bottom);
  void EraseScreen();
  void SwitchScreen(int mode, bool alternate);
  void Compose() { attribute_ = AttributeOf(pen_); }
  void ControlFunction(const VtSequence& sequence);
  void Unhandled(const VtSequence& s, bool controlSequence) {
    ++unhandled_;
    if (observer_ != nullptr) observer_->Unhandled(s, controlSequence);
  }

  // The controls and sequences, one handler each.
  void CUU_CursorUp(int count);
  void CUD_CursorDown(int count);
  void CUP_CursorPosition(const VtSequence& s);
  void ED_EraseInDisplay(int mode);
  void EL_EraseInLine(int mode);
  void ECH_EraseCharacter(int count);
  void ICH_InsertCharacter(int count);
  void DCH_DeleteCharacter(int count);
  void MoveRowsFromCursor(int count, bool up);  // IL, DL
  void TBC_TabClear(int mode);
  void DECSTBM_SetScrollRegion(const VtSequence& s);
  void DECSET_SetPrivateMode(const VtSequence& s, bool on);
  void SGR_SelectGraphicRendition(const VtSequence& s) {
    pen_.bits = ApplySgr(s, pen_.bits);
    Compose();
    Self().StyleSgr(s);
  }
  void DECSC_SaveCursor();
  void DECRC_RestoreCursor();
  void RIS_Reset();

  Screen& screen_;
  // Changed only by a console whose screen can change size (UnixModel::Resize).
  [[no_unique_address]] vt_engine::Geometry<Screen> size_;
  Pen pen_;
  std::uint8_t attribute_ = NormalAttribute;
  bool autoWrap_ = true;
  bool pendingWrap_ = false;
  bool lineDrawing_ = false;  // the set in use is the DEC special graphics
  int top_ = 0;
  int bottom_;
  typename vt_engine::Geometry<Screen>::TabStops tabStops_{};
  CharacterSets sets_;
  // One saved cursor per screen, main and alternate (as xterm): what DECSC
  // saves on the alternate screen never replaces what ?1049h saved.
  std::array<SavedCursor, 2> saved_{};
  char32_t lastPrinted_ = 0;  // 0: nothing printed since the start (or RIS)
  std::uint64_t unhandled_ = 0;
  UnhandledObserver* observer_ = nullptr;
};

}  // namespace scrivlet::host
