/*
 * Walks the regions in disc order and swaps opaque ones for typed records where parsing works and
 * is exact. Some records cannot be parsed alone: master texts need the channel count of an earlier
 * Master TOC, and the lists of a TOC block need the counts and character sets of the Area TOC
 * ahead of them. That state is carried along the loop, so the order of the regions matters.
 * Whatever fails a check just stays opaque.
 */
#include "image/read_typed.hpp"
#include "sacd_core/base/geometry.hpp"

#include <optional>

namespace sacd_core::read::detail {

namespace {

// What the lists of a TOC block are parsed with: the block's own Area TOC.
struct AreaState {
  std::uint8_t n_tracks = 0;
  std::uint8_t n_text_channels = 0;
  std::vector<text::CharSet> charsets;
};

// Entry 0 is the channel count and channel i has its character set code at 10 + 4 * i, so channel
// 2 is at 18. A code beyond the end becomes Reserved(0), which keeps one entry per channel.
AreaState area_state(const area_toc::AreaToc& a) {
  AreaState s;
  s.n_tracks = a.track_count;
  s.n_text_channels = a.text_channels.empty() ? 0 : a.text_channels[0];
  for (std::size_t i = 0; i < s.n_text_channels; ++i) {
    const std::size_t at = 10 + 4 * i;
    s.charsets.push_back(at < a.text_channels.size() ? text::CharSet::from_disc_code(a.text_channels[at])
                                                     : text::CharSet::Reserved(0));
  }
  return s;
}

// A record is typed only when its emit gives back exactly the bytes it was
// parsed from; otherwise writing the disc would change bytes nobody edited.
template <class Record>
std::optional<Record> keep_if_exact(std::expected<Record, error::SacdError> parsed,
                                    const std::vector<std::uint8_t>& bytes) {
  // The parse error is dropped here; the caller simply keeps the region opaque.
  if (!parsed) return std::nullopt;
  auto again = parsed->emit();
  if (!again || *again != bytes) return std::nullopt;
  return std::move(*parsed);
}

// Maps a sector to its copy and channel: 523 lies in the run from 521, so it is channel 2 of
// Mirror1. channel is written only on a match.
std::optional<MasterTextCopy> copy_of(std::uint64_t lsn, std::uint8_t& channel) {
  for (auto [base, copy] : {std::pair{511U, MasterTextCopy::Primary}, std::pair{521U, MasterTextCopy::Mirror1},
                            std::pair{531U, MasterTextCopy::Mirror2}}) {
    if (lsn >= base && lsn < base + 8) {
      channel = static_cast<std::uint8_t>(lsn - base);
      return copy;
    }
  }
  return std::nullopt;
}
}  // namespace

void type_records(file::ReadFile& file, std::vector<Region>& regions) {
  std::optional<std::uint8_t> master_channels;  // set by the first Master TOC copy that parses
  std::optional<AreaState> area;
  for (auto& region : regions) {
    const auto* o = region.get_if<OpaqueRegion>();
    // Skips regions that are already typed and those that are not whole sectors.
    if (o == nullptr || o->offset % geometry::SECTOR_SIZE != 0 || o->len % geometry::SECTOR_SIZE != 0) continue;
    const std::uint64_t lsn = o->offset / geometry::SECTOR_SIZE;
    const std::uint64_t sectors = o->len / geometry::SECTOR_SIZE;
    switch (o->kind) {
      case OpaqueKind::MasterToc: {
        auto bytes = read_block(file, lsn, sectors);
        if (!bytes) break;
        if (auto m = keep_if_exact(master_toc::MasterToc::parse(*bytes), *bytes)) {
          // Later copies do not override the count. If the copy at 510 fails and the one at 520
          // parses, the texts from 511 stay opaque and those from 521 can be typed.
          if (!master_channels) master_channels = m->text_channels.empty() ? 0 : m->text_channels[0];
          // The assignment destroys the OpaqueRegion that o points to, so o must not be used after
          // it.
          region = std::move(*m);
        }
        break;
      }
      case OpaqueKind::MasterText: {
        std::uint8_t channel = 0;
        const auto copy = copy_of(lsn, channel);
        if (!master_channels || !copy || sectors != 1) break;
        auto bytes = read_sector(file, lsn);
        if (!bytes) break;
        if (auto m = keep_if_exact(master_text::MasterText::parse(*bytes, *master_channels, channel), *bytes))
          region = MasterTextRegion{*copy, std::move(*m)};
        break;
      }
      case OpaqueKind::AreaToc: {
        // Cleared before parsing, so that lists behind an Area TOC that fails are not read with
        // the counts of the previous one.
        area.reset();
        auto bytes = read_block(file, lsn, sectors);
        if (!bytes) break;
        if (auto a = keep_if_exact(area_toc::AreaToc::parse(*bytes), *bytes)) {
          area = area_state(*a);
          region = std::move(*a);
        }
        break;
      }
      case OpaqueKind::Trl1:
      case OpaqueKind::Trl2: {
        if (!area || o->len != geometry::SECTOR_SIZE) break;
        auto bytes = read_sector(file, lsn);
        if (!bytes) break;
        if (o->kind == OpaqueKind::Trl1) {
          if (auto t = keep_if_exact(trl1::Trl1::parse(*bytes, area->n_tracks), *bytes)) region = std::move(*t);
        } else if (auto t = keep_if_exact(trl2::Trl2::parse(*bytes, area->n_tracks), *bytes)) {
          region = std::move(*t);
        }
        break;
      }
      case OpaqueKind::Igl: {
        // A list cut to one sector by the end of its block stays opaque.
        if (!area || o->len != 2 * geometry::SECTOR_SIZE) break;
        auto bytes = read_block(file, lsn, 2);
        if (!bytes) break;
        if (auto g = keep_if_exact(igl::IsrcGenreList::parse(*bytes, area->n_tracks), *bytes)) region = std::move(*g);
        break;
      }
      case OpaqueKind::TrackText: {
        if (!area || sectors < 1 || sectors > 32) break;
        auto bytes = read_block(file, lsn, sectors);
        if (!bytes) break;
        if (auto t = keep_if_exact(
                track_text::TrackText::parse(*bytes, area->n_text_channels, area->n_tracks, area->charsets), *bytes))
          region = std::move(*t);
        break;
      }
      default: break;
    }
  }
}

}  // namespace sacd_core::read::detail
