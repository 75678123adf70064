/*
 * Finds, adds, relabels and removes text channels, also called locales, across the master TOC, the
 * master text sectors and the area TOCs. A channel's number on the disc can differ from its number
 * in an area, so area access goes through a match on language and character set. Edits to the
 * master table go to the primary copy, are then synced to its mirrors, and only then reach the
 * areas. Errors are returned as values and the functions that edit in place undo nothing, so
 * checks that can refuse an edit belong before the first write.
 */
#include "sacd_core/edit/channels.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <string_view>
#include <utility>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/layout/mirrors.hpp"

namespace sacd_core::authoring {

namespace {

// Highest channel number with a master text sector, which limits a disc to eight channels.
constexpr std::uint8_t kMaxMasterChannel = 7;

// The head region at `lsn`, for changing (the disc itself is not const).
read::Region* head_at(read::Disc& disc, std::uint64_t lsn) {
  return const_cast<read::Region*>(read::head_region_at(disc.master, lsn * geometry::SECTOR_SIZE));
}

const area_toc::AreaToc* toc_1_area_toc(const read::DiscArea& area) {
  for (const auto& r : area.toc_1)
    if (const auto* t = r.get_if<area_toc::AreaToc>()) return t;
  return nullptr;
}

std::uint8_t count_of(const std::vector<std::uint8_t>& table) { return table.empty() ? 0 : table[0]; }

}  // namespace

const master_toc::MasterToc* master_toc(const read::Disc& disc) {
  const read::Region* r = read::head_region_at(disc.master, geometry::MASTER_TOC_LSN * geometry::SECTOR_SIZE);
  return r ? r->get_if<master_toc::MasterToc>() : nullptr;
}

// The pointer leads into the disc itself. After changing the table through it, callers must run
// sync_master_toc_mirrors_from_primary, as add_locale and set_locale_header_inner do, or the
// mirrors keep the old contents.
master_toc::MasterToc* master_toc_mut(read::Disc& disc) {
  read::Region* r = head_at(disc, geometry::MASTER_TOC_LSN);
  return r ? std::get_if<master_toc::MasterToc>(&r->value) : nullptr;
}

// Zero means either that there is no parsed master TOC or that it declares no channels.
std::uint8_t master_text_channel_count(const read::Disc& disc) {
  const auto* toc = master_toc(disc);
  return toc ? count_of(toc->text_channels) : 0;
}

// Hands out copy 0 only, so a change made through it does not reach copies 1 and 2. A channel that
// the table doesn't declare is out of range, while a declared one without a parsed sector is a
// missing region.
std::expected<master_text::MasterText*, EditError> master_text_mut(read::Disc& disc, std::uint8_t c) {
  const std::uint8_t n = master_text_channel_count(disc);
  if (n == 0) return std::unexpected(EditError::LocaleOutOfRange{c, 0});
  if (c >= n) return std::unexpected(EditError::LocaleOutOfRange{c, n});
  master_text::MasterText* t = c <= kMaxMasterChannel ? master_text_copy_mut(disc, c, 0) : nullptr;
  if (!t) return std::unexpected(EditError::RequiredRegionMissing{"MasterText primary for locale"});
  return t;
}

// The three copies lie ten sectors apart: channel 2 of copy 1 is 1 + 2 + 10 = 13 sectors after the
// master TOC. The region must also carry the matching copy tag, otherwise the result is null.
const master_text::MasterText* master_text_copy(const read::Disc& disc, std::uint8_t c, std::uint8_t k) {
  if (c > kMaxMasterChannel || k > 2) return nullptr;
  const read::Region* r = read::head_region_at(
      disc.master, (geometry::MASTER_TOC_LSN + 1 + c + (10ULL * k)) * geometry::SECTOR_SIZE);
  const auto* t = r ? r->get_if<read::MasterTextRegion>() : nullptr;
  if (!t || static_cast<std::uint8_t>(t->copy) != k) return nullptr;
  return &t->content;
}

// The cast is sound because the disc arrived non-const. as_const only makes the lookup take the
// read-only path and copies nothing.
master_text::MasterText* master_text_copy_mut(read::Disc& disc, std::uint8_t c, std::uint8_t k) {
  return const_cast<master_text::MasterText*>(master_text_copy(std::as_const(disc), c, k));
}

// Has three outcomes: an index when the area has the channel, an empty optional when it doesn't,
// and an error when the area has no parsed TOC or the match is ambiguous.
std::expected<std::optional<std::uint8_t>, EditError> area_channel_for_pair(
    const std::vector<read::DiscArea>& areas, std::uint8_t a,
    std::span<const text_channel_match::ChannelEntry> disc_channels, std::uint8_t b) {
  const area_toc::AreaToc* toc = a < areas.size() ? toc_1_area_toc(areas[a]) : nullptr;
  if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
  // A channel beyond the disc's list is reported as not found, not as an error. It also keeps
  // disc_channels[b] below within bounds.
  if (b >= disc_channels.size()) return std::optional<std::uint8_t>{};
  const auto area_list = master_toc::MasterToc::text_channel_list(toc->text_channels);
  const auto m = text_channel_match::area_channel_for_disc_tab(area_list, disc_channels, b);
  using K = text_channel_match::AreaChannelMatch::Kind;
  switch (m.kind) {
    case K::Found:
      return std::optional<std::uint8_t>{m.index};
    case K::NotFound:
      return std::optional<std::uint8_t>{};
    case K::Ambiguous:
      break;
  }
  return std::unexpected(EditError::AreaChannelAmbiguous{
      a, disc_channels[b].first, m.candidates, static_cast<std::uint8_t>(std::min<std::size_t>(m.tabs, 255))});
}

// Stricter than area_channel_for_pair: here an area without the language is an error, so success
// always carries a usable index.
std::expected<std::uint8_t, EditError> area_channel_for_disc_locale(const read::Disc& disc, std::uint8_t a,
                                                                    std::uint8_t b) {
  if (a >= disc.areas.size())
    return std::unexpected(EditError::AreaOutOfRange{a, static_cast<std::uint8_t>(disc.areas.size())});
  const auto* mtoc = master_toc(disc);
  if (!mtoc) return std::unexpected(EditError::RequiredRegionMissing{"MasterToc primary (LSN 510)"});
  const auto list = master_toc::MasterToc::text_channel_list(mtoc->text_channels);
  const area_toc::AreaToc* toc = toc_1_area_toc(disc.areas[a]);
  if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
  const std::uint8_t area_count = count_of(toc->text_channels);
  if (b < list.size()) {
    auto m = area_channel_for_pair(disc.areas, a, list, b);
    if (!m) return std::unexpected(m.error());
    if (*m) return **m;
    // The disc has the language; this area has no channel for it.
    return std::unexpected(EditError::AreaLacksLanguage{a, b, list[b].first, list[b].second});
  }
  // A number past the disc's own list is taken as the area's channel number directly. If the disc
  // lists one channel and the area declares two, b = 1 gives area channel 1.
  if (b < area_count) return b;
  return std::unexpected(EditError::LocaleOutOfRange{b, area_count});
}

}  // namespace sacd_core::authoring

