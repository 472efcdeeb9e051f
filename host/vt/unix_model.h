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
//
// With styles kept (KeepStyles), each cell also gets the id of its whole
// style (CellStyle: colours as given, every attribute, the OSC 8 link) in
// the console's StyleTable, for the formats that write colour; without,
// every cell's style is 0 and SGR costs what it did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/screen/cell_style.h"
#include "host/screen/unix_screen.h"
#include "host/screen/unix_scrollback.h"
#include "host/vt/pen.h"
#include "host/vt/styled_sgr.h"
#include "host/vt/utf8_decoder.h"
#include "host/vt/vt_engine.h"

namespace scrivlet::host {

// Where the lines go that leave the main screen for a terminal's history
// (the final state a terminal keeps: --scrollback).
class UnixHistory {
 public:
  // The line that ends on `row` of the main screen is whole and leaves the
  // screen: it scrolls off the top, or the screen is cleared. Its rows that
  // scrolled off before (held) and its rows on the screen up to `row` are
  // still in place. Rows held whose line's rows on the screen are erased
  // or moved leave alone: `row` is 0, and blank while they are captured.
  virtual void LineLeaves(int row) = 0;

 protected:
  ~UnixHistory() = default;
};

class UnixModel : public VtEngine<UnixModel, UnixScreen> {
  using Engine = VtEngine<UnixModel, UnixScreen>;
  friend Engine;

 public:
  explicit UnixModel(UnixScreen& screen);

  // The sink of VtParser: the characters and the strings (for OSC 8)
  // here, the rest in the engine.
  void Print(const std::uint8_t* bytes, std::size_t count);
  // A line of ASCII characters (20h-7Eh, the caller has seen to that),
  // drawn from column 0 as Print draws it when it fits before the last
  // column in the usual state: no wrap pending, no line-drawing set, no
  // UTF-8 sequence cut short, no half of a wide character under it. Gives
  // the row it was drawn on; null, with nothing drawn, in any other case.
  const UnixScreen::Line* PrintPlainLine(const std::uint8_t* bytes, std::size_t count);
  // The style id of what is printed now (0: the default style).
  std::uint16_t StyleId() const { return styleId_; }
  void StringStart(VtString kind);
  void StringData(const std::uint8_t* bytes, std::size_t count);
  void StringEnd(VtString kind);

  // A UTF-8 sequence left open is ended as U+FFFD.
  void EndSequence() {
    if (decoder_.Finish()) PutCharacter(ReplacementCharacter);
  }

  // The SGR pass of the parser's shortcut (VtEngine::PlainSgr), this
  // console's copy; taken only when no style is kept (PlainSgr below takes
  // the sequence then).
  static const std::uint8_t* PlainSgrPass(const std::uint8_t* p, const std::uint8_t* end,
                                          std::uint16_t& pen) {
    return ApplyPlainSgrOnUnix(p, end, pen);
  }
  bool TakesPlainSgr() const { return !keepStyles_; }
  // The parser's shortcut (VtEngine::PlainSgr) with styles kept as well:
  // the pen and the style from one read of the bytes (StyledSgrMemo).
  const std::uint8_t* PlainSgr(const std::uint8_t* p, const std::uint8_t* end) {
    if (keepStyles_) return PlainSgrStyled(p, end);
    return Engine::PlainSgr(p, end);
  }

  // The text kept of the rows of the line that starts above row 0 and
  // wrapped into it: rows that scrolled off the top of the main screen.
  const UnixScrollback& Scrollback() const { return scrollback_; }

  // Send each line that leaves the main screen to `history` (before
  // anything is drawn): every line that scrolls off its top, and those on
  // it when it is cleared (ED 2, ED 0 from the home position, RIS), as
  // tmux's scroll-on-clear keeps them.
  void KeepHistory(UnixHistory* history) { history_ = history; }
  // The main screen's lines at the end, to the history: as a clear would
  // send them (the alternate screen is left for the main one).
  void FinishHistory();

  // The screen is `columns` x `rows` from here on (clamped as UnixScreen's
  // size is; the same size changes nothing): the main screen's lines laid
  // out again at the new width, the alternate screen cut or padded, rows
  // leaving the top only as far as the cursor needs, as a scroll takes
  // them (unix_resize.cpp has the rules). The scroll region becomes the
  // whole screen, tab stops past the old width every 8 columns.
  [[gnu::cold]] void Resize(int columns, int rows);

