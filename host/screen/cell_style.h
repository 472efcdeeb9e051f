// The style of a Unix screen's cells: the whole pen a terminal draws with
// (colours of every kind, the attributes, the hyperlink), and the table of
// the styles in use that a cell's 16-bit style id points into.
//
// The cells hold ids, not styles, so a cell stays eight bytes. The table
// keeps a style only while something may still use it: when half as many
// styles again were added as were in use at its last collection (and at
// least CollectAt), its owner marks every id the screens, the rows kept for a
// capture and the pens hold, and the rest are freed (Sweep). So memory goes
// with the screen, never with the input: an input of a million colours
// keeps as many styles as the screen shows. Links (OSC 8) are kept the same
// way, through the styles that name them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scrivlet::host {

// A colour as the terminal had it: the default, one of the 256 (0-15 the
// 16 named ones), or 24-bit. One word: the kind in bits 24-31, the index
// or 0xRRGGBB below.
struct CellColour {
  enum Kind : std::uint8_t { Default = 0, Indexed = 1, Rgb = 2 };
  std::uint32_t value = 0;

  static constexpr CellColour Index(int index) {
    return {std::uint32_t{Indexed} << 24 | static_cast<std::uint32_t>(index & 0xFF)};
  }
  static constexpr CellColour FromRgb(int r, int g, int b) {
    return {std::uint32_t{Rgb} << 24 | static_cast<std::uint32_t>(r & 0xFF) << 16 |
            static_cast<std::uint32_t>(g & 0xFF) << 8 | static_cast<std::uint32_t>(b & 0xFF)};
  }
  Kind kind() const { return static_cast<Kind>(value >> 24); }
  bool IsDefault() const { return value == 0; }
  int index() const { return static_cast<int>(value & 0xFF); }
  std::uint32_t rgb() const { return value & 0xFFFFFF; }
  friend bool operator==(CellColour, CellColour) = default;
};

struct CellStyle {
  static constexpr std::uint16_t Bold = 1, Faint = 2, Italic = 4, Underline = 8, Blink = 16,
                                 Inverse = 32, Invisible = 64, Strike = 128, Overline = 256;
  CellColour foreground;
  CellColour background;
  std::uint16_t flags = 0;
  std::uint16_t link = 0;  // 0: none; else an id of the table's links
  // Two words rather than four members: the hot paths compare styles and
  // hash them as these words (the same test as each member's, no padding).
  std::uint64_t Colours() const {
    return std::uint64_t{foreground.value} | std::uint64_t{background.value} << 32;
  }
  std::uint32_t Rest() const { return std::uint32_t{flags} | std::uint32_t{link} << 16; }
  friend bool operator==(const CellStyle& a, const CellStyle& b) {
    return ((a.Colours() ^ b.Colours()) | (a.Rest() ^ b.Rest())) == 0;
  }

  bool IsDefault() const { return (Colours() | Rest()) == 0; }
  // A hash for the small caches of styles: the top bits of one multiply of
  // both words, which every field moves.
  std::uint64_t Mixed() const {
    return (Colours() + (std::uint64_t{Rest()} << 20)) * 0x9E3779B97F4A7C15ull;
  }
  // The default style but for the link, and but for the background.
  static CellStyle LinkOnly(std::uint16_t link) {
    CellStyle style;
    style.link = link;
    return style;
  }
  static CellStyle BackgroundOnly(CellColour background) {
    CellStyle style;
    style.background = background;
    return style;
  }
  // A blank in this style shows something: a background of its own, or
  // the foreground as its background.
  bool ShowsOnBlank() const { return !background.IsDefault() || (flags & Inverse) != 0; }
};

class StyleTable {
 public:
  static constexpr std::size_t MaxStyles = 0xFFFF;  // ids 1..0xFFFF; 0 is the default
  static constexpr std::size_t MaxLinks = 0xFFFF;
  static constexpr std::size_t MaxUri = 2048;  // a longer URI is no link
  // Collect no sooner than after this many styles, nor links of this many
  // bytes (a link counts its URI and LinkCost for keeping it); links hold
  // at most LinkBytesMost (a new one past that is no link, its text stays,
  // and counts toward the next collection as a style added does).
  static constexpr std::size_t CollectAt = 4096;
  static constexpr std::size_t LinkCost = 96;
  static constexpr std::size_t LinkBytesCollectAt = 64 * 1024, LinkBytesMost = 512 * 1024;

