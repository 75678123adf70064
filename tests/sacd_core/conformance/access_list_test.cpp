// The Access_List checks on kit areas whose list follows their play time and
// step, with one field of the list broken in both TOC copies, and on
// hand-edited regions.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "audio_discs.hpp"
#include "fixture.hpp"
#include "sacd_core/conformance/access_list.hpp"

namespace access_list_test {

namespace {

namespace read = sacd_core::read;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;

constexpr std::uint64_t S = kit::kSector;
// Positions of the ten Access_List checks, both ends included: 139 - 130 + 1 = 10.
constexpr std::size_t kFirst = 130, kLast = 139;

// Runs only the Access_List checks. Without a path a check cannot read a list that the disc model
// merely points to in the file.
Outcomes family(const read::Disc& disc, const std::optional<std::filesystem::path>& path) {
  return fixture::run_positions(fixture::ConformanceCtx(disc, path), kFirst, kLast);
}

// The starting point of most expectations; fixture::with then replaces the outcomes that a case
// changes.
Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

// One stereo area of 60:00:00 whose Access_List steps 60 frames: 4500 entries.
kit::DiscSpec hour_long() {
  kit::DiscSpec d;
  d.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                    kit::BlockItem::TrackText};
  d.stereo->tracks[0].duration = {60, 0, 0};
  d.stereo->access_step = 60;
  return d;
}

// Writes `value` at byte `at` of the Access_List in both TOC blocks.
void patch_acc(kit::Bytes& b, const kit::Layout& l, std::size_t at, const kit::Bytes& value) {
  const auto& a = l.areas[0];
  kit::patch(b, (a.toc1 + a.block.acc) * S + at, value);
  kit::patch(b, (a.toc2 + a.block.acc) * S + at, value);
}

TEST(AccessListChecks, CleanListsPassAndAFileHeldListNeedsThePath) {
  kit::DiscSpec detailed = hour_long();
  // Interval 4498 is the last that may be Detailed, since the list ends with 4499.
  detailed.stereo->access_detailed = {0, 7, 4498};
  const std::pair<const char*, kit::DiscSpec> images[] = {
      {"DST 2 and 6", audio_discs::dst_two_areas()}, {"an hour, step 60", hour_long()}, {"Detailed entries", detailed}};
  for (const auto& [name, spec] : images) {
    SCOPED_TRACE(name);
    auto m = fixture::imaged(spec);
    EXPECT_EQ(family(m.disc, m.path), all_pass());
    // The size is known from the region's recorded length, so that check still passes without the
    // file while the other nine do not apply.
    EXPECT_EQ(family(m.disc, std::nullopt), fixture::with(fixture::all_of(kFirst, kLast, na()),
                                                          {{"access_list.size_32_sectors", pass()}}));
  }
  auto none = fixture::imaged(kit::DiscSpec{});
  EXPECT_EQ(family(none.disc, none.path), fixture::all_of(kFirst, kLast, na()));
}

struct Row {
  std::string name;
  // An empty function means no change to the spec; the same holds for patch below.
  std::function<void(kit::DiscSpec&)> spec;
  std::function<void(kit::Bytes&, const kit::Layout&)> patch;
  // Only the outcomes that differ from a full pass, so a side effect on another check has to be
  // listed as well.
  Outcomes changes;
};

TEST(AccessListChecks, EachBrokenRuleFailsWithItsText) {
  const auto at = [](std::size_t offset, kit::Bytes v) {
    // Captured by copy, because the returned function runs after this call has ended.
    return [offset, v](kit::Bytes& b, const kit::Layout& l) { patch_acc(b, l, offset, v); };
  };
  const std::string kFormula =
      "N_Entries = {} != 1 + (Total_Area_Play_Time 270000 frames - 1) / Main_Step_Size {} = {}";
  const auto formula = [&](int n, int step, int e) {
    // The format string is a run-time std::string, which fmt accepts only through fmt::runtime.
    return fail(fmt::format(fmt::runtime(kFormula), n, step, e));
  };
  // The count is the two bytes at 8 and the step the byte at 10. Entries start at 16 and take 5
  // bytes: two with the Detailed flag and list pointer, then three of LSN. A count of 4499 ends
  // the list at 16 + 5 * 4499 = 22511, where the last entry still stands, so the reserved check
  // fails too. A count of 65535 would need far more than 65536 bytes, so checks that depend on the
  // list's end do not apply, while the LSN scan stops at the first unused entry, 4500.
  const std::vector<Row> rows = {
      {"N_Entries 4499 against 4500", {}, at(8, kit::be16(4499)),
       {{"access_list.n_entries_formula", formula(4499, 60, 4500)},
        {"access_list.reserved_zero", fail("Access_List reserved region(s) are non-zero")}}},
      {"an hour at step 10 expects 450 per minute", [](kit::DiscSpec& d) {
         d.stereo->tracks[0].duration = {1, 0, 0};
         d.stereo->access_step = 10;
       }, at(8, kit::be16(449)),
       {{"access_list.n_entries_formula",
         fail("N_Entries = 449 != 1 + (Total_Area_Play_Time 4500 frames - 1) / Main_Step_Size 10 = 450")},
        {"access_list.reserved_zero", fail("Access_List reserved region(s) are non-zero")}}},
      {"step 185", {}, at(10, {185}),
       {{"access_list.main_step_size_range", fail("Main_Step_Size = 185 is not a multiple of 10 in 10..=180")},
        {"access_list.n_entries_formula", formula(4500, 185, 1460)}}},
      {"step 15", {}, at(10, {15}),
       {{"access_list.main_step_size_range", fail("Main_Step_Size = 15 is not a multiple of 10 in 10..=180")},
        {"access_list.n_entries_formula", formula(4500, 15, 18000)}}},
      {"step 0", {}, at(10, {0}),
       {{"access_list.main_step_size_range", fail("Main_Step_Size = 0 is not a multiple of 10 in 10..=180")},
        {"access_list.n_entries_formula", na()}}},
      {"play time 00 00 00", [](kit::DiscSpec& d) { d.stereo->tracks[0].duration = {0, 0, 0}; }, {},
       {{"access_list.n_entries_formula", na()}}},
      {"N_Entries 0", {}, at(8, kit::be16(0)),
       {{"access_list.n_entries_range", fail("N_Entries = 0 is not in 1..=6550")},
        {"access_list.n_entries_formula", formula(0, 60, 4500)},
        {"access_list.reserved_zero", fail("Access_List reserved region(s) are non-zero")},
        {"access_list.last_interval_detailed_zero", na()}}},
      {"N_Entries 65535", {}, at(8, kit::be16(65535)),
       {{"access_list.n_entries_range", fail("N_Entries = 65535 is not in 1..=6550")},
        {"access_list.n_entries_formula", formula(65535, 60, 4500)},
        {"access_list.reserved_zero", na()},
        {"access_list.last_interval_detailed_zero", na()},
        {"access_list.first_detailed_list_ptr_zero", na()},
        {"access_list.max_1213_detailed", na()},
        {"access_list.entry_lsn_in_area", fail("Entry[4500] LSN 0 is outside the Track Area [582..=589]")}}},
      {"1214 Detailed entries", {},
       [](kit::Bytes& b, const kit::Layout& l) {
         // Sets only the flag byte, so the list pointer of the first Detailed entry stays 0 and
         // its rule still holds.
         for (std::size_t k = 0; k < 1214; ++k) patch_acc(b, l, 16 + 5 * k, {0x80});
       },
       {{"access_list.max_1213_detailed", fail("1214 Access_Flags have Detailed==1 (the maximum is 1213)")},
        {"access_list.reserved_zero", na()}}},
      {"1213 Detailed entries", {},
       [](kit::Bytes& b, const kit::Layout& l) {
         // Exactly the maximum, with no outcome changed.
         for (std::size_t k = 0; k < 1213; ++k) patch_acc(b, l, 16 + 5 * k, {0x80});
       },
       {}},
      {"the last entry Detailed", {}, at(16 + 5 * 4499, {0x80}),
       {{"access_list.last_interval_detailed_zero", fail("Detailed[4499] (the last interval) must be 0")}}},
      {"the first Detailed entry points on", {}, at(16 + 5 * 3, {0x80, 0x05}),
       {{"access_list.first_detailed_list_ptr_zero", fail("the first Detailed_List_Ptr (interval 3) = 5 must be 0")}}},
      {"an entry past the Track Area", {}, at(18 + 5 * 2, {0xFF, 0xFF, 0xFF}),
       {{"access_list.entry_lsn_in_area", fail("Entry[2] LSN 16777215 is outside the Track Area [582..=589]")}}},
      {"a reserved byte in the header", {}, at(13, {1}),
       {{"access_list.reserved_zero", fail("Access_List reserved region(s) are non-zero")}}},
      {"a byte after the detail records", {}, at(65535, {1}),
       {{"access_list.reserved_zero", fail("Access_List reserved region(s) are non-zero")}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec = hour_long();
    if (row.spec) row.spec(spec);
    kit::Image img = kit::build(spec);
    if (row.patch) row.patch(img.bytes, img.layout);
    auto m = fixture::imaged(img.bytes, img.layout);
    EXPECT_EQ(family(m.disc, m.path), fixture::with(all_pass(), row.changes));
  }
}

// Returns a reference into d, so that a test can alter the recorded length in its own copy of the
// disc. It finds only a list still held as an opaque region and throws if the area has none.
read::OpaqueRegion& acc_region(read::Disc& d, std::size_t area) {
  for (auto& r : d.areas[area].toc_1)
    if (auto* o = std::get_if<read::OpaqueRegion>(&r.value); o && o->kind == read::OpaqueKind::Acc) return *o;
  throw std::logic_error("no Access_List");
}

TEST(AccessListChecks, RegionSizesUnparsedTocsAndReadFailures) {
  auto m = fixture::imaged(audio_discs::dst_two_areas());
  {
    // Each block edits a fresh copy, so the changes do not add up.
    read::Disc d = m.disc;
    // One byte short fails the size check alone; the remaining bytes are still enough for the
    // others to pass.
    acc_region(d, 1).len = 65535;
    EXPECT_EQ(family(d, m.path), fixture::with(all_pass(), {{"access_list.size_32_sectors",
                                                             fail("Access_List is 65535 bytes, not the fixed 65536 (32 Sectors)")}}));
  }
  {
    read::Disc d = m.disc;
    // 5242880 is 80 times the fixed 65536. The size check fails on the number itself, while the
    // others give up on the region and stay undecided.
    acc_region(d, 0).len = 5242880;
    const auto big = undecided("Access_List region is implausibly large (5242880 bytes)");
    EXPECT_EQ(family(d, m.path), fixture::with(fixture::all_of(kFirst, kLast, big),
                                               {{"access_list.size_32_sectors",
                                                 fail("Access_List is 5242880 bytes, not the fixed 65536 (32 Sectors)")}}));
  }
  {
    // The first area's TOC did not parse; the second area's list, held in
    // memory, lost its signature: the failure wins.
    read::Disc d = m.disc;
    d.areas[0].toc_1.front() = read::OpaqueRegion{read::OpaqueKind::AreaToc, m.layout.areas[0].toc1 * S, S};
    // All zero apart from a signature that is wrong in its last letter. The count therefore reads
    // 0 and fails as well, but nothing in the reserved bytes does, and the size is right; those
    // two checks are left with the first area's undecided result.
    kit::Bytes held(65536, 0);
    kit::patch(held, 0, "SACD_ACX");
    for (auto& r : d.areas[1].toc_1)
      if (r.opaque(read::OpaqueKind::Acc)) r = read::BytesRegion{read::OpaqueKind::Acc, held};
    const auto o = family(d, m.path);
    EXPECT_EQ(o.at("access_list.signature"), fail("Access_List does not start with the \"SACD_ACC\" signature"));
    EXPECT_EQ(o.at("access_list.n_entries_range"), fail("N_Entries = 0 is not in 1..=6550"));
    EXPECT_EQ(o.at("access_list.reserved_zero"),
              undecided("an audio area's TOC did not parse, so whether it is DST-coded - and therefore whether it must "
                        "carry an Access_List - could not be established"));
    EXPECT_EQ(o.at("access_list.size_32_sectors"),
              undecided("an audio area's TOC did not parse, so whether it is DST-coded - and therefore whether it must "
                        "carry a 65536-byte Access_List - could not be established"));
  }
  // Comes last, because the blocks above read the list from this file. The size check needs no
  // read and still passes.
  std::filesystem::remove(m.path);
  EXPECT_EQ(family(m.disc, m.path), fixture::with(fixture::all_of(kFirst, kLast, io("open failed: NotFound")),
                                                  {{"access_list.size_32_sectors", pass()}}));
}

}  // namespace

}  // namespace access_list_test
