// Splitting the command line into at most ArgumentLimit names.
#pragma once

#include <vector>

#include "system/dos_services.h"
#include "system/text_string.h"

namespace scrivlet {

// Takes the command words from DOS in order and stores each non-empty one,
// whole, in Arguments[1] upward (slot 0 is never used), until ArgumentLimit
// names are stored; the rest are ignored. Bytes and case are kept exactly.
//
// DOS hands a program one tail of bytes to split on blanks and tabs; this
// host's shell has split it into words already, so a quoted name with a
// blank in it stays one name instead of becoming two, and an empty word
// counts for nothing, as blanks would.
void SplitArguments(DosServices& dos, int& ArgumentCount, std::vector<TextString>& Arguments,
                    int& ArgumentLimit);

}  // namespace scrivlet
