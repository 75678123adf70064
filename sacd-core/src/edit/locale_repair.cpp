/*
 * Applies the edits that change a disc's text channels and those that repair its records,
 * dispatching on the type held in the edit. Channel edits change the primary records (master TOC,
 * Master Text, TOC-1 of the areas) and then copy them to the mirrors, TOC-2 through
 * sync_area_mirrors. Several repairs instead get a rebuilt disc from the layout code and move it
 * over the caller's disc after success. An error ends the edit at that point, and writes already
 * made in place are not rolled back here.
 */
#include "sacd_core/edit/locale_repair.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

#include "sacd_core/edit/aliased.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/layout/access_realign.hpp"
#include "sacd_core/layout/bridge_repair.hpp"
#include "sacd_core/layout/mirrors.hpp"
#include "sacd_core/layout/toc_gaps.hpp"
#include "sacd_core/text/language.hpp"

namespace sacd_core::edit {

namespace {

using edit_types::Language;
using Done = std::expected<void, EditError>;

// Null if no region of the block holds a T. The pointer goes into the vector's own element, so it
// lasts only until the block is resized or the disc replaced.
template <class T>
T* first_in(std::vector<read::Region>& block) {
  for (auto& r : block)
    if (auto* t = std::get_if<T>(&r.value)) return t;
  return nullptr;
}

void say(const MessageSink& messages, std::string_view line) {
  if (messages) messages(line);
}

// The lower-cased code, when it is an ISO 639-1 code the program writes.
std::expected<Language, EditError> writable_language(Language given) {
  const auto canonical = language::canonical_iso639_1_bytes(given);
  if (!canonical.known) return std::unexpected(EditError::LanguageNotIso639{given});
  if (language::is_not_written_bytes(given)) return std::unexpected(EditError::LanguageNotWritten{canonical.code});
  return canonical.code;
}

// TOC-2 of every area takes TOC-1's Area TOC and, where there is one, its
// Track_Text.
Done sync_area_mirrors(read::Disc& disc, bool track_text_first = false) {
  // Stops at the first area that fails, with earlier areas already synced. Track_Text is copied
  // only when TOC-1 has a parsed one; track_text_first puts it before the Area TOC.
  for (auto& a : disc.areas) {
    const bool has_text = first_in<track_text::TrackText>(a.toc_1) != nullptr;
    if (track_text_first && has_text)
      if (auto ok = authoring::sync_toc_2_track_text_from_primary(a); !ok) return ok;
    if (auto ok = authoring::sync_toc_2_area_toc_from_primary(a); !ok) return ok;
    if (!track_text_first && has_text)
      if (auto ok = authoring::sync_toc_2_track_text_from_primary(a); !ok) return ok;
  }
  return {};
}

// Every area that declares tracks can carry a channel change: its Track_Text
// is parsed or it has none.
Done areas_accept_channel_change(read::Disc& disc) {
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    auto& a = disc.areas[i];
    const auto* toc = first_in<area_toc::AreaToc>(a.toc_1);
    if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
    // A nonzero pointer without a parsed Track_Text means text that could not be read, so its
    // channels cannot be changed to match. An area without tracks, or with a zero pointer, passes.
    if (toc->track_count > 0 && !first_in<track_text::TrackText>(a.toc_1) && toc->list_pointers.track_text_ptr != 0)
      return std::unexpected(EditError::OpaqueTrackTextBlocksLocaleEdit{static_cast<std::uint8_t>(i)});
  }
  return {};
}

Done add_locale(read::Disc& disc, const edits::AddLocale& e) {
  auto language = writable_language(e.language);
  if (!language) return std::unexpected(language.error());
  // Read before the add, so the old count is the index of the new channel: with channels 0 and 1
  // present, n is 2 and channel 2 is synced below.
  const std::uint8_t n = authoring::master_text_channel_count(disc);
  if (auto added = authoring::add_locale(disc, *language, e.char_set); !added) return std::unexpected(added.error());
  if (auto ok = authoring::sync_master_text_channel_from_primary(disc, n); !ok) return ok;
  return sync_area_mirrors(disc);
}

// Checks and pairs the channels first, then changes the master table and Master Text, then the
// areas. The pairing compares the areas with the master list as it stood before the removal, so it
// cannot be done later.
Done remove_locale(read::Disc& disc, const edits::RemoveLocale& e) {
  const auto* master = authoring::master_toc(disc);
  // A missing master TOC or an empty table counts as 0 channels and is refused by the next check,
  // so master can be dereferenced after it.
  const std::uint8_t n = master && !master->text_channels.empty() ? master->text_channels[0] : 0;
  if (n <= 1) return std::unexpected(EditError::CannotRemoveLastLocale{});
  if (n > 8)
    return std::unexpected(EditError::Sacd{fmt::format(
        "MasterToc.text_channels[0] = {} is above the maximum of 8 text channels - disc state is malformed; refusing "
        "to operate on a possibly-corrupt count",
        n)});
  if (e.locale >= n) return std::unexpected(EditError::LocaleOutOfRange{e.locale, n});
  if (auto ok = areas_accept_channel_change(disc); !ok) return ok;
  const auto list = master_toc::MasterToc::text_channel_list(master->text_channels);
  if (list.size() <= e.locale) return std::unexpected(EditError::RequiredRegionMissing{"MasterToc text channel record"});
  // One element per area, in area order: the area channel that matches the disc channel, or empty
  // where the area has none to remove.
  std::vector<std::optional<std::uint8_t>> counterpart;
  for (std::size_t a = 0; a < disc.areas.size(); ++a) {
    auto c = authoring::area_channel_for_pair(disc.areas, static_cast<std::uint8_t>(a), list, e.locale);
    if (!c) return std::unexpected(c.error());
    counterpart.push_back(*c);
  }
  // All areas are looked at before the first write, so one that would lose its last channel leaves
  // the disc unchanged. areas_accept_channel_change has shown that toc exists.
  for (std::size_t a = 0; a < disc.areas.size(); ++a) {
    if (!counterpart[a]) continue;
    const auto* toc = first_in<area_toc::AreaToc>(disc.areas[a].toc_1);
    if (!toc->text_channels.empty() && toc->text_channels[0] == 1)
      return std::unexpected(EditError::LocaleIsAreasOnly{e.locale, static_cast<std::uint8_t>(a),
                                                          toc->kind == area_toc::AreaKind::Stereo});
  }

  if (auto ok = master_toc::MasterToc::text_channels_remove(authoring::master_toc_mut(disc)->text_channels, e.locale);
      !ok)
    return ok;
  if (auto ok = authoring::sync_master_toc_mirrors_from_primary(disc); !ok) return ok;
  // Closes the gap in each of the three Master Text copies. With n = 4 and locale 1, slot 1 takes
  // 2, slot 2 takes 3, and slot 3 gets the magic-only default. The order must be upwards, so that
  // a slot is read before it is overwritten.
  for (std::uint8_t k = 0; k < 3; ++k) {
    for (std::uint8_t c = e.locale; c + 1 < n; ++c) {
      const auto* from = authoring::master_text_copy_mut(disc, c + 1, k);
      if (!from) return std::unexpected(EditError::RequiredRegionMissing{"MasterText slot for locale shift (source)"});
      auto moved = *from;
      auto* to = authoring::master_text_copy_mut(disc, c, k);
      if (!to) return std::unexpected(EditError::RequiredRegionMissing{"MasterText slot for locale shift (dest)"});
      *to = std::move(moved);
    }
    auto* freed = authoring::master_text_copy_mut(disc, n - 1, k);
    if (!freed) return std::unexpected(EditError::RequiredRegionMissing{"MasterText slot for locale shift (freed last)"});
    *freed = master_text::MasterText::magic_only_default();
  }
  // An area may number its channels differently from the disc, so the paired index is used and not
  // e.locale.
  for (std::size_t a = 0; a < disc.areas.size(); ++a)
    if (counterpart[a])
      if (auto ok = authoring::remove_text_channel(disc.areas[a].toc_1, *counterpart[a], static_cast<std::uint8_t>(a));
          !ok)
        return ok;
  if (const std::uint8_t now = authoring::master_text_channel_count(disc); now != n - 1)
    return std::unexpected(EditError::Sacd{fmt::format(
        "remove_locale post-condition violated: expected master_text_channel_count = {} (= old {} - 1) but got {}",
        n - 1, n, now)});
  if (auto ok = authoring::sync_master_text_channel_from_primary(disc, e.locale); !ok) return ok;
  return sync_area_mirrors(disc);
}

// With no master TOC, or a locale past its list, the language is still checked and the index is
// passed on as given. Of the area records, the Area TOC is copied to TOC-2 but not Track_Text.
Done set_locale_header(read::Disc& disc, const edits::SetLocaleHeader& e) {
  Language language = e.language;
  const auto* master = authoring::master_toc(disc);
  const auto list = master ? master_toc::MasterToc::text_channel_list(master->text_channels)
                           : std::vector<master_toc::TextChannelEntry>{};
  // A code the disc already carries for this channel may stay as it is.
  if (e.locale >= list.size() || list[e.locale].first != e.language) {
    auto checked = writable_language(e.language);
    if (!checked) return std::unexpected(checked.error());
    language = *checked;
  }
  if (auto ok = authoring::set_locale_header_inner(disc, e.locale, language, e.char_set); !ok) return ok;
  for (auto& a : disc.areas)
    if (auto ok = authoring::sync_toc_2_area_toc_from_primary(a); !ok) return ok;
  return {};
}

std::string too_many_areas(std::size_t n, std::string_view what) {
  return fmt::format(
      "Disc has {} areas - exceeds the u8 iteration limit (255); a disc has at most 2 areas (Stereo + Multichannel). "
      "Refusing to run {} on a structurally-broken Disc",
      n, what);
}

// The repair functions note the cells they changed in one shared report, which then selects the
// Master Text channels to sync and supplies the counts for the message.
Done repair_aliased(read::Disc& disc, const edits::RepairAliasedPositions& e, const MessageSink& messages) {
  decode_warning::RepairReport report;
  const auto master = [&] { return authoring::repair_master_text_all(disc.master, report); };
  const auto areas = [&]() -> Done {
    if (disc.areas.size() >= 256) return std::unexpected(EditError::Sacd{too_many_areas(disc.areas.size(), "RepairScope::All")});
    for (std::size_t a = 0; a < disc.areas.size(); ++a)
      if (auto ok = authoring::repair_track_text_area(disc.areas, static_cast<std::uint8_t>(a), report); !ok) return ok;
    return {};
  };
  const Done repaired = std::visit(
      [&](const auto& s) -> Done {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, edit_types::RepairScope::MasterTextAll>) {
          return master();
        } else if constexpr (std::is_same_v<S, edit_types::RepairScope::TrackTextArea>) {
          return authoring::repair_track_text_area(disc.areas, s.area, report);
        } else {
          if (auto ok = master(); !ok) return ok;
          return areas();
        }
      },
      e.scope.value);
  if (!repaired) return repaired;
  std::vector<std::uint8_t> synced;
  // Several cells can belong to one channel, so a channel is synced once: cells for channels 2, 2
  // and 5 give two syncs. Channel numbers of 8 or more are passed over.
  for (const auto& cell : report.master_text) {
    const std::uint8_t c = cell[1];
    if (c >= 8 || std::ranges::find(synced, c) != synced.end()) continue;
    synced.push_back(c);
    if (auto ok = authoring::sync_master_text_channel_from_primary(disc, c); !ok) return ok;
  }
  if (disc.areas.size() >= 256)
    return std::unexpected(EditError::Sacd{too_many_areas(disc.areas.size(), "repair-time TOC-2 sweep")});
  // Runs for every scope, even when just Master Text was repaired. Track_Text goes to TOC-2 before
  // the Area TOC here, the reverse of the order the channel edits use.
  if (auto ok = sync_area_mirrors(disc, true); !ok) return ok;
  say(messages, fmt::format("repair: de-aliased {} slot(s) ({} MasterText cell(s), {} TrackText cell(s)); TOC-2 "
                            "mirrors normalized across {} area(s)",
                            report.total_slots_de_aliased(), report.master_text.size(), report.track_text.size(),
                            disc.areas.size()));
  return {};
}

