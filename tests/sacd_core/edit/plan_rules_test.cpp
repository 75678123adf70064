#include "sacd_core/edit/plan_rules.hpp"

#include <gtest/gtest.h>

#include "edit_support.hpp"

namespace sacd_core::edit {
namespace {

using edit_test::bare_disc;
using edit_test::import_kit;
using edit_types::EditError;

// The sample disc with area 1's Track Text left unparsed (its pointer stays).
read::Disc unreadable_track_text() {
  read::Disc d = import_kit(kit::sample_disc());
  for (auto& r : d.areas.at(1).toc_1)
    if (r.get_if<track_text::TrackText>()) r = read::OpaqueRegion{read::OpaqueKind::TrackText, 0, r.byte_len()};
  return d;
}

TEST(CheckPlanRules, Table) {
  read::Disc untyped;
  untyped.master.push_back(read::OpaqueRegion{read::OpaqueKind::Whole, 0, 10 * 2048});
  const read::Disc sample = import_kit(kit::sample_disc());
  const read::Disc bare = import_kit(bare_disc());  // needs normalising, holds no text
  kit::DiscSpec titled = bare_disc();
  titled.master.texts[0][0] = "Album";
  const read::Disc nonstandard = import_kit(titled);  // needs normalising, holds text
  const read::Disc unreadable = unreadable_track_text();

  const MetadataEdit set{edits::SetAlbumSet{1, 1}};
  const MetadataEdit normalize{edits::NormalizeEmptyTextChannels{}};
  struct Row {
    const char* what;
    const read::Disc* disc;
    EditPlan plan;
    std::optional<EditError> want;
  };
  const Row rows[] = {
      {"untyped disc, empty plan", &untyped, {}, EditError::DiscNotTyped{}},
      {"untyped disc", &untyped, {{set}}, EditError::DiscNotTyped{}},
      {"empty plan on a disc that needs normalising", &bare, {}, std::nullopt},
      {"plain plan on a standard disc", &sample, {{set}}, std::nullopt},
      {"no text at all", &bare, {{set}}, EditError::EmptyTextChannelsRequireNormalizeFirst{0}},
      {"normalising first lifts it", &bare, {{normalize, set}}, std::nullopt},
      {"normalising second does not", &bare, {{set, normalize}},
       EditError::EmptyTextChannelsRequireNormalizeFirst{0}},
      {"text elsewhere", &nonstandard, {{set}}, EditError::NonStandardTextCannotNormalize{}},
      {"unreadable Track Text, named by the last edit", &unreadable,
       {{set, set, edits::SetTrackField{1, 1, 0, TrackField::Title, "x"}}}, EditError::TrackTextUnreadable{1}},
      {"unreadable Track Text, area channel phonetic", &unreadable,
       {{edits::SetTrackPhoneticInAreaChannel{1, 2, 0, TrackField::TitlePhonetic, "x"}}},
       EditError::TrackTextUnreadable{1}},
      {"readable Track Text of the other area", &unreadable,
       {{edits::SetTrackFieldInAreaChannel{0, 1, 0, TrackField::Title, "x"}}}, std::nullopt},
      {"area beyond the disc is left to the edit", &unreadable,
       {{edits::SetTrackPhonetic{7, 1, 0, TrackField::TitlePhonetic, "x"}}}, std::nullopt},
      {"area text edits are not track text edits", &unreadable,
       {{edits::SetAreaTextField{1, 0, AreaTextField::Description, "x"}}}, std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = check_plan_rules(*r.disc, r.plan);
    if (!r.want) {
      EXPECT_TRUE(got.has_value()) << r.what << ": " << got.error().display();
    } else {
      ASSERT_FALSE(got.has_value()) << r.what;
      EXPECT_EQ(got.error(), *r.want) << r.what << ": " << got.error().display();
    }
  }
}

}  // namespace
}  // namespace sacd_core::edit
