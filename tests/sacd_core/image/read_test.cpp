/*
 * Checks how the importer cuts an image into regions, from files that are no image at all to
 * sparse ones of several gigabytes. Images are built by the kit, often patched at a few bytes,
 * saved and imported; the resulting regions are then reduced to kind, start sector and sector
 * count and compared with what the kit's layout predicts. Typed records carry no offset, so their
 * place is worked out by adding up the lengths of the regions before them, which makes the
 * flattening order part of what is tested. Two tests also record the reads, to pin down which
 * sectors are touched.
 */
#include "sacd_core/image/read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "kit/image.hpp"
#include "kit/temp.hpp"

namespace read_test {

using sacd_core::read::Disc;
using sacd_core::read::OpaqueKind;
using sacd_core::read::OpaqueRegion;
using sacd_core::read::Region;
using K = OpaqueKind;

namespace {

constexpr std::uint64_t S = kit::kSector;

// One opaque region in sectors, for compact expectations.
struct Sec {
  K kind;
  std::uint64_t lsn;
  std::uint64_t sectors;
  // Lets gtest compare whole vectors of these at once.
  bool operator==(const Sec&) const = default;
};

// gtest finds this through the type's namespace and prints readable regions, such as
// "audio@600+8", when an expectation fails.
std::ostream& operator<<(std::ostream& os, const Sec& s) {
  return os << sacd_core::read::label(s.kind) << "@" << s.lsn << "+" << s.sectors;
}

// The divisions drop any part of a sector, so a region that is not sector-aligned would look
// aligned here; expect_covers tests for that separately.
Sec sec(const OpaqueRegion& o) { return {o.kind, o.offset / S, o.len / S}; }

// Every region of the disc in flattening order.
std::vector<const Region*> flat(const Disc& d, std::vector<Region>& audio_holder) {
  // The order is the order on disc: master regions, then for each area TOC-1, audio, what follows
  // the audio and TOC-2, and the tail last. The position sums in secs and expect_covers depend on
  // it.
  std::vector<const Region*> out;
  audio_holder.clear();
  // The returned pointers refer into this vector, so it must not reallocate while it is filled.
  // One slot per area is enough, as an area adds one audio entry.
  audio_holder.reserve(d.areas.size());
  for (const auto& r : d.master) out.push_back(&r);
  for (const auto& a : d.areas) {
    for (const auto& r : a.toc_1) out.push_back(&r);
    // An area stores its audio as a bare OpaqueRegion, not a Region. Wrapping it in the caller's
    // vector keeps the pointer valid after this function returns.
    audio_holder.emplace_back(a.audio);
    out.push_back(&audio_holder.back());
    for (const auto& r : a.post_audio) out.push_back(&r);
    for (const auto& r : a.toc_2) out.push_back(&r);
  }
  // The tail is optional: a disc that ends with its last TOC-2 block has none.
  if (d.tail) out.push_back(&*d.tail);
  return out;
}

// The kind a region stands for: its own for an opaque one, the record's for a
// typed one.
K kind_of(const Region& r) {
  // The opaque case comes first, so a record that failed to parse reports the same kind as a
  // parsed one. Tests that care about the difference must look at the region itself.
  if (const auto* o = r.get_if<OpaqueRegion>()) return o->kind;
  if (r.get_if<sacd_core::master_toc::MasterToc>()) return K::MasterToc;
  if (r.get_if<sacd_core::read::MasterTextRegion>()) return K::MasterText;
  if (r.get_if<sacd_core::area_toc::AreaToc>()) return K::AreaToc;
  if (r.get_if<sacd_core::trl1::Trl1>()) return K::Trl1;
  if (r.get_if<sacd_core::trl2::Trl2>()) return K::Trl2;
  if (r.get_if<sacd_core::igl::IsrcGenreList>()) return K::Igl;
  if (r.get_if<sacd_core::track_text::TrackText>()) return K::TrackText;
  // A new region type lands here and fails the test by name instead of passing for something else.
  ADD_FAILURE() << "unexpected region " << r.kind_label();
  return K::Whole;
}

// The regions of one of the disc's lists in sectors; a region's place comes
// from its position in the flattened disc (typed records carry no offset).
std::vector<Sec> secs(const Disc& d, const std::vector<Region>& regions) {
  std::vector<Region> audio;
  // Keyed by address, so `regions` must be one of the lists inside `d` itself. A copy of the list
  // would make at() throw below.
  std::map<const Region*, std::uint64_t> at;
  std::uint64_t pos = 0;
  for (const Region* r : flat(d, audio)) {
    // The position is taken before the length is added, so the first region starts at 0 and the
    // rest start where their predecessor ended.
    at[r] = pos;
    pos += r->byte_len();
  }
  std::vector<Sec> out;
  for (const auto& r : regions) out.push_back({kind_of(r), at.at(&r) / S, r.byte_len() / S});
  return out;
}

// The regions lie back to back from byte 0, are whole sectors and add up to
// the file size.
void expect_covers(const Disc& d, std::uint64_t file_size) {
  std::vector<Region> audio;
  std::uint64_t pos = 0;
  for (const Region* r : flat(d, audio)) {
    // Opaque regions do carry an offset, so it is checked against the running sum. Typed ones are
    // covered indirectly: a wrong length would shift the next opaque region or the final total.
    if (const auto* o = r->get_if<OpaqueRegion>()) {
      EXPECT_EQ(o->offset, pos) << r->kind_label();
    }
    EXPECT_EQ(r->byte_len() % S, 0U) << r->kind_label();
    pos += r->byte_len();
  }
  EXPECT_EQ(pos, file_size);
}

// The regions before the first area: 510 sectors, three copies of ten, and four more, so 544 in
// total. They make 32 regions.
std::vector<Sec> fixed_head() {
  std::vector<Sec> h{{K::PreMaster, 0, 510}};
  for (std::uint64_t base : {510, 520, 530}) {
    h.push_back({K::MasterToc, base, 1});
    // The eight text sectors are separate regions of one sector, not one region of eight.
    for (std::uint64_t c = 0; c < 8; ++c) h.push_back({K::MasterText, base + 1 + c, 1});
    h.push_back({K::SacdMan, base + 9, 1});
  }
  h.push_back({K::MasterTocMirror, 540, 4});
  return h;
}

// The regions the kit's default block order gives (Area TOC, track lists,
// ISRC and genre list, track text, then the pointer lists and the pad).
std::vector<Sec> block_secs(std::uint64_t toc, const kit::BlockLayout& b) {
  // Offsets are relative to the Area TOC, which sits at 0 itself. That is why an offset of 0 can
  // mean that a record is absent in the tests below.
  std::vector<Sec> v{{K::AreaToc, toc, 1}};
  if (b.trl1) v.push_back({K::Trl1, toc + b.trl1, 1});
  if (b.trl2) v.push_back({K::Trl2, toc + b.trl2, 1});
  if (b.igl) v.push_back({K::Igl, toc + b.igl, 2});
  if (b.track_text) {
    // Track text has no length of its own here: it runs to the first pointer list, or to the end
    // of the TOC when there is none. With text at 5 and a list at 7 it covers two sectors.
    const std::uint64_t end = b.lists.empty() ? b.toc_length : b.lists.front().offset;
    v.push_back({K::TrackText, toc + b.track_text, end - b.track_text});
  }
  for (const auto& l : b.lists) v.push_back({K::AreaTocList, toc + l.offset, l.sectors});
  // A block without padding gets no region at all, not one of zero sectors.
  if (b.pad_offset < b.sectors) v.push_back({K::AreaTocPad, toc + b.pad_offset, b.sectors - b.pad_offset});
  return v;
}

// Takes the image by value, so the shared base stays intact and the cases below do not build on
// each other's patches.
kit::Bytes patched(kit::Bytes img, std::uint64_t offset, const kit::Bytes& bytes) {
  kit::patch(img, offset, bytes);
  return img;
}

Disc import_bytes(const kit::TempDir& dir, const kit::Bytes& img) {
  // The file name is reused, so a test's images overwrite one another; NotAnImage relies on this
  // name when it checks the source path.
  const auto path = dir / "image.iso";
  kit::save(img, path);
  auto d = sacd_core::read::import_iso(path);
  EXPECT_TRUE(d.has_value());
  // A failed import has already been reported, and the empty disc lets the caller's own checks run
  // without touching a missing value.
  return d ? *d : Disc{};
}

kit::Bytes built(const kit::DiscSpec& spec, kit::Layout& layout) {
  kit::Image img = kit::build(spec);
  // The layout is copied out first; the bytes are then moved, which spares a copy of the image.
  layout = img.layout;
  return std::move(img.bytes);
}

// A length of 0 is allowed and gives an area whose audio is empty.
kit::DiscSpec one_track(std::uint32_t sectors = 8) {
  kit::DiscSpec d;
  d.stereo->tracks[0].sectors = sectors;
  return d;
}

}  // namespace

TEST(Import, NotAnImageGivesOneWholeRegion) {
  const kit::Image base = kit::build(one_track());
  const kit::AreaLayout& a = base.layout.areas[0];
  // Byte offsets of the first Master TOC and of the first Area TOC, the two sectors whose fields
  // the cases patch.
  const std::uint64_t mtoc = 510 * S;
  const std::uint64_t atoc = std::uint64_t{a.toc1} * S;
  kit::DiscSpec no_areas;
  no_areas.stereo.reset();
  kit::DiscSpec mc_first = kit::sample_disc();
  mc_first.multichannel_first = true;

  struct Case {
    std::string name;
    kit::Bytes image;
  };
  // Most cases break one condition in an otherwise good image. The limits are tight: 544 sectors
  // is the fixed head, so 543 is too few, and so is one byte less than 544. Audio may end at its
  // start - 1, which means empty, but not at start - 2, and it must end before TOC-2, not on it.
  const Case cases[] = {
      {"empty file", {}},
      {"one byte short of 544 sectors", kit::Bytes(544 * S - 1, 0)},
      {"543 sectors", kit::Bytes(543 * S, 0)},
      {"size not a multiple of 2048", [&] {
         kit::Bytes b = base.bytes;
         b.push_back(0);
         return b;
       }()},
      {"no SACDMTOC at sector 510", patched(base.bytes, mtoc, kit::bytes_of("SACDMTOX"))},
      {"544 sectors and both TOC-1 addresses 0", kit::build(no_areas).bytes},
      {"first TOC-1 below LSN 544", patched(base.bytes, mtoc + 64, kit::be32(543))},
      {"multichannel area before the two-channel area", kit::build(mc_first).bytes},
      {"TOC-1 without TWOCHTOC/MULCHTOC", patched(base.bytes, atoc, kit::bytes_of("SACDTOC1"))},
      {"audio starting at TOC-1", patched(base.bytes, atoc + 72, kit::be32(a.toc1))},
      {"TOC-2 before the audio", patched(base.bytes, mtoc + 68, kit::be32(a.audio_start - 1))},
      {"audio ending at TOC-2", patched(base.bytes, atoc + 76, kit::be32(a.toc2))},
      {"audio end before its start - 1", patched(base.bytes, atoc + 76, kit::be32(a.audio_start - 2))},
      {"TOC-2 past the end of the file",
       patched(base.bytes, mtoc + 68, kit::be32(static_cast<std::uint32_t>(base.layout.total_sectors + 10)))},
      {"audio past the end of the file", [&] {
         // Moves TOC-2 as well, to one sector after the new audio end. Otherwise the order of
         // audio and TOC-2 would be wrong too, and the case would not be about the file size.
         const auto past = static_cast<std::uint32_t>(base.layout.total_sectors + 100);
         return patched(patched(base.bytes, mtoc + 68, kit::be32(past + 1)), atoc + 76, kit::be32(past));
       }()},
  };
  kit::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Disc d = import_bytes(dir, c.image);
    EXPECT_TRUE(d.is_not_an_image());
    ASSERT_EQ(d.master.size(), 1U);
    // The region spans the file to the byte, even for the empty file and for sizes that are not
    // whole sectors.
    EXPECT_EQ(*d.master[0].get_if<OpaqueRegion>(), (OpaqueRegion{K::Whole, 0, c.image.size()}));
    EXPECT_EQ(d.master[0].kind_label(), "whole file");
    // The path is kept even when nothing was recognised.
    EXPECT_EQ(d.source_iso, dir / "image.iso");
  }
}