// Records are written and mirrors synced just where a genre code changed, so a disc without
// reserved codes is left as it was.
Done repair_invalid_genres(read::Disc& disc) {
  auto* master = authoring::master_toc_mut(disc);
  if (!master) return std::unexpected(EditError::RequiredRegionMissing{"MasterToc primary (LSN 510)"});
  const auto album = master_toc::Genre4::from_bytes(master->album_genre);
  const auto disc_genre = master_toc::Genre4::from_bytes(master->disc_genre);
  const auto clean_album = album.without_reserved_general_codes().first;
  const auto clean_disc = disc_genre.without_reserved_general_codes().first;
  if (clean_album != album)
    if (auto ok = master->set_album_genre(clean_album); !ok) return ok;
  if (clean_disc != disc_genre)
    if (auto ok = master->set_disc_genre(clean_disc); !ok) return ok;
  if (clean_album != album || clean_disc != disc_genre)
    if (auto ok = authoring::sync_master_toc_mirrors_from_primary(disc); !ok) return ok;
  for (auto& a : disc.areas) {
    auto* list = first_in<igl::IsrcGenreList>(a.toc_1);
    if (!list) continue;
    bool changed = false;
    for (auto& g : list->genres) {
      // In table 1 the indices 1 to 29 are kept, while 0 and 30 upwards are replaced by a default
      // GenreCode. Other tables are not judged: table 2 with index 40 stays.
      if (g.table != 1 || (g.index != 0 && g.index <= 29)) continue;
      g = igl::GenreCode{};
      changed = true;
    }
    if (changed)
      if (auto ok = authoring::sync_toc_2_igl_from_primary(a); !ok) return ok;
  }
  return {};
}

