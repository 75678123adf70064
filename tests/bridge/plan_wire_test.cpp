#include "orvisk_bridge/plan_wire.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvisk::bridge::Call;
using sacd_core::edit::EditPlan;
using sacd_core::edit::MetadataEdit;
namespace edits = sacd_core::edit::edits;

// What the "plan" argument of `cmd` reads as: the kinds of its edits in order
// ("ok SetDiscDate,RemoveLocale"), or the argument error.
std::string outcome(const std::string& plan_json) {
  auto call = Call::read("cmd", R"({"plan":)" + plan_json + "}");
  if (!call) return call.error();
  auto plan = orvisk::bridge::plan_arg(*call);
  if (!plan) return plan.error();
  std::string kinds;
  for (const MetadataEdit& e : plan->edits) kinds += (kinds.empty() ? "" : ",") + std::string(sacd_core::edit::name(e));
  return "ok " + kinds;
}

EditPlan plan_of(const std::string& plan_json) {
  auto call = Call::read("cmd", R"({"plan":)" + plan_json + "}");
  EXPECT_TRUE(call.has_value());
  auto plan = orvisk::bridge::plan_arg(*call);
  EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
  return plan ? *plan : EditPlan{};
}

struct Row {
  std::string plan;
  std::string expected;
};

class PlanShapes : public testing::TestWithParam<Row> {};

TEST_P(PlanShapes, ReadOrRefuseWithTheReadersSentence) { EXPECT_EQ(outcome(GetParam().plan), GetParam().expected); }

const std::string E = "invalid args `plan` for command `cmd`: ";

INSTANTIATE_TEST_SUITE_P(
    Envelope, PlanShapes,
    testing::Values(
        Row{R"({"edits":[]})", "ok "}, Row{"[[]]", "ok "},
        Row{R"({"edits":[],"note":1})", "ok "},
        Row{"[]", E + "invalid length 0, expected struct EditPlan with 1 element"},
        Row{"[[],[]]", E + "invalid length 2, expected fewer elements in array"},
        Row{"[{}]", E + "invalid type: map, expected a sequence"},
        Row{"{}", E + "missing field `edits`"},
        Row{R"({"edits":{}})", E + "invalid type: map, expected a sequence"},
        Row{R"("x")", E + R"(invalid type: string "x", expected struct EditPlan)"},
        Row{R"({"edits":[],"edits":[]})", E + "duplicate field `edits`"},
        Row{R"({"edits":[{"op":"RemoveLocale","locale":0,"locale":1}]})", E + "duplicate field `locale`"},
        Row{"null", E + "invalid type: null, expected struct EditPlan"}));

INSTANTIATE_TEST_SUITE_P(
    Entries, PlanShapes,
    testing::Values(
        Row{R"({"edits":[{"op":"RepairMirrorCopies","note":"x"}]})", "ok RepairMirrorCopies"},
        Row{R"({"edits":[["SetDiscDate",2024,5,1]]})",
            E + "invalid type: sequence, expected internally tagged enum MetadataEdit"},
        Row{R"({"edits":[5]})", E + "invalid type: integer `5`, expected internally tagged enum MetadataEdit"},
        Row{R"({"edits":[{"locale":0}]})", E + "missing field `op`"},
        Row{R"({"edits":[{"op":3}]})", E + "invalid type: integer `3`, expected variant identifier"},
        Row{R"({"edits":[{"op":"removelocale","locale":0}]})",
            E + "unknown variant `removelocale`, expected one of `SetMasterTextField`, `SetMasterTextPhonetic`, "
                "`SetAlbumSet`, `SetAlbumCatalogNumber`, `SetDiscCatalogNumber`, `SetAlbumGenre`, `SetDiscGenre`, "
                "`SetDiscDate`, `SetDiscWebLink`, `SetAreaWebLinks`, `SetAreaIndexMarks`, `SetAreaTextField`, "
                "`SetTrackOffset`, `SetTrackField`, `SetTrackPhonetic`, `SetTrackFieldInAreaChannel`, "
                "`SetTrackPhoneticInAreaChannel`, `SetAreaTextFieldInAreaChannel`, `SetTrackIsrc`, `SetTrackGenre`, "
                "`AddLocale`, `RemoveLocale`, `SetLocaleHeader`, `RepairAliasedPositions`, `RepairMirrorCopies`, "
                "`RepairAreaTocGaps`, `RepairStaleListPointers`, `RealignAccessLists`, `RepairBridgeTocLengths`, "
                "`RepairUdfDescriptorCrcs`, `RepairInvalidGenreCodes`, `EnsureAreaTextChannels`, "
                "`NormalizeEmptyTextChannels`"}));

