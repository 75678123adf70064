/*
 * Runs one guard, declared_lists_start_at_their_pointers, over copies of an imported area in which
 * each row bends at most one list pointer. Rows without `want` must pass; the others must fail
 * with the exact MalformedLayout text that stale() builds. The rows write through the reference
 * pointers() returns, and the same helper reads the pointer back for the expected message.
 */
#include "sacd_core/layout/list_guard.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <stdexcept>

#include "edit_support.hpp"

namespace sacd_core::reflow {
namespace {

read::Disc web_link_disc() {
  kit::DiscSpec spec = kit::sample_disc();
  spec.stereo->extra_lists = {kit::ExtraList{kit::PointerList::WebLink, 2}};
  return edit_test::import_kit(spec);
}

area_toc::ListPointers& pointers(std::vector<read::Region>& block) {
  for (auto& r : block)
    if (auto* t = std::get_if<area_toc::AreaToc>(&r.value)) return t->list_pointers;
  throw std::logic_error("no Area TOC");
}

std::string stale(std::string_view block, std::uint16_t p) {
  return fmt::format("area 1, {}: List_Pointer {} names no list at that Sector; refusing rather than write a stale "
                     "pointer",
                     block, p);
}

TEST(DeclaredListsStartAtTheirPointers, Table) {
  const read::Disc base = web_link_disc();
  ASSERT_EQ(base.areas.size(), 2U);
  read::Disc probe = base;
  const auto lp = pointers(probe.areas[0].toc_1);
  // The rows add 1 to these pointers or compare them with the Track Text, so they need a real
  // web-link list lying beyond it.
  ASSERT_NE(lp.index_list_ptr, 0);
  ASSERT_NE(lp.track_weblink_list_ptr, 0);
  ASSERT_GT(lp.track_weblink_list_ptr, lp.track_text_ptr);

  struct Row {
    const char* what;
    void (*change)(read::DiscArea&);
    std::optional<std::string> want;
  };
  const Row rows[] = {
      {"as imported", [](read::DiscArea&) {}, std::nullopt},
      {"web links named at the second sector of their list",
       [](read::DiscArea& a) { pointers(a.toc_1).track_weblink_list_ptr += 1; }, "TOC-1 web"},
      {"index pointer naming the middle of TOC-2's web-link list",
       [](read::DiscArea& a) { pointers(a.toc_2).index_list_ptr = pointers(a.toc_2).track_weblink_list_ptr + 1; },
       "TOC-2 index"},
      {"playlists pointer naming the Area TOC's own records",
       [](read::DiscArea& a) { pointers(a.toc_1).set_of_playlists_ptr = pointers(a.toc_1).track_text_ptr + 1; },
       "TOC-1 playlists"},
      {"pointer not beyond the Track Text is not tested",
       [](read::DiscArea& a) { pointers(a.toc_1).index_list_ptr = pointers(a.toc_1).track_text_ptr; },
       std::nullopt},
      {"a block without a typed Area TOC is not tested",
       [](read::DiscArea& a) {
         // The pointer has to be bent before the erase, because pointers() throws once the Area
         // TOC is gone.
         pointers(a.toc_2).index_list_ptr += 1;
         a.toc_2.erase(a.toc_2.begin());
       },
       std::nullopt},
  };
  for (const auto& r : rows) {
    read::DiscArea area = base.areas[0];
    const auto before = pointers(area.toc_1);
    const auto before2 = pointers(area.toc_2);
    r.change(area);
    auto got = declared_lists_start_at_their_pointers(area, 1);
    // Passing rows leave here, before pointers() is called again on a block that may have lost its
    // Area TOC.
    if (!r.want) {
      EXPECT_TRUE(got.has_value()) << r.what << ": " << got.error().display();
      continue;
    }
    ASSERT_FALSE(got.has_value()) << r.what;
    const std::string w = *r.want;
    // `want` is a key, not the message: "TOC-1 web" gives block "TOC-1", and its ending picks
    // track_weblink_list_ptr.
    const std::string block = w.substr(0, 5);
    const auto& lp1 = pointers(area.toc_1);
    const auto& lp2 = pointers(area.toc_2);
    std::uint16_t p = 0;
    if (w.ends_with("web")) p = lp1.track_weblink_list_ptr;
    if (w.ends_with("index")) p = lp2.index_list_ptr;
    if (w.ends_with("playlists")) p = lp1.set_of_playlists_ptr;
    EXPECT_NE(p, 0) << r.what;
    // Guards against a row whose change left both blocks as they were.
    EXPECT_TRUE(before != lp1 || before2 != lp2);
    EXPECT_EQ(got.error(), (ReflowError{ReflowError::MalformedLayout{stale(block, p)}})) << r.what;
  }
}

}  // namespace
}  // namespace sacd_core::reflow
