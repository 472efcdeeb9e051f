/*
 * Rebuilds a parsed sequence as text from its fields, ending with the final byte.
 */
#include "host/vt/sequence_text.h"

namespace scrivlet::host {

std::string SequenceText(const VtSequence& s, bool controlSequence) {
  std::string text = controlSequence ? "ESC[" : "ESC";
  if (s.privateMarker != 0) text += static_cast<char>(s.privateMarker);
  for (int i = 0; i < s.parameterCount; ++i) {
    // The separator comes from the later parameter: 1, 2, 3 with only the third a sub-parameter
    // gives `1;2:3`.
    if (i > 0) text += s.IsSubParameter(i) ? ':' : ';';
    text += std::to_string(s.parameters[i]);
  }
  if (s.quoted) text += "\"...\"";
  for (int i = 0; i < s.intermediateCount; ++i) text += static_cast<char>(s.intermediates[i]);
  if (s.ignore) text += "...";
  text += static_cast<char>(s.final);
  return text;
}

}  // namespace scrivlet::host
