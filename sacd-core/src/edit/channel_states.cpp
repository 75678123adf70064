/*
 * Works out which text channels of a disc hold no text, reading master text, area text and track
 * text without changing anything. Two checks, one over the areas and one over the whole disc,
 * combine to decide whether normalizing the text is a pure repair. Two other functions turn a
 * channel table into a list of states, each a table header with an empty flag, and a comparison of
 * such lists from before and after an edit finds the channels that became empty. A separate vote
 * picks the most frequent country prefix among the ISRCs.
 */
#include "sacd_core/edit/channel_states.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::authoring {

namespace {

using area_toc::AreaToc;
using track_text::TrackText;

template <class T>
const T* first_of(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const T* t = r.get_if<T>()) return t;
  return nullptr;
}

const master_toc::MasterToc* primary_master_toc(const read::Disc& disc) {
  const read::Region* r = read::head_region_at(disc.master, geometry::MASTER_TOC_LSN * geometry::SECTOR_SIZE);
  return r ? r->get_if<master_toc::MasterToc>() : nullptr;
}

// A missing table counts as zero channels. The count is returned as stored, so callers that need a
// limit apply it themselves.
std::uint8_t declared(const std::vector<std::uint8_t>& table) { return table.empty() ? 0 : table[0]; }

// Entry i of a text channel table: language at bytes 8 + 4i, code at 10 + 4i.
std::optional<std::pair<std::array<std::uint8_t, 2>, std::uint8_t>> header(const std::vector<std::uint8_t>& table,
                                                                           std::size_t i) {
  // Entry 2 starts at 8 + 4 * 2 = 16, with the language at 16 and 17 and the code at 18, so the
  // table needs at least 19 bytes.
  const std::size_t at = 8 + (4 * i);
  if (at + 2 >= table.size()) return std::nullopt;
  return std::pair{std::array{table[at], table[at + 1]}, table[at + 2]};
}

// A channel beyond the decoded list counts as having no text.
bool has_area_text(const area_toc::AreaText& text, std::size_t c) {
  return c < text.size() && std::ranges::any_of(text[c].fields, [](const auto& f) { return f.has_value(); });
}

// The outer index is the channel and the inner one the track. A track without an entry is skipped,
// and one non-empty field is enough.
bool column_has_text(const TrackText& tt, std::size_t c) {
  if (c >= tt.entries.size()) return false;
  return std::ranges::any_of(tt.entries[c], [](const track_text::EntrySlot& slot) {
    return slot && std::ranges::any_of(slot->entry.fields, [](const auto& f) { return !f.text.empty(); });
  });
}

// The head region that covers byte `offset`.
const read::Region* head_region_covering(const std::vector<read::Region>& head, std::uint64_t offset) {
  // Regions lie back to back, so the running sum of their lengths gives each start. The range is
  // half-open: an offset on a boundary belongs to the later region.
  std::uint64_t at = 0;
  for (const auto& r : head) {
    const std::uint64_t len = r.byte_len();
    if (offset >= at && offset < at + len) return &r;
    at += len;
  }
  return nullptr;
}

}  // namespace

// Returns the first area that has tracks and channels but no track text, and in which at least one
// channel lacks area text too.
std::optional<std::size_t> needs_text_normalization(const std::vector<read::DiscArea>& areas) {
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const auto& block = areas[a].toc_1;
    const AreaToc* toc = first_of<AreaToc>(block);
    if (!toc) continue;
    const std::uint8_t n = declared(toc->text_channels);
    if (n == 0 || toc->track_count == 0) continue;
    // Unparsed track text counts as present: a nonzero pointer or a region of that kind is enough,
    // since its contents can't be judged empty here.
    const bool has_track_text =
        first_of<TrackText>(block) != nullptr || toc->list_pointers.track_text_ptr != 0 ||
        std::ranges::any_of(block, [](const read::Region& r) {
          if (r.opaque(read::OpaqueKind::TrackText)) return true;
          const auto* b = r.get_if<read::BytesRegion>();
          return b && b->kind == read::OpaqueKind::TrackText;
        });
    if (has_track_text) continue;
    const auto text = toc->area_text_decoded();
    for (std::size_t c = 0; c < std::min<std::size_t>(n, 8); ++c)
      if (!has_area_text(text, c)) return a;
  }
  return std::nullopt;
}