// Every operation in its accepted shape, one plan, order kept.
TEST(PlanShapes, EveryOperationReadsInOrder) {
  const std::string all = R"({"edits":[
    {"op":"SetMasterTextField","locale":0,"field":"AlbumTitle","value":"X"},
    {"op":"SetMasterTextPhonetic","locale":1,"field":"AlbumTitlePhonetic","value":""},
    {"op":"SetAlbumSet","size":65535,"sequence":1},
    {"op":"SetAlbumCatalogNumber","value":"CAT"},
    {"op":"SetDiscCatalogNumber","value":"D"},
    {"op":"SetAlbumGenre","value":[{"table":1,"index":2},{"table":0,"index":0},{"table":0,"index":0},{"table":0,"index":0}]},
    {"op":"SetDiscGenre","value":[{"table":1,"index":65535},{"table":0,"index":0},{"table":0,"index":0},{"table":0,"index":0}]},
    {"op":"SetDiscDate","day":1,"month":5,"year":2024},
    {"op":"SetDiscWebLink"},
    {"op":"SetAreaWebLinks","area":0,"links":["https://a",null]},
    {"op":"SetAreaIndexMarks","area":1,"marks":[[],[75,4294967295]]},
    {"op":"SetAreaTextField","area":0,"locale":0,"field":"Description","value":"d"},
    {"op":"SetTrackOffset","area":0,"value":255},
    {"op":"SetTrackField","area":0,"track":1,"locale":0,"field":"Title","value":"t"},
    {"op":"SetTrackPhonetic","area":0,"track":255,"locale":0,"field":"TitlePhonetic","value":"t"},
    {"op":"SetTrackFieldInAreaChannel","area":0,"track":1,"area_locale":2,"field":"Performer","value":"p"},
    {"op":"SetTrackPhoneticInAreaChannel","area":0,"track":1,"area_locale":2,"field":"PerformerPhonetic","value":"p"},
    {"op":"SetAreaTextFieldInAreaChannel","area":1,"area_locale":0,"field":"CopyrightPhonetic","value":"c"},
    {"op":"SetTrackIsrc","area":0,"track":1},
    {"op":"SetTrackGenre","area":0,"track":1,"value":{"table":1,"index":3}},
    {"op":"AddLocale","language":"en","char_set":"Iso646"},
    {"op":"RemoveLocale","locale":7},
    {"op":"SetLocaleHeader","locale":1,"language":"ja","char_set":null},
    {"op":"RepairAliasedPositions","scope":{"TrackTextArea":{"area":1}}},
    {"op":"RepairMirrorCopies"},{"op":"RepairAreaTocGaps"},{"op":"RepairStaleListPointers"},
    {"op":"RealignAccessLists"},{"op":"RepairBridgeTocLengths"},{"op":"RepairUdfDescriptorCrcs"},
    {"op":"RepairInvalidGenreCodes"},{"op":"EnsureAreaTextChannels"},{"op":"NormalizeEmptyTextChannels"}]})";
  const EditPlan plan = plan_of(all);
  ASSERT_EQ(plan.edits.size(), sacd_core::edit::kMetadataEditKinds);
  for (std::size_t i = 0; i < plan.edits.size(); ++i) EXPECT_EQ(plan.edits[i].index(), i);
  EXPECT_EQ(std::get<edits::SetDiscDate>(plan.edits[7]), (edits::SetDiscDate{2024, 5, 1}));
  EXPECT_EQ(std::get<edits::SetDiscWebLink>(plan.edits[8]).value, std::nullopt);
  EXPECT_EQ(std::get<edits::SetAreaWebLinks>(plan.edits[9]).links,
            (std::vector<std::optional<std::string>>{"https://a", std::nullopt}));
  EXPECT_EQ(std::get<edits::SetAreaIndexMarks>(plan.edits[10]).marks,
            (std::vector<std::vector<std::uint32_t>>{{}, {75, 4294967295U}}));
  const auto& track = std::get<edits::SetTrackPhonetic>(plan.edits[14]);
  EXPECT_EQ(track.track, 255);
  EXPECT_EQ(track.field, sacd_core::edit::TrackField::TitlePhonetic);
  EXPECT_EQ(std::get<edits::SetTrackFieldInAreaChannel>(plan.edits[15]).area_locale, 2);
  EXPECT_EQ(std::get<edits::SetTrackGenre>(plan.edits[19]).value, (sacd_core::igl::GenreCode{1, 0, 3}));
  EXPECT_EQ(std::get<edits::AddLocale>(plan.edits[20]).char_set, sacd_core::text::CharSet::Iso646);
  EXPECT_EQ(std::get<edits::SetLocaleHeader>(plan.edits[22]).char_set, std::nullopt);
  EXPECT_EQ(std::get<edits::RepairAliasedPositions>(plan.edits[23]).scope,
            (sacd_core::edit_types::RepairScope{sacd_core::edit_types::RepairScope::TrackTextArea{1}}));
}