namespace sacd_core::authoring {

namespace {

// Appends entry n to a 40-byte channel table; `record` names the table in the
// internal error text.
std::expected<void, EditError> append_entry(std::vector<std::uint8_t>& table, std::string_view record,
                                            edit_types::Language language, std::uint8_t code) {
  // The new entry goes right after the last one: with n = 1 it starts at 8 + 4 = 12 and fills
  // bytes 12 to 14. The size is checked before anything is written, so a refused table stays
  // unchanged.
  const std::uint8_t n = count_of(table);
  if (n > kMaxMasterChannel) return std::unexpected(EditError::LocaleLimitReached{n});
  const std::size_t at = 8 + (4 * static_cast<std::size_t>(n));
  if (table.size() <= at + 2)
    return std::unexpected(EditError::Sacd{
        fmt::format("{}.text_channels is {} bytes but must be 40 bytes (record for new locale {} would land at "
                    "offset {}..{})",
                    record, table.size(), n, at, at + 4)});
  table[at] = language[0];
  table[at + 1] = language[1];
  table[at + 2] = code;
  // The count goes up only after the entry is in place.
  table[0] = static_cast<std::uint8_t>(n + 1);
  return {};
}

template <class T>
T* first_mut(std::vector<read::Region>& block) {
  for (auto& r : block)
    if (auto* t = std::get_if<T>(&r.value)) return t;
  return nullptr;
}

}  // namespace

// Adds an empty channel at the end of the table and returns its number, which equals the old
// channel count. Every master text copy gets a blank sector, and areas that were in step with the
// disc get the channel too.
std::expected<std::uint8_t, EditError> add_locale(read::Disc& disc, edit_types::Language language,
                                                  text::CharSet charset) {
  master_toc::MasterToc* mtoc = master_toc_mut(disc);
  if (!mtoc) return std::unexpected(EditError::RequiredRegionMissing{"MasterToc primary (LSN 510)"});
  const std::uint8_t n = count_of(mtoc->text_channels);
  if (n > kMaxMasterChannel) return std::unexpected(EditError::LocaleLimitReached{n});
  if (charset.is_reserved()) return std::unexpected(EditError::InvalidCharSet{charset.disc_code()});
  const std::uint8_t code = charset.disc_code();

  // This pass runs before the first write, so that an unsuitable area refuses the edit while the
  // disc is still unchanged. Track text that is pointed to but not parsed blocks the edit, because
  // no column can be added to it.
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    const auto& block = disc.areas[i].toc_1;
    const area_toc::AreaToc* toc = toc_1_area_toc(disc.areas[i]);
    if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
    const bool parsed_text = std::ranges::any_of(block, [](const read::Region& r) {
      return r.get_if<track_text::TrackText>() != nullptr;
    });
    if (toc->track_count != 0 && !parsed_text && count_of(toc->text_channels) != 0 &&
        toc->list_pointers.track_text_ptr != 0)
      return std::unexpected(EditError::OpaqueTrackTextBlocksLocaleEdit{static_cast<std::uint8_t>(i)});
  }

