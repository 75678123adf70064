/*
 * Turns a disc image into a Disc whose regions, typed records or opaque byte ranges, cover the
 * whole input. import_opened checks the Master TOC signature, lay_out cuts the image into
 * adjoining regions, type_records replaces those it can parse with typed records, and assemble
 * groups the flat list into head, areas and tail. The order matters: typing goes by the kinds
 * lay_out set, and assemble looks for Area TOC and Audio regions. An image that fails a structural
 * step still imports, as a single Whole region; errors are returned just for a path that cannot be
 * examined or opened.
 */
#include "sacd_core/image/read.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/saturating.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "sacd_core/io/cross_copy.hpp"
#include "sacd_core/base/diag.hpp"
#include "image/read_typed.hpp"

namespace sacd_core::read {
namespace {

// The head is 510 sectors, three groups of ten and four mirror sectors: 510 + 30 + 4 = 544. It
// must agree with lay_fixed_head, since lay_out goes on from here.
constexpr std::uint64_t kHeadSectors = 544;
// The trailing-zero trim reads at most this many sectors.
constexpr std::uint64_t kTrimScanLimit = 4096;

// Covers sectors first up to but not including end. The subtraction is unsigned, so end must not
// lie below first; an equal pair gives an empty region.
OpaqueRegion opaque_sectors(OpaqueKind kind, std::uint64_t first, std::uint64_t end) {
  return OpaqueRegion{kind, first * geometry::SECTOR_SIZE, (end - first) * geometry::SECTOR_SIZE};
}

using sacd_core::detail::be16;
using sacd_core::detail::be32;
using sacd_core::detail::saturating_add;

// The size test comes first, so memcmp is not run past the end of a short buffer.
bool starts_with(const std::vector<std::uint8_t>& s, std::string_view sig) {
  return s.size() >= sig.size() && std::memcmp(s.data(), sig.data(), sig.size()) == 0;
}

// Builds the fallback result: one Whole region from offset 0 and nothing else, which is the shape
// Disc::is_not_an_image tests for.
Disc not_an_image(const std::filesystem::path& path, std::uint64_t size) {
  Disc d;
  d.source_iso = path;
  d.master.emplace_back(OpaqueRegion{OpaqueKind::Whole, 0, size});
  return d;
}

// The 32 fixed regions of sectors 0 to 543.
void lay_fixed_head(std::vector<Region>& out) {
  out.emplace_back(opaque_sectors(OpaqueKind::PreMaster, 0, 510));
  // Each group of ten is one TOC sector, eight text sectors and one last sector; for base 520
  // these are 520, 521 to 528, and 529.
  for (std::uint64_t base : {510U, 520U, 530U}) {
    out.emplace_back(opaque_sectors(OpaqueKind::MasterToc, base, base + 1));
    for (std::uint64_t c = 0; c < 8; ++c) {
      out.emplace_back(opaque_sectors(OpaqueKind::MasterText, base + 1 + c, base + 2 + c));
    }
    out.emplace_back(opaque_sectors(OpaqueKind::SacdMan, base + 9, base + 10));
  }
  out.emplace_back(opaque_sectors(OpaqueKind::MasterTocMirror, 540, 544));
}

// What the importer takes from a TOC-1 Area TOC sector.
struct AreaHeader {
  std::uint64_t toc_length = 0;     // Area_TOC_Length
  std::uint64_t audio_start = 0;    // Track_Area_Start_Address
  std::uint64_t audio_end = 0;      // Track_Area_End_Address
  TocPlaces places;
  std::vector<std::uint64_t> list_pointers;
};

// Reads the fields from fixed byte offsets of the sector. Pointers and the length count sectors
// from the start of the Area TOC, while the audio addresses are sectors of the image.
AreaHeader area_header(const std::vector<std::uint8_t>& s) {
  AreaHeader h;
  h.toc_length = be16(s, 10);
  h.audio_start = be32(s, 72);
  h.audio_end = be32(s, 76);
  const std::uint64_t track_text_ptr = be16(s, 128);
  h.places.track_text_ptr = track_text_ptr;
  h.places.access_list_ptr = be16(s, 132);
  // Index list, track web-link list, track list 3 and play lists; the access
  // list pointer plays no part in cutting the block.
  const std::array<std::uint64_t, 4> later{be16(s, 130), be16(s, 134), be16(s, 136), be16(s, 138)};
  // The text span ends at the nearest list behind the text, or at the declared length. With a
  // length of 60, a text pointer of 5 and list pointers 0, 37, 0 and 45, the span ends at 37 and
  // list_pointers becomes {37, 45}; the zeros drop out because they are not above 5.
  h.places.text_span_end = h.toc_length;
  for (std::uint64_t p : later) {
    if (p > track_text_ptr) {
      h.places.text_span_end = std::min(h.places.text_span_end, p);
      h.list_pointers.push_back(p);
    }
  }
  // split_trailing_lists ends each list where the next pointer begins, so the pointers have to
  // ascend.
  std::sort(h.list_pointers.begin(), h.list_pointers.end());
  h.list_pointers.erase(std::unique(h.list_pointers.begin(), h.list_pointers.end()), h.list_pointers.end());
  return h;
}

// Shortens the pad that ends the last TOC-2 block of the disc to the run of
// zero sectors that follows the Area TOC's declared length; the first
// non-zero (or unreadable) sector starts the tail. Returns the block's end.
std::uint64_t trim_trailing_zeros(file::ReadFile& f, std::vector<Region>& block, std::uint64_t toc2,
                                  std::uint64_t toc_length, std::uint64_t block_end) {
  if (block.empty()) return block_end;
  const OpaqueRegion* pad = block.back().opaque(OpaqueKind::AreaTocPad);
  if (pad == nullptr) return block_end;
  const std::uint64_t pad_first = pad->offset / geometry::SECTOR_SIZE;
  // Pad sectors inside the declared length are kept whatever they hold; the search for non-zero
  // data starts behind both the pad's start and that length. With toc2 1000, length 40, a pad from
  // 1035 and block_end 1100, it starts at 1040; if 1050 is the first non-zero sector, the pad
  // becomes 1035 to 1049 and 1050 is returned.
  const std::uint64_t u = std::max(pad_first, saturating_add(toc2, toc_length));
  if (u >= block_end) return block_end;
  std::uint64_t c = u;
  // A longer stretch is not read at all: c stays at u, so the pad is cut there and the rest goes
  // to the tail.
  if (block_end - u <= kTrimScanLimit) {
    for (; c < block_end; ++c) {
      auto s = read_sector(f, c);
      if (!s || std::any_of(s->begin(), s->end(), [](std::uint8_t b) { return b != 0; })) break;
    }
    if (c == block_end) return block_end;
  }
  // Nothing of the pad is left, so it is removed rather than kept as an empty region.
  if (c == pad_first) {
    block.pop_back();
  } else {
    block.back() = opaque_sectors(OpaqueKind::AreaTocPad, pad_first, c);
  }
  return c;
}

// Steps 3 to 7 of the import: the region list of an SACD image, or nothing
// when the image's structures cannot be placed.
std::optional<std::vector<Region>> lay_out(file::ReadFile& f, const std::vector<std::uint8_t>& master_toc,
                                           std::uint64_t file_sectors, std::uint64_t file_size) {
  std::vector<Region> regions;
  lay_fixed_head(regions);

  struct Pair {
    // The sectors at which an area's two TOC blocks start, one ahead of its audio and one behind
    // it.
    std::uint64_t toc1, toc2;
  };
  std::vector<Pair> pairs;
  // A first address of zero means the area is absent, so a disc can have either area alone.
  if (be32(master_toc, 64) != 0) pairs.push_back({be32(master_toc, 64), be32(master_toc, 68)});
  if (be32(master_toc, 72) != 0) pairs.push_back({be32(master_toc, 72), be32(master_toc, 76)});

  // cur is the first sector that no region covers yet. Each step starts at it and moves it on,
  // which keeps the list free of gaps and overlaps.
  std::uint64_t cur = kHeadSectors;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto [toc1, toc2] = pairs[i];
    // A block starting below cur would overlap the head or the previous area.
    if (toc1 < cur) return std::nullopt;
    if (toc1 > cur) regions.emplace_back(opaque_sectors(OpaqueKind::AreaTocPad, cur, toc1));

    auto sector = read_sector(f, toc1);
    if (!sector || !(starts_with(*sector, "TWOCHTOC") || starts_with(*sector, "MULCHTOC"))) return std::nullopt;
    const AreaHeader h = area_header(*sector);
    const std::uint64_t s = h.audio_start;
    const std::uint64_t e = h.audio_end;
    // Audio must lie between the two TOC blocks. It may be empty: with toc1 544, s 600, e 599 and
    // toc2 600 the checks pass and the audio spans zero sectors. The values come from 32-bit
    // fields, so e + 1 cannot wrap.
    if (!(toc1 < s && s <= toc2 && e < toc2 && e + 1 >= s)) return std::nullopt;

    auto toc_1 = walk_toc_block(f, toc1, s, h.places);
    split_trailing_lists(toc_1, toc1, h.list_pointers, h.toc_length);
    std::move(toc_1.begin(), toc_1.end(), std::back_inserter(regions));
    // Added even when empty, because assemble uses the Audio region to find where toc_1 ends.
    regions.emplace_back(opaque_sectors(OpaqueKind::Audio, s, e + 1));
    if (toc2 > e + 1) regions.emplace_back(opaque_sectors(OpaqueKind::AreaTocPad, e + 1, toc2));

    const bool last = i + 1 == pairs.size();
    std::uint64_t end = 0;
    if (!last) {
      // The next area has to start behind this TOC-2 sector; its start then serves as the end of
      // this block.
      if (pairs[i + 1].toc1 <= toc2) return std::nullopt;
      end = pairs[i + 1].toc1;
    } else {
      // A TOC-2 block as long as the TOC-1 block, within the file.
      end = std::min(file_sectors, toc2 + (s - toc1));
    }
    auto toc_2 = walk_toc_block(f, toc2, end, h.places);
    // walk_toc_block lays the Area TOC sector even if end is not beyond toc2, so the block counts
    // as at least one sector. When that sector lies outside the file, the total below comes out
    // too large and the layout is refused.
    std::uint64_t block_end = std::max(end, toc2 + 1);
    // Trimming has to come before the split: it looks for one pad at the end of the block, and the
    // split may replace that pad with list regions.
    if (last) block_end = trim_trailing_zeros(f, toc_2, toc2, h.toc_length, block_end);
    split_trailing_lists(toc_2, toc2, h.list_pointers, h.toc_length);
    std::move(toc_2.begin(), toc_2.end(), std::back_inserter(regions));
    cur = block_end;
  }
  if (cur < file_sectors) regions.emplace_back(opaque_sectors(OpaqueKind::Tail, cur, file_sectors));