TEST(PlanShapes, AlternativeFormsReadToTheSameEdit) {
  const auto same = [](const std::string& a, const std::string& b) {
    EXPECT_EQ(plan_of(R"({"edits":[)" + a + "]}"), plan_of(R"({"edits":[)" + b + "]}")) << a << " / " << b;
  };
  same(R"({"op":"AddLocale","language":"en","char_set":"Iso8859_1"})",
       R"({"char_set":"Iso8859_1","language":[101,110],"op":"AddLocale"})");
  same(R"({"op":"SetLocaleHeader","locale":1,"language":"ja","char_set":null})",
       R"({"op":"SetLocaleHeader","locale":1,"language":"ja"})");
  same(R"({"op":"SetDiscWebLink","value":null})", R"({"op":"SetDiscWebLink"})");
  same(R"({"op":"SetTrackIsrc","area":0,"track":1,"value":null})", R"({"op":"SetTrackIsrc","area":0,"track":1})");
  // A two-byte letter passes the reader; the engine judges it.
  EXPECT_EQ(std::get<edits::AddLocale>(plan_of(R"({"edits":[{"op":"AddLocale","language":"é","char_set":"Iso646"}]})")
                                           .edits[0])
                .language,
            (sacd_core::edit::Language{0xC3, 0xA9}));
  EXPECT_EQ(std::get<edits::SetMasterTextField>(
                plan_of(R"({"edits":[{"op":"SetMasterTextField","locale":0,"field":"AlbumTitlePhonetic","value":"X"}]})")
                    .edits[0])
                .field,
            sacd_core::edit::MasterField::AlbumTitlePhonetic);
}

std::string one(const std::string& edit) { return R"({"edits":[)" + edit + "]}"; }

