// A plan whose track text does not fit: the driver grows the area's
// Track_Text once per area, creates a missing one (and grows it once more if
// need be), and reports a second overflow as the overflow itself. End to end,
// long titles go through the plan, the layout and the assembler and read back
// from the new image.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "edit_support.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/validate.hpp"

namespace {

namespace read = sacd_core::read;
namespace edits = sacd_core::edit::edits;
using sacd_core::edit::EditPlan;
using sacd_core::edit::EditError;
using sacd_core::area_toc::AreaToc;
using sacd_core::track_text::TrackField;
using sacd_core::track_text::TrackText;

constexpr std::uint64_t S = kit::kSector;

// A kit image kept on disk for as long as the test needs its source.
struct Kept {
  kit::TempDir dir;
  read::Disc disc;
  explicit Kept(const kit::DiscSpec& spec) {
    kit::write(spec, dir / "src.iso");
    auto d = read::import_iso(dir / "src.iso");
    EXPECT_TRUE(d.has_value());
    if (d) disc = std::move(*d);
  }
};

const TrackText& text_of(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<TrackText>()) return *t;
  throw std::logic_error("no Track_Text");
}

std::string title(const TrackText& tt, std::uint8_t channel, std::size_t track) {
  const auto got = tt.read_entry_field_decoded(channel, track, TrackField::Title, tt.charsets.at(channel), 0);
  if (!got || !*got) return "<none>";
  return **got;
}

edits::SetTrackField set_title(std::uint8_t track, std::string value, std::uint8_t locale = 0) {
  return edits::SetTrackField{0, track, locale, TrackField::Title, std::move(value)};
}

// Three tracks, a one-sector Track_Text and Area_TOC_Length 77: growth
// reaches 3 sectors.
kit::DiscSpec nearly_full() {
  kit::DiscSpec spec;
  auto& a = *spec.stereo;
  a.tracks.assign(3, kit::TrackSpec{});
  a.tracks[0].text = {{{1, "One"}}};
  a.tracks[1].indexes = {{0, 35, 0}};
  a.extra_lists = {{kit::PointerList::Index, 71}};
  return spec;
}

TEST(PlanGrowth, OneGrowthPerAreaThenTheOverflowIsFinal) {
  Kept k(nearly_full());
  ASSERT_EQ(edit_test::first_mut<AreaToc>(k.disc.areas[0].toc_1)->size, 77);
  const EditPlan fits{{set_title(1, std::string(3000, 'a'))}};
  auto one = sacd_core::edit::apply_plan_with_grow(k.disc, fits);
  ASSERT_TRUE(one.has_value()) << one.error().display();
  EXPECT_EQ(text_of(one->areas[0].toc_1).block_len, 3 * S);
  EXPECT_EQ(title(text_of(one->areas[0].toc_2), 0, 0), std::string(3000, 'a'));

  const EditPlan two{{set_title(1, std::string(3000, 'a')), set_title(2, std::string(4000, 'b'))}};
  auto refused = sacd_core::edit::apply_plan_with_grow(k.disc, two);
  ASSERT_FALSE(refused.has_value());
  const auto* failed = refused.error().get_if<EditError::PlanEditFailed>();
  ASSERT_NE(failed, nullptr) << refused.error().debug();
  EXPECT_EQ(failed->index, 1u);
  const auto* too_long = failed->source->get_if<EditError::FieldTooLong>();
  ASSERT_NE(too_long, nullptr) << failed->source->debug();
  EXPECT_EQ(too_long->field, "TrackText.block");
}

TEST(PlanGrowth, AGrowthThatFindsNoRoomIsTheEditsFailure) {
  kit::DiscSpec spec = nearly_full();
  spec.stereo->extra_lists = {{kit::PointerList::Index, 73}};  // Area_TOC_Length 79
  Kept k(spec);
  auto refused = sacd_core::edit::apply_plan_with_grow(k.disc, EditPlan{{set_title(2, std::string(3000, 'c'))}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "edit #1 in plan failed: could not make room to fit the edit: area 0 Area_TOC_Length is already 79 sectors "
            "and Track_Text 1 - no room to grow Track_Text (cap is 79 sectors / Track_Text 32 sectors)");
}

TEST(PlanGrowth, AMissingTrackTextIsCreatedThenGrownForTheSameEdit) {
  kit::DiscSpec spec = edit_test::bare_disc();
  spec.master.texts[0][0] = "Album";
  spec.stereo->area_text = {{"Area", "", "", ""}};
  Kept k(spec);
  const std::string long_title(7000, 'z');
  auto done = sacd_core::edit::apply_plan_with_grow(
      k.disc, EditPlan{{set_title(2, long_title), set_title(3, "short")}});
  ASSERT_TRUE(done.has_value()) << done.error().display();
  for (const auto* block : {&done->areas[0].toc_1, &done->areas[0].toc_2}) {
    EXPECT_EQ(text_of(*block).block_len, 32 * S);
    EXPECT_EQ(title(text_of(*block), 0, 1), long_title);
    EXPECT_EQ(title(text_of(*block), 0, 2), "short");
  }
  // A title that does not fit even the largest block: created, grown once,
  // then refused as the overflow.
  auto refused = sacd_core::edit::apply_plan_with_grow(k.disc, EditPlan{{set_title(1, std::string(70000, 'y'))}});
  ASSERT_FALSE(refused.has_value());
  const auto* failed = refused.error().get_if<EditError::PlanEditFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->index, 0u);
  ASSERT_NE(failed->source->get_if<EditError::FieldTooLong>(), nullptr) << failed->source->debug();
}