  std::uint64_t total = 0;
  for (const auto& r : regions) total = saturating_add(total, r.byte_len());
  // The region lengths must add up to the exact file size, or the disc would drop or invent bytes.
  // The saturating sum keeps an overflow from wrapping round to a match.
  if (total != file_size) return std::nullopt;
  return regions;
}

// Accepts both forms, since type_records has already run and may have left an Area TOC opaque.
bool is_area_toc(const Region& r) {
  return r.get_if<area_toc::AreaToc>() != nullptr || r.opaque(OpaqueKind::AreaToc) != nullptr;
}

// Groups the flat region list into the disc: head, areas, tail.
std::optional<Disc> assemble(std::vector<Region> regions, const std::filesystem::path& path) {
  Disc d;
  d.source_iso = path;
  std::size_t i = 0;
  const std::size_t n = regions.size();
  while (i < n && !is_area_toc(regions[i])) d.master.push_back(std::move(regions[i++]));
  // Without an Area TOC there is no area to build; this is also where an image whose Master TOC
  // names no area ends up.
  if (i == n) return std::nullopt;
  while (i < n && is_area_toc(regions[i])) {
    DiscArea area;
    while (i < n && regions[i].opaque(OpaqueKind::Audio) == nullptr) area.toc_1.push_back(std::move(regions[i++]));
    if (i == n) return std::nullopt;
    // The dereference holds because the loop above stopped at an opaque Audio region, a kind that
    // type_records does not replace.
    area.audio = *regions[i++].get_if<OpaqueRegion>();
    while (i < n && !is_area_toc(regions[i])) area.post_audio.push_back(std::move(regions[i++]));
    if (i == n) return std::nullopt;
    // The first region is the TOC-2 Area TOC itself, which the loop condition would reject, so it
    // is moved before the test.
    do {
      area.toc_2.push_back(std::move(regions[i++]));
    } while (i < n && !is_area_toc(regions[i]) && regions[i].opaque(OpaqueKind::Tail) == nullptr);
    d.areas.push_back(std::move(area));
  }
  if (i < n) {
    OpaqueRegion tail{OpaqueKind::Tail, 0, 0};
    const auto* first = regions[i].get_if<OpaqueRegion>();
    if (first == nullptr) return std::nullopt;
    tail.offset = first->offset;
    // Any regions left are merged into one tail that starts at the first one's offset; the sum
    // relies on them adjoining.
    for (; i < n; ++i) tail.len += regions[i].byte_len();
    d.tail = tail;
  }
  return d;
}

}  // namespace

