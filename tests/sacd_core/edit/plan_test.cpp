#include "sacd_core/edit/plan.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sacd_core::edit {
namespace {

using edit_types::EditError;

TEST(MetadataEdit, WireIndicesAndNamesFollowTheTable) {
  // The position is what a wire reader maps a name to: spot-check both ends
  // and the kinds whose neighbours are easy to swap.
  struct Row {
    MetadataEdit edit;
    std::size_t index;
    std::string_view name;
  };
  const Row rows[] = {
      {edits::SetMasterTextField{}, 0, "SetMasterTextField"},
      {edits::SetMasterTextPhonetic{}, 1, "SetMasterTextPhonetic"},
      {edits::SetAreaTextField{}, 11, "SetAreaTextField"},
      {edits::SetTrackField{}, 13, "SetTrackField"},
      {edits::SetTrackPhonetic{}, 14, "SetTrackPhonetic"},
      {edits::SetTrackFieldInAreaChannel{}, 15, "SetTrackFieldInAreaChannel"},
      {edits::SetTrackPhoneticInAreaChannel{}, 16, "SetTrackPhoneticInAreaChannel"},
      {edits::SetAreaTextFieldInAreaChannel{}, 17, "SetAreaTextFieldInAreaChannel"},
      {edits::AddLocale{}, 20, "AddLocale"},
      {edits::SetLocaleHeader{}, 22, "SetLocaleHeader"},
      {edits::RepairAliasedPositions{}, 23, "RepairAliasedPositions"},
      {edits::RepairMirrorCopies{}, 24, "RepairMirrorCopies"},
      {edits::NormalizeEmptyTextChannels{}, 32, "NormalizeEmptyTextChannels"},
  };
  EXPECT_EQ(kMetadataEditKinds, 33U);
  for (const auto& r : rows) {
    EXPECT_EQ(r.edit.index(), r.index) << r.name;
    EXPECT_EQ(name(r.edit), r.name);
  }
}

TEST(MetadataEdit, EveryKindHasItsOwnName) {
  std::set<std::string_view> seen;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (seen.insert(name(MetadataEdit(std::in_place_index<I>))), ...);
  }(std::make_index_sequence<kMetadataEditKinds>{});
  EXPECT_EQ(seen.size(), kMetadataEditKinds);
  EXPECT_FALSE(seen.contains(""));
}

TEST(EditPlan, EqualityComparesTheEditsInOrder) {
  EditPlan a{{edits::SetAlbumSet{2, 1}, edits::RepairMirrorCopies{}}};
  EditPlan b{{edits::RepairMirrorCopies{}, edits::SetAlbumSet{2, 1}}};
  EXPECT_NE(a, b);
  EXPECT_EQ(a, (EditPlan{{edits::SetAlbumSet{2, 1}, edits::RepairMirrorCopies{}}}));
  EXPECT_NE(a, (EditPlan{{edits::SetAlbumSet{2, 2}, edits::RepairMirrorCopies{}}}));
  EXPECT_TRUE(EditPlan{}.edits.empty());
}

TEST(RepairScope, VariantsKeepTheirOrderAndArea) {
  edit_types::RepairScope s{edit_types::RepairScope::TrackTextArea{3}};
  EXPECT_EQ(s.value.index(), 1U);
  EXPECT_EQ(std::get<1>(s.value).area, 3);
  EXPECT_NE(s, (edit_types::RepairScope{edit_types::RepairScope::TrackTextArea{4}}));
  EXPECT_EQ((edit_types::RepairScope{edit_types::RepairScope::MasterTextAll{}}).value.index(), 0U);
  EXPECT_EQ((edit_types::RepairScope{edit_types::RepairScope::All{}}).value.index(), 2U);
}

TEST(CheckFieldSelector, PhoneticnessMustMatchTheKind) {
  using MF = MasterField;
  using TF = TrackField;
  struct Row {
    MetadataEdit edit;
    std::optional<EditError> want;
  };
  const Row rows[] = {
      {edits::SetMasterTextField{0, MF::AlbumTitle, "x"}, std::nullopt},
      {edits::SetMasterTextField{0, MF::AlbumTitlePhonetic, "x"},
       EditError::WireOpFieldMismatch{"SetMasterTextField", MF::AlbumTitlePhonetic, false}},
      {edits::SetMasterTextPhonetic{0, MF::DiscCopyrightPhonetic, "x"}, std::nullopt},
      {edits::SetMasterTextPhonetic{1, MF::DiscTitle, "x"},
       EditError::WireOpFieldMismatch{"SetMasterTextPhonetic", MF::DiscTitle, true}},
      {edits::SetTrackField{0, 1, 0, TF::Copyright, "x"}, std::nullopt},
      {edits::SetTrackPhonetic{0, 1, 0, TF::Title, "x"},
       EditError::WireOpTrackFieldMismatch{"SetTrackPhonetic", TF::Title, true}},
      {edits::SetTrackPhonetic{0, 1, 0, TF::TitlePhonetic, "x"}, std::nullopt},
      {edits::SetTrackFieldInAreaChannel{0, 1, 0, TF::ComposerPhonetic, "x"},
       EditError::WireOpTrackFieldMismatch{"SetTrackFieldInAreaChannel", TF::ComposerPhonetic, false}},
      {edits::SetTrackPhoneticInAreaChannel{0, 1, 0, TF::Message, "x"},
       EditError::WireOpTrackFieldMismatch{"SetTrackPhoneticInAreaChannel", TF::Message, true}},
      // Area text edits take all four fields, phonetic ones included.
      {edits::SetAreaTextField{0, 0, AreaTextField::DescriptionPhonetic, "x"}, std::nullopt},
      {edits::SetAreaTextFieldInAreaChannel{0, 0, AreaTextField::CopyrightPhonetic, "x"}, std::nullopt},
      {edits::SetAlbumSet{1, 1}, std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = check_field_selector(r.edit);
    if (!r.want) {
      EXPECT_TRUE(got.has_value()) << name(r.edit);
    } else {
      ASSERT_FALSE(got.has_value()) << name(r.edit);
      EXPECT_EQ(got.error(), *r.want);
    }
  }
}

}  // namespace
}  // namespace sacd_core::edit
