// UnixModel: the console of Unix captures, as VtParser's sink.
//
// The same controls and sequences as PcModel (the two share them in
// VtEngine), drawn into a UnixScreen of characters: the bytes of a
// print run are decoded as UTF-8 (the decoder's state carries over from one
// run to the next, and any control, escape or string that comes in the
// middle of a sequence ends it as U+FFFD), each character takes the cells
// its width says, marks join the character before them, and each row
// remembers whether the text wrapped from it into the next row. It also
// keeps the rows of a line that scrolled off the top (UnixScrollback), for
// the line's capture. host/vt/README.md lists the rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/screen/unix_screen.h"
#include "host/screen/unix_scrollback.h"
#include "host/vt/utf8_decoder.h"
#include "host/vt/vt_engine.h"

namespace scrivlet::host {

class UnixModel : public VtEngine<UnixModel, UnixScreen> {
  using Engine = VtEngine<UnixModel, UnixScreen>;
  friend Engine;

 public:
  explicit UnixModel(UnixScreen& screen);

  // The sink of VtParser: the characters here, the rest in the engine.
  void Print(const std::uint8_t* bytes, std::size_t count);

  // A UTF-8 sequence left open is ended as U+FFFD.
  void EndSequence() {
    if (decoder_.Finish()) PutCharacter(ReplacementCharacter);
  }

  // The text kept of the rows of the line that starts above row 0 and
  // wrapped into it: rows that scrolled off the top of the main screen.
  const UnixScrollback& Scrollback() const { return scrollback_; }

 private:
  // The two ways characters are drawn: runs of the usual text as far as
  // they go (PutRun), and one character at a time for everything else
  // (PutCharacter).
  const std::uint8_t* PutRun(const std::uint8_t* bytes, const std::uint8_t* end);
  void PutCharacter(char32_t c);
  int Width(char32_t c);  // CharWidth, through a small cache
  void AttachMark(char32_t mark);
  void Repeat(int count);
  void RepeatRows(char32_t c, int width, int count);
  void RepeatWholeRows(CharCell cell, int rows);

  // The engine's hooks (vt_engine.h).
  void EndPrint() { EndSequence(); }
  void MarkWrapped(int row, bool wrapped) { screen_.SetWrapped(row, wrapped); }
  void RowsLeaveTop(int lines);
  [[gnu::noinline]] void HoldRowsLeaving(int lines);
  void LineAboveTopEnds() {
    if (!screen_.ShowingAlternate()) scrollback_.Clear();
  }

  Utf8Decoder decoder_;
  UnixScrollback scrollback_;
  struct WidthEntry {
    char32_t code = 0;  // U+0000 never comes here: the parser executes it
    std::int8_t width = 0;
  };
  std::array<WidthEntry, 256> widths_{};
};

extern template class VtEngine<UnixModel, UnixScreen>;

}  // namespace scrivlet::host