// The switch has no default, so compilers that check enum switches can point out a kind without a
// label. The last return serves values outside the enumerators.
std::string_view label(OpaqueKind kind) {
  switch (kind) {
    case OpaqueKind::PreMaster: return "pre-master";
    case OpaqueKind::MasterToc: return "master TOC";
    case OpaqueKind::MasterText: return "master text";
    case OpaqueKind::SacdMan: return "SACD_Man";
    case OpaqueKind::MasterTocMirror: return "master TOC mirror";
    case OpaqueKind::AreaToc: return "area TOC";
    case OpaqueKind::Trl1: return "SACDTRL1";
    case OpaqueKind::Trl2: return "SACDTRL2";
    case OpaqueKind::Igl: return "SACD_IGL";
    case OpaqueKind::Acc: return "SACD_ACC";
    case OpaqueKind::TrackText: return "SACDTTxt";
    case OpaqueKind::AreaTocList: return "area TOC list";
    case OpaqueKind::AreaTocPad: return "area TOC padding";
    case OpaqueKind::Audio: return "audio";
    case OpaqueKind::Tail: return "tail";
    case OpaqueKind::Whole: return "whole file";
  }
  return "whole file";
}

// Matches opaque regions alone: a BytesRegion of the same kind, or a typed record, gives null.
const OpaqueRegion* Region::opaque(OpaqueKind kind) const {
  const auto* o = get_if<OpaqueRegion>();
  return o != nullptr && o->kind == kind ? o : nullptr;
}