// A path that cannot be read is an error, unlike a readable file of the wrong kind, which the test
// above imports as one region.
TEST(Import, PathErrors) {
  kit::TempDir dir;
  auto missing = sacd_core::read::import_iso(dir / "nope.iso");
  ASSERT_FALSE(missing.has_value());
  const auto* io = missing.error().get_if<sacd_core::error::SacdError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->kind, sacd_core::error::SacdError::Io::Kind::NotFound);

  auto folder = sacd_core::read::import_iso(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), sacd_core::error::SacdError::localized(sacd_core::diag::Diag::PathIsADirectory{}));

  // A link to a folder is followed first.
  std::filesystem::create_directory_symlink(dir.path(), dir / "link");
  auto linked = sacd_core::read::import_iso(dir / "link");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().kind(), sacd_core::error::SacdError::Kind::Localized);

  // Root can open a file whatever its permission bits, so the check would fail for that user.
  if (::geteuid() != 0) {
    kit::write(one_track(), dir / "locked.iso");
    std::filesystem::permissions(dir / "locked.iso", std::filesystem::perms::none);
    auto locked = sacd_core::read::import_iso(dir / "locked.iso");
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().get_if<sacd_core::error::SacdError::Io>()->kind,
              sacd_core::error::SacdError::Io::Kind::PermissionDenied);
  }
}