// Extends the channel table of each area with tracks until it is at least as long as the disc's,
// adding entries in disc order. Entries already there are neither moved nor rewritten.
Done ensure_area_text_channels(read::Disc& disc) {
  const auto* master = authoring::master_toc(disc);
  if (!master) return std::unexpected(EditError::RequiredRegionMissing{"MasterToc primary (LSN 510)"});
  const auto& table = master->text_channels;
  const std::size_t count = table.empty() ? 0 : table[0];
  std::vector<master_toc::TextChannelEntry> wanted;
  for (std::size_t i = 0; i < count; ++i) {
    // Entry i takes four bytes from offset 8: two for the language, one for the character set and
    // one written as 0 below. Entry 2 thus starts at 16. An entry beyond the table's end gets a
    // blank language and character set 1.
    const std::size_t at = 8 + 4 * i;
    if (at + 2 < table.size())
      wanted.push_back({{table[at], table[at + 1]}, table[at + 2]});
    else
      wanted.push_back({{' ', ' '}, 1});
  }
  if (auto ok = areas_accept_channel_change(disc); !ok) return ok;
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    auto& a = disc.areas[i];
    auto* toc = first_in<area_toc::AreaToc>(a.toc_1);
    if (toc->track_count == 0) continue;
    auto& channels = toc->text_channels;
    // m is both the next free slot and the disc channel to add. It is read again from channels[0],
    // which the body raises by one, so the loop ends.
    for (std::size_t m = channels.empty() ? 0 : channels[0]; m < wanted.size(); m = channels[0]) {
      const auto have = master_toc::MasterToc::text_channel_list(channels);
      const auto pair = wanted[m];
      // Counting repeats tells a missing channel from a misplaced one. With equal character sets,
      // disc en, ja and area ja give m = 1 and counts 1 and 1, so the order is wrong. Disc en, en
      // and area en give 1 against 2, so the second en is added.
      const auto in_area = std::ranges::count(have, pair);
      const auto in_disc = std::count(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(m) + 1, pair);
      if (in_area >= in_disc) return std::unexpected(EditError::AreaTextChannelsOutOfOrder{static_cast<std::uint8_t>(i)});
      if (m >= 8) return std::unexpected(EditError::LocaleLimitReached{static_cast<std::uint8_t>(m)});
      const std::size_t at = 8 + 4 * m;
      // Also covers an empty table: for m = 0 the record would end at 12, so a size of 0 fails
      // here before channels[0] is touched.
      if (channels.size() < at + 4)
        return std::unexpected(EditError::Sacd{fmt::format(
            "AreaToc.text_channels is {} bytes but must be 40 bytes (record for new locale {} would land at offset "
            "{}..{})",
            channels.size(), m, at, at + 4)});
      channels[at] = pair.first[0];
      channels[at + 1] = pair.first[1];
      channels[at + 2] = pair.second;
      channels[at + 3] = 0;
      channels[0] = static_cast<std::uint8_t>(m + 1);
      // A parsed Track_Text grows together with the table, using the character set of the new
      // entry, so that the two keep the same channels.
      if (auto* tt = first_in<track_text::TrackText>(a.toc_1))
        if (auto ok = tt->push_locale(text::CharSet::from_disc_code(pair.second)); !ok) return ok;
    }
  }
  for (auto& a : disc.areas) {
    const auto* toc = first_in<area_toc::AreaToc>(a.toc_1);
    const std::size_t m = toc->text_channels.empty() ? 0 : toc->text_channels[0];
    if (toc->track_count > 0 && m < wanted.size())
      return std::unexpected(EditError::Sacd{fmt::format(
          "ensure_area_text_channels post-condition violated: area has {} text channel(s), expected >= {}", m,
          wanted.size())});
  }
  return sync_area_mirrors(disc);
}

