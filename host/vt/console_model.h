// ConsoleModel: what the console driver does with the parser's events.
//
// It owns the driver's state apart from the cells and the cursor, which live
// in TextScreen (their one home, which the BIOS reads too): the pen that
// becomes the attribute byte, autowrap and the pending wrap, tab stops, the
// scroll region, the saved cursor and the last printed character (for REP).
// It is the VtParser's sink, a concrete class so that the parser calls it
// without a virtual call. No I/O, and no replies of any kind: nothing here
// can reach the keyboard buffer or any output.
//
// Choices where a driver could go more than one way are noted where they are
// made; host/vt/README.md lists them all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/video/text_screen.h"
#include "host/vt/character_sets.h"
#include "host/vt/pen.h"
#include "host/vt/vt_parser.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {

class ConsoleModel {
 public:
  explicit ConsoleModel(TextScreen& screen);

  // Called at the start of every write. Someone else (the BIOS) may have
  // moved the cursor since the last one; a pending wrap only survives if the
  // cursor is still where the wrap was left.
  void Resync();

  // A run of characters in one attribute (runtime/byte_ops.h): a Cell is
  // laid out as a character byte, then an attribute byte.
  static void FillCells(Cell* cells, const std::uint8_t* bytes, std::size_t count,
                        std::uint8_t attribute) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, attribute) == 1);
    scrivlet::FillCells(reinterpret_cast<std::uint8_t*>(cells), bytes, count, attribute);
  }

  // The sink of VtParser.
  void Print(const std::uint8_t* bytes, std::size_t count) {
    // The common case inline: a run in the ASCII set that ends before the
    // last column.
    const int row = Row(), column = Column();
    if (pendingWrap_ || lineDrawing_ || count == 0 ||
        count >= static_cast<std::size_t>(ScreenColumns - column)) {
      PrintWrapping(bytes, count);
      return;
    }
    FillCells(screen_.RowAt(row).data() + column, bytes, count, attribute_);
    screen_.PlaceCursor(row, column + static_cast<int>(count));
    lastPrinted_ = bytes[count - 1];
    hasLastPrinted_ = true;
  }
  void Execute(std::uint8_t control);
  void CsiDispatch(const VtSequence& sequence) {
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
  void StringStart(VtString) {}
  void StringEnd(VtString) {}

  // State for tests and the benchmark.
  std::uint8_t Attribute() const { return attribute_; }
  bool AutoWrap() const { return autoWrap_; }
  bool PendingWrap() const { return pendingWrap_; }
  int ScrollTop() const { return top_; }
  int ScrollBottom() const { return bottom_; }
  // Sequences that were well formed but mean nothing to this driver: how
  // many, and each one as it comes to an observer, if one is set (a
  // developer's tool lists them; the program sets none).
  std::uint64_t UnhandledCount() const { return unhandled_; }
  class UnhandledObserver {
   public:
    // `controlSequence`: CSI ... final, else ESC ... final.
    virtual void Unhandled(const VtSequence& sequence, bool controlSequence) = 0;

   protected:
    ~UnhandledObserver() = default;
  };
  void ObserveUnhandled(UnhandledObserver* observer) { observer_ = observer; }

 private:
  struct SavedCursor {
    int row = 0;
    int column = 0;
    Pen pen;
    CharacterSets sets;
  };

  int Row() const { return screen_.CursorRow(); }
  int Column() const { return screen_.CursorColumn(); }
  void PrintWrapping(const std::uint8_t* bytes, std::size_t count);
  void DrawWrapping(const std::uint8_t* bytes, std::size_t count);
  void UseCharacterSets(const CharacterSets& sets);
  void Designate(const VtSequence& s);
  int EraseColumn() const;
  void EraseScreen();
  void SwitchScreen(int mode, bool alternate);
  void MoveTo(int row, int column);
  void LineFeed();
  void ReverseIndex();
  void ScrollRegionUp(int lines, std::uint8_t attribute);
  void ScrollRegionDown(int lines, std::uint8_t attribute);
  void Repeat(int count);
  void TabForward(int count);
  void TabBackward(int count);
  void Compose();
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
  void IL_InsertLine(int count);
  void DL_DeleteLine(int count);
  void TBC_TabClear(int mode);
  void DECSTBM_SetScrollRegion(const VtSequence& s);
  void DECSET_SetPrivateMode(const VtSequence& s, bool on);
  void SGR_SelectGraphicRendition(const VtSequence& s);
  void DECSC_SaveCursor();
  void DECRC_RestoreCursor();
  void RIS_Reset();

  TextScreen& screen_;
  Pen pen_;
  std::uint8_t attribute_ = NormalAttribute;
  bool autoWrap_ = true;
  bool pendingWrap_ = false;
  int wrapRow_ = 0;
  int top_ = 0;
  int bottom_ = ScreenRows - 1;
  std::array<bool, ScreenColumns> tabStops_{};
  CharacterSets sets_;
  bool lineDrawing_ = false;  // the set in use is the DEC special graphics
  // One saved cursor per screen, main and alternate (as xterm): what DECSC
  // saves on the alternate screen never replaces what ?1049h saved.
  std::array<SavedCursor, 2> saved_{};
  bool hasLastPrinted_ = false;
  std::uint8_t lastPrinted_ = 0;
  std::uint64_t unhandled_ = 0;
  UnhandledObserver* observer_ = nullptr;
};

}  // namespace scrivlet::host
