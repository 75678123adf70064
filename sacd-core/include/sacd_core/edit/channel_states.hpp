#pragma once
// Questions about the emptiness of text channels. Every channel a disc or an
// area declares must hold at least one text item; discs are found that declare
// an area channel and carry nothing for it, and an edit can leave a channel
// empty. The plan engine asks these to refuse plans on such discs and plans
// that leave a channel empty. All are read-only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/image/read.hpp"

namespace sacd_core::authoring {

// One declared text channel: its table entry (language bytes, character set
// code), absent when the table is missing or too short to hold it, and
// whether it holds no text.
struct ChannelState {
  std::optional<std::pair<std::array<std::uint8_t, 2>, std::uint8_t>> header;
  bool empty = false;
  bool operator==(const ChannelState&) const = default;
};

// The first area whose TOC-1 Area TOC declares channels and tracks, has no
// Track Text (neither a region nor a pointer) and leaves a declared channel
// without any area text; none when no area does.
std::optional<std::size_t> needs_text_normalization(const std::vector<read::DiscArea>& areas);

// Whether the disc holds no text at all: no Master Text position in a
// declared channel (an unparsed Master Text sector, or a channel beyond the
// eight sectors, counts as text), no area text field and no stored track
// text byte.
bool all_text_empty(const read::Disc& disc);

// The disc needs normalisation and holds no text, so the normalising repair
// can run by itself.
bool normalization_repairs(const read::Disc& disc);

// One state per disc-level channel (at most 8): empty when its primary Master
// Text is found and holds no position.
std::vector<ChannelState> master_channel_states(const read::Disc& disc);

// One state per channel the block's first Area TOC declares: empty when the
// channel has no area text field and no track item with a stored byte.
std::vector<ChannelState> text_channel_states(const std::vector<read::Region>& block);

// For each state after a plan, whether the plan made that channel empty: it
// is empty now and it was not matched to an empty state before the plan (a
// before-state matches once, by equal header, the same index first).
std::vector<bool> plan_introduced_empties(const std::vector<ChannelState>& after,
                                          const std::vector<ChannelState>& before);

// The country code most frequent among the disc's valid stored ISRCs (the
// first to appear wins a tie); none without one.
std::optional<std::string> dominant_isrc_country(const std::vector<read::DiscArea>& areas);

}  // namespace sacd_core::authoring