Done normalize_empty_text_channels(read::Disc& disc) {
  if (!authoring::needs_text_normalization(disc.areas)) return {};
  // Zeroing the tables would leave stored text without a channel, so the edit goes ahead only when
  // all text is empty.
  if (!authoring::all_text_empty(disc)) return std::unexpected(EditError::NonStandardTextCannotNormalize{});
  auto* master = authoring::master_toc_mut(disc);
  if (!master) return std::unexpected(EditError::RequiredRegionMissing{"MasterToc primary (LSN 510)"});
  std::ranges::fill(master->text_channels, 0);
  if (auto ok = authoring::sync_master_toc_mirrors_from_primary(disc); !ok) return ok;
  for (auto& a : disc.areas) {
    auto* toc = first_in<area_toc::AreaToc>(a.toc_1);
    if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
    std::ranges::fill(toc->text_channels, 0);
    std::ranges::fill(toc->area_text, 0);
    // Syncing is used where TOC-2 already has a parsed Area TOC; without one, TOC-2 is repaired
    // from TOC-1 instead.
    const Done ok = first_in<area_toc::AreaToc>(a.toc_2) ? authoring::sync_toc_2_area_toc_from_primary(a)
                                                         : authoring::repair_toc_2_from_toc_1_inplace(a);
    if (!ok) return ok;
  }
  // The Master Text regions in the list are all reset directly, so no sync from a primary follows.
  for (auto& r : disc.master)
    if (auto* text = std::get_if<read::MasterTextRegion>(&r.value)) text->content = master_text::MasterText::magic_only_default();
  return {};
}

}  // namespace

