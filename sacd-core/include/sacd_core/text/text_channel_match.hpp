#pragma once
// Matching text channels between Text_Channels tables (the disc's and an
// area's, or one table before and after a change). A channel is its pair
// (language code, Character_Set_Code); language codes compare ignoring ASCII
// letter case. Only the first eight entries of any list count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sacd_core::text_channel_match {

// (language code bytes, Character_Set_Code), as a Text_Channels entry stores them.
using ChannelEntry = std::pair<std::array<std::uint8_t, 2>, std::uint8_t>;
// (language code text, character-set wire name), as the command line handles them.
using NamedChannelEntry = std::pair<std::string, std::string>;

struct AreaChannelMatch {
  enum class Kind : std::uint8_t { Found, NotFound, Ambiguous };
  Kind kind = Kind::NotFound;
  std::uint8_t index = 0;  // Found: the area channel
  // Ambiguous: (area channel index, its set code), ascending by index, and the
  // number of disc channels of that language whose pair has no equal in the area.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> candidates;
  std::size_t tabs = 0;

  static AreaChannelMatch found(std::uint8_t i) { return {Kind::Found, i, {}, 0}; }
  static AreaChannelMatch not_found() { return {}; }
  bool operator==(const AreaChannelMatch&) const = default;
};

struct ChannelLookup {
  enum class Kind : std::uint8_t { Exact, LanguageOnly, NoLanguage, LanguageAmbiguous };
  Kind kind = Kind::NoLanguage;
  std::uint8_t index = 0;  // Exact and LanguageOnly: the entry
  bool operator==(const ChannelLookup&) const = default;
};

// The area channel that disc channel `b` corresponds to.
AreaChannelMatch area_channel_for_disc_tab(std::span<const ChannelEntry> area, std::span<const ChannelEntry> disc,
                                           std::size_t b);

// The channel of `entries` with the given language and set code.
ChannelLookup channel_for(std::span<const ChannelEntry> entries, std::array<std::uint8_t, 2> language,
                          std::uint8_t set_code);
ChannelLookup channel_for_named(std::span<const NamedChannelEntry> entries, std::string_view language,
                                std::string_view set_name);

// Where channel `i` of `before` stands in `after`: the same pair (moved, when
// its pair is unique in both tables), or `i` itself when only that channel's
// pair changed in place; nothing otherwise.
std::optional<std::size_t> same_channel_after(std::span<const ChannelEntry> before, std::span<const ChannelEntry> after,
                                              std::size_t i);

// The k-th area copy of the pair of disc entry `d` when that pair stands on
// the disc more than once (k = its copy number), else the area channel that
// channel_for_named finds exactly or by language alone.
std::optional<std::size_t> area_channel_by_order_named(std::span<const NamedChannelEntry> disc,
                                                       std::span<const NamedChannelEntry> area, std::size_t d);

// The entries of `entries` (first eight) equal to `pair`, ascending.
std::vector<std::size_t> by_order_among_copies(std::span<const NamedChannelEntry> entries,
                                               const NamedChannelEntry& pair);

}  // namespace sacd_core::text_channel_match
