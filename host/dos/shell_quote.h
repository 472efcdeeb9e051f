// ShellQuote now lives in runtime/shell_quote.h, below both halves and the
// options; this header keeps host::ShellQuote for the code that names it so.
#pragma once

#include "runtime/shell_quote.h"

namespace scrivlet::host {

using scrivlet::ShellQuote;

}  // namespace scrivlet::host
