/*
 * Flattens a parsed disc and its description into one EditableMeta. The overload taking only a
 * Disc builds the description, completes its area lists from the image when that opens, and passes
 * both to the second overload, which does the copying. Texts and tracks come from the description;
 * dates, genres, version and track text sizes are read from the disc's own TOC records. The
 * per-area vectors filled in the area loop grow together, so one index means the same area across
 * them.
 */
#include "orvisk/disc_map.hpp"

#include "sacd_core/describe/describe.hpp"
#include "sacd_core/edit/plan_rules.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/records/track_text.hpp"

namespace orvisk::disc_map {

namespace describe = sacd_core::describe;
using sacd_core::read::Disc;
using sacd_core::read::DiscArea;
using sacd_core::read::Region;

namespace {

// The pointer returned points into `block` and lasts no longer than it; null means no region there
// parsed as an area TOC.
const sacd_core::area_toc::AreaToc* first_area_toc(const std::vector<Region>& block) {
  for (const auto& r : block)
    if (const auto* toc = r.get_if<sacd_core::area_toc::AreaToc>()) return toc;
  return nullptr;
}

LocaleInfo locale_info(const describe::DescLocale& l) { return {l.language, l.char_set}; }

// A pair without a known name keeps its table and index, with the name left empty.
GenreSlot genre_slot(std::uint8_t table, std::uint16_t index) {
  GenreSlot g{table, index, {}};
  if (auto name = describe::genre_ref_name({table, index})) g.name = *name;
  return g;
}

std::vector<GenreSlot> genre_slots(const std::array<std::uint8_t, 16>& field) {
  const auto g = sacd_core::master_toc::Genre4::from_bytes(std::span<const std::uint8_t, 16>(field));
  std::vector<GenreSlot> out;
  for (const auto& c : g.codes) out.push_back(genre_slot(c.table, c.index));
  return out;
}

// Where, in sectors from the block's start, the region holding the list at
// `ptr` begins, and its length in sectors.
std::optional<std::uint64_t> list_region_sectors(const std::vector<Region>& block, std::uint16_t ptr) {
  if (ptr == 0) return std::nullopt;
  std::uint64_t at = 0;
  for (const auto& r : block) {
    // Regions lie end to end, so the running sum of lengths gives each start. With regions of 1, 2
    // and 3 sectors the starts are 0, 1 and 3: a pointer of 3 returns 3, while a pointer of 2
    // lands inside the second region and ends as nullopt once `at` reaches 3.
    const std::uint64_t len = r.byte_len() / 2048;
    if (at == ptr) return len;
    if (at > ptr) return std::nullopt;
    at += len;
  }
  return std::nullopt;
}

}  // namespace

// Zero means that the area has no list, while nullopt means that its size can't be told: a TOC
// copy is missing, only one copy points at a list, or the two lengths differ.
std::optional<std::uint32_t> index_list_sectors(const DiscArea& area) {
  const auto* toc1 = first_area_toc(area.toc_1);
  const auto* toc2 = first_area_toc(area.toc_2);
  if (!toc1 || !toc2) return std::nullopt;
  // Neither copy points at an Index_List: the area has none.
  if (toc1->list_pointers.index_list_ptr == 0 && toc2->list_pointers.index_list_ptr == 0) return 0;
  auto one = list_region_sectors(area.toc_1, toc1->list_pointers.index_list_ptr);
  auto two = list_region_sectors(area.toc_2, toc2->list_pointers.index_list_ptr);
  // Only the lengths are compared, since the copies may place the list at different sectors. The
  // last test keeps the cast below from truncating.
  if (!one || !two || *one != *two || *one > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*one);
}

std::expected<EditableMeta, sacd_core::error::SacdError> editable_meta(const Disc& disc) {
  auto desc = describe::DiscDescription::from_disc(disc);
  if (!desc) return std::unexpected(sacd_core::error::SacdError::malformed("no Master TOC at sector 510"));
  // An image that can't be opened is no error here: the description stays as built from the disc,
  // and the metadata is still returned.
  if (auto source = sacd_core::fs::source::ByteSource::open(disc.source_iso))
    describe::complete_area_lists(*desc, disc, *source);
  return editable_meta(disc, *desc);
}

EditableMeta editable_meta(const Disc& disc, const describe::DiscDescription& desc) {
  EditableMeta m;
  for (const auto& l : desc.locales) m.locales.push_back(locale_info(l));
  for (const auto& mt : desc.master_text) {
    MasterTextRecord r;
    r.locale = mt.locale;
    // The record lists the album and disc texts before their phonetic forms.
    static constexpr std::size_t kOrder[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
    // Slot k takes the field numbered kOrder[k], so slot 4 holds field 8 and slot 8 holds field 4.
    // Track texts further down are copied without reordering.
    for (std::size_t k = 0; k < 16; ++k) r.texts[k] = mt.field(kOrder[k]).value_or("");
    for (const auto& d : mt.damaged)
      r.damaged.push_back({std::string(sacd_core::master_text::name(d.field)), d.position});
    m.master_text.push_back(std::move(r));
  }
  m.album_catalog = desc.album_catalog.value_or("");
  m.disc_catalog = desc.disc_catalog.value_or("");
  m.album_set = {desc.set_sequence, desc.set_size};
  // Without a Master TOC the date, both genre lists and the version keep their defaults.
  if (const auto* toc = describe::find_master_toc(disc.master)) {
    m.date = {toc->disc_date_year, toc->disc_date_month, toc->disc_date_day};
    m.album_genre = genre_slots(toc->album_genre);
    m.disc_genre = genre_slots(toc->disc_genre);
    // The minor number is padded to two digits, so {1, 5} gives "1.05" and {1, 20} gives "1.20".
    m.disc_version = std::to_string(toc->version[0]) + "." + (toc->version[1] < 10 ? "0" : "") +
                     std::to_string(toc->version[1]);
  }
  m.disc_weblink = desc.weblink;

  for (std::size_t a = 0; a < desc.areas.size(); ++a) {
    const auto& da = desc.areas[a];
    AreaReadonly ro;
    ro.kind = da.kind == describe::AreaKind::Stereo ? "Stereo" : "MultiChannel";
    ro.channel_count = da.channel_count;
    ro.track_count = da.track_count;
    ro.track_offset = da.track_offset;
    for (const auto& l : da.locales) ro.locales.push_back(locale_info(l));
    // The description and the TOC each have their own kind enum. The kind is translated because
    // the disc's area is found by kind, not by position.
    const auto want = da.kind == describe::AreaKind::Stereo ? sacd_core::area_toc::AreaKind::Stereo
                                                            : sacd_core::area_toc::AreaKind::Multichannel;
    for (const auto& area : disc.areas) {
      const auto* toc = first_area_toc(area.toc_1);
      // The first area of the wanted kind is used and the loop then ends; if there is none, the
      // track text figures keep their defaults.
      if (!toc || toc->kind != want) continue;
      if (auto cap = toc->list_pointers.track_text_capacity_bytes(toc->size)) ro.track_text_cap = *cap;
      ro.track_text_unreadable = sacd_core::edit::track_text_unreadable(area);
      for (const auto& r : area.toc_1)
        if (const auto* text = r.get_if<sacd_core::track_text::TrackText>()) {
          ro.track_text_used = text->entry_bytes();
          ro.track_text_room = text->entry_room();
          break;
        }
      break;
    }
    m.areas.push_back(std::move(ro));

    std::vector<TrackEditable> tracks;
    for (const auto& t : da.tracks) {
      TrackEditable te;
      for (const auto& tl : t.text_by_locale) {
        TrackTextRecord r;
        r.locale = tl.locale;
        for (std::size_t k = 0; k < 16; ++k) r.texts[k] = tl.field(k);
        te.text_by_locale.push_back(std::move(r));
      }
      if (t.genre) te.genre = genre_slot(t.genre->table, t.genre->index);
      te.isrc = t.isrc.value_or("");
      te.index_marks = t.index_marks;
      // A duration too long for 32 bits is given as 0 instead of being truncated.
      te.length_frames = t.duration_frames <= UINT32_MAX ? static_cast<std::uint32_t>(t.duration_frames) : 0;
      tracks.push_back(std::move(te));
    }
    m.tracks.push_back(std::move(tracks));

    std::vector<AreaTextDto> texts;
    for (const auto& c : da.area_text.channels)
      texts.push_back({c.description, c.copyright, c.description_phonetic, c.copyright_phonetic});
    // Pads to one entry per locale and never shortens: one text channel with three locales gives
    // three entries, the last two blank.
    if (texts.size() < desc.locales.size()) texts.resize(desc.locales.size());
    m.area_text.push_back(std::move(texts));
    // One link or none per track, also where the area has no web-link list.
    auto links = da.track_weblinks;
    if (links.size() < da.tracks.size()) links.resize(da.tracks.size());
    m.track_weblinks.push_back(std::move(links));
    // This list is flat across areas, so each entry carries the area's index.
    for (const auto& o : da.over_cap_tracks)
      m.over_cap_tracks.push_back({static_cast<std::uint32_t>(a), o.track, o.n_items});
    m.index_marks_unread.push_back(da.index_marks_unread);
  }
  // One entry per area in the order of disc.areas, whereas the loop above follows desc.areas.
  for (const auto& area : disc.areas) m.index_list_sectors.push_back(index_list_sectors(area));
  return m;
}

}  // namespace orvisk::disc_map
