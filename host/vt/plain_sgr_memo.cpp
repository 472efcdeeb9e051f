/*
 * Reads a sequence the memo lacks, applies its step to the pen and remembers it.
 */
#include "host/vt/plain_sgr_memo.h"

namespace scrivlet::host {

const std::uint8_t* PlainSgrMemo::Miss(const std::uint8_t* p, const std::uint8_t* end,
                                       std::uint16_t& pen, Set& set, std::uint64_t low,
                                       std::uint64_t high) {
  PlainSgrStep step;
  const std::uint8_t* const after = PlainSgrStepOf(p, end, step);
  if (after == nullptr) return nullptr;
  // The older way drops out; a refused sequence has returned already, so it evicts nothing.
  set[1] = set[0];
  set[0] = {low, high, step.keep, step.set, static_cast<std::uint8_t>(after - p)};
  pen = static_cast<std::uint16_t>((pen & step.keep) | step.set);
  return after;
}

}  // namespace scrivlet::host
