// PcConsole: the ANSI console driver of the emulated PC.
//
// Every byte written to the console (DOS handle 1) comes here: VtParser
// turns it into events and PcModel draws them into the PcScreen. The
// drawing is complete when Write returns, and a sequence left open at the
// end of one write goes on in the next. It starts on the screen as it is
// given (normally blank, cursor at the top left) with attribute 07h.
#pragma once

#include <cstdint>
#include <span>

#include "host/screen/pc_screen.h"
#include "host/vt/pc_model.h"
#include "host/vt/vt_parser.h"

namespace scrivlet::host {

class PcConsole {
 public:
  explicit PcConsole(PcScreen& screen);
  PcConsole(const PcConsole&) = delete;
  PcConsole& operator=(const PcConsole&) = delete;

  // Parses and draws; state carries across writes. Allocates nothing.
  void Write(std::span<const std::uint8_t> bytes) {
    model_.Resync();
    // The CR LF written after every line of a conversion, alone in its
    // write and in ground: the two controls without the parser's loop.
    if (bytes.size() == 2 && bytes[0] == '\r' && bytes[1] == '\n' && parser_.InGround()) {
      model_.CarriageReturnLineFeed();
      return;
    }
    parser_.Advance(bytes);
  }

  const PcModel& Model() const { return model_; }
  // Shows every sequence the driver ignores to `observer` (nullptr: none).
  void ObserveUnhandled(PcModel::UnhandledObserver* observer) { model_.ObserveUnhandled(observer); }

 private:
  PcModel model_;
  VtParser<PcModel> parser_;
};

}  // namespace scrivlet::host
