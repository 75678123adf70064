/*
 * Compares a disc before and after an edit and lists the side effects: damaged or empty text
 * fields that were dropped, area TOC pairs that were brought into agreement, and stale list
 * pointers that were cleared. Four passes append to one shared list, so results come grouped by
 * pass, and neither disc is changed. Channels are paired by a match between the two tables, not by
 * number, because an edit can move them. A separate function lists the text channels that a set of
 * edits touches.
 */
#include "sacd_core/edit/collateral.hpp"

#include <algorithm>
#include <span>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/layout/members.hpp"
#include "sacd_core/text/format.hpp"
#include "sacd_core/text/text_channel_match.hpp"

namespace sacd_core::edit {

namespace {

using master_toc::MasterToc;
using master_toc::TextChannelEntry;

template <class T>
const T* first_of(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<T>()) return t;
  return nullptr;
}

const area_toc::AreaToc* area_toc_of(const read::DiscArea& area) { return first_of<area_toc::AreaToc>(area.toc_1); }

std::vector<TextChannelEntry> channels_of(const std::vector<std::uint8_t>& table) {
  return MasterToc::text_channel_list(table);
}

std::uint8_t count_of(const std::vector<std::uint8_t>& table) { return table.empty() ? 0 : table[0]; }

// The language of channel `i` of a table; two zero bytes past its entries.
Language language_of(const std::vector<TextChannelEntry>& channels, std::size_t i) {
  return i < channels.size() ? channels[i].first : Language{};
}

// Reports fields of the master text that pointed somewhere before and have position 0 now, where
// the old content was damaged or empty. A channel with no counterpart after the edit is passed
// over.
void master_text_dropped(const read::Disc& source, const read::Disc& edited, std::vector<Collateral>& out) {
  const auto* toc_source = authoring::master_toc(source);
  if (!toc_source) return;
  const auto* toc_edited = authoring::master_toc(edited);
  const auto before = channels_of(toc_source->text_channels);
  const auto after = toc_edited ? channels_of(toc_edited->text_channels) : std::vector<TextChannelEntry>{};
  const std::uint8_t n = count_of(toc_source->text_channels);
  for (std::uint8_t i = 0; i < n; ++i) {
    const auto j = text_channel_match::same_channel_after(before, after, i);
    if (!j) continue;
    const auto* was = source.master_text(i);
    const auto* now = edited.master_text(static_cast<std::uint8_t>(*j));
    if (!was || !now) continue;
    const Language language = language_of(before, i);

    // Damaged slots are reported with their old position, which the edited disc no longer holds.
    for (const auto& [field, position] : was->malformed_slots())
      if (now->positions[static_cast<std::size_t>(field)] == 0)
        out.push_back({Collateral::DamagedFieldDropped{i, language, field, position}});

    for (std::size_t s = 0; s < master_text::kMasterFieldCount; ++s) {
      const std::uint16_t p = was->positions[s];
      // A position outside the heap names no string, so it can't count as an empty field in this
      // loop.
      if (p < master_text::kHeapOffset || p >= geometry::SECTOR_SIZE) continue;
      const std::size_t at = p - master_text::kDataOffset;
      if (at >= was->data.size()) continue;
      const auto begin = was->data.begin() + static_cast<std::ptrdiff_t>(at);
      // The string ends at the first zero byte, or at the end of the data if there is none.
      const auto end = std::find(begin, was->data.end(), std::uint8_t{0});
      // Fields with real text are skipped: this pass lists only the loss of fields that showed
      // nothing.
      if (!format::decode_text(std::span<const std::uint8_t>(begin, end)).empty()) continue;
      if (now->positions[s] == 0)
        out.push_back({Collateral::EmptyFieldDropped{i, language, static_cast<MasterField>(s)}});
    }
  }
}

// Pointer of (channel, field) in an Area_Text pointer table; 0 when the table
// is too short.
std::uint16_t area_text_pointer(const area_toc::AreaToc& toc, std::size_t channel, std::size_t field) {
  // Each channel has 8 bytes of pointers, two per field, high byte first. Channel 1, field 2 is at
  // 8 + 4 = 12, and the bytes 01 40 there give 0x0140 = 320.
  const std::size_t at = 8 * channel + 2 * field;
  if (at + 1 >= toc.area_text.size()) return 0;
  return static_cast<std::uint16_t>(toc.area_text[at] << 8 | toc.area_text[at + 1]);
}

void area_text_dropped(const read::Disc& source, const read::Disc& edited, std::vector<Collateral>& out) {
  // The pointer table takes 64 bytes, 8 for each of eight channels, so no string can start before
  // this offset.
  constexpr std::uint16_t kFirstString = area_toc::kAreaTextOffset + 64;
  const std::size_t areas = std::min(source.areas.size(), edited.areas.size());
  for (std::size_t a = 0; a < areas; ++a) {
    const auto* was = area_toc_of(source.areas[a]);
    const auto* now = area_toc_of(edited.areas[a]);
    if (!was || !now) continue;
    const auto before = channels_of(was->text_channels);
    const auto after = channels_of(now->text_channels);
    // The pointer table has room for eight channels, whatever count the TOC declares.
    const std::size_t n = std::min<std::size_t>(count_of(was->text_channels), 8);
    for (std::size_t j = 0; j < n; ++j) {
      const auto k = text_channel_match::same_channel_after(before, after, j);
      if (!k) continue;
      const std::uint8_t code = j < before.size() ? before[j].second : 0;
      const text::CharSet set = text::CharSet::from_disc_code(code);
      for (std::size_t f = 0; f < area_toc::kAreaTextFieldCount; ++f) {
        const std::uint16_t p = area_text_pointer(*was, j, f);
        // This covers both unset pointers, which are 0, and those that point into the table
        // itself.
        if (p < kFirstString) continue;
        // Pointers count from the start of the TOC and area_text starts at kAreaTextOffset, hence
        // the subtraction. A field that still decodes to a value is not an empty one, so it is
        // skipped.
        if (text::decode_special_string(was->area_text, p - area_toc::kAreaTextOffset, set)) continue;
        if (area_text_pointer(*now, *k, f) == 0)
          out.push_back({Collateral::EmptyAreaFieldDropped{static_cast<std::uint8_t>(j), language_of(before, j), a,
                                                           static_cast<AreaTextField>(f)}});
      }
    }
  }
}

// Reports an area only if its pair of TOCs differed before and agrees now. The differences are
// taken from the source, as the edited disc has none left.
void mirrors_resynced(const read::Disc& source, const read::Disc& edited, std::vector<Collateral>& out) {
  const std::size_t areas = std::min(source.areas.size(), edited.areas.size());
  for (std::size_t a = 0; a < areas; ++a) {
    if (!authoring::toc_a_pair_differs(source.areas[a]) || authoring::toc_a_pair_differs(edited.areas[a])) continue;
    // The kind comes from the edited area if its TOC is parsed, then from the source, and
    // otherwise stays unset.
    std::optional<area_toc::AreaKind> kind;
    if (const auto* t = area_toc_of(edited.areas[a]))
      kind = t->kind;
    else if (const auto* s = area_toc_of(source.areas[a]))
      kind = s->kind;
    out.push_back({Collateral::AreaMirrorResynced{a, kind, authoring::toc_a_pair_differences(source.areas[a])}});
  }
}

// Counts the tracks whose flags have the top bit, 0x80, set. An area without a parsed Trl2 counts
// as 0.
std::uint32_t tracks_with_index_flag(const read::DiscArea& area) {
  const auto* trl2 = first_of<trl2::Trl2>(area.toc_1);
  if (!trl2) return 0;
  return static_cast<std::uint32_t>(std::ranges::count_if(
      trl2->durations, [](const trl2::TrackDuration& d) { return (d.track_flags & 0x80) != 0; }));
}

// A pointer that was set, stood at or before the Track Text pointer (so it
// could name no list of its own) and is 0 now.
bool stale_and_cleared(std::uint16_t was, std::uint16_t track_text, std::uint16_t now) {
  // With the Track Text pointer at 40, an old pointer of 40 that is now 0 gives true, while an old
  // pointer of 41 gives false because it lay beyond.
  return was != 0 && track_text != 0 && track_text >= was && now == 0;
}

void stale_pointers_cleared(const read::Disc& source, const read::Disc& edited, std::vector<Collateral>& out) {
  const bool v13 = disc_is_v13(source.master);
  const std::size_t areas = std::min(source.areas.size(), edited.areas.size());
  for (std::size_t a = 0; a < areas; ++a) {
    const auto* was = area_toc_of(source.areas[a]);
    const auto* now = area_toc_of(edited.areas[a]);
    if (!was || !now) continue;
    const auto& lp = was->list_pointers;
    // The last value is the number of tracks that lost their index flag: 5 before and 2 after give
    // 3. The counts are unsigned, so the comparison keeps a rise from wrapping round to a huge
    // number.
    if (stale_and_cleared(lp.index_list_ptr, lp.track_text_ptr, now->list_pointers.index_list_ptr)) {
      const std::uint32_t before = tracks_with_index_flag(source.areas[a]);
      const std::uint32_t after = tracks_with_index_flag(edited.areas[a]);
      out.push_back({Collateral::StaleListPointerCleared{Collateral::ListKind::IndexList, was->kind, a,
                                                         before > after ? before - after : 0}});
    }
    // The web link pointer is judged only if the source disc is v13. No track flags are compared
    // for it, so its count is 0.
    if (v13 &&
        stale_and_cleared(lp.track_weblink_list_ptr, lp.track_text_ptr, now->list_pointers.track_weblink_list_ptr))
      out.push_back({Collateral::StaleListPointerCleared{Collateral::ListKind::WebLinkList, was->kind, a, 0}});
  }
}

}  // namespace

std::vector<Collateral> collateral_of_edit(const read::Disc& source, const read::Disc& edited) {
  std::vector<Collateral> out;
  master_text_dropped(source, edited, out);
  area_text_dropped(source, edited, out);
  mirrors_resynced(source, edited, out);
  stale_pointers_cleared(source, edited, out);
  return out;
}

// Edits without a text channel are left out. Sorting must come first, because std::unique removes
// only neighbouring duplicates: 2, 0, 2 becomes 0, 2, 2 and then 0, 2.
std::vector<std::uint8_t> plan_text_locales(const std::vector<MetadataEdit>& edits) {
  std::vector<std::uint8_t> out;
  for (const auto& e : edits)
    if (const auto c = disc_text_channel(e)) out.push_back(*c);
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace sacd_core::edit
