// PcModel: what the console driver does with the parser's events.
//
// It owns the driver's state apart from the cells and the cursor, which live
// in PcScreen (their one home, which the BIOS reads too). The state and
// the controls it shares with the Unix console (the pen, autowrap and the
// pending wrap, tab stops, the scroll region, the saved cursors, the last
// printed character for REP, and every control and sequence but the
// printing of characters) are VtEngine's (vt_engine.h); what is
// its own is drawing runs of bytes into the cells, REP, and the check of a
// pending wrap at the start of a write. It is the VtParser's sink, a
// concrete class so that the parser calls it without a virtual call. No I/O,
// and no replies of any kind: nothing here can reach the keyboard buffer or
// any output.
//
// Choices where a driver could go more than one way are noted where they are
// made; host/vt/README.md lists them all.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/screen/pc_screen.h"
#include "host/vt/plain_sgr_memo.h"
#include "host/vt/vt_engine.h"
#include "runtime/byte_ops.h"

namespace scrivlet::host {

class PcModel : public VtEngine<PcModel, PcScreen> {
  using Engine = VtEngine<PcModel, PcScreen>;
  friend Engine;

 public:
  explicit PcModel(PcScreen& screen) : Engine(screen) {}

  // Called at the start of every write. Someone else (the BIOS) may have
  // moved the cursor since the last one; a pending wrap only survives if the
  // cursor is still where the wrap was left.
  void Resync();

  // A run of characters in one attribute (runtime/byte_ops.h): a Cell is
  // laid out as a character byte, then an attribute byte. Always inline:
  // it prints most runs, and the link-time inliner stopped putting it in
  // the parser once the Unix mode's code grew.
  [[gnu::always_inline]] static void FillCells(Cell* cells, const std::uint8_t* bytes,
                                               std::size_t count, std::uint8_t attribute) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, attribute) == 1);
    scrivlet::FillCells(reinterpret_cast<std::uint8_t*>(cells), bytes, count, attribute);
  }
  // The same for the runs between colour changes, which are often one to
  // three cells: those are the first, the middle and the last, some the
  // same cell, with no branch on the count. The loop of one to three steps
  // FillCells takes was a mispredicted branch on most of them.
  [[gnu::always_inline]] static void FillColouredRun(Cell* cells, const std::uint8_t* bytes,
                                                     std::size_t count, std::uint8_t attribute) {
    if (count - 1 < 3) {
      FillFewCells(cells, bytes, count, attribute);
      return;
    }
    FillCells(cells, bytes, count, attribute);
  }
  // One to three cells.
  [[gnu::always_inline]] static void FillFewCells(Cell* cells, const std::uint8_t* bytes,
                                                  std::size_t count, std::uint8_t attribute) {
    const std::size_t middle = count / 2, last = count - 1;
    cells[0] = Cell{bytes[0], attribute};
    cells[middle] = Cell{bytes[middle], attribute};
    cells[last] = Cell{bytes[last], attribute};
  }

  // The SGR pass of the parser's shortcut (VtEngine::PlainSgr): the
  // sequences met lately by their bytes, the others by ApplyPlainSgr.
  const std::uint8_t* PlainSgrPass(const std::uint8_t* p, const std::uint8_t* end,
                                   std::uint16_t& pen) {
    return sgrMemo_.Apply(p, end, pen);
  }

  // The parser's shortcut for a plain SGR sequence (VtEngine::PlainSgr, `p`
  // just after `ESC [`), and then what nearly always follows one in a
  // coloured capture: a short run of characters and the next plain SGR
  // sequence, and so on, drawn here in one loop along the row rather than
  // each through the parser's ground state. The loop stops at anything that
  // Print would not draw inline (a run that reaches the last column, a
  // pending wrap, the line-drawing set) or that is not a run or a plain SGR
  // sequence, and gives the parser the byte it stopped at: the cells, the
  // cursor, the pen and the last character printed are then what the
  // parser's own way would have left.
  const std::uint8_t* PlainSgr(const std::uint8_t* p, const std::uint8_t* end) {
    std::uint16_t pen = pen_.bits;
    const std::uint8_t* at = sgrMemo_.Apply(p, end, pen);
    if (at == nullptr) return nullptr;
    if (!pendingWrap_ && !lineDrawing_) at = DrawColouredRuns(at, end, pen);
    pen_.bits = pen;
    Compose();
    return at;
  }

  // The sink of VtParser: the characters here, the rest in the engine.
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
  }

 private:
  // PlainSgr's loop, from `at` just after a taken SGR sequence, `pen` the
  // pen it left: runs drawn inline and plain SGR sequences taken while
  // they come, each run in the attribute of the pen before it. Gives the
  // byte it stopped at and leaves `pen` the pen there.
  const std::uint8_t* DrawColouredRuns(const std::uint8_t* at, const std::uint8_t* end,
                                       std::uint16_t& pen) {
    const int row = Row();
    int column = Column();
    Cell* const cells = screen_.RowAt(row).data();
    const std::uint8_t* last = nullptr;  // the last character drawn
    for (;;) {
      const std::uint8_t* const run = FindRunEnd(at, end);
      const auto count = static_cast<std::size_t>(run - at);
      if (count == 0 || count >= static_cast<std::size_t>(ScreenColumns - column)) break;
      FillColouredRun(cells + column, at, count, AttributeOf(Pen{pen}));
      column += static_cast<int>(count);
      last = run - 1;
      at = run;
      if (end - at < 2) break;
      std::uint16_t introducer;  // ESC [ as one load
      std::memcpy(&introducer, at, 2);
      if (introducer != (std::endian::native == std::endian::little ? 0x5B1B : 0x1B5B)) break;
      const std::uint8_t* const next = sgrMemo_.Apply(at + 2, end, pen);
      if (next == nullptr) break;
      at = next;
    }
    if (last != nullptr) {
      screen_.PlaceCursor(row, column);
      lastPrinted_ = *last;
    }
    return at;
  }

  void PrintWrapping(const std::uint8_t* bytes, std::size_t count);
  void DrawWrapping(const std::uint8_t* bytes, std::size_t count);
  void Repeat(int count);

  int wrapRow_ = 0;  // the row of the pending wrap
  PlainSgrMemo sgrMemo_;
};

extern template class VtEngine<PcModel, PcScreen>;

}  // namespace scrivlet::host