// True only if no text is found anywhere. Master text that could not be parsed counts as text, so
// the answer leans towards false.
bool all_text_empty(const read::Disc& disc) {
  if (const auto* toc = primary_master_toc(disc)) {
    const std::uint8_t n = declared(toc->text_channels);
    for (std::size_t j = 0; j < n; ++j) {
      // A parsed master text is empty when all its field positions are 0. The text bytes
      // themselves are not looked at.
      if (const auto* mt = disc.master_text(static_cast<std::uint8_t>(j))) {
        if (std::ranges::any_of(mt->positions, [](std::uint16_t p) { return p != 0; })) return false;
        continue;
      }
      // Only channels 0 to 7 have a master text sector to look up, so a higher one without parsed
      // text can't be shown to be empty.
      if (j > 7) return false;
      // Channel j sits 1 + j sectors after the master TOC, so channel 2 is three sectors on.
      const auto offset = ((geometry::MASTER_TOC_LSN + 1 + j) * geometry::SECTOR_SIZE);
      const read::Region* r = head_region_covering(disc.master, offset);
      if (r && r->opaque(read::OpaqueKind::MasterText)) return false;
    }
  }
  for (const auto& area : disc.areas) {
    if (const AreaToc* toc = first_of<AreaToc>(area.toc_1)) {
      const auto text = toc->area_text_decoded();
      for (std::size_t c = 0; c < text.size(); ++c)
        if (has_area_text(text, c)) return false;
    }
    if (const TrackText* tt = first_of<TrackText>(area.toc_1)) {
      for (std::size_t c = 0; c < tt->entries.size(); ++c)
        if (column_has_text(*tt, c)) return false;
    }
  }
  return true;
}

// Both halves are needed: an area must call for normalization, and the disc must hold no text that
// it could affect.
bool normalization_repairs(const read::Disc& disc) {
  return needs_text_normalization(disc.areas).has_value() && all_text_empty(disc);
}

std::vector<ChannelState> master_channel_states(const read::Disc& disc) {
  std::vector<ChannelState> out;
  const auto* toc = primary_master_toc(disc);
  if (!toc) return out;
  const std::size_t n = std::min<std::size_t>(declared(toc->text_channels), 8);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* mt = disc.master_text(static_cast<std::uint8_t>(i));
    // Without a parsed master text the flag stays false, because emptiness can't be shown.
    const bool empty = mt && std::ranges::all_of(mt->positions, [](std::uint16_t p) { return p == 0; });
    out.push_back(ChannelState{header(toc->text_channels, i), empty});
  }
  return out;
}

std::vector<ChannelState> text_channel_states(const std::vector<read::Region>& block) {
  std::vector<ChannelState> out;
  const AreaToc* toc = first_of<AreaToc>(block);
  if (!toc) return out;
  const std::size_t k = declared(toc->text_channels);
  const auto text = toc->area_text_decoded();
  const TrackText* tt = first_of<TrackText>(block);
  for (std::size_t i = 0; i < k; ++i) {
    // A channel is empty only if both sources lack text for it. Without parsed track text, the
    // area text alone decides.
    const bool empty = !has_area_text(text, i) && !(tt && column_has_text(*tt, i));
    out.push_back(ChannelState{header(toc->text_channels, i), empty});
  }
  return out;
}

// Marks each channel of `after` that is empty now and was not empty before. With before = {en
// full, de empty} and after = {de empty, en empty}, de pairs with entry 1 and gives false, en
// pairs with entry 0 and gives true.
std::vector<bool> plan_introduced_empties(const std::vector<ChannelState>& after,
                                          const std::vector<ChannelState>& before) {
  std::vector<bool> matched(before.size(), false);
  std::vector<bool> out;
  out.reserve(after.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const ChannelState& a = after[i];
    // Without a header there is nothing to match on, so an empty channel counts as introduced.
    if (!a.header) {
      out.push_back(a.empty);
      continue;
    }
    std::optional<std::size_t> m;
    // The same index is tried first, so that channels sharing one header pair up by position.
    // `matched` lets each earlier channel be used once only.
    if (i < before.size() && !matched[i] && before[i].header == a.header) {
      m = i;
    } else {
      for (std::size_t j = 0; j < before.size(); ++j)
        if (!matched[j] && before[j].header == a.header) {
          m = j;
          break;
        }
    }
    if (m) matched[*m] = true;
    out.push_back(a.empty && (!m || !before[*m].empty));
  }
  return out;
}

std::optional<std::string> dominant_isrc_country(const std::vector<read::DiscArea>& areas) {
  std::vector<std::pair<std::string, std::size_t>> counts;  // in order of first appearance
  for (const auto& area : areas) {
    const auto* list = first_of<igl::IsrcGenreList>(area.toc_1);
    if (!list) continue;
    for (const auto& isrc : list->isrcs) {
      // An all-zero entry is an unset ISRC and gets no vote.
      if (std::ranges::all_of(isrc, [](std::uint8_t b) { return b == 0; })) continue;
      // The bytes come raw from the disc, so they are checked as UTF-8 before being handed on as
      // text.
      if (!utf8::is_valid(std::span<const std::uint8_t>(isrc))) continue;
      const std::string norm =
          igl::normalize_isrc(std::string_view(reinterpret_cast<const char*>(isrc.data()), isrc.size()));
      if (!igl::is_valid_isrc(norm)) continue;
      const std::string country = norm.substr(0, 2);
      auto it = std::ranges::find(counts, country, &std::pair<std::string, std::size_t>::first);
      if (it == counts.end())
        counts.emplace_back(country, 1);
      else
        ++it->second;
    }
  }
  // The maximum of an empty list can't be dereferenced, so this return must come first.
  if (counts.empty()) return std::nullopt;
  // max_element keeps the first of equal maxima.
  return std::ranges::max_element(counts, {}, &std::pair<std::string, std::size_t>::second)->first;
}

}  // namespace sacd_core::authoring
