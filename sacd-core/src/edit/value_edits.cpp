/*
 * Applies single-value edits to a disc held in memory. Each overload of apply_value_edit handles
 * one edit type and takes one of three routes: the primary Master TOC, an area's TOC-1 Area TOC,
 * or an area's ISRC and genre list. The Master TOC and list routes run a small callback on the
 * first copy and bring the other copies into line only if the callback succeeds. The web link and
 * index mark edits instead build a whole new block and put it in place of the present one.
 * Failures come back as EditError values.
 */
#include "sacd_core/edit/value_edits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/layout/lists.hpp"
#include "sacd_core/layout/mirrors.hpp"

namespace sacd_core::edit {

namespace {

using edit_types::EditError;

// The last frame a Time_Code can name: 255:59:74.
constexpr std::uint64_t kLastTimeCodeFrame = 255ull * 4500 + 59 * 75 + 74;

// Returns a pointer into the block itself, so writes through it change the disc, and it stays
// usable only while the vector is not resized. Null means that no region holds a T.
template <class T>
T* first_in(std::vector<read::Region>& block) {
  for (auto& r : block)
    if (auto* t = std::get_if<T>(&r.value)) return t;
  return nullptr;
}

std::unexpected<EditError> missing(std::string what) {
  return std::unexpected(EditError(EditError::RequiredRegionMissing{std::move(what)}));
}
std::unexpected<EditError> refused(std::string text) {
  return std::unexpected(EditError(EditError::Sacd{std::move(text)}));
}

// Counts are narrowed for error reports. A plain cast would turn 256 into 0, while this gives 255.
std::uint8_t clamp_u8(std::size_t n) { return static_cast<std::uint8_t>(std::min<std::size_t>(n, 255)); }

// Changes the primary Master TOC and copies it to its mirrors.
template <class Change>
Applied on_master_toc(read::Disc& disc, Change change) {
  master_toc::MasterToc* toc = authoring::master_toc_mut(disc);
  if (!toc) return missing("MasterToc primary (LSN 510)");
  // A failed change returns here, before the mirrors are touched.
  if (Applied ok = change(*toc); !ok) return ok;
  return authoring::sync_master_toc_mirrors_from_primary(disc);
}

// Areas are numbered from 0 here, unlike tracks, which the edits number from 1.
std::expected<read::DiscArea*, EditError> area_of(read::Disc& disc, std::uint8_t area) {
  if (area >= disc.areas.size()) return std::unexpected(EditError::AreaOutOfRange{area, clamp_u8(disc.areas.size())});
  return &disc.areas[area];
}

// The area and its TOC-1 Area TOC.
std::expected<std::pair<read::DiscArea*, area_toc::AreaToc*>, EditError> area_toc_of(read::Disc& disc,
                                                                                      std::uint8_t area) {
  auto a = area_of(disc, area);
  if (!a) return std::unexpected(a.error());
  auto* toc = first_in<area_toc::AreaToc>((*a)->toc_1);
  if (!toc) return missing("AreaToc (TOC-1)");
  return std::pair{*a, toc};
}

// Each track's marks as absolute time codes, after every check on them.
std::expected<std::vector<std::vector<timecode::TimeCode>>, EditError> absolute_marks(
    const edits::SetAreaIndexMarks& e, const area_toc::AreaToc& toc, const std::vector<read::Region>& toc_1) {
  // A track without marks still needs its own empty entry, because the position in e.marks is what
  // ties a list of marks to its track.
  if (e.marks.size() != toc.track_count)
    return refused(fmt::format("SetAreaIndexMarks: {} track(s) of marks for an area with {} tracks", e.marks.size(),
                               toc.track_count));
  for (std::size_t t = 0; t < e.marks.size(); ++t)
    for (std::size_t k = 0; k < e.marks[t].size(); ++k) {
      // Marks count frames from the start of their track and must rise strictly: {100, 250}
      // passes, while {0, 100} fails on its first mark and {100, 100} on its second.
      if (e.marks[t][k] == 0)
        return refused(fmt::format("SetAreaIndexMarks: track {} mark {} sits at the track start", t + 1, k + 1));
      if (k > 0 && e.marks[t][k] <= e.marks[t][k - 1])
        return refused(fmt::format("SetAreaIndexMarks: track {} mark {} is not after the one before it", t + 1, k + 1));
    }
  if (toc.list_pointers.set_of_playlists_ptr != 0)
    return refused(
        "SetAreaIndexMarks: this area carries a Set_Of_PlayLists, and a playlist can name a mark by number - "
        "changing the marks could leave it pointing at one that no longer exists");

  // The block is const here, so first_in cannot be used. The loop leaves the pointer null when
  // nothing matches.
  const trl2::Trl2* trl2 = nullptr;
  for (const auto& r : toc_1)
    if ((trl2 = r.get_if<trl2::Trl2>())) break;
  if (!trl2) return missing("Track_List_2 (SACDTRL2)");

  std::vector<std::vector<timecode::TimeCode>> out(e.marks.size());
  for (std::size_t t = 0; t < e.marks.size(); ++t) {
    // Start and length are required even for a track with no marks, so one unreadable time code
    // refuses the whole edit. A list shorter than the track count is treated the same way as an
    // invalid code.
    const auto start = t < trl2->starts.size() ? trl2->starts[t].time_code.frame_number() : std::nullopt;
    if (!start) return refused(fmt::format("SetAreaIndexMarks: track {} has no valid Track_Start_Time_Code", t + 1));
    const auto length = t < trl2->durations.size() ? trl2->durations[t].time_code.frame_number() : std::nullopt;
    if (!length) return refused(fmt::format("SetAreaIndexMarks: track {} has no valid Track_Time_Length", t + 1));
    for (std::size_t k = 0; k < e.marks[t].size(); ++k) {
      const std::uint32_t mark = e.marks[t][k];
      // The last usable mark is one frame before the end: a track 100 frames long takes marks 1 to
      // 99.
      if (mark >= *length)
        return refused(fmt::format(
            "SetAreaIndexMarks: track {} mark {} is at or past the end of the track (the track is {} frame(s) long)",
            t + 1, k + 1, *length));
      // Added in 64 bits so that a large start plus a large mark cannot wrap round and slip under
      // the limits below.
      const std::uint64_t at = std::uint64_t{*start} + mark;
      if (at > std::numeric_limits<std::uint32_t>::max())
        return refused(fmt::format("SetAreaIndexMarks: track {} mark {} lands past the Time_Code range", t + 1, k + 1));
      if (at > kLastTimeCodeFrame)
        return refused(fmt::format("SetAreaIndexMarks: track {} mark {} lands past 255:59:74", t + 1, k + 1));
      // There are 75 frames to a second and 4500 to a minute. A track starting at frame 150 with a
      // mark at 5000 gives frame 5150, which becomes 1:08:50. The limit check above keeps the
      // minutes within one byte.
      out[t].push_back({static_cast<std::uint8_t>(at / 4500), static_cast<std::uint8_t>(at / 75 % 60),
                        static_cast<std::uint8_t>(at % 75)});
    }
  }
  return out;
}

// One track's ISRC or genre in the TOC-1 ISRC and genre list, then TOC-2.
template <class Change>
Applied on_igl(read::Disc& disc, std::uint8_t area, Change change) {
  auto a = area_of(disc, area);
  if (!a) return std::unexpected(a.error());
  auto* igl = first_in<igl::IsrcGenreList>((*a)->toc_1);
  if (!igl) return missing("IsrcGenreList (TOC-1) in Area");
  if (Applied ok = change(*igl); !ok) return ok;
  return authoring::sync_toc_2_igl_from_primary(**a);
}

}  // namespace

Applied apply_value_edit(read::Disc& disc, const edits::SetAlbumSet& e) {
  return on_master_toc(disc, [&](master_toc::MasterToc& toc) -> Applied {
    // A size of 0 is always refused, since no sequence can be both at least 1 and at most 0. Both
    // fields are written only after this check, so a refused edit leaves the old pair together.
    if (e.sequence < 1 || e.sequence > e.size) return std::unexpected(EditError::InvalidAlbumSet{e.size, e.sequence});
    toc.album_set_size = e.size;
    toc.album_sequence_number = e.sequence;
    return {};
  });
}

Applied apply_value_edit(read::Disc& disc, const edits::SetAlbumCatalogNumber& e) {
  return on_master_toc(disc, [&](master_toc::MasterToc& toc) {
    return master_toc::write_fixed_16_ascii(e.value, toc.album_catalog_number, "AlbumCatalogNumber");
  });
}

Applied apply_value_edit(read::Disc& disc, const edits::SetDiscCatalogNumber& e) {
  return on_master_toc(disc, [&](master_toc::MasterToc& toc) {
    return master_toc::write_fixed_16_ascii(e.value, toc.disc_catalog_number, "DiscCatalogNumber");
  });
}

Applied apply_value_edit(read::Disc& disc, const edits::SetAlbumGenre& e) {
  return on_master_toc(disc, [&](master_toc::MasterToc& toc) { return toc.set_album_genre(e.value); });
}

Applied apply_value_edit(read::Disc& disc, const edits::SetDiscGenre& e) {
  return on_master_toc(disc, [&](master_toc::MasterToc& toc) { return toc.set_disc_genre(e.value); });
}

Applied apply_value_edit(read::Disc& disc, const edits::SetDiscDate& e) {
  return on_master_toc(disc, [&](master_toc::MasterToc& toc) { return toc.set_disc_date(e.year, e.month, e.day); });
}

Applied apply_value_edit(read::Disc& disc, const edits::SetDiscWebLink& e) {
  // Only setting a link needs a version 1.3 disc. An absent or empty value passes on any version,
  // so a link can still be cleared.
  const bool sets_a_link = e.value && !e.value->empty();
  if (sets_a_link && !disc_is_v13(disc.master)) return std::unexpected(EditError::FieldRequiresV13{"Disc_WebLink"});
  return on_master_toc(disc, [&](master_toc::MasterToc& toc) {
    return toc.set_disc_weblink(e.value ? std::optional<std::string_view>(*e.value) : std::nullopt);
  });
}

Applied apply_value_edit(read::Disc& disc, const edits::SetAreaWebLinks& e) {
  // One non-empty link is enough to require a version 1.3 disc. A list made up only of absent or
  // empty links passes this check.
  const auto first_link = std::ranges::find_if(e.links, [](const auto& l) { return l && !l->empty(); });
  if (first_link != e.links.end() && !disc_is_v13(disc.master))
    return std::unexpected(EditError::FieldRequiresV13{"Track_WebLink_List"});
  auto found = area_toc_of(disc, e.area);
  if (!found) return std::unexpected(found.error());
  auto [area, toc] = *found;
  // Links are matched to tracks by position, so tracks without a link still need an entry.
  if (e.links.size() != toc->track_count)
    return refused(fmt::format("SetAreaWebLinks: {} links provided for an area with {} tracks", e.links.size(),
                               toc->track_count));
  auto block = describe::emit_track_weblink_list(e.links);
  if (!block) return std::unexpected(std::move(block.error()));
  // Measured before the replacement, from the list as it now stands, so that the error below can
  // report the space in bytes.
  const std::uint64_t room = authoring::weblink_list_sectors(area->toc_1) * geometry::SECTOR_SIZE;
  auto placed = authoring::replace_weblink_list_in_place(*area, *block);
  if (!placed) return std::unexpected(std::move(placed.error()));
  // Two results are nested here: the outer one carries an error, the inner one says whether the
  // block was placed. False is reported as a block too long for the room.
  if (!*placed) return std::unexpected(EditError::FieldTooLong{"TrackWebLinkList.block", block->size(), room});
  return {};
}

Applied apply_value_edit(read::Disc& disc, const edits::SetAreaIndexMarks& e) {
  auto found = area_toc_of(disc, e.area);
  if (!found) return std::unexpected(found.error());
  auto [area, toc] = *found;
  // All marks are checked and converted, and the new block is built, before anything in the area
  // is changed.
  auto marks = absolute_marks(e, *toc, area->toc_1);
  if (!marks) return std::unexpected(std::move(marks.error()));
  auto block = describe::emit_index_list(*marks);
  if (!block) return std::unexpected(std::move(block.error()));
  const std::uint64_t room = authoring::index_list_sectors(area->toc_1) * geometry::SECTOR_SIZE;
  auto placed = authoring::replace_index_list_in_place(*area, *block);
  if (!placed) return std::unexpected(std::move(placed.error()));
  if (!*placed) return std::unexpected(EditError::FieldTooLong{"IndexList.block", block->size(), room});
  // One flag for each track, true where it has marks. The flags are set last, once the new list is
  // in place, so an edit that fails earlier does not alter them.
  std::vector<bool> present;
  for (const auto& m : e.marks) present.push_back(!m.empty());
  return authoring::set_index_list_present(*area, present);
}

Applied apply_value_edit(read::Disc& disc, const edits::SetTrackOffset& e) {
  auto found = area_toc_of(disc, e.area);
  if (!found) return std::unexpected(found.error());
  // The value is stored without a check of its own, then carried from TOC-1 to TOC-2.
  found->second->track_offset = e.value;
  return authoring::sync_toc_2_area_toc_from_primary(*found->first);
}

Applied apply_value_edit(read::Disc& disc, const edits::SetTrackIsrc& e) {
  return on_igl(disc, e.area, [&](igl::IsrcGenreList& list) -> Applied {
    const std::uint8_t count = clamp_u8(list.isrcs.size());
    // Track numbers start at 1. Zero must be caught here, because the subtraction below would
    // otherwise index far outside the list.
    if (e.track == 0 || e.track > list.isrcs.size()) return std::unexpected(EditError::TrackOutOfRange{e.track, count});
    igl::Isrc& slot = list.isrcs[e.track - 1];
    const std::string isrc = e.value ? igl::normalize_isrc(*e.value) : std::string{};
    // An absent value and one that normalises to nothing both clear the slot to zero bytes. Past
    // this point e.value is known to be set, which is what allows the error below to read it.
    if (isrc.empty()) {
      slot.fill(0);
      return {};
    }
    // Checked before the copy, so a refused code leaves the old one in its slot. The error carries
    // the text as given, not the normalised form.
    if (!igl::is_valid_isrc(isrc)) return std::unexpected(EditError::InvalidIsrc{*e.value});
    std::copy(isrc.begin(), isrc.end(), slot.begin());
    return {};
  });
}

Applied apply_value_edit(read::Disc& disc, const edits::SetTrackGenre& e) {
  return on_igl(disc, e.area, [&](igl::IsrcGenreList& list) -> Applied {
    const std::uint8_t count = clamp_u8(list.genres.size());
    // The order of checks decides which error is reported: track 0 comes first, then a bad genre,
    // then a track past the end. With 5 tracks, track 9 with a non-zero reserved byte gives
    // InvalidGenre4, not TrackOutOfRange.
    if (e.track == 0) return std::unexpected(EditError::TrackOutOfRange{0, count});
    if (e.value.reserved != 0) return std::unexpected(EditError::InvalidGenre4{"GenreCode reserved byte must be 0"});
    if (e.value.table == 0 && e.value.index != 0)
      return std::unexpected(EditError::InvalidGenre4{"GenreCode with Genre_Table == 0 must have Genre_Index == 0"});
    if (e.track > list.genres.size()) return std::unexpected(EditError::TrackOutOfRange{e.track, count});
    list.genres[e.track - 1] = igl::GenreCode{e.value.table, 0, e.value.index};
    return {};
  });
}

}  // namespace sacd_core::edit