  if (auto r = append_entry(mtoc->text_channels, "MasterToc", language, code); !r) return std::unexpected(r.error());
  // The mirrors are copied from the primary, so this has to follow the append.
  if (auto r = sync_master_toc_mirrors_from_primary(disc); !r) return std::unexpected(r.error());

  // All three copies must already exist as parsed regions at the new channel's sectors. Whatever
  // they held is replaced by zero positions and zeroed data of full length.
  for (std::uint8_t k = 0; k < 3; ++k) {
    master_text::MasterText* t = master_text_copy_mut(disc, n, k);
    if (!t) return std::unexpected(EditError::RequiredRegionMissing{"MasterText slot for new locale"});
    *t = master_text::MasterText{};
    t->data.assign(master_text::kDataBytes, 0);
  }

  for (auto& area : disc.areas) {
    auto* toc = first_mut<area_toc::AreaToc>(area.toc_1);
    // An area with another channel count is left alone, since the new entry would get a different
    // number there. With n = 2, an area that has one channel would place it at 1 rather than 2.
    if (!toc || count_of(toc->text_channels) != n) continue;
    if (auto r = append_entry(toc->text_channels, "AreaToc", language, code); !r) return std::unexpected(r.error());
    // Track text keeps one column per channel, so it must grow together with the area's table.
    if (auto* tt = first_mut<track_text::TrackText>(area.toc_1)) {
      if (auto r = tt->push_locale(charset); !r) return std::unexpected(r.error());
    }
  }