// Opaque and bytes regions share the plain label of their kind, while parsed records are marked as
// typed. Alternatives not tested here fall through to "tail".
std::string_view Region::kind_label() const {
  if (const auto* o = get_if<OpaqueRegion>()) return label(o->kind);
  if (const auto* b = get_if<BytesRegion>()) return label(b->kind);
  if (get_if<master_toc::MasterToc>()) return "master TOC (typed)";
  if (get_if<MasterTextRegion>()) return "master text (typed)";
  if (get_if<area_toc::AreaToc>()) return "area TOC (typed)";
  if (get_if<trl1::Trl1>()) return "SACDTRL1 (typed)";
  if (get_if<trl2::Trl2>()) return "SACDTRL2 (typed)";
  if (get_if<igl::IsrcGenreList>()) return "SACD_IGL (typed)";
  if (get_if<track_text::TrackText>()) return "SACDTTxt (typed)";
  return "tail";
}

// The length a region takes up in the image. lay_out checks its total with it and head_region_at
// derives positions from it, so a new record type longer than one sector needs its own line here.
std::uint64_t Region::byte_len() const {
  if (const auto* o = get_if<OpaqueRegion>()) return o->len;
  if (const auto* b = get_if<BytesRegion>()) return b->bytes.size();
  if (const auto* t = get_if<StreamedTail>()) return saturating_add(t->fs_bytes.size(), t->pad_len);
  if (get_if<igl::IsrcGenreList>()) return 2 * geometry::SECTOR_SIZE;
  if (const auto* t = get_if<track_text::TrackText>()) return t->block_len;
  return geometry::SECTOR_SIZE;  // the other typed records are one sector each
}

// All four conditions are needed to recognise the result of not_an_image; a real image has areas
// and a longer head.
bool Disc::is_not_an_image() const {
  return areas.empty() && !tail && master.size() == 1 && master[0].opaque(OpaqueKind::Whole) != nullptr;
}

std::optional<std::vector<std::uint8_t>> read_sector(file::ReadFile& file, std::uint64_t lsn) {
  return cross_copy::try_read_sector(file, lsn);
}

