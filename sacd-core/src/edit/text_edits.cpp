// The text edits: a disc-level channel's Master Text, an area's Area_Text and
// a track's items in the Track Text. Each changes the primary record (the
// first Master Text copy, TOC-1) and copies it to its mirrors before it
// returns, so that no edit leaves a mirror behind. The character set always
// comes from the channel's table entry, never from the text.
#include <algorithm>
#include <fmt/format.h>
#include <string>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/edit/charset.hpp"
#include "sacd_core/layout/mirrors.hpp"

namespace sacd_core::edit {

namespace {

// Gives the first region holding a T, or null. The pointer refers into the block, so writes
// through it change the disc.
template <class T>
T* first_in(std::vector<read::Region>& block) {
  for (auto& r : block)
    if (auto* t = std::get_if<T>(&r.value)) return t;
  return nullptr;
}

// Byte 0 of a channel table is its channel count; an empty table counts as 0.
std::uint8_t count_of(const std::vector<std::uint8_t>& table) { return table.empty() ? 0 : table[0]; }

std::string track_item_name(track_text::TrackField field) {
  return fmt::format("TrackText.{}", track_text::name(field));
}

// Only setting a non-empty track copyright is reserved to 1.30 discs;
// clearing one is allowed on any disc.
std::expected<void, EditError> version_gate(const read::Disc& disc, track_text::TrackField field,
                                            std::string_view value) {
  if (value.empty() || disc_is_v13(disc.master)) return {};
  if (field == track_text::TrackField::Copyright) return std::unexpected(EditError::FieldRequiresV13{"TrackText.Copyright"});
  if (field == track_text::TrackField::CopyrightPhonetic)
    return std::unexpected(EditError::FieldRequiresV13{"TrackText.CopyrightPhonetic"});
  return {};
}

// Whether channel `c` of a Track Text holds an item with a stored byte.
bool column_holds_text(const track_text::TrackText* tt, std::size_t c) {
  if (!tt || c >= tt->entries.size()) return false;
  return std::ranges::any_of(tt->entries[c], [](const track_text::EntrySlot& s) {
    return s && std::ranges::any_of(s->entry.fields, [](const track_text::TextField& f) { return !f.text.empty(); });
  });
}

// Unlike in column_holds_text, an entry whose fields are all empty still counts here.
bool column_has_entry(const track_text::TrackText* tt, std::size_t c) {
  if (!tt || c >= tt->entries.size()) return false;
  return std::ranges::any_of(tt->entries[c], [](const track_text::EntrySlot& s) { return s.has_value(); });
}

}  // namespace

bool disc_is_v13(const std::vector<read::Region>& head) {
  const read::Region* r = read::head_region_at(head, geometry::MASTER_TOC_LSN * geometry::SECTOR_SIZE);
  const auto* toc = r ? r->get_if<master_toc::MasterToc>() : nullptr;
  if (!toc) return false;
  return toc->version[0] >= 2 || (toc->version[0] == 1 && toc->version[1] >= 30);
}

// The refusal of a text for an area that has no channel in its language
// (or past the channels there are).
bool lacks_language(const EditError& e) {
  return e.get_if<EditError::AreaLacksLanguage>() != nullptr || e.get_if<EditError::LocaleOutOfRange>() != nullptr;
}

// Tells whether a clear may succeed as a no-op: the value is empty and the locale is one of the
// disc's own. With 2 channels, 0 and 1 qualify and 2 does not; with no channels at all, any locale
// does.
bool erases_in_a_language_the_area_lacks(const std::vector<read::Region>& head, std::uint8_t locale,
                                         std::string_view value) {
  if (!value.empty()) return false;
  const read::Region* r = read::head_region_at(head, geometry::MASTER_TOC_LSN * geometry::SECTOR_SIZE);
  const auto* toc = r ? r->get_if<master_toc::MasterToc>() : nullptr;
  if (!toc) return false;
  const std::uint8_t n = count_of(toc->text_channels);
  return n == 0 || locale < n;
}

// The character set and the escape check come before the mutable record is fetched, so a text
// refused by them changes nothing. After the field is set, the whole Master Text block is copied
// to the mirrors, not just this channel.
std::expected<void, EditError> apply_set_master_text(read::Disc& disc, std::uint8_t locale,
                                                     master_text::MasterField field, std::string_view value) {
  auto cs = edit_types::derive_master_charset(disc.master, locale);
  if (!cs) return std::unexpected(cs.error());
  if (auto ok = text::refuse_new_escape_switch(*cs, value, master_text::name(field)); !ok)
    return std::unexpected(EditError(ok.error()));
  auto mt = authoring::master_text_mut(disc, locale);
  if (!mt) return std::unexpected(mt.error());
  if (auto ok = (*mt)->set_field(field, value, *cs); !ok) return ok;
  return authoring::sync_full_master_text_block_from_primary(disc);
}

std::expected<void, EditError> apply_set_area_text(read::Disc& disc, std::uint8_t area, std::uint8_t locale,
                                                   area_toc::AreaTextField field, std::string_view value,
                                                   bool within_plan) {
  // The area may number its channels differently from the disc, so the locale is translated first.
  // If the area lacks the language, clearing succeeds with no change, while setting text is an
  // error.
  auto m = authoring::area_channel_for_disc_locale(disc, area, locale);
  if (!m) {
    if (lacks_language(m.error()) && erases_in_a_language_the_area_lacks(disc.master, locale, value))
      return {};
    return std::unexpected(m.error());
  }
  return apply_set_area_text_in_area_channel(disc, area, *m, field, value, within_plan);
}

namespace {

// The refusal for area channel `channel` of `toc` left without text, naming
// that channel's language (entry i of the table: language at 8 + 4i).
EditError stranded(const area_toc::AreaToc& toc, std::uint8_t area, std::uint8_t channel) {
  // For channel 2 the language is at bytes 16 and 17. If the table ends before that, the error
  // carries a default language.
  const std::size_t at = 8 + (4 * static_cast<std::size_t>(channel));
  edit_types::Language language{};
  if (at + 1 < toc.text_channels.size()) language = {toc.text_channels[at], toc.text_channels[at + 1]};
  return EditError::AreaTextClearWouldStrandChannel{area, language};
}

}  // namespace

// Sets or clears one area text, then judges whether the channel can stand without it. The
// judgement reads the records as written, after TOC-2 is synced. within_plan lifts just the last
// refusal, the one reached when no later channel holds text.
std::expected<void, EditError> apply_set_area_text_in_area_channel(read::Disc& disc, std::uint8_t area,
                                                                   std::uint8_t area_locale,
                                                                   area_toc::AreaTextField field,
                                                                   std::string_view value, bool within_plan) {
  auto cs = edit_types::derive_area_charset(disc.areas, area, area_locale);
  if (!cs) return std::unexpected(cs.error());
  if (auto ok = text::refuse_new_escape_switch(*cs, value, area_toc::name(field)); !ok)
    return std::unexpected(EditError(ok.error()));
  if (area >= disc.areas.size())
    return std::unexpected(EditError::AreaOutOfRange{area, static_cast<std::uint8_t>(disc.areas.size())});
  read::DiscArea& a = disc.areas[area];
  auto* toc = first_in<area_toc::AreaToc>(a.toc_1);
  if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});

  // The area texts are decoded together, one is changed and the whole set is encoded again.
  area_toc::AreaText text = toc->area_text_decoded();
  if (area_locale >= text.size())
    return std::unexpected(EditError::LocaleOutOfRange{area_locale, static_cast<std::uint8_t>(text.size())});
  auto& slot = text[area_locale][field];
  // Taken before the slot changes, because afterwards a cleared field looks the same as one that
  // was empty all along. Clearing an empty field is not a removal and does not start the stranding
  // checks by itself.
  const bool removed = slot.has_value() && value.empty();
  if (value.empty())
    slot.reset();
  else
    slot = std::string(value);
  const bool channel_empty = std::ranges::none_of(text[area_locale].fields, [](const auto& f) { return f.has_value(); });

  if (auto ok = toc->set_area_text(text); !ok) return ok;
  if (auto ok = authoring::sync_toc_2_area_toc_from_primary(a); !ok) return ok;

  const auto needs = authoring::needs_text_normalization(disc.areas);
  const bool normalising_here = needs && *needs == area;
  // Done if nothing was removed or the channel still has text, unless this area is the one
  // reported as needing normalization.
  if (!(removed && channel_empty) && !normalising_here) return {};

  // The channel lost its last area text: it stays standard while its track
  // entries carry it (the plan's post-conditions judge those).
  const auto* tt = first_in<track_text::TrackText>(a.toc_1);
  if (removed && channel_empty && column_has_entry(tt, area_locale) && !normalising_here) return {};
  const auto* now = first_in<area_toc::AreaToc>(a.toc_1);
  const auto after = now->area_text_decoded();
  const std::size_t k = count_of(now->text_channels);
  // Text in a later channel would sit behind the emptied one, so the clear is refused even within
  // a plan. With channel 0 emptied and text in channel 1, the error names channel 0's language.
  for (std::size_t j = std::size_t{area_locale} + 1; j < k; ++j) {
    const bool area_text =
        j < after.size() && std::ranges::any_of(after[j].fields, [](const auto& f) { return f.has_value(); });
    if (area_text || column_holds_text(tt, j)) return std::unexpected(stranded(*now, area, area_locale));
  }
  // Later edits of a plan can still change this state, so it is not refused yet; a single edit has
  // no such follow-up.
  if (within_plan) return {};
  return std::unexpected(stranded(*now, area, area_locale));
}

