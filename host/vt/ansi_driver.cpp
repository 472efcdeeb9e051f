#include "host/vt/ansi_driver.h"

namespace scrivlet::host {

AnsiDriver::AnsiDriver(TextScreen& screen) : model_(screen), parser_(model_) {}

void AnsiDriver::Write(std::span<const std::uint8_t> bytes) {
  model_.Resync();
  parser_.Advance(bytes);
}

}  // namespace scrivlet::host