  StyleTable();

  // The id of `style`, added when new; 0 (the default style) for the
  // default, or when the table is full of styles in use.
  // A style interned lately is found in a small cache of the last one per
  // slot (cleared by Sweep, the only thing that frees an id) before the
  // table's own probe; InternPlain takes the probe alone.
  std::uint16_t Intern(const CellStyle& style) {
    if (style.IsDefault()) return 0;
    Recent& recent = recent_[RecentSlot(style)];
    if (recent.id != 0 && recent.style == style) return recent.id;
    const std::uint16_t id = Find(style);
    recent = {style, id};
    return id;
  }
  std::uint16_t InternPlain(const CellStyle& style) {
    if (style.IsDefault()) return 0;
    return Find(style);
  }
  const CellStyle& Style(std::uint16_t id) const { return styles_[id]; }

  // The id of a link to `uri`, added when new; 0 (no link) for an empty
  // URI, one longer than MaxUri, or when links fill what they may hold.
  std::uint16_t InternLink(std::string_view uri);
  std::string_view Link(std::uint16_t id) const {
    return links_[id] != nullptr ? std::string_view(*links_[id]) : std::string_view();
  }

  // Whether the owner should collect before the next Intern: it then
  // calls Mark for every id in use, and Sweep.
  bool WantsCollection() const { return added_ >= collectAt_ || linkBytes_ >= linkCollectAt_; }
  void Mark(std::uint16_t id) { marks_[id >> 6] |= std::uint64_t{1} << (id & 63); }
  // A link held outside any cell (a saved pen's).
  void MarkLink(std::uint16_t id) { linkMarks_[id >> 6] |= std::uint64_t{1} << (id & 63); }
  void Sweep();

  // For tests and the benchmark: the styles and links held (in use or
  // not yet collected), and the bytes the links hold.
  std::size_t StyleCount() const { return styles_.size() - 1 - freeStyles_.size(); }
  std::size_t LinkCount() const { return links_.size() - 1 - freeLinks_.size(); }
  std::size_t LinkBytes() const { return linkBytes_; }
  // How many sweeps there were: an id may name another style after one.
  std::uint32_t Sweeps() const { return sweeps_; }

 private:
  std::uint16_t Find(const CellStyle& style);
  struct Recent {
    CellStyle style;
    std::uint16_t id = 0;  // 0: none
  };
  static constexpr int RecentBits = 8;
  static constexpr std::size_t RecentSlots = std::size_t{1} << RecentBits;
  // (A mix of the low bits alone left the 16 colours on a few slots.)
  static std::size_t RecentSlot(const CellStyle& style) {
    return static_cast<std::size_t>(style.Mixed() >> (64 - RecentBits));
  }
  static std::size_t Hash(const CellStyle& style);
  void Rehash(std::size_t slots);

  std::array<Recent, RecentSlots> recent_{};
  std::vector<CellStyle> styles_;          // by id; [0] the default
  std::vector<std::uint16_t> freeStyles_;  // ids free for reuse
  std::vector<std::uint16_t> slots_;       // open addressing: ids, 0 empty, at most 3/4 full
  std::unordered_map<std::string, std::uint16_t> linkIds_;
  std::vector<const std::string*> links_;  // by id, the keys of linkIds_; [0] none
  std::vector<std::uint16_t> freeLinks_;
  std::vector<std::uint64_t> marks_;  // one bit per style id
  std::vector<std::uint64_t> linkMarks_;
  std::size_t added_ = 0;  // styles added since the last sweep
  std::size_t collectAt_ = CollectAt;
  std::size_t linkBytes_ = 0;
  std::size_t linkCollectAt_ = LinkBytesCollectAt;
  std::uint32_t sweeps_ = 0;
};

}  // namespace scrivlet::host
