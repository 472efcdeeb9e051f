/*
 * Joins parser to model; model_ must stay declared before parser_.
 */
#include "host/vt/ansi_driver.h"

namespace scrivlet::host {

AnsiDriver::AnsiDriver(TextScreen& screen) : model_(screen), parser_(model_) {}

}  // namespace scrivlet::host