// All or nothing: one unreadable sector discards what was read before it. A count of zero gives an
// empty block, not a failure.
std::optional<std::vector<std::uint8_t>> read_block(file::ReadFile& file, std::uint64_t lsn, std::uint64_t count) {
  std::vector<std::uint8_t> out;
  for (std::uint64_t k = 0; k < count; ++k) {
    auto s = read_sector(file, lsn + k);
    if (!s) return std::nullopt;
    out.insert(out.end(), s->begin(), s->end());
  }
  return out;
}

// Lays regions without gaps from start to end. A signature decides first, then the Area TOC's
// pointers, then the usual place of the first three records, so a record with a damaged signature
// keeps its kind. An unreadable or unrecognised sector stops the walk, and the rest becomes one
// pad.
std::vector<Region> walk_toc_block(file::ReadFile& file, std::uint64_t start, std::uint64_t end,
                                   const TocPlaces& places) {
  std::vector<Region> out;
  out.emplace_back(opaque_sectors(OpaqueKind::AreaToc, start, start + 1));
  std::uint64_t c = start + 1;
  // The track text runs to the first list found through a pointer.
  const auto text_sectors = [&] {
    const std::uint64_t span_end = saturating_add(start, places.text_span_end);
    // With start 544, text_span_end 37 and c 549, the text gets 581 - 549 = 32 sectors. A span
    // that ends at or before c still gives one sector, so the walk moves on.
    return span_end > c ? span_end - c : 1;
  };
  while (c < end) {
    auto s = read_sector(file, c);
    if (!s) break;
    OpaqueKind kind{};
    std::uint64_t sectors = 0;
    // Starts at 1, so a pointer of zero never matches a sector here.
    const std::uint64_t at = c - start;
    if (starts_with(*s, "SACDTRL1")) {
      kind = OpaqueKind::Trl1, sectors = 1;
    } else if (starts_with(*s, "SACDTRL2")) {
      kind = OpaqueKind::Trl2, sectors = 1;
    } else if (starts_with(*s, "SACD_IGL")) {
      kind = OpaqueKind::Igl, sectors = 2;
    } else if (starts_with(*s, "SACD_ACC")) {
      kind = OpaqueKind::Acc, sectors = 32;
    } else if (starts_with(*s, "SACDTTxt")) {
      kind = OpaqueKind::TrackText, sectors = text_sectors();
    } else if (at == places.track_text_ptr) {
      // A record whose signature is broken still lies where the Area TOC
      // places it; the lists after it are not lost with it.
      kind = OpaqueKind::TrackText, sectors = text_sectors();
    } else if (at == places.access_list_ptr) {
      kind = OpaqueKind::AreaTocList, sectors = 32;
    } else if (std::all_of(s->begin(), s->end(), [](std::uint8_t b) { return b == 0; })) {
      // Where no pointer names a list, zeros are padding, never a list that
      // lost its signature.
      break;
    } else if (at == 1) {
      kind = OpaqueKind::Trl1, sectors = 1;
    } else if (at == 2) {
      kind = OpaqueKind::Trl2, sectors = 1;
    } else if (at == 3) {
      kind = OpaqueKind::Igl, sectors = 2;
    } else {
      break;
    }
    // Cuts a record that would run over the end of the block; type_records later leaves it opaque
    // if its length no longer fits.
    const std::uint64_t len = std::min(sectors, end - c);
    out.emplace_back(opaque_sectors(kind, c, c + len));
    c += len;
  }
  if (c < end) out.emplace_back(opaque_sectors(OpaqueKind::AreaTocPad, c, end));
  return out;
}