// The plain case: an image with both areas and nothing damaged must come out as the kit laid it
// out, with TOC-1 and TOC-2 holding the same regions at different places.
TEST(Import, SampleDiscLayout) {
  kit::TempDir dir;
  const kit::Layout l = kit::write(kit::sample_disc(), dir / "s.iso");
  auto d = sacd_core::read::import_iso(dir / "s.iso");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(secs(*d, d->master), fixed_head());
  ASSERT_EQ(d->areas.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const kit::AreaLayout& a = l.areas[i];
    EXPECT_EQ(secs(*d, d->areas[i].toc_1), block_secs(a.toc1, a.block));
    EXPECT_EQ(sec(d->areas[i].audio), (Sec{K::Audio, a.audio_start, a.audio_sectors}));
    EXPECT_TRUE(d->areas[i].post_audio.empty());
    EXPECT_EQ(secs(*d, d->areas[i].toc_2), block_secs(a.toc2, a.block));
  }
  ASSERT_TRUE(d->tail.has_value());
  EXPECT_EQ(sec(*d->tail->get_if<OpaqueRegion>()), (Sec{K::Tail, l.tail_lsn, 4}));
  expect_covers(*d, l.file_size());
}

// A case has two halves. `make` builds the image and fills in the layout; `check` receives the
// imported disc with that layout and states what is special about it. The loop at the end adds the
// checks that hold for all the cases.
TEST(Import, EdgeCases) {
  struct Case {
    std::string name;
    std::function<kit::Bytes(kit::Layout&)> make;
    std::function<void(const Disc&, const kit::Layout&)> check;
  };
  const Case cases[] = {
      {"empty audio", [](kit::Layout& l) {
         // Zero sectors of audio: the region is still there, at the audio start with length 0, so
         // an area's audio need not be looked up as optional.
         kit::DiscSpec d = one_track(0);
         return built(d, l);
       },
       [](const Disc& d, const kit::Layout& l) {
         EXPECT_EQ(d.areas.at(0).audio, (OpaqueRegion{K::Audio, l.areas[0].audio_start * S, 0}));
       }},
      {"first TOC-1 at 600", [](kit::Layout& l) {
         kit::DiscSpec d = one_track();
         d.first_toc1 = 600;
         return built(d, l);
       },
       [](const Disc& d, const kit::Layout&) {
         // The area starts at 600 and the fixed head ends at 544, so the 56 sectors between them
         // are appended to the master list as padding.
         auto want = fixed_head();
         want.push_back({K::AreaTocPad, 544, 56});
         EXPECT_EQ(secs(d, d.master), want);
       }},
      {"track text exactly at the text span end is one sector", [](kit::Layout& l) {
         kit::DiscSpec d = one_track();
         // Three sectors, so that the one sector left to the text can be told from its real
         // length.
         d.stereo->track_text_sectors = 3;
         auto img = kit::build(d);
         l = img.layout;
         const kit::AreaLayout& a = l.areas[0];
         for (std::uint32_t toc : {a.toc1, a.toc2}) {
           // Clears the text pointer and aims the index list pointer at the text sector, so the
           // span for the text ends where it begins. The text still gets one sector, and the other
           // two become an untyped list.
           kit::patch(img.bytes, std::uint64_t{toc} * S + 128, kit::be16(0));
           kit::patch(img.bytes, std::uint64_t{toc} * S + 130, kit::be16(static_cast<std::uint16_t>(a.block.track_text)));
         }
         return img.bytes;
       },
       [](const Disc& d, const kit::Layout& l) {
         const kit::AreaLayout& a = l.areas[0];
         const std::uint64_t tt = a.toc1 + a.block.track_text;
         EXPECT_EQ(secs(d, d.areas.at(0).toc_1),
                   (std::vector<Sec>{{K::AreaToc, a.toc1, 1},
                                     {K::Trl1, a.toc1 + 1, 1},
                                     {K::Trl2, a.toc1 + 2, 1},
                                     {K::Igl, a.toc1 + 3, 2},
                                     {K::TrackText, tt, 1},
                                     {K::AreaTocList, tt + 1, 2}}));
       }},
      {"records whose signatures are broken keep their places, and the records after them theirs",
       [](kit::Layout& l) {
         // Adds an access list to the order, so that the damage also hits a record of 32 sectors.
         // A wrong length there would move the track text.
         kit::DiscSpec d = one_track();
         d.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                            kit::BlockItem::TrackText};
         auto img = kit::build(d);
         l = img.layout;
         const kit::AreaLayout& a = l.areas[0];
         // The patch touches TOC-1 alone and spares Trl2, so the intact list among broken ones and
         // the intact TOC-2 serve as comparison.
         for (std::uint32_t at : {a.block.trl1, a.block.igl, a.block.acc, a.block.track_text})
           kit::patch(img.bytes, std::uint64_t{a.toc1 + at} * S, std::string_view("XXXXXXXX"));
         return img.bytes;
       },
       [](const Disc& d, const kit::Layout& l) {
         const kit::AreaLayout& a = l.areas[0];
         // The Access_List's place holds no Access_List: an untyped list.
         EXPECT_EQ(secs(d, d.areas.at(0).toc_1),
                   (std::vector<Sec>{{K::AreaToc, a.toc1, 1},
                                     {K::Trl1, a.toc1 + 1, 1},
                                     {K::Trl2, a.toc1 + 2, 1},
                                     {K::Igl, a.toc1 + 3, 2},
                                     {K::AreaTocList, a.toc1 + 5, 32},
                                     {K::TrackText, a.toc1 + a.block.track_text, a.block.track_text_sectors}}));
         // The kinds above would be the same for a parsed and an unparsed list, so the regions are
         // inspected directly.
         const auto& block = d.areas[0].toc_1;
         EXPECT_NE(block[1].opaque(K::Trl1), nullptr) << "a Track_List_1 that does not parse stays opaque";
         EXPECT_NE(block[2].get_if<sacd_core::trl2::Trl2>(), nullptr) << "the intact list after it parses";
         EXPECT_EQ(secs(d, d.areas[0].toc_2),
                   (std::vector<Sec>{{K::AreaToc, a.toc2, 1},
                                     {K::Trl1, a.toc2 + 1, 1},
                                     {K::Trl2, a.toc2 + 2, 1},
                                     {K::Igl, a.toc2 + 3, 2},
                                     {K::Acc, a.toc2 + 5, 32},
                                     {K::TrackText, a.toc2 + a.block.track_text, a.block.track_text_sectors}}))
             << "TOC-2 is intact";
       }},
      {"SACD_IGL in the last sector of a block is one sector", [](kit::Layout& l) {
         kit::DiscSpec d = one_track();
         // With the ISRC and genre list last and no padding, its second sector is the last of the
         // block.
         d.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
         auto img = kit::build(d);
         l = img.layout;
         // The audio now starts at the second sector of the list.
         kit::patch(img.bytes, std::uint64_t{l.areas[0].toc1} * S + 72, kit::be32(l.areas[0].toc1 + 4));
         return img.bytes;
       },
       [](const Disc& d, const kit::Layout& l) {
         const auto& a = l.areas[0];
         const auto toc_1 = secs(d, d.areas.at(0).toc_1);
         ASSERT_FALSE(toc_1.empty());
         EXPECT_EQ(toc_1.back(), (Sec{K::Igl, a.toc1 + 3, 1}));
         // The sector cut from the list now belongs to the audio, which becomes one sector longer
         // and starts one earlier.
         EXPECT_EQ(sec(d.areas[0].audio), (Sec{K::Audio, a.toc1 + 4, a.audio_sectors + 1}));
         // TOC-2 is cut to the TOC-1 block's length; the rest of it becomes tail.
         EXPECT_EQ(secs(d, d.areas[0].toc_2).back(), (Sec{K::Igl, a.toc2 + 3, 1}));
         ASSERT_TRUE(d.tail.has_value());
         EXPECT_EQ(sec(*d.tail->get_if<OpaqueRegion>()), (Sec{K::Tail, a.toc2 + 4, 1}));
       }},
      {"lists through pointers, the last to Area_TOC_Length, then padding", [](kit::Layout& l) {
         kit::DiscSpec d = one_track();
         // Two index points for the first track, next to one list of each of three pointer kinds.
         // The middle one has two sectors, so a list's length must come from where the next one
         // starts.
         d.stereo->tracks[0].indexes = {{0, 0, 0}, {0, 5, 0}};
         d.stereo->extra_lists = {{kit::PointerList::Index, 1}, {kit::PointerList::WebLink, 2},
                                  {kit::PointerList::PlayLists, 1}};
         d.stereo->pad_sectors = 3;
         d.tail_sectors = 2;
         return built(d, l);
       },
       [](const Disc& d, const kit::Layout& l) {
         const auto& a = l.areas[0];
         ASSERT_EQ(a.block.lists.size(), 3U);
         // block_secs predicts the lists and the pad from the kit's layout; the line after next
         // confirms that the prediction itself ends in the three pad sectors.
         auto want = block_secs(a.toc1, a.block);
         EXPECT_EQ(secs(d, d.areas.at(0).toc_1), want);
         EXPECT_EQ(want.back(), (Sec{K::AreaTocPad, a.toc1 + a.block.pad_offset, 3}));
         // The zero pad after Area_TOC_Length stays in the last TOC-2 block.
         EXPECT_EQ(secs(d, d.areas[0].toc_2), block_secs(a.toc2, a.block));
         EXPECT_EQ(sec(*d.tail->get_if<OpaqueRegion>()), (Sec{K::Tail, l.tail_lsn, 2}));
       }},
      {"first non-zero sector of the last pad starts the tail", [](kit::Layout& l) {
         kit::DiscSpec d = one_track();
         d.stereo->pad_sectors = 4;
         auto img = kit::build(d);
         l = img.layout;
         const auto& a = l.areas[0];
         // A single byte well inside the third pad sector, which shows that whole sectors are
         // examined and not just their beginning.
         kit::patch(img.bytes, (std::uint64_t{a.toc2} + a.block.pad_offset + 2) * S + 100, kit::bytes_of("x"));
         return img.bytes;
       },
       [](const Disc& d, const kit::Layout& l) {
         const auto& a = l.areas[0];
         const std::uint64_t pad = a.toc2 + a.block.pad_offset;
         // Two zero sectors stay padding. The third holds data, so it and the zero sector after it
         // form the tail.
         EXPECT_EQ(secs(d, d.areas.at(0).toc_2).back(), (Sec{K::AreaTocPad, pad, 2}));
         EXPECT_EQ(sec(*d.tail->get_if<OpaqueRegion>()), (Sec{K::Tail, pad + 2, 2}));
       }},
      {"non-zero first pad sector drops the pad", [](kit::Layout& l) {
         kit::DiscSpec d = one_track();
         d.stereo->pad_sectors = 2;
         auto img = kit::build(d);
         l = img.layout;
         const auto& a = l.areas[0];
         // The first pad sector is already non-zero, so no zero run is left to keep: the block
         // ends with the track text and both sectors go to the tail.
         kit::patch(img.bytes, (std::uint64_t{a.toc2} + a.block.pad_offset) * S, kit::bytes_of("x"));
         return img.bytes;
       },
       [](const Disc& d, const kit::Layout& l) {
         const auto& a = l.areas[0];
         EXPECT_EQ(secs(d, d.areas.at(0).toc_2).back().kind, K::TrackText);
         EXPECT_EQ(sec(*d.tail->get_if<OpaqueRegion>()), (Sec{K::Tail, a.toc2 + a.block.pad_offset, 2}));
       }},
      {"TOC-2 Area TOC without signature stays an opaque Area TOC", [](kit::Layout& l) {
         auto img = kit::build(one_track());
         l = img.layout;
         // Damages the second copy alone. With the same damage in TOC-1 the file would not count
         // as an image at all.
         kit::patch(img.bytes, std::uint64_t{l.areas[0].toc2} * S, kit::bytes_of("NOTATOC!"));
         return img.bytes;
       },
       [](const Disc& d, const kit::Layout& l) {
         ASSERT_EQ(d.areas.size(), 1U);
         // The regions match an intact block because kind_of gives an opaque Area TOC the same
         // kind as a parsed one; the records after it are still found.
         EXPECT_EQ(secs(d, d.areas[0].toc_2), block_secs(l.areas[0].toc2, l.areas[0].block));
       }},
      {"gaps after the audio and between the areas", [](kit::Layout& l) {
         // Uses the two-area sample, since a gap between areas needs a second area.
         kit::DiscSpec d = kit::sample_disc();
         d.stereo->post_audio_sectors = 5;
         d.gap_between_areas = 7;
         return built(d, l);
       },
       [](const Disc& d, const kit::Layout& l) {
         const auto& a = l.areas[0];
         ASSERT_EQ(d.areas.size(), 2U);
         EXPECT_EQ(secs(d, d.areas[0].post_audio), (std::vector<Sec>{{K::AreaTocPad, a.audio_end + 1, 5}}));
         // The first TOC-2 block runs up to the next TOC-1; its zero gap is pad.
         auto want = block_secs(a.toc2, a.block);
         // The gap lengthens the block's last region by seven sectors; it does not become a region
         // of its own.
         want.back().sectors += 7;
         EXPECT_EQ(secs(d, d.areas[0].toc_2), want);
       }},
      {"a multichannel area alone", [](kit::Layout& l) {
         kit::DiscSpec d;
         // The copy must come before stereo is reset, as it is the source of the tracks.
         d.multichannel = d.stereo;
         d.multichannel->channel_count = 6;
         d.stereo.reset();
         return built(d, l);
       },
       [](const Disc& d, const kit::Layout& l) {
         ASSERT_EQ(d.areas.size(), 1U);
         EXPECT_EQ(secs(d, d.areas[0].toc_1), block_secs(l.areas[0].toc1, l.areas[0].block));
         EXPECT_FALSE(d.tail.has_value());
       }},
      {"access list stays one 32-sector region", [](kit::Layout& l) {
         kit::DiscSpec d = one_track();
         d.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Acc, kit::BlockItem::Igl,
                            kit::BlockItem::TrackText};
         return built(d, l);
       },
       [](const Disc& d, const kit::Layout& l) {
         const auto& a = l.areas[0];
         const auto toc_1 = secs(d, d.areas.at(0).toc_1);
         ASSERT_EQ(toc_1.size(), 6U);
         // The list takes offsets 3 to 34, so the next record is expected at 35. A length of one
         // sector would put it at 4.
         EXPECT_EQ(toc_1[3], (Sec{K::Acc, a.toc1 + 3, 32}));
         EXPECT_EQ(toc_1[4], (Sec{K::Igl, a.toc1 + 35, 2}));
       }},
  };
  kit::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::Layout layout;
    const kit::Bytes img = c.make(layout);
    const Disc d = import_bytes(dir, img);
    // Stops before the case's own check, which reads areas that a disc with one whole region does
    // not have.
    ASSERT_FALSE(d.is_not_an_image());
    // 32 is the size of the fixed head; it is a lower bound because padding before the first area
    // is appended to the same list.
    EXPECT_EQ(secs(d, d.master).size() >= 32, true);
    // Holds for the damaged images as well: no sector may be lost or counted twice, however the
    // block was cut.
    expect_covers(d, img.size());
    c.check(d, layout);
  }
}