  const std::uint8_t now = master_text_channel_count(disc);
  if (now != n + 1)
    return std::unexpected(EditError::Sacd{fmt::format(
        "add_locale post-condition violated: expected master_text_channel_count = {} (= old {} + 1) but got {}",
        n + 1, n, now)});
  return n;
}

}  // namespace sacd_core::authoring

namespace sacd_core::authoring {

// Collects the raw bytes of each text field in disc channel c, labelled by where it was found.
// Lookups that fail are skipped rather than reported, so an empty result means that no field was
// found. The bytes are not decoded, which lets set_locale_header_inner test them against another
// character set.
std::vector<LabelledText> text_bytes_of_locale(const read::Disc& disc, std::uint8_t c) {
  std::vector<LabelledText> out;
  // Width of one character in bytes. Codes 3 to 6 are two-byte sets, whose strings end in a pair
  // of zero bytes.
  std::size_t w = 1;
  if (const auto* toc = master_toc(disc)) {
    const std::size_t at = 10 + (4 * static_cast<std::size_t>(c));
    if (c < count_of(toc->text_channels) && at < toc->text_channels.size() && toc->text_channels[at] >= 3 &&
        toc->text_channels[at] <= 6)
      w = 2;
  }
  if (const auto* mt = master_text_copy(disc, c, 0)) {
    const auto& heap = mt->data;
    for (std::size_t s = 0; s < master_text::kMasterFieldCount; ++s) {
      // Positions count from the start of the sector, while `heap` starts at kDataOffset, hence
      // the subtraction. Positions outside the heap name no string and are skipped.
      const std::size_t p = mt->positions[s];
      if (p < master_text::kHeapOffset || p >= geometry::SECTOR_SIZE) continue;
      const std::size_t from = p - master_text::kDataOffset;
      if (from >= heap.size()) continue;
      // Without a terminator the string runs to the end of the heap. Stepping by whole characters
      // keeps a single zero half from ending it: 30 00 00 41 00 00 ends at index 4 with w = 2, but
      // would end at 1 with w = 1.
      std::size_t end = heap.size();
      for (std::size_t i = from; i + w <= heap.size(); i += w) {
        if (heap[i] == 0 && (w == 1 || heap[i + 1] == 0)) {
          end = i;
          break;
        }
      }
      // Trailing zero bytes are cut off. A field left with no bytes is still listed, so the caller
      // sees that it exists.
      std::vector<std::uint8_t> bytes(heap.begin() + static_cast<std::ptrdiff_t>(from),
                                      heap.begin() + static_cast<std::ptrdiff_t>(end));
      while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
      out.push_back({std::string(master_text::name(static_cast<master_text::MasterField>(s))), std::move(bytes)});
    }
  }
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    // An area that lacks this language, or can't be matched, adds nothing to the list.
    auto m = area_channel_for_disc_locale(disc, static_cast<std::uint8_t>(i), c);
    if (!m) continue;
    const auto& block = disc.areas[i].toc_1;
    const area_toc::AreaToc* toc = toc_1_area_toc(disc.areas[i]);
    const track_text::TrackText* tt = nullptr;
    for (const auto& r : block)
      if ((tt = r.get_if<track_text::TrackText>())) break;
    if (toc && tt && *m < tt->entries.size()) {
      const auto& column = tt->entries[*m];
      // Tracks count from 1 here, for the label. Both limits matter, because the column may be
      // shorter or longer than the track count.
      for (std::size_t t = 1; t <= toc->track_count && t <= column.size(); ++t) {
        if (!column[t - 1]) continue;
        for (std::size_t f = 0; f < track_text::kTrackFieldCount; ++f) {
          const auto field = static_cast<track_text::TrackField>(f);
          // Only the first item of each type is taken, and the outer loop puts the fields in a
          // fixed order whatever their stored order.
          for (const auto& item : column[t - 1]->entry.fields) {
            if (item.field_type != track_text::text_type(field)) continue;
            out.push_back({fmt::format("area {}, track {} TrackText.{}", i + 1, t, track_text::name(field)),
                           item.text});
            break;
          }
        }
      }
    }
    if (toc) {
      for (auto& [name, bytes] : toc->area_text_raw_fields(*m))
        out.push_back({fmt::format("area {} {}", i + 1, name), std::move(bytes)});
    }
  }
  return out;
}

}  // namespace sacd_core::authoring

