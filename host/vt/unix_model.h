// UnixModel: the console of Unix captures, as VtParser's sink.
//
// The same controls and sequences as PcModel (the two share them in
// VtEngine), drawn into a UnixScreen of characters: the bytes of a
// print run are decoded as UTF-8 (the decoder's state carries over from one
// run to the next, and any control, escape or string that comes in the
// middle of a sequence ends it as U+FFFD), each character takes the cells
// its width says, marks join the character before them, and each row
// remembers whether the text wrapped from it into the next row. It also
// keeps the rows of a line that scrolled off the top, for the line's
// capture. host/vt/README.md lists the rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/screen/unix_screen.h"
#include "host/vt/utf8_decoder.h"
#include "host/vt/vt_engine.h"

namespace scrivlet::host {

class UnixModel : public VtEngine<UnixModel, UnixScreen> {
  using Engine = VtEngine<UnixModel, UnixScreen>;
  friend Engine;

 public:
  // Text kept of the rows of one line that scrolled off the top.
  static constexpr std::size_t SpillLimit = 64 * 1024;

  explicit UnixModel(UnixScreen& screen);

  // The sink of VtParser: the characters here, the rest in the engine.
  void Print(const std::uint8_t* bytes, std::size_t count);

  // A UTF-8 sequence left open is ended as U+FFFD.
  void EndSequence() {
    if (decoder_.Finish()) PutCharacter(ReplacementCharacter);
  }

  // The text (UTF-8) of the rows of the line that starts above row 0 and
  // wrapped into it: rows that scrolled off the top of the main screen. At
  // most SpillLimit bytes (whole characters); past that the start is gone.
  // The last rows that left are kept as rows and only encoded here, since
  // most lines they belong to were captured before they left and end before
  // anyone asks (the text is the same either way).
  const std::string& Spill() const {
    if (heldCount_ != 0) EncodeHeld();
    return spill_;
  }

  // The text of a row's columns before `end`, as UTF-8 (wide characters
  // once, their padding not at all); trailing blanks kept.
  void AppendRowText(int row, std::string& out, int end) const {
    AppendLineText(screen_.LineAt(row), out, end);
  }

 private:
  void PutAscii(const std::uint8_t* bytes, std::size_t count);
  [[gnu::noinline]] void PutAsciiAcross(const std::uint8_t* bytes, std::size_t count);
  [[gnu::noinline]] const std::uint8_t* PutUtf8Run(const std::uint8_t* bytes,
                                                   const std::uint8_t* end);
  void PutCharacter(char32_t c);
  int Width(char32_t c);  // CharWidth, through a small cache
  void AttachMark(char32_t mark);
  void Repeat(int count);

  // The engine's hooks (vt_engine.h).
  void EndPrint() { EndSequence(); }
  void MarkWrapped(int row, bool wrapped) { screen_.LineAt(row).wrapped = wrapped; }
  void RowsLeaveTop(int lines);
  [[gnu::noinline]] void HoldRowsLeaving(int lines);
  void LineAboveTopEnds() {
    if (!screen_.ShowingAlternate()) ClearSpill();
  }

  // Rows that left the top, kept whole until their text is needed: at
  // most HeldLimit, then they are encoded into spill_ in order.
  static constexpr std::size_t HeldLimit = 8;
  void AppendLineText(const UnixScreen::Line& line, std::string& out, int end) const;
  void AppendSpill(const UnixScreen::Line& line) const;
  void EncodeHeld() const;
  void ClearSpill() {
    spill_.clear();
    heldCount_ = 0;
  }

  Utf8Decoder decoder_;
  mutable std::string spill_;
  // The first heldCount_ are the rows held, oldest first; the others are
  // lines to put in the place of the next ones (made when first needed).
  mutable std::array<UnixScreen::Line, HeldLimit> held_;
  mutable std::size_t heldCount_ = 0;
  struct WidthEntry {
    char32_t code = 0;  // U+0000 never comes here: the parser executes it
    std::int8_t width = 0;
  };
  std::array<WidthEntry, 256> widths_{};
};

extern template class VtEngine<UnixModel, UnixScreen>;

}  // namespace scrivlet::host