  // Keep each cell's whole style from now on (before anything is drawn).
  void KeepStyles() {
    keepStyles_ = true;
    sgrMemo_ = std::make_unique<StyledSgrMemo>();
    penIds_ = std::make_unique<std::array<PenIds, std::size_t{1} << PenIdsBits>>();
  }
  // The styles the cells' ids name.
  const StyleTable& Styles() const { return styles_; }
  // The style characters are drawn in now.
  const CellStyle& CurrentStyle() const { return style_; }
  // The style id of what an erase blanks now (the current background alone).
  std::uint16_t EraseStyleId() const { return eraseId_; }

 private:
  // The two ways characters are drawn: runs of the usual text as far as
  // they go (PutRun), and one character at a time for everything else
  // (PutCharacter).
  const std::uint8_t* PutRun(const std::uint8_t* bytes, const std::uint8_t* end);
  // SettleHere as UnixScreen::LineForRun's: true for a plain line.
  template <bool SettleHere>
  UnixScreen::Line* PutAsciiRun(const std::uint8_t* p, const std::uint8_t* run, CellInk ink,
                                int columns);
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
    if (screen_.ShowingAlternate()) return;
    if (history_ != nullptr) [[unlikely]]
      HeldRowsLeave();
    scrollback_.Clear();
  }
  void ScreenClears() {
    if (history_ != nullptr && !screen_.ShowingAlternate()) [[unlikely]]
      ScreenLinesLeave();
  }
  void ScreenLinesLeave();
  void HistoryRowsLeave(int lines);
  void HeldRowsLeave();
  CellInk EraseInk() const { return InkOf(attribute_, eraseId_); }
  CellInk Ink() const { return InkOf(attribute_, styleId_); }
  void StyleSgr(const VtSequence& s) {
    if (keepStyles_) [[unlikely]]
      UseStyle(ApplySgrStyle(s, style_));
  }
  void SaveStyle(int slot) { savedStyles_[static_cast<std::size_t>(slot)] = style_; }
  void RestoreStyle(int slot) { UseStyle(savedStyles_[static_cast<std::size_t>(slot)]); }
  void ResetStyle() {
    savedStyles_.fill(CellStyle{});
    UseStyle(CellStyle{});
  }

  // A pen's style and the ids UseStyle gave it and its erase style, one
  // per slot of the style's hash (CellStyle::Mixed), the last one there.
  // The table gives a style the same id until it sweeps, and the erase id
  // is the id of the background alone, so the style decides both ids until
  // then: cleared when the table sweeps. An entry of zeros is the default
  // style and its ids, true as it stands.
  struct PenIds {
    CellStyle style;
    std::uint16_t id = 0;
    std::uint16_t eraseId = 0;
  };

  // The pen's style and the style of what it erases (its background only,
  // as most terminals erase), and their ids, collecting unused styles
  // first when the table asks.
  void UseStyle(const CellStyle& style);
  // UseStyle's ids for a style the pen had lately, from penIds_; else the
  // table's (InternPenStyle), remembered in `known`, the style's entry
  // there. Out of line, so that the usual way saves few registers.
  [[gnu::noinline]] void InternPenStyle(const CellStyle& style, PenIds& known);
  // PlainSgr when styles are kept: what CsiDispatch does with the parsed
  // sequence (the print before it ended, the pen, its attribute, the
  // style), or nullptr and nothing changed.
  [[gnu::noinline]] const std::uint8_t* PlainSgrStyled(const std::uint8_t* p,
                                                       const std::uint8_t* end);
  void CollectStyles(const CellStyle& next);

  Utf8Decoder decoder_;
  UnixScrollback scrollback_;
  UnixHistory* history_ = nullptr;
  bool keepStyles_ = false;
  StyleTable styles_;
  CellStyle style_;
  std::uint16_t styleId_ = 0;
  std::uint16_t eraseId_ = 0;
  std::array<CellStyle, 2> savedStyles_{};
  std::unique_ptr<StyledSgrMemo> sgrMemo_;  // only while styles are kept
  // 1024 of them (20 KiB): 4096 saved 0.7 % of art's instructions but
  // took the styled formats' memory on a million colours past 1 MiB over
  // the text format's.
  static constexpr int PenIdsBits = 10;
  std::unique_ptr<std::array<PenIds, std::size_t{1} << PenIdsBits>> penIds_;  // the same
  // An OSC's content, as far as a link's can go (more: too long to be one).
  std::string osc_;
  bool oscTooLong_ = false;
  struct WidthEntry {
    char32_t code = 0;  // U+0000 never comes here: the parser executes it
    std::int8_t width = 0;
  };
  std::array<WidthEntry, 256> widths_{};
};

extern template class VtEngine<UnixModel, UnixScreen>;

}  // namespace scrivlet::host
