// UnixModel: the console of Unix captures, as VtParser's sink.
//
// The same controls and sequences as ConsoleModel, drawn into a CharScreen
// of characters: the bytes of a print run are decoded as UTF-8 (the decoder's
// state carries over from one run to the next, and any control, escape or
// string that comes in the middle of a sequence ends it as U+FFFD), each
// character takes the cells its width says, marks join the character before
// them, and each row remembers whether the text wrapped from it into the
// next row. It also keeps the rows of a line that scrolled off the top, for
// the line's capture. host/vt/README.md lists the rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/video/char_screen.h"
#include "host/vt/character_sets.h"
#include "host/vt/pen.h"
#include "host/vt/utf8_decoder.h"
#include "host/vt/vt_parser.h"

namespace scrivlet::host {

class UnixModel {
 public:
  // Text kept of the rows of one line that scrolled off the top.
  static constexpr std::size_t SpillLimit = 64 * 1024;

  explicit UnixModel(CharScreen& screen);

  // The sink of VtParser.
  void Print(const std::uint8_t* bytes, std::size_t count);
  void Execute(std::uint8_t control);
  void CsiDispatch(const VtSequence& sequence);
  void EscDispatch(const VtSequence& sequence);
  void StringStart(VtString) { EndSequence(); }
  void StringEnd(VtString) {}

  // A UTF-8 sequence left open is ended as U+FFFD.
  void EndSequence() {
    if (decoder_.Finish()) PutCharacter(ReplacementCharacter);
  }

  // The text (UTF-8) of the rows of the line that starts above row 0 and
  // wrapped into it: rows that scrolled off the top of the main screen. At
  // most SpillLimit bytes (whole characters); past that the start is gone.
  const std::string& Spill() const { return spill_; }

  // The text of a row's columns before `end`, as UTF-8 (wide characters
  // once, their padding not at all); trailing blanks kept.
  void AppendRowText(int row, std::string& out, int end) const;

  std::uint8_t Attribute() const { return attribute_; }
  bool PendingWrap() const { return pendingWrap_; }

 private:
  struct SavedCursor {
    int row = 0;
    int column = 0;
    Pen pen;
    CharacterSets sets;
  };

  int Row() const { return screen_.CursorRow(); }
  int Column() const { return screen_.CursorColumn(); }
  void PutAscii(const std::uint8_t* bytes, std::size_t count);
  void PutCharacter(char32_t c);
  int Width(char32_t c);  // CharWidth, through a small cache
  void AttachMark(char32_t mark);
  void WrapToNextRow();
  void UseCharacterSets(const CharacterSets& sets);
  void Designate(const VtSequence& s);
  int EraseColumn() const;
  void EraseScreen();
  void EraseRow(int row, int left, int right);
  void SwitchScreen(int mode, bool alternate);
  void MoveTo(int row, int column);
  void LineFeed(bool wrapped);
  void ReverseIndex();
  void ScrollRegionUp(int lines, std::uint8_t attribute);
  void ScrollRegionDown(int lines, std::uint8_t attribute);
  void RowsLeaveTop(int lines);
  void Repeat(int count);
  void TabForward(int count);
  void TabBackward(int count);
  void ControlFunction(const VtSequence& sequence);

  void ED_EraseInDisplay(int mode);
  void EL_EraseInLine(int mode);
  void ECH_EraseCharacter(int count);
  void ICH_InsertCharacter(int count);
  void DCH_DeleteCharacter(int count);
  void IL_InsertLine(int count);
  void DL_DeleteLine(int count);
  void DECSTBM_SetScrollRegion(const VtSequence& s);
  void DECSET_SetPrivateMode(const VtSequence& s, bool on);
  void DECSC_SaveCursor();
  void DECRC_RestoreCursor();
  void RIS_Reset();

  CharScreen& screen_;
  const int columns_;
  const int rows_;
  Utf8Decoder decoder_;
  Pen pen_;
  std::uint8_t attribute_ = 0x07;
  bool autoWrap_ = true;
  bool pendingWrap_ = false;
  int top_ = 0;
  int bottom_;
  std::vector<bool> tabStops_;
  CharacterSets sets_;
  bool lineDrawing_ = false;
  std::array<SavedCursor, 2> saved_{};
  char32_t lastPrinted_ = 0;  // 0: nothing printed since the start
  std::string spill_;
  struct WidthEntry {
    char32_t code = 0;  // U+0000 never comes here: the parser executes it
    std::int8_t width = 0;
  };
  std::array<WidthEntry, 256> widths_{};
};

}  // namespace scrivlet::host
