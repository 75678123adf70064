// The track list signature rule and the declared-list rule, on the sample
// disc, on its file patched after import and on hand-edited discs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "fixture.hpp"
#include "sacd_core/conformance/list_rules.hpp"

namespace list_rules_test {

namespace {

namespace checks = sacd_core::conformance::checks;
namespace read = sacd_core::read;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::pass;
using fixture::undecided;
using AreaToc = sacd_core::area_toc::AreaToc;

// Judges two conformance rules on a sample disc and compares the whole outcome, message text
// included, with the one a row expects. A row may edit the imported read::Disc, the image file on
// disk, or both, so the parsed view and the bytes can be made to disagree. judged applies the
// edits, builds the context and calls the rule. The test loops write a new image before each row,
// because a row may patch or delete the file.
constexpr std::uint64_t S = kit::kSector;

// Both hooks may be empty and are then skipped, so {} stands for an untouched disc judged with its
// path. Rows fill the members by position, which ties them to this order.
struct Edits {
  std::function<void(read::Disc&)> edit_disc;             // after import
  std::function<void(const std::filesystem::path&)> edit_file;  // after import
  bool with_path = true;
};

// The disc is copied, but edit_file works on the real file at base.path, so a base that has been
// judged must not be reused for another row.
fixture::CheckOutcome judged(const fixture::Imaged& base, const Edits& s,
                             const std::function<fixture::CheckOutcome(const fixture::ConformanceCtx&)>& rule) {
  read::Disc disc = base.disc;
  if (s.edit_disc) s.edit_disc(disc);
  if (s.edit_file) s.edit_file(base.path);
  const fixture::ConformanceCtx ctx(disc, s.with_path ? std::optional(base.path) : std::nullopt);
  return rule(ctx);
}

// Puts an opaque region of one sector where the parsed Area TOC was, at the same byte offset. It
// relies on the Area TOC being region 0 of toc_1.
void unparse_area_toc(read::Disc& d, std::size_t a, const kit::Layout& l) {
  d.areas[a].toc_1[0] = read::OpaqueRegion{read::OpaqueKind::AreaToc, l.areas[a].toc1 * S, S};
}

TEST(ListRules, TrackListSignature) {
  const kit::Image img = kit::build(kit::sample_disc());
  const auto& l = img.layout;
  // Members of a TOC block are counted in sectors from the start of that block, so adding toc1
  // gives the LSN that the failure text quotes.
  const std::uint64_t trl1_mc = l.areas[1].toc1 + l.areas[1].block.trl1;
  const std::uint64_t trl2_st = l.areas[0].toc1 + l.areas[0].block.trl2;
  using W = checks::track_list::Which;
  struct Row {
    std::string name;
    W which;
    Edits setup;
    fixture::CheckOutcome expected;
  };
  const auto drop_trl1 = [](read::Disc& d) {
    std::erase_if(d.areas[0].toc_1, [](const read::Region& r) { return r.get_if<sacd_core::trl1::Trl1>() != nullptr; });
  };
  const std::string kUndecided =
      "an audio area's Track List did not parse, or its sector could not be located inside the area's TOC-1 block, so "
      "the signature could not be read";
  // File patches happen after import, so the parsed lists stay intact and the fault shows up by
  // reading the sector itself. Audio at byte 2048 lies ahead of the TOC-1 block, and that gives
  // undecided even with no path, so it takes precedence over na. A failure in one area in turn
  // outranks undecided in the other.
  const Row rows[] = {
      {"the sample disc, TRL1", W::Trl1, {}, pass()},
      {"the sample disc, TRL2", W::Trl2, {}, pass()},
      {"no image path", W::Trl1, {nullptr, nullptr, false}, na()},
      {"the image removed", W::Trl1, {nullptr, [](const auto& p) { std::filesystem::remove(p); }}, io("open failed: NotFound")},
      {"the multichannel TRL1 sector changed on the disc",
       W::Trl1,
       {nullptr, [&](const auto& p) { kit::patch_file(p, trl1_mc * S, "SACDTRLX"); }},
       fail(fmt::format("SACDTRL1 sector at LSN {} does not start with the \"SACDTRL1\" signature", trl1_mc))},
      {"the stereo TRL2 sector changed on the disc",
       W::Trl2,
       {nullptr, [&](const auto& p) { kit::patch_file(p, trl2_st * S, kit::Bytes(8, 0)); }},
       fail(fmt::format("SACDTRL2 sector at LSN {} does not start with the \"SACDTRL2\" signature", trl2_st))},
      {"audio starting before the TOC-1 block could end",
       W::Trl1,
       {[](read::Disc& d) { d.areas[0].audio.offset = S; }, nullptr},
       undecided(kUndecided)},
      {"the same without an image path",
       W::Trl1,
       {[](read::Disc& d) { d.areas[0].audio.offset = S; }, nullptr, false},
       undecided(kUndecided)},
      {"no TRL1 in the stereo block", W::Trl1, {drop_trl1, nullptr}, undecided(kUndecided)},
      {"a failure in area 2 beats an undecided area 1",
       W::Trl1,
       {drop_trl1, [&](const auto& p) { kit::patch_file(p, trl1_mc * S, "SACDTRLX"); }},
       fail(fmt::format("SACDTRL1 sector at LSN {} does not start with the \"SACDTRL1\" signature", trl1_mc))},
      {"no areas", W::Trl1, {[](read::Disc& d) { d.areas.clear(); }, nullptr}, na()},
  };
  for (const auto& r : rows) {
    auto base = fixture::imaged(img.bytes, l);
    const std::string_view sig = r.which == W::Trl1 ? "SACDTRL1" : "SACDTRL2";
    EXPECT_EQ(judged(base, r.setup, [&](const auto& ctx) { return checks::track_list::signature_impl(ctx, r.which, sig); }),
              r.expected)
        << r.name;
  }
}

TEST(ListRules, DeclaredListIsWhereItsPointerSays) {
  const kit::Image img = kit::build(kit::sample_disc());
  const auto& l = img.layout;
  const auto& st = l.areas[0];
  // lists[0] is read next, so an empty vector has to stop the test here.
  ASSERT_FALSE(st.block.lists.empty());
  // The first list in the layout is taken to be the Index_List.
  const std::uint16_t index = static_cast<std::uint16_t>(st.block.lists[0].offset);
  const std::uint16_t text = static_cast<std::uint16_t>(st.block.track_text);
  using D = checks::area_toc::DeclaredList;
  // Turns a change to the parsed Area TOC of area 1 into a disc edit. f is held by value because
  // the returned lambda outlives this call; the file keeps its old pointers.
  const auto pointers = [](std::function<void(AreaToc&)> f) {
    return [f](read::Disc& d) { f(fixture::first<AreaToc>(d.areas[0].toc_1)); };
  };
  const std::string kUndecided =
      "an audio area's TOC did not parse, so its List_Pointers could not be followed to the lists they name";
  struct Row {
    std::string name;
    D list;
    Edits setup;
    fixture::CheckOutcome expected;
  };
  // A zero pointer passes without a file, and each bad range has its own text. A pointer in range
  // must then name a sector with the right signature in both TOC copies, so the TOC-2 row patches
  // (toc2 + index) * S and leaves TOC-1 as it was. With no path that last step is impossible and
  // the outcome is na.
  const Row rows[] = {
      {"the sample disc's index lists", D::Index, {}, pass()},
      {"no web-link lists, pointers zero", D::WebLink, {}, pass()},
      {"no image path leaves declared lists unjudged", D::Index, {nullptr, nullptr, false}, na()},
      {"no image path, zero pointers still pass", D::WebLink, {nullptr, nullptr, false}, pass()},
      {"the image removed", D::Index, {nullptr, [](const auto& p) { std::filesystem::remove(p); }}, io("open failed: NotFound")},
      {"Index_List_Ptr equal to Track_Text_Ptr",
       D::Index,
       {pointers([&](AreaToc& t) { t.list_pointers.index_list_ptr = text; }), nullptr},
       fail(fmt::format("area 1: Index_List_Ptr = {0} is not past Track_Text_Ptr = {0}, so it names no list - with the "
                        "list absent the pointer must be zero",
                        text))},
      {"Index_List_Ptr at the Area TOC's length",
       D::Index,
       {pointers([](AreaToc& t) { t.list_pointers.index_list_ptr = t.size; }), nullptr},
       fail(fmt::format("area 1: Index_List_Ptr = {0} lies outside the Area TOC, whose length is {0} Sectors",
                        st.block.toc_length))},
      {"Index_List_Ptr inside the Access_List",
       D::Index,
       {pointers([](AreaToc& t) {
          // The Access_List takes 32 sectors, so from 5 it ends at 5 + 32 - 1 = 36, the last value
          // still inside it. A size of 100 keeps the pointer within the Area TOC, so the length
          // rule has nothing to report.
          t.size = 100;
          t.list_pointers.access_list_ptr = 5;
          t.list_pointers.index_list_ptr = 36;
        }),
        nullptr},
       fail("area 1: Index_List_Ptr = 36 falls inside the Access_List, which fills Sectors 5 to 36")},
      {"Index_List_Ptr just past the Access_List, naming no list",
       D::Index,
       {pointers([](AreaToc& t) {
          // One sector further, 37 clears the Access_List and the length, so the range rules
          // accept it and the signature lookup is what fails.
          t.size = 100;
          t.list_pointers.access_list_ptr = 5;
          t.list_pointers.index_list_ptr = 37;
        }),
        nullptr},
       fail("area 1, Area TOC-1: Index_List_Ptr = 37 names a Sector that does not open with \"SACD_Ind\"")},
      {"an Access_List at the top of the pointer range",
       D::Index,
       {pointers([](AreaToc& t) {
          // 65520 + 31 is 65551, more than 16 bits hold, and the range is expected to stop at
          // 65535. Wrapped to 16 bits the end would be 15, and 65534 would no longer count as
          // inside.
          t.size = 65535;
          t.list_pointers.access_list_ptr = 65520;
          t.list_pointers.index_list_ptr = 65534;
        }),
        nullptr},
       fail("area 1: Index_List_Ptr = 65534 falls inside the Access_List, which fills Sectors 65520 to 65535")},
      {"Track_WebLink_List_Ptr equal to Index_List_Ptr",
       D::WebLink,
       {pointers([&](AreaToc& t) { t.list_pointers.track_weblink_list_ptr = index; }), nullptr},
       fail(fmt::format("area 1: Track_WebLink_List_Ptr = {0} is not past Index_List_Ptr = {0} - the web-link list "
                        "must come after the index list",
                        index))},
      {"Track_WebLink_List_Ptr naming the index list's sector in an index-less area",
       D::WebLink,
       {pointers([&](AreaToc& t) {
          // With no index list there is nothing to come after, so the order rule does not apply
          // and the sector's "SACD_Ind" is compared with "SACD_WLL".
          t.list_pointers.index_list_ptr = 0;
          t.list_pointers.track_weblink_list_ptr = index;
        }),
        nullptr},
       fail(fmt::format("area 1, Area TOC-1: Track_WebLink_List_Ptr = {} names a Sector that does not open with "
                        "\"SACD_WLL\"",
                        index))},
      {"the index list missing from TOC-2",
       D::Index,
       {nullptr, [&](const auto& p) { kit::patch_file(p, (st.toc2 + index) * S, kit::Bytes(8, 0)); }},
       fail(fmt::format("area 1, Area TOC-2: Index_List_Ptr = {} names a Sector that does not open with \"SACD_Ind\"",
                        index))},
      {"a region of part of a sector before the list ends the search",
       D::Index,
       {[](read::Disc& d) {
          // The region goes in right behind the Area TOC, which has to stay first. Its 100 bytes
          // are no whole number of sectors, so the row fails although the list is still in the
          // file.
          d.areas[0].toc_1.insert(d.areas[0].toc_1.begin() + 1,
                                  read::BytesRegion{read::OpaqueKind::AreaTocPad, kit::Bytes(100, 0)});
        },
        nullptr},
       fail(fmt::format("area 1, Area TOC-1: Index_List_Ptr = {} names a Sector that does not open with \"SACD_Ind\"",
                        index))},
      {"area 1's TOC unparsed", D::Index, {[&](read::Disc& d) { unparse_area_toc(d, 0, l); }, nullptr},
       undecided(kUndecided)},
      {"a failure in area 2 beats an undecided area 1",
       D::Index,
       {[&](read::Disc& d) {
          // Area 1 alone would give undecided; the equal pointers in area 2 give the failure that
          // decides the disc.
          unparse_area_toc(d, 0, l);
          auto& t = fixture::first<AreaToc>(d.areas[1].toc_1);
          t.list_pointers.index_list_ptr = t.list_pointers.track_text_ptr;
        },
        nullptr},
       fail(fmt::format("area 2: Index_List_Ptr = {0} is not past Track_Text_Ptr = {0}, so it names no list - with the "
                        "list absent the pointer must be zero",
                        l.areas[1].block.track_text))},
      {"no areas", D::Index, {[](read::Disc& d) { d.areas.clear(); }, nullptr}, na()},
  };
  for (const auto& r : rows) {
    auto base = fixture::imaged(img.bytes, l);
    EXPECT_EQ(judged(base, r.setup,
                     [&](const auto& ctx) { return checks::area_toc::declared_list_is_where_its_pointer_says(ctx, r.list); }),
              r.expected)
        << r.name;
  }
}

}  // namespace

}  // namespace list_rules_test
