// Mirror synchronisation, TOC-2 rebuilds and the TOC-1/TOC-2 member
// predicates, on hand-made blocks and on imported kit discs.
#include <gtest/gtest.h>

#include "layout_support.hpp"
#include "sacd_core/layout/members.hpp"
#include "sacd_core/layout/mirrors.hpp"

namespace mirrors_test {

namespace {

using namespace layout_test;
namespace au = sacd_core::authoring;
using au::EditError;
using read::BytesRegion;
using read::MasterTextRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;
using sacd_core::area_toc::AreaToc;
using sacd_core::master_toc::MasterToc;

constexpr std::uint64_t S = kit::kSector;

EditError missing(const char* what) { return EditError::RequiredRegionMissing{what}; }

// Turns a logical sector number into an index by subtracting the start of the vector from the
// region's address. An index, unlike a pointer, can be used to assign or erase, but it holds only
// until regions in front of it are added, removed or resized.
std::size_t head_index(const read::Disc& d, std::uint64_t lsn) {
  const Region* r = read::head_region_at(d.master, lsn * S);
  EXPECT_NE(r, nullptr) << lsn;
  return static_cast<std::size_t>(r - d.master.data());
}

// The order of the members matters: `disc` is initialised last because its import uses `dir` and
// fills in `layout`. The directory also outlives the disc, whose untyped regions refer to the
// image inside it.
struct Kit {
  kit::TempDir dir;
  kit::Layout layout;
  read::Disc disc = import_kit(kit::sample_disc(), dir, &layout);
};

TEST(MasterTocMirrors, SlotsAndRefusals) {
  Kit k;
  const Region primary = k.disc.master[head_index(k.disc, 510)];
  const auto emitted = *primary.get_if<MasterToc>()->emit();

  // An opaque 2048-byte copy at 520 becomes the emitted primary.
  read::Disc d = k.disc;
  d.master[head_index(d, 520)] = opaque(OpaqueKind::MasterToc, 1, 520 * S);
  // The copy at 530 stays typed but is one day off, so the sync has a real difference to remove.
  d.master[head_index(d, 530)].value = [&] {
    MasterToc m = *primary.get_if<MasterToc>();
    m.disc_date_day += 1;
    return m;
  }();
  ASSERT_TRUE(au::sync_master_toc_mirrors_from_primary(d));
  // The form of a slot decides what it receives: an untyped copy is replaced by the emitted bytes,
  // a typed one by the primary's record.
  EXPECT_EQ(d.master[head_index(d, 520)], Region(BytesRegion{OpaqueKind::MasterToc, emitted}));
  EXPECT_EQ(d.master[head_index(d, 530)], primary);

  struct Case {
    const char* name;
    std::function<void(read::Disc&)> mutate;
    EditError want;
  };
  // Each row breaks one requirement of the sync. In the row about sizes, the first region is one
  // byte short, so regions start at 510 * S - 1, 511 * S - 1 and so on, and none starts at sector
  // 510.
  const std::vector<Case> cases{
      {"4096-byte copy at 520",
       [](read::Disc& d) {
         const auto i = head_index(d, 520);
         d.master[i] = opaque(OpaqueKind::MasterToc, 2, 520 * S);
         // The copy now covers sectors 520 and 521. Dropping the one-sector region that followed
         // keeps the slot at 530 in its place, so only the size of copy #2 is wrong.
         d.master.erase(d.master.begin() + static_cast<std::ptrdiff_t>(i) + 1);
       },
       missing("MasterToc copy #2 (LSN 520)")},
      {"wrong kind at 530", [](read::Disc& d) { d.master[head_index(d, 530)] = opaque(OpaqueKind::SacdMan, 1); },
       missing("MasterToc copy #3 (LSN 530)")},
      {"sizes never meet sector 510",
       [](read::Disc& d) { d.master[0] = OpaqueRegion{OpaqueKind::PreMaster, 0, 510 * S - 1}; },
       missing("MasterToc primary (LSN 510)")},
      {"untyped primary", [](read::Disc& d) { d.master[head_index(d, 510)] = opaque(OpaqueKind::MasterToc, 1); },
       missing("MasterToc primary (LSN 510)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read::Disc m = k.disc;
    c.mutate(m);
    const auto r = au::sync_master_toc_mirrors_from_primary(m);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want) << r.error().debug();
  }
}

TEST(MasterTextMirrors, ChannelAndBlockSync) {
  Kit k;
  // Channel c has its primary at sector 511 + c and its mirrors at 521 + c and 531 + c, so channel
  // 1 lives at 512, 522 and 532.
  const auto primary1 = k.disc.master[head_index(k.disc, 512)];
  const auto bytes1 = *primary1.get_if<MasterTextRegion>()->content.emit();

  // One channel: a typed mirror gets the record, an opaque one the bytes.
  read::Disc d = k.disc;
  // One flipped bit makes the typed mirror differ from the primary before the sync.
  std::get<MasterTextRegion>(d.master[head_index(d, 522)].value).content.data[5] ^= 1;
  d.master[head_index(d, 532)] = opaque(OpaqueKind::MasterText, 1, 532 * S);
  ASSERT_TRUE(au::sync_master_text_channel_from_primary(d, 1));
  const auto& m1 = *d.master[head_index(d, 522)].get_if<MasterTextRegion>();
  // Only the content is taken over; the region must go on saying which copy it is.
  EXPECT_EQ(m1.copy, read::MasterTextCopy::Mirror1);
  EXPECT_EQ(m1.content, primary1.get_if<MasterTextRegion>()->content);
  EXPECT_EQ(d.master[head_index(d, 532)], Region(BytesRegion{OpaqueKind::MasterText, bytes1}));

  // The whole block does the same for every channel with a primary.
  read::Disc b = k.disc;
  // Sector 531 is the second mirror of channel 0 and 522 the first mirror of channel 1, so one
  // call has to handle two channels and both forms of mirror.
  std::get<MasterTextRegion>(b.master[head_index(b, 531)].value).content.data[5] ^= 1;
  b.master[head_index(b, 522)] = opaque(OpaqueKind::MasterText, 1, 522 * S);
  ASSERT_TRUE(au::sync_full_master_text_block_from_primary(b));
  EXPECT_EQ(b.master[head_index(b, 531)].get_if<MasterTextRegion>()->content,
            k.disc.master[head_index(k.disc, 511)].get_if<MasterTextRegion>()->content);
  EXPECT_EQ(b.master[head_index(b, 522)], Region(BytesRegion{OpaqueKind::MasterText, bytes1}));

  // A channel whose three copies are opaque is left alone.
  read::Disc o = k.disc;
  // With no typed copy in the channel there is nothing to bring in line. A typed mirror beside an
  // untyped primary is refused instead, as a row below shows.
  for (std::uint64_t lsn : {511, 521, 531}) o.master[head_index(o, lsn)] = opaque(OpaqueKind::MasterText, 1, lsn * S);
  const read::Disc before = o;
  ASSERT_TRUE(au::sync_full_master_text_block_from_primary(o));
  for (std::uint64_t lsn : {511, 521, 531}) EXPECT_EQ(o.master[head_index(o, lsn)], before.master[head_index(o, lsn)]);

  struct Case {
    const char* name;
    std::function<void(read::Disc&)> mutate;
    std::function<au::Done(read::Disc&)> run;
    EditError want;
  };
  // Shared by the two rows that sync the whole block; the other rows sync a single channel.
  auto block = [](read::Disc& d) { return au::sync_full_master_text_block_from_primary(d); };
  const std::vector<Case> cases{
      {"channel 9", [](read::Disc&) {}, [](read::Disc& d) { return au::sync_master_text_channel_from_primary(d, 9); },
       EditError::Sacd{"sync_master_text_channel_from_primary: channel = 9 is out of range (channels are 0..=7)"}},
      {"opaque primary", [](read::Disc& d) { d.master[head_index(d, 512)] = opaque(OpaqueKind::MasterText, 1); },
       [](read::Disc& d) { return au::sync_master_text_channel_from_primary(d, 1); },
       missing("MasterText primary for channel 1 (LSN 512)")},
      {"mirror slot of the wrong kind", [](read::Disc& d) { d.master[head_index(d, 532)] = opaque(OpaqueKind::SacdMan, 1); },
       [](read::Disc& d) { return au::sync_master_text_channel_from_primary(d, 1); },
       missing("MasterText copy #3 (LSN 532)")},
      {"opaque primary with a typed mirror",
       [](read::Disc& d) { d.master[head_index(d, 511)] = opaque(OpaqueKind::MasterText, 1); }, block,
       missing("MasterText primary for locale")},
      {"channel 8",
       [](read::Disc& d) {
         // Sector 519 is 8 past the primary of channel 0 at 511, so a typed primary placed there
         // counts as channel 8, one above the highest.
         d.master[head_index(d, 519)] = MasterTextRegion{read::MasterTextCopy::Primary, {}};
       },
       block, EditError::Sacd{"Region::MasterText carries out-of-range channel = 8 (channels are 0..=7)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read::Disc m = k.disc;
    c.mutate(m);
    const read::Disc before = m;
    const auto r = c.run(m);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want) << r.error().debug();
    // The bad region comes after the primaries of channels 0 to 7, so an unchanged disc shows that
    // it is found before any mirror is written. The other rows check the error alone.
    if (std::string(c.name) == "channel 8") {
      EXPECT_EQ(m, before);
    }
  }
}

TEST(ManufacturerMirrors, CopiesOfTheFirstSector) {
  kit::TempDir dir;
  kit::Image img = kit::build(kit::sample_disc());
  // Changes the first mirror in the image itself, so that after the import sector 529 differs from
  // sector 519.
  kit::patch(img.bytes, 529 * S + 100, "drift");
  read::Disc d = import_bytes(img.bytes, dir / "m.iso");
  const kit::Bytes first(img.bytes.begin() + 519 * S, img.bytes.begin() + 520 * S);
  ASSERT_TRUE(au::sync_sacd_man_mirrors_from_primary(d));
  // The primary is only read, so it stays an untyped reference into the source image. Both mirrors
  // turn into regions that hold the bytes, even the one at 539 that was not patched.
  EXPECT_TRUE(d.master[head_index(d, 519)].opaque(OpaqueKind::SacdMan));
  for (std::uint64_t lsn : {529, 539})
    EXPECT_EQ(d.master[head_index(d, lsn)], Region(BytesRegion{OpaqueKind::SacdMan, first}));

  read::Disc none = d;  // no opaque Manufacturer region left but the first
  none.master[head_index(none, 519)] = BytesRegion{OpaqueKind::SacdMan, first};
  const read::Disc before = none;
  // With the primary and both mirrors already held as bytes, the sync succeeds and changes
  // nothing.
  ASSERT_TRUE(au::sync_sacd_man_mirrors_from_primary(none));
  EXPECT_EQ(none, before);

  read::Disc gone = d;
  // The primary is a reference again while the image it refers to does not exist, so the sync
  // cannot get the bytes to copy.
  gone.master[head_index(gone, 519)] = opaque(OpaqueKind::SacdMan, 1, 519 * S);
  gone.source_iso = dir / "missing.iso";
  const auto r = au::sync_sacd_man_mirrors_from_primary(gone);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EditError(EditError::SourceImageUnreadable{}));
}

// Blocks for the TOC-2 tables.
struct Blocks {
  Region toc = AreaToc{};
  Region trl1 = sacd_core::trl1::Trl1{};
  Region trl1_opaque = opaque(OpaqueKind::Trl1, 1, 90 * S);
  Region list = opaque(OpaqueKind::AreaTocList, 1, 95 * S);
  // Same kind and same source offset as `list`, but one sector longer, so a comparison of the two
  // turns on the length alone.
  Region list2 = opaque(OpaqueKind::AreaTocList, 2, 95 * S);
  Region pad = opaque(OpaqueKind::AreaTocPad, 2);
  Region tail = read::StreamedTail{};
};

TEST(TocMembers, Predicates) {
  const Blocks b;
  AreaToc pointer_moved;
  pointer_moved.list_pointers.index_list_ptr = 3;
  struct Case {
    const char* name;
    read::DiscArea area;
    // The answers expected from the five predicates, in the order in which the loop below calls
    // them.
    bool shape, incomplete, order, differs, blank;
  };
  auto area = [](std::vector<Region> one, std::vector<Region> two) {
    return read::DiscArea{std::move(one), {}, {}, std::move(two)};
  };
  // A typed record facing an untyped one makes the pair incomplete, yet not different, since there
  // are no two records to compare. An untyped Area TOC in TOC-2 is reported as a blank mirror and
  // not as an incomplete pair. A trailing pad on one side changes none of the answers.
  const std::vector<Case> cases{
      {"typed and untyped TRL1", area({b.toc, b.trl1}, {b.toc, b.trl1_opaque}), false, true, true, false, false},
      {"extra trailing pad", area({b.toc, b.trl1, b.list}, {b.toc, b.trl1, b.list, b.pad}), true, false, true, false,
       false},
      {"one list pointer differs", area({b.toc, b.list}, {Region(pointer_moved), b.list}), true, false, true, true,
       false},
      {"no typed TOC-2 Area TOC", area({b.toc, b.list}, {opaque(OpaqueKind::AreaToc, 1), b.list}), true, false, true,
       false, true},
      {"lists of 1 and 2 sectors", area({b.toc, b.list}, {b.toc, b.list2}), false, false, true, false, false},
      {"streamed tail", area({b.toc, b.list}, {b.toc, b.list, b.tail}), false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(au::toc_a_opaque_shape_matches(c.area), c.shape);
    EXPECT_EQ(au::toc_a_pair_incomplete(c.area), c.incomplete);
    EXPECT_EQ(au::toc_a_member_order_matches(c.area), c.order);
    EXPECT_EQ(au::toc_a_pair_differs(c.area), c.differs);
    EXPECT_EQ(au::toc_2_mirror_is_blank(c.area), c.blank);
  }

  // Spans follow the start offset and skip pads; a streamed tail has none.
  const std::vector<Region> two{b.toc, b.pad, b.trl1, b.list, b.pad};
  // Pads are not listed but still take up room: one sector of Area TOC and two of pad put the
  // track list at 1000 + 3 * S, and the list follows one sector later.
  const std::vector<au::MemberSpan> want{{1000, OpaqueKind::AreaToc, S},
                                         {1000 + 3 * S, OpaqueKind::Trl1, S},
                                         {1000 + 4 * S, OpaqueKind::AreaTocList, S}};
  EXPECT_EQ(au::toc_a_member_spans(two, 1000), want);
  EXPECT_EQ(au::toc_a_member_spans(std::vector<Region>{b.toc, b.tail}, 0), std::nullopt);
  EXPECT_EQ(au::toc_a_opaque_members(std::vector<Region>{b.toc, b.tail}), std::nullopt);
  EXPECT_EQ(au::toc_a_opaque_members(two),
            (std::vector<au::UntypedMember>{{true, 95 * S, S, OpaqueKind::AreaTocList}}));
}

TEST(Toc2Sync, RecordFamilyAndUntypedLists) {
  const Blocks b;
  AreaToc one;
  // A track count that differs from the default record, so that the copy into TOC-2 can be seen.
  one.track_count = 3;
  // TRL1 and TRL2 syncs never fail, with or without lists.
  read::DiscArea bare{{b.toc}, {}, {}, {b.toc}};
  // The primary block holds none of these records, so there is nothing to copy and each sync
  // succeeds.
  EXPECT_TRUE(au::sync_toc_2_trl1_from_primary(bare));
  EXPECT_TRUE(au::sync_toc_2_trl2_from_primary(bare));
  EXPECT_TRUE(au::sync_toc_2_track_text_from_primary(bare));
  EXPECT_TRUE(au::sync_toc_2_igl_from_primary(bare));

  struct Case {
    const char* name;
    read::DiscArea area;
    std::function<au::Done(read::DiscArea&)> run;
    std::optional<EditError> want;
  };
  // The Track_Text and ISRC rows differ from the calls above in that TOC-1 now has the record. A
  // missing counterpart in TOC-2 is then an error.
  const std::vector<Case> cases{
      {"no TOC-1 Area TOC", {{b.list}, {}, {}, {b.toc}}, au::sync_toc_2_area_toc_from_primary, missing("AreaToc (TOC-1)")},
      {"no TOC-2 Area TOC", {{b.toc}, {}, {}, {b.list}}, au::sync_toc_2_area_toc_from_primary,
       missing("AreaToc (TOC-2 mirror)")},
      {"no TOC-2 Track_Text", {{b.toc, sacd_core::track_text::TrackText{}}, {}, {}, {b.toc}},
       au::sync_toc_2_track_text_from_primary, missing("TrackText (TOC-2 mirror)")},
      {"no TOC-2 ISRC list", {{b.toc, sacd_core::igl::IsrcGenreList{}}, {}, {}, {b.toc}},
       au::sync_toc_2_igl_from_primary, missing("IsrcGenreList (TOC-2 mirror)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read::DiscArea a = c.area;
    const auto r = c.run(a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *c.want);
  }
  read::DiscArea a{{Region(one)}, {}, {}, {b.toc}};
  ASSERT_TRUE(au::sync_toc_2_area_toc_from_primary(a));
  EXPECT_EQ(a.toc_2[0], Region(one));

  // Untyped lists: read from the source into TOC-2's counterparts; shapes
  // that differ leave the area alone.
  kit::TempDir dir;
  kit::Bytes src(100 * S);
  // Fills sectors 95 and 96 and leaves the others zero. The TOC-2 list of the first area refers to
  // sector 50, so the expected bytes can only have come from the TOC-1 list at 95.
  for (std::size_t i = 0; i < 2 * S; ++i) src[95 * S + i] = static_cast<std::uint8_t>(i * 7);
  kit::save(src, dir / "s.iso");
  read::Disc d{dir / "s.iso", {}, {read::DiscArea{{b.toc, b.list}, {}, {}, {b.toc, opaque(OpaqueKind::AreaTocList, 1, 50 * S)}},
                                  read::DiscArea{{b.toc, b.list}, {}, {}, {b.toc, b.list2}}},
               std::nullopt};
  // Takes the whole disc and not one area, because the bytes are read from the disc's source
  // image. The second area pairs a list of 1 sector with one of 2; it is passed over and the call
  // still succeeds.
  ASSERT_TRUE(au::sync_toc_2_opaque_lists_from_primary(d));
  EXPECT_EQ(d.areas[0].toc_2[1],
            Region(BytesRegion{OpaqueKind::AreaTocList, kit::Bytes(src.begin() + 95 * S, src.begin() + 96 * S)}));
  EXPECT_EQ(d.areas[1].toc_2[1], b.list2);
}

TEST(Toc2Rebuild, SlotSizes) {
  const Blocks b;
  // Builds a TOC-1 of 1 + `list_sectors` + `pad` sectors. A pad of 0 adds no region, which matters
  // where whole vectors are compared.
  auto toc1 = [&](std::uint64_t list_sectors, std::uint64_t pad) {
    std::vector<Region> v{b.toc, opaque(OpaqueKind::AreaTocList, list_sectors, 600 * S)};
    if (pad) v.push_back(opaque(OpaqueKind::AreaTocPad, pad));
    return v;
  };
  // A TOC-2 slot of 1 + 19 = 20 sectors whose Area TOC is not parsed, so there are no typed
  // members in it to keep.
  const std::vector<Region> slot20{opaque(OpaqueKind::AreaToc, 1, 900 * S), opaque(OpaqueKind::AreaTocPad, 19)};

  read::DiscArea fits{toc1(14, 3), {}, {}, slot20};
  EXPECT_TRUE(au::toc_2_repair_fits(fits));
  ASSERT_TRUE(au::repair_toc_2_from_toc_1_inplace(fits));
  // The rebuilt block fills the slot exactly: 1 + 14 sectors of members and 5 of zeros make 20.
  // The pad is worked out from the slot, not copied from TOC-1, which has 3 sectors of it.
  EXPECT_EQ(fits.toc_2, (std::vector<Region>{b.toc, opaque(OpaqueKind::AreaTocList, 14, 600 * S),
                                             BytesRegion{OpaqueKind::AreaTocPad, kit::Bytes(5 * S)}}));
  EXPECT_TRUE(au::toc_a_opaque_mirrors_primary(fits));

  read::DiscArea exact{toc1(19, 0), {}, {}, slot20};
  ASSERT_TRUE(au::repair_toc_2_from_toc_1_inplace(exact));
  // 1 + 19 sectors use up the slot, so no empty pad region may be added.
  EXPECT_EQ(exact.toc_2, toc1(19, 0));

  // 1 + 20 sectors are one more than the slot has. The rebuild must refuse and leave TOC-2 alone,
  // because growing the slot would move whatever follows it.
  read::DiscArea too_big{toc1(20, 0), {}, {}, slot20};
  EXPECT_FALSE(au::toc_2_repair_fits(too_big));
  const auto r = au::repair_toc_2_from_toc_1_inplace(too_big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EditError(EditError::MirrorSlotTooSmall{}));
  EXPECT_EQ(too_big.toc_2, slot20);

  read::DiscArea no_toc{{b.list}, {}, {}, slot20};
  EXPECT_EQ(au::repair_toc_2_from_toc_1_inplace(no_toc).error(), missing("AreaToc (TOC-1)"));

  // A complete pair of matching shape and order is left to the member sync.
  read::DiscArea sound{{b.toc, b.list}, {}, {}, {Region(AreaToc{}), b.list, b.pad}};
  const auto before = sound;
  ASSERT_TRUE(au::repair_toc_2_from_toc_1_inplace(sound));
  EXPECT_EQ(sound, before);
}

}  // namespace

}  // namespace mirrors_test