TEST(Import, LongZeroRunPastTheLastAreaTocIsNotRead) {
  kit::TempDir dir;
  kit::DiscSpec d = one_track();
  // Long enough that testing the sectors for zero one by one would show up as thousands of
  // recorded reads.
  d.stereo->pad_sectors = 5000;
  const kit::Layout l = kit::write(d, dir / "pad.iso");
  const auto& a = l.areas[0];
  std::vector<std::uint64_t> reads;
  auto disc = sacd_core::read::import_iso(dir / "pad.iso", [&](std::uint64_t off, std::size_t) { reads.push_back(off / S); });
  ASSERT_TRUE(disc.has_value());
  // The end of the last block as its own length field gives it, which is where the unread run must
  // be split off.
  const std::uint64_t cut = a.toc2 + a.block.toc_length;
  // Unlike the short pads above, this run is not kept as padding: the block ends with its track
  // text and the tail takes the 5000 sectors.
  EXPECT_EQ(secs(*disc, disc->areas.at(0).toc_2).back().kind, K::TrackText);
  EXPECT_EQ(sec(*disc->tail->get_if<OpaqueRegion>()), (Sec{K::Tail, cut, 5000}));
  // The walk reads the first pad sector to see it is no record; nothing after it.
  for (std::uint64_t r : reads) EXPECT_FALSE(r > cut && r < l.total_sectors) << r;
  // The TOC-1 block keeps its whole pad.
  EXPECT_EQ(secs(*disc, disc->areas[0].toc_1).back(), (Sec{K::AreaTocPad, a.toc1 + a.block.pad_offset, 5000}));
}