TEST(PlanGrowth, LongTitlesOnEveryTrackReadBackFromTheAssembledImage) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  Kept k(spec);
  EditPlan plan;
  for (std::uint8_t t = 1; t <= 3; ++t)
    plan.edits.push_back(set_title(t, fmt::format("{} {}", t, std::string(1500 + t, static_cast<char>('k' + t)))));
  auto done = sacd_core::edit::apply_plan_with_grow(k.disc, plan);
  ASSERT_TRUE(done.has_value()) << done.error().display();
  const auto image = sacd_core::layout::compile_layout(*done);
  const auto issues = sacd_core::layout::validate_layout(image.regions);
  for (const auto& i : issues) ADD_FAILURE() << i.text;
  ASSERT_TRUE(sacd_core::layout::assemble_leaving_no_partial(image, k.dir / "out.iso").has_value());
  auto again = read::import_iso(k.dir / "out.iso");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(sacd_core::layout::validate_layout(sacd_core::layout::compile_layout(*again).regions).empty());
  for (const auto* block : {&again->areas[0].toc_1, &again->areas[0].toc_2}) {
    const TrackText& tt = text_of(*block);
    EXPECT_GT(tt.block_len, 2 * S);
    for (std::uint8_t t = 1; t <= 3; ++t) {
      EXPECT_EQ(title(tt, 0, t - 1U), std::get<edits::SetTrackField>(plan.edits[t - 1U]).value);
      EXPECT_EQ(title(tt, 1, t - 1U), "\xE9\x9F\xB3\xE6\xA5\xBD");  // the untouched Japanese title, decoded
    }
  }
}

// Links too long for the area's one-sector list: the plan places a bigger
// list (moving the audio, as the block has no pad) instead of running the
// edit again, and the assembled image describes every link.
TEST(PlanGrowth, WebLinksTooLongForTheirListArePlacedAndReadBack) {
  kit::DiscSpec spec;
  spec.stereo->tracks.assign(20, kit::TrackSpec{});
  spec.stereo->tracks[0].weblink = "https://example.org/1";
  kit::set_version(spec, 1, 30);
  Kept k(spec);
  // About 2,300 bytes of links: no longer one sector.
  std::vector<std::optional<std::string>> links;
  for (int t = 0; t < 20; ++t)
    links.push_back(t == 7 ? std::nullopt : std::optional(fmt::format("https://example.org/{}/{}", t, std::string(96, 'a' + t))));
  const EditPlan plan{{edits::SetAreaWebLinks{0, links}}};
  auto done = sacd_core::edit::apply_plan_with_grow(k.disc, plan);
  ASSERT_TRUE(done.has_value()) << done.error().display();
  const auto image = sacd_core::layout::compile_layout(*done);
  for (const auto& i : sacd_core::layout::validate_layout(image.regions)) ADD_FAILURE() << i.text;
  ASSERT_TRUE(sacd_core::layout::assemble_leaving_no_partial(image, k.dir / "out.iso").has_value());
  auto again = read::import_iso(k.dir / "out.iso");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(sacd_core::layout::validate_layout(sacd_core::layout::compile_layout(*again).regions).empty());
  for (const auto* block : {&again->areas[0].toc_1, &again->areas[0].toc_2}) {
    const AreaToc* toc = nullptr;
    for (const auto& r : *block)
      if (!toc) toc = r.get_if<AreaToc>();
    ASSERT_NE(toc, nullptr);
    EXPECT_NE(toc->list_pointers.track_weblink_list_ptr, 0);
  }
  auto desc = sacd_core::describe::DiscDescription::from_disc(*again);
  ASSERT_TRUE(desc.has_value());
  auto source = sacd_core::fs::ByteSource::open(k.dir / "out.iso");
  ASSERT_TRUE(source.has_value());
  sacd_core::describe::complete_area_lists(*desc, *again, *source);
  ASSERT_EQ(desc->areas.size(), 1u);
  EXPECT_FALSE(desc->areas[0].track_weblinks_unread);
  EXPECT_EQ(desc->areas[0].track_weblinks, links);
}

}  // namespace