INSTANTIATE_TEST_SUITE_P(
    Fields, PlanShapes,
    testing::Values(
        Row{one(R"({"op":"SetMasterTextField","locale":0,"field":"AlbumTitle"})"), E + "missing field `value`"},
        Row{one(R"({"op":"SetAlbumCatalogNumber"})"), E + "missing field `value`"},
        Row{one(R"({"op":"SetTrackField","area":0,"track":256,"locale":0,"field":"Title","value":""})"),
            E + "invalid value: integer `256`, expected u8"},
        Row{one(R"({"op":"RemoveLocale","locale":256})"), E + "invalid value: integer `256`, expected u8"},
        Row{one(R"({"op":"RemoveLocale","locale":-1})"), E + "invalid value: integer `-1`, expected u8"},
        Row{one(R"({"op":"RemoveLocale","locale":1.5})"), E + "invalid type: floating point `1.5`, expected u8"},
        Row{one(R"({"op":"RemoveLocale","locale":"1"})"), E + R"(invalid type: string "1", expected u8)"},
        Row{one(R"({"op":"SetAlbumSet","size":65536,"sequence":1})"), E + "invalid value: integer `65536`, expected u16"},
        Row{one(R"({"op":"SetDiscDate","year":2024,"month":256,"day":1})"),
            E + "invalid value: integer `256`, expected u8"},
        Row{one(R"({"op":"SetAreaIndexMarks","area":0,"marks":[[4294967296]]})"),
            E + "invalid value: integer `4294967296`, expected u32"},
        Row{one(R"({"op":"SetAreaIndexMarks","area":0,"marks":[5]})"), E + "invalid type: integer `5`, expected a sequence"},
        Row{one(R"({"op":"SetAreaWebLinks","area":0,"links":[1]})"), E + "invalid type: integer `1`, expected a string"},
        Row{one(R"({"op":"SetMasterTextField","locale":0,"field":"AlbumTitle","value":null})"),
            E + "invalid type: null, expected a string"},
        Row{one(R"({"op":"AddLocale","language":"eng","char_set":"Iso646"})"),
            E + "language code string must be exactly 2 bytes, got 3"},
        Row{one(R"({"op":"AddLocale","language":[101],"char_set":"Iso646"})"),
            E + "language code array must have exactly 2 elements, got 1"},
        Row{one(R"({"op":"AddLocale","language":[101,256],"char_set":"Iso646"})"),
            E + "data did not match any variant of untagged enum Wire"},
        Row{one(R"({"op":"AddLocale","language":5,"char_set":"Iso646"})"),
            E + "data did not match any variant of untagged enum Wire"},
        Row{one(R"({"op":"AddLocale","language":"en","char_set":"Reserved"})"),
            E + "unknown variant `Reserved`, expected one of `Iso646`, `Iso8859_1`, `RisShiftJis`, `KscKorean`, "
                "`GbChinese`, `Big5`, `Iso8859_1Esc`"},
        Row{one(R"({"op":"AddLocale","language":"en","char_set":{"Iso646":null}})"),
            E + "invalid type: map, expected a string"},
        Row{one(R"({"op":"SetAreaTextField","area":0,"locale":0,"field":"Title","value":""})"),
            E + "unknown variant `Title`, expected one of `Description`, `Copyright`, `DescriptionPhonetic`, "
                "`CopyrightPhonetic`"},
        Row{one(R"({"op":"SetTrackField","area":0,"track":1,"locale":0,"field":"title","value":""})"),
            E + "unknown variant `title`, expected one of `Title`, `Performer`, `Songwriter`, `Composer`, "
                "`Arranger`, `Message`, `ExtraMessage`, `Copyright`, `TitlePhonetic`, `PerformerPhonetic`, "
                "`SongwriterPhonetic`, `ComposerPhonetic`, `ArrangerPhonetic`, `MessagePhonetic`, "
                "`ExtraMessagePhonetic`, `CopyrightPhonetic`"},
        Row{one(R"({"op":"SetAlbumGenre","value":[{"table":1,"index":2}]})"),
            E + "invalid length 1, expected an array of length 4"},
        Row{one(R"({"op":"SetTrackGenre","area":0,"track":1,"value":[1,2]})"),
            E + "invalid type: sequence, expected struct GenreCode"},
        Row{one(R"({"op":"SetTrackGenre","area":0,"track":1,"value":{"table":1}})"), E + "missing field `index`"},
        Row{one(R"({"op":"RepairAliasedPositions","scope":"All"})"), "ok RepairAliasedPositions"},
        Row{one(R"({"op":"RepairAliasedPositions","scope":"MasterTextAll"})"), "ok RepairAliasedPositions"},
        Row{one(R"({"op":"RepairAliasedPositions","scope":{"TrackTextArea":{}}})"), E + "missing field `area`"},
        Row{one(R"({"op":"RepairAliasedPositions","scope":5})"), E + "invalid type: integer `5`, expected string or map"},
        Row{one(R"({"op":"RepairAliasedPositions","scope":{"TrackTextArea":{"area":0},"All":null}})"),
            E + "invalid length 2, expected map with a single key"},
        Row{one(R"({"op":"RepairAliasedPositions","scope":"Some"})"),
            E + "unknown variant `Some`, expected one of `MasterTextAll`, `TrackTextArea`, `All`"}));

TEST(PlanShapes, AMissingPlanIsTheBridgesMissingKey) {
  auto call = Call::read("save_iso", R"({"isoPath":"/x"})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(orvisk::bridge::plan_arg(*call).error(),
            "invalid args `plan` for command `save_iso`: command save_iso missing required key plan");
}

}  // namespace