namespace sacd_core::authoring {

namespace {

// True when there are no texts at all, so callers for whom that matters must test for an empty
// list first.
bool all_bytes(const std::vector<LabelledText>& texts, auto pred) {
  return std::ranges::all_of(texts, [&](const LabelledText& t) { return std::ranges::all_of(t.bytes, pred); });
}

bool printable_ascii(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

}  // namespace

// Changes only the language and character set code of a channel and leaves its text bytes as they
// are. Most checks therefore ask whether the stored bytes remain valid under the new code.
std::expected<void, EditError> set_locale_header_inner(read::Disc& disc, std::uint8_t a,
                                                       edit_types::Language language,
                                                       std::optional<text::CharSet> charset) {
  const std::uint8_t n = master_text_channel_count(disc);
  if (a >= n) return std::unexpected(EditError::LocaleOutOfRange{a, n});
  // The pointer can't be null here: without a master TOC the count is 0, and the check above has
  // already returned.
  const auto& table = master_toc(disc)->text_channels;
  const std::size_t at = 8 + (4 * static_cast<std::size_t>(a));
  const edit_types::Language current =
      at + 1 < table.size() ? edit_types::Language{table[at], table[at + 1]} : edit_types::Language{};
  const std::uint8_t f = at + 2 < table.size() ? table[at + 2] : 0;
  const auto texts = text_bytes_of_locale(disc, a);

  // With no set given, the narrowest one that fits the bytes is chosen. Plain ASCII gives Iso646,
  // while 43 61 66 E9 gives Iso8859_1 because E9 lies above 7E. Control bytes fit neither and are
  // refused.
  if (!charset) {
    if (texts.empty())
      return std::unexpected(
          EditError::RequiredRegionMissing{"any text in this channel to work the character set out from"});
    if (all_bytes(texts, printable_ascii))
      charset = text::CharSet::Iso646;
    else if (!all_bytes(texts, [](std::uint8_t b) { return b >= 0x20 && b != 0x7F; }))
      return std::unexpected(EditError::SetLocaleNoSingleByteFit{current, f});
    else
      charset = text::CharSet::Iso8859_1;
  }
  if (charset->is_reserved()) return std::unexpected(EditError::InvalidCharSet{charset->disc_code()});
  const std::uint8_t t = charset->disc_code();
  // The stored bytes are not converted, so one-byte text can't be relabelled as a two-byte set.
  if (t >= 3 && t <= 6) return std::unexpected(EditError::SetLocaleToTwoByte{current, f, t});
  // Coming from a two-byte set, only bytes that are all printable ASCII can keep their meaning
  // under a one-byte code.
  if (f >= 3 && f <= 6 && !all_bytes(texts, printable_ascii))
    return std::unexpected(EditError::SetLocaleTwoByteText{current, f, t});
  // Code 1 allows printable ASCII only. Code 7 also allows 0x1B, the escape byte, and the other
  // codes take anything except control bytes and 0x7F.
  const auto fits = [t](std::uint8_t b) {
    if (t == 1) return printable_ascii(b);
    if (t == 7 && b == 0x1B) return true;
    return b >= 0x20 && b != 0x7F;
  };
  if (!all_bytes(texts, fits)) return std::unexpected(EditError::SetLocaleCharNotInTarget{current, f, t});

  // No two channels may share both language and code. The channel itself is left out of the test,
  // so setting the header it already has is allowed.
  const auto list = master_toc::MasterToc::text_channel_list(table);
  for (std::size_t j = 0; j < list.size(); ++j)
    if (j != a && list[j].first == language && list[j].second == t)
      return std::unexpected(EditError::LocaleAlreadyExists{language, t});

  // The area channels are found before any write, because the match compares headers: once the
  // master table holds the new header, the areas' old ones would no longer match it.
  std::vector<std::optional<std::uint8_t>> matches;
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    auto m = area_channel_for_pair(disc.areas, static_cast<std::uint8_t>(i), list, a);
    if (!m) return std::unexpected(m.error());
    matches.push_back(*m);
  }