std::expected<void, EditError> apply_set_track_text(read::Disc& disc, std::uint8_t area, std::uint8_t track,
                                                    std::uint8_t locale, track_text::TrackField field,
                                                    std::string_view value) {
  if (auto ok = version_gate(disc, field, value); !ok) return ok;
  auto m = authoring::area_channel_for_disc_locale(disc, area, locale);
  if (m) return apply_set_track_text_in_area_channel(disc, area, track, *m, field, value);
  if (!lacks_language(m.error()) || !erases_in_a_language_the_area_lacks(disc.master, locale, value))
    return std::unexpected(m.error());
  // Nothing to clear in a language the area lacks, but the target must exist.
  const auto* toc = first_in<area_toc::AreaToc>(disc.areas[area].toc_1);
  if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
  if (track == 0 || track > toc->track_count)
    return std::unexpected(EditError::TrackOutOfRange{track, toc->track_count});
  return {};
}

std::expected<void, EditError> apply_set_track_text_in_area_channel(read::Disc& disc, std::uint8_t area,
                                                                    std::uint8_t track, std::uint8_t area_locale,
                                                                    track_text::TrackField field,
                                                                    std::string_view value) {
  // Checked here too, since this function can also be entered without apply_set_track_text.
  if (auto ok = version_gate(disc, field, value); !ok) return ok;
  auto cs = edit_types::derive_area_charset(disc.areas, area, area_locale);
  if (!cs) return std::unexpected(cs.error());
  if (area >= disc.areas.size())
    return std::unexpected(EditError::AreaOutOfRange{area, static_cast<std::uint8_t>(disc.areas.size())});
  read::DiscArea& a = disc.areas[area];
  const auto* toc = first_in<area_toc::AreaToc>(a.toc_1);
  if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
  if (track == 0) return std::unexpected(EditError::TrackOutOfRange{0, toc->track_count});

  auto* tt = first_in<track_text::TrackText>(a.toc_1);
  // Without a Track Text the order of the tests decides the result: a track number past the end
  // fails even for a clear, then unreadable text fails, then a clear succeeds with nothing to do.
  // For a new value the error is TrackTextAbsentCreatable if the area has tracks and channels, and
  // RequiredRegionMissing if not.
  if (!tt) {
    if (track > toc->track_count) return std::unexpected(EditError::TrackOutOfRange{track, toc->track_count});
    if (toc->list_pointers.track_text_ptr != 0) return std::unexpected(EditError::TrackTextUnreadable{area});
    if (value.empty()) return {};
    if (toc->track_count != 0 && count_of(toc->text_channels) != 0)
      return std::unexpected(EditError::TrackTextAbsentCreatable{area});
    return std::unexpected(EditError::RequiredRegionMissing{"TrackText (TOC-1)"});
  }
  const std::string item = track_item_name(field);
  if (auto ok = text::refuse_new_escape_switch(*cs, value, item); !ok) return std::unexpected(EditError(ok.error()));
  // Tracks count from 1 and entries from 0, so track 1 is entry 0. Track 0 was refused above,
  // which keeps the subtraction from wrapping.
  if (auto ok = tt->set_entry_field(area_locale, track - 1U, field, value, *cs); !ok) return ok;
  return authoring::sync_toc_2_track_text_from_primary(a);
}

}  // namespace sacd_core::edit