TEST(Import, MultiGigabyteSparseImageReadsOnlyTheTocSectors) {
  kit::TempDir dir;
  kit::DiscSpec d = kit::sample_disc();
  // 1,500,000 sectors are about 3.07 GB, so the two areas together pass the 5 GiB asserted below.
  d.stereo->tracks[0].sectors = 1'500'000;
  d.multichannel->tracks[1].sectors = 1'500'000;
  // Unfilled audio is left as a hole, so the test does not have to write gigabytes.
  d.stereo->fill_audio = d.multichannel->fill_audio = false;
  const kit::Layout l = kit::write(d, dir / "big.iso");
  ASSERT_GT(l.file_size(), 5ULL << 30);

  // Keeps the length too, so that a read of several sectors at once would be noticed.
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  auto disc = sacd_core::read::import_iso(dir / "big.iso",
                                          [&](std::uint64_t off, std::size_t len) { reads.emplace_back(off, len); });
  ASSERT_TRUE(disc.has_value());
  expect_covers(*disc, l.file_size());

  // Sector 510, each TOC-1 Area TOC, and one signature sector per record of
  // each block: nothing else.
  std::vector<std::uint64_t> want{510};
  for (const auto& a : l.areas) {
    // The expected order goes area by area: the TOC-1 address first, then the walk through both
    // blocks of that area, before the second area begins.
    want.push_back(a.toc1);
    for (std::uint32_t toc : {a.toc1, a.toc2}) {
      for (std::uint32_t at : {a.block.trl1, a.block.trl2, a.block.igl, a.block.track_text}) want.push_back(toc + at);
      // The walk stops at the first sector that is not a record: here the
      // index list, which it leaves to the list pointers.
      ASSERT_FALSE(a.block.lists.empty());
      want.push_back(toc + a.block.lists.front().offset);
    }
  }
  // Then the typed pass reads every record it parses, in disc order: the
  // three Master TOC copies with their Master Text sectors, then each block's
  // Area TOC and lists.
  for (std::uint64_t base : {510, 520, 530})
    for (std::uint64_t k = 0; k < 9; ++k) want.push_back(base + k);
  // The Area TOCs and the signature sectors come up a second time here, because this pass reads
  // the records in full after the first has merely located them.
  for (const auto& a : l.areas) {
    for (std::uint32_t toc : {a.toc1, a.toc2}) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> records{
          {0, 1}, {a.block.trl1, 1}, {a.block.trl2, 1}, {a.block.igl, 2},
          {a.block.track_text, a.block.lists.front().offset - a.block.track_text}};
      // Sorted by offset, because the records are read in disc order, which need not be the order
      // they are named in above.
      std::sort(records.begin(), records.end());
      for (const auto& [at, n] : records)
        for (std::uint32_t k = 0; k < n; ++k) want.push_back(toc + at + k);
    }
  }
  std::vector<std::uint64_t> got;
  for (const auto& [off, len] : reads) {
    EXPECT_EQ(len, S);
    EXPECT_EQ(off % S, 0U);
    got.push_back(off / S);
  }
  // Compares the sequence, not a set, so a changed order or one extra read fails the test as well.
  EXPECT_EQ(got, want);
}