  if (auto r = master_toc::MasterToc::text_channels_set_header(master_toc_mut(disc)->text_channels, a, language, t);
      !r)
    return r;
  if (auto r = sync_master_toc_mirrors_from_primary(disc); !r) return r;
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    // An area without this channel keeps its table as it is.
    if (!matches[i]) continue;
    auto* toc = first_mut<area_toc::AreaToc>(disc.areas[i].toc_1);
    if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
    if (auto r = area_toc::AreaToc::text_channels_set_header(toc->text_channels, *matches[i], language, t); !r)
      return r;
  }
  return {};
}

}  // namespace sacd_core::authoring

namespace sacd_core::authoring {

// Removes channel r, numbered as in the area, from the area's table, area text and track text. The
// new TOC is built in a copy and stored last, so an error on the way leaves the old one in place.
std::expected<void, EditError> remove_text_channel(std::vector<read::Region>& block, std::uint8_t r,
                                                   std::uint8_t area) {
  auto* toc = first_mut<area_toc::AreaToc>(block);
  if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
  auto* tt = first_mut<track_text::TrackText>(block);
  // Track text that is pointed to but not parsed can't lose a column, so the removal is refused.
  if (toc->track_count != 0 && !tt && toc->list_pointers.track_text_ptr != 0)
    return std::unexpected(EditError::OpaqueTrackTextBlocksLocaleEdit{area});
  // The stored bytes, not decoded text: the channels that stay are written
  // back exactly as they were.
  area_toc::AreaTextStored stored = toc->area_text_stored();
  const std::uint8_t k = count_of(toc->text_channels);
  if (toc->text_channels.empty()) return std::unexpected(EditError::LocaleOutOfRange{r, 0});
  if (r >= k) return std::unexpected(EditError::LocaleOutOfRange{r, k});
  // All k entries must be present before they are shifted. Three channels need 8 + 12 = 20 bytes.
  const std::size_t need = 8 + (4 * static_cast<std::size_t>(k));
  if (toc->text_channels.size() < need)
    return std::unexpected(EditError::Sacd{fmt::format(
        "AreaToc.text_channels is {} bytes but removing locale {} from {} channel(s) needs at least {} bytes (the "
        "field is 40 bytes)",
        toc->text_channels.size(), r, k, need)});

  area_toc::AreaToc next = *toc;
  auto& table = next.text_channels;
  const auto entry = [](std::size_t i) { return static_cast<std::ptrdiff_t>(8 + (4 * i)); };
  // Later entries move down by one and the freed last one is zeroed. With k = 3 and r = 0, bytes
  // 12 to 19 move to 8 to 15, and 16 to 19 become zero. The ranges may overlap, which std::copy
  // allows when the target starts before the source.
  std::copy(table.begin() + entry(r + 1), table.begin() + entry(k), table.begin() + entry(r));
  std::fill(table.begin() + entry(k - 1), table.begin() + entry(k), std::uint8_t{0});
  table[0] = static_cast<std::uint8_t>(k - 1);
  if (r < stored.size()) stored.erase(stored.begin() + r);
  if (auto done = next.set_area_text_stored(stored); !done) return done;

  // The track text may have fewer columns than the table has entries, so r is checked against its
  // own count. This step can fail, so it comes before the TOC is replaced.
  if (tt && r < tt->n_text_channels) {
    if (auto done = tt->remove_locale(r); !done) return done;
  }
  *toc = std::move(next);
  return {};
}

}  // namespace sacd_core::authoring
