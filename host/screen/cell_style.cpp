#include "host/screen/cell_style.h"

#include <algorithm>
#include <bit>

namespace scrivlet::host {

StyleTable::StyleTable()
    : styles_(1), slots_(1024), links_(1, nullptr), marks_(1024), linkMarks_(1024) {}

std::size_t StyleTable::Hash(const CellStyle& style) {
  std::uint64_t h = style.foreground.value * 0x9E3779B97F4A7C15ull;
  h ^= (h >> 29) + style.background.value * 0xC2B2AE3D27D4EB4Full;
  h ^= (h >> 31) + (std::uint64_t{style.flags} << 16 | style.link) * 0x165667B19E3779F9ull;
  return static_cast<std::size_t>(h ^ (h >> 32));
}

std::uint16_t StyleTable::Find(const CellStyle& style) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = Hash(style) & mask;
  for (; slots_[at] != 0; at = (at + 1) & mask)
    if (styles_[slots_[at]] == style) return slots_[at];
  std::uint16_t id;
  if (!freeStyles_.empty()) {
    id = freeStyles_.back();
    freeStyles_.pop_back();
    styles_[id] = style;
  } else {
    if (styles_.size() > MaxStyles) {  // every id in use: drawn in the default
      ++added_;                        // and a collection comes in time
      return 0;
    }
    id = static_cast<std::uint16_t>(styles_.size());
    // Grown by a quarter at a time, not doubled: the table's memory stays
    // close to what the screen uses.
    if (styles_.size() == styles_.capacity()) styles_.reserve(styles_.size() + styles_.size() / 4);
    styles_.push_back(style);
  }
  slots_[at] = id;
  ++added_;
  // At most three quarters of the slots full, so that probes stay short.
  if (4 * (StyleCount() + 1) > 3 * slots_.size()) Rehash(2 * slots_.size());
  return id;
}

void StyleTable::Rehash(std::size_t slots) {
  slots_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  std::vector<bool> free(styles_.size());
  for (const std::uint16_t id : freeStyles_) free[id] = true;
  for (std::size_t id = 1; id < styles_.size(); ++id) {
    if (free[id]) continue;
    std::size_t at = Hash(styles_[id]) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<std::uint16_t>(id);
  }
}

std::uint16_t StyleTable::InternLink(std::string_view uri) {
  if (uri.empty() || uri.size() > MaxUri) return 0;
  if (const auto found = linkIds_.find(std::string(uri)); found != linkIds_.end())
    return found->second;
  const std::size_t cost = uri.size() + LinkCost;
  if (linkBytes_ + cost > LinkBytesMost) {
    ++added_;  // a collection comes in time, and may make room
    return 0;
  }
  std::uint16_t id;
  if (!freeLinks_.empty()) {
    id = freeLinks_.back();
    freeLinks_.pop_back();
  } else {
    if (links_.size() > MaxLinks) return 0;
    id = static_cast<std::uint16_t>(links_.size());
    links_.push_back(nullptr);
  }
  links_[id] = &linkIds_.emplace(std::string(uri), id).first->first;
  linkBytes_ += cost;
  return id;
}

// Marks were set for every style in use; the styles' links are in use too.
// What is left unmarked is freed, and the next collection waits until
// half as many styles again have been added as are in use now (at least
// CollectAt), so that collections cost a bounded share of the styles made.
void StyleTable::Sweep() {
  std::vector<bool> freeStyle(styles_.size());
  for (const std::uint16_t id : freeStyles_) freeStyle[id] = true;
  for (std::size_t id = 1; id < styles_.size(); ++id) {
    if (freeStyle[id]) continue;
    if ((marks_[id >> 6] >> (id & 63) & 1) != 0) {
      const std::uint16_t link = styles_[id].link;
      linkMarks_[link >> 6] |= std::uint64_t{1} << (link & 63);
    } else {
      freeStyles_.push_back(static_cast<std::uint16_t>(id));
      styles_[id] = CellStyle{};
    }
  }
  std::vector<bool> freeLink(links_.size());
  for (const std::uint16_t id : freeLinks_) freeLink[id] = true;
  for (std::size_t id = 1; id < links_.size(); ++id) {
    if (freeLink[id] || (linkMarks_[id >> 6] >> (id & 63) & 1) != 0) continue;
    linkBytes_ -= links_[id]->size() + LinkCost;
    linkIds_.erase(*links_[id]);
    links_[id] = nullptr;
    freeLinks_.push_back(static_cast<std::uint16_t>(id));
  }
  recent_.fill(Recent{});
  std::fill(marks_.begin(), marks_.end(), 0);
  std::fill(linkMarks_.begin(), linkMarks_.end(), 0);
  const std::size_t live = StyleCount();
  Rehash(std::max<std::size_t>(1024, std::bit_ceil(4 * (live + 1) / 3 + 1)));
  added_ = 0;
  ++sweeps_;
  collectAt_ = std::max(CollectAt, live / 2);
  linkCollectAt_ = std::max(LinkBytesCollectAt, 2 * linkBytes_);
}

}  // namespace scrivlet::host