TEST(Region, KindLabelsAndByteLengths) {
  using sacd_core::read::BytesRegion;
  using sacd_core::read::StreamedTail;
  // These labels are fixed text that other expectations also rely on, such as "whole file" for an
  // unrecognised image.
  const std::pair<K, std::string_view> labels[] = {
      {K::PreMaster, "pre-master"},     {K::MasterToc, "master TOC"},
      {K::MasterText, "master text"},   {K::SacdMan, "SACD_Man"},
      {K::MasterTocMirror, "master TOC mirror"}, {K::AreaToc, "area TOC"},
      {K::Trl1, "SACDTRL1"},            {K::Trl2, "SACDTRL2"},
      {K::Igl, "SACD_IGL"},             {K::Acc, "SACD_ACC"},
      {K::TrackText, "SACDTTxt"},       {K::AreaTocList, "area TOC list"},
      {K::AreaTocPad, "area TOC padding"}, {K::Audio, "audio"},
      {K::Tail, "tail"},                {K::Whole, "whole file"},
  };
  for (const auto& [kind, text] : labels) {
    // The label follows the kind and not the way the content is held, so a region pointing into
    // the file and one carrying its bytes must agree.
    EXPECT_EQ(Region(OpaqueRegion{kind, 4096, 6144}).kind_label(), text);
    EXPECT_EQ(Region(BytesRegion{kind, kit::Bytes(10, 1)}).kind_label(), text);
  }
  EXPECT_EQ(Region(OpaqueRegion{K::Audio, 4096, 6144}).byte_len(), 6144U);
  // Here the length is the size of the buffer, where the opaque region above states it as a field.
  EXPECT_EQ(Region(BytesRegion{K::SacdMan, kit::Bytes(2048, 1)}).byte_len(), 2048U);
  // A tail with part of its bytes in memory and the rest described by two numbers. The length is
  // the 4096 bytes held plus the final 10240, so 14336; the middle value does not count towards
  // it.
  const Region streamed{StreamedTail{kit::Bytes(4096, 0), 1 << 20, 10240}};
  EXPECT_EQ(streamed.kind_label(), "tail");
  EXPECT_EQ(streamed.byte_len(), 4096U + 10240U);
}

}  // namespace read_test