// Relies on the order of the variant: AddLocale is at 20 in the name table of plan.cpp, and the
// other channel and repair edits follow it to the end. A kind inserted earlier would shift this
// limit.
bool is_locale_or_repair_edit(const MetadataEdit& edit) {
  return edit.index() >= 20;
}

// Branches are picked at compile time from the held type. Repairs that return a new disc leave the
// caller's disc in place on failure, because the move comes after the error check.
std::expected<void, EditError> apply_locale_or_repair_edit(read::Disc& disc, const MetadataEdit& edit,
                                                           const MessageSink& messages) {
  return std::visit(
      [&](const auto& e) -> Done {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, edits::AddLocale>) {
          return add_locale(disc, e);
        } else if constexpr (std::is_same_v<T, edits::RemoveLocale>) {
          return remove_locale(disc, e);
        } else if constexpr (std::is_same_v<T, edits::SetLocaleHeader>) {
          return set_locale_header(disc, e);
        } else if constexpr (std::is_same_v<T, edits::RepairAliasedPositions>) {
          return repair_aliased(disc, e, messages);
        } else if constexpr (std::is_same_v<T, edits::RepairMirrorCopies>) {
          return authoring::sync_mirror_sequence(disc);
        } else if constexpr (std::is_same_v<T, edits::RepairAreaTocGaps>) {
          auto closed = reflow::close_area_toc_gaps(disc);
          if (!closed) return std::unexpected(EditError::Reflow{std::move(closed.error())});
          disc = std::move(closed->first);
          return {};
        } else if constexpr (std::is_same_v<T, edits::RepairStaleListPointers>) {
          auto cleared = list_pointer_repair::clear_stale_list_pointers(disc);
          if (!cleared) return std::unexpected(std::move(cleared.error()));
          disc = std::move(cleared->first);
          return {};
        } else if constexpr (std::is_same_v<T, edits::RealignAccessLists>) {
          // The callback returns true at each step and so does not ask the walk to stop. An empty
          // result is therefore unexpected and is reported as a malformed layout.
          auto realigned = reflow::realign_access_lists_with(disc, [](std::uint64_t) { return true; });
          if (!realigned) return std::unexpected(EditError::Reflow{std::move(realigned.error())});
          if (!*realigned) {
            return std::unexpected(EditError::Reflow{
                reflow::ReflowError::MalformedLayout{"the seek-index walk stopped though nothing asked it to"}});
          }
          if ((*realigned)->changed.empty()) {
            say(messages, "repair: nothing repaired - every Access_List already matches where its area's frames start");
            return {};
          }
          disc = std::move((*realigned)->disc);
          return {};
        } else if constexpr (std::is_same_v<T, edits::RepairBridgeTocLengths>) {
          auto repaired = reflow::repair_bridge_toc_lengths(disc);
          if (!repaired) return std::unexpected(EditError::Reflow{std::move(repaired.error())});
          if (!repaired->second) {
            say(messages, "repair: nothing repaired - the bridge already records the disc's Area TOC lengths");
            return {};
          }
          disc = std::move(repaired->first);
          return {};
        } else if constexpr (std::is_same_v<T, edits::RepairUdfDescriptorCrcs>) {
          auto repaired = reflow::repair_udf_descriptor_crcs(disc);
          if (!repaired) return std::unexpected(EditError::Reflow{std::move(repaired.error())});
          if (repaired->second.empty()) {
            say(messages, "repair: nothing repaired - no UDF descriptor CRC in the file-system head needed rewriting");
            return {};
          }
          disc = std::move(repaired->first);
          return {};
        } else if constexpr (std::is_same_v<T, edits::RepairInvalidGenreCodes>) {
          return repair_invalid_genres(disc);
        } else if constexpr (std::is_same_v<T, edits::EnsureAreaTextChannels>) {
          return ensure_area_text_channels(disc);
        } else if constexpr (std::is_same_v<T, edits::NormalizeEmptyTextChannels>) {
          return normalize_empty_text_channels(disc);
        } else {
          // Edits for which is_locale_or_repair_edit is false end up here and are refused by name.
          return std::unexpected(EditError::Sacd{fmt::format("{} is not a channel or repair edit", name(edit))});
        }
      },
      edit);
}

}  // namespace sacd_core::edit
