#include "host/vt/plain_sgr_memo.h"

namespace scrivlet::host {

const std::uint8_t* PlainSgrMemo::Miss(const std::uint8_t* p, const std::uint8_t* end,
                                       std::uint16_t& pen, Set& set, std::uint64_t low,
                                       std::uint64_t high) {
  // Each bit of the pen is kept, cleared or set by the sequence: the pass
  // on a pen of no bits gives the set ones, on a pen of all bits the kept
  // ones as well.
  std::uint16_t made = 0, kept = 0xFFFF;
  const std::uint8_t* const after = ApplyPlainSgr(p, end, made);
  if (after == nullptr) return nullptr;
  ApplyPlainSgr(p, end, kept);
  const auto keep = static_cast<std::uint16_t>(kept ^ made);
  set[1] = set[0];
  set[0] = {low, high, keep, made, static_cast<std::uint8_t>(after - p)};
  pen = static_cast<std::uint16_t>((pen & keep) | made);
  return after;
}

}  // namespace scrivlet::host