// Replaces the pad at the end of a block with the lists that the pointers place in it, and with
// pads for what lies between. The pointers must ascend. A block that does not end in a pad stays
// as it is.
void split_trailing_lists(std::vector<Region>& block, std::uint64_t toc_start,
                          std::span<const std::uint64_t> pointers, std::uint64_t area_toc_length) {
  if (pointers.empty() || block.empty()) return;
  const OpaqueRegion* pad = block.back().opaque(OpaqueKind::AreaTocPad);
  if (pad == nullptr) return;
  // Both bounds are copied out before pop_back, which destroys the region that pad points to.
  std::uint64_t d = pad->offset / geometry::SECTOR_SIZE;
  const std::uint64_t e = (pad->offset + pad->len) / geometry::SECTOR_SIZE;
  block.pop_back();
  for (std::size_t k = 0; k < pointers.size(); ++k) {
    const std::uint64_t next = k + 1 < pointers.size() ? pointers[k + 1] : area_toc_length;
    // Clamping keeps each list inside the part of the pad not yet handed out. For a pad of 1035 to
    // 1099, toc_start 1000, pointers {37, 45} and length 60, the result is a pad from 1035, lists
    // from 1037 and 1045, and a pad from 1060. A list wholly ahead of the pad comes out empty and
    // is skipped.
    const std::uint64_t g = std::clamp(saturating_add(toc_start, pointers[k]), d, e);
    const std::uint64_t h = std::clamp(saturating_add(toc_start, next), g, e);
    if (d < g) block.emplace_back(opaque_sectors(OpaqueKind::AreaTocPad, d, g));
    if (g < h) block.emplace_back(opaque_sectors(OpaqueKind::AreaTocList, g, h));
    d = std::max(d, h);
  }
  if (d < e) block.emplace_back(opaque_sectors(OpaqueKind::AreaTocPad, d, e));
}

namespace {

// The import of an opened file read as `size` bytes long.
std::expected<Disc, error::SacdError> import_opened(file::ReadFile& f, const std::filesystem::path& path,
                                                    std::uint64_t size) {
  // The image must be whole sectors and hold at least the fixed head, so that lay_fixed_head
  // cannot reach past its end.
  if (size % geometry::SECTOR_SIZE != 0 || size < kHeadSectors * geometry::SECTOR_SIZE) return not_an_image(path, size);
  auto master_toc = read_sector(f, 510);
  if (!master_toc || !starts_with(*master_toc, "SACDMTOC")) return not_an_image(path, size);

  auto regions = lay_out(f, *master_toc, size / geometry::SECTOR_SIZE, size);
  if (!regions) return not_an_image(path, size);

  // Runs on the flat list, because the records of a TOC block are parsed with counts from the Area
  // TOC ahead of them.
  detail::type_records(f, *regions);

  auto disc = assemble(std::move(*regions), path);
  if (!disc) return not_an_image(path, size);
  return std::move(*disc);
}

// Sets size once the path is known to exist and not to be a directory, even if the open that
// follows then fails.
std::expected<file::ReadFile, error::SacdError> open_image(const std::filesystem::path& path,
                                                           std::uint64_t& size) {
  auto info = file::path_info(path);
  if (!info) return std::unexpected(info.error());
  if (info->is_directory) return std::unexpected(error::SacdError::localized(diag::Diag::PathIsADirectory{}));
  size = info->size;
  return file::ReadFile::open(path);
}

}  // namespace

std::expected<Disc, error::SacdError> import_iso(const std::filesystem::path& path, file::ReadObserver observer) {
  std::uint64_t size = 0;
  auto f = open_image(path, size);
  if (!f) return std::unexpected(f.error());
  // An empty observer is not installed, because the read functions call theirs without testing it.
  if (observer) f->set_observer(std::move(observer));
  return import_opened(*f, path, size);
}

// Lays the image out for length bytes, not for the size on disk, and reads it with the overlay's
// sectors on top. The overlay must be set before import_opened, which starts reading at once.
std::expected<Disc, error::SacdError> import_iso_overlaid(const std::filesystem::path& path,
                                                          std::shared_ptr<const file::SectorOverlay> overlay,
                                                          std::uint64_t length) {
  std::uint64_t size = 0;
  auto f = open_image(path, size);
  if (!f) return std::unexpected(f.error());
  f->set_overlay(std::move(overlay));
  return import_opened(*f, path, length);
}

// The move constructor is declared noexcept, so a throwing move of the value would end the
// program. It also lets a growing vector of regions move its elements instead of copying them.
static_assert(std::is_nothrow_move_constructible_v<Region::Value>);
Region::Region(const Region&) = default;
Region::Region(Region&&) noexcept = default;
Region& Region::operator=(const Region&) = default;
Region& Region::operator=(Region&&) noexcept = default;
Region::~Region() = default;
bool Region::operator==(const Region&) const = default;

}  // namespace sacd_core::read
