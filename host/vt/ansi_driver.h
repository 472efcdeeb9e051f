// AnsiDriver: the ANSI console driver of the emulated PC.
//
// Every byte written to the console (DOS handle 1) comes here: VtParser
// turns it into events and ConsoleModel draws them into the TextScreen. The
// drawing is complete when Write returns, and a sequence left open at the
// end of one write goes on in the next. It starts on the screen as it is
// given (normally blank, cursor at the top left) with attribute 07h.
#pragma once

#include <cstdint>
#include <span>

#include "host/video/text_screen.h"
#include "host/vt/console_model.h"
#include "host/vt/vt_parser.h"

namespace scrivlet::host {

class AnsiDriver {
 public:
  explicit AnsiDriver(TextScreen& screen);
  AnsiDriver(const AnsiDriver&) = delete;
  AnsiDriver& operator=(const AnsiDriver&) = delete;

  // Parses and draws; state carries across writes. Allocates nothing.
  void Write(std::span<const std::uint8_t> bytes) {
    model_.Resync();
    parser_.Advance(bytes);
  }

  const ConsoleModel& Model() const { return model_; }
  // Shows every sequence the driver ignores to `observer` (nullptr: none).
  void ObserveUnhandled(ConsoleModel::UnhandledObserver* observer) {
    model_.ObserveUnhandled(observer);
  }

 private:
  ConsoleModel model_;
  VtParser<ConsoleModel> parser_;
};

}  // namespace scrivlet::host
