/*
 * Wires the parser to the model, and the model to the screen.
 */
#include "host/vt/pc_console.h"

namespace scrivlet::host {

// model_ must stay declared before parser_, which is constructed from it.
PcConsole::PcConsole(PcScreen& screen) : model_(screen), parser_(model_) {}

}  // namespace scrivlet::host
