/*
 * Copies command words into numbered slots, the count doubling as the index of the last one
 * filled.
 */
#include "filter/arguments.h"

namespace scrivlet {

void SplitArguments(DosServices& dos, int& ArgumentCount, std::vector<TextString>& Arguments,
                    int& ArgumentLimit) {
  ArgumentCount = 0;
  // Only grows the list; slots above the final ArgumentCount keep their old contents.
  if (Arguments.size() < static_cast<std::size_t>(ArgumentLimit) + 1)
    Arguments.resize(ArgumentLimit + 1);
  for (const TextString& word : dos.CommandWords()) {
    if (word.Empty()) continue;
    // With a limit of 2, a third non-empty word stops here, before slot 3.
    if (ArgumentCount == ArgumentLimit) break;
    ++ArgumentCount;
    Arguments[ArgumentCount] = word;
  }
}

}  // namespace scrivlet
