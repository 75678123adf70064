/*
 * Checks how the bridge turns the JSON "plan" argument of a command into an EditPlan, and the
 * exact sentence it gives when the JSON has the wrong shape. Table rows go through outcome(),
 * which flattens either result into one string, so accepted and refused plans share a single
 * parameterized test. Tests that look inside the edits use plan_of() instead, which records a
 * failure if the plan is refused. Both helpers take the same two steps: Call::read parses the
 * arguments, then plan_arg extracts the plan. No engine or disc image is involved, so values that
 * read well here may still be refused later.
 */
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
  // The plan is spliced in as raw text, so "[]" becomes {"plan":[]}. Building the arguments
  // through a JSON object instead could collapse repeated keys before the reader sees them, and
  // the duplicate field rows depend on those keys arriving twice.
  auto call = Call::read("cmd", R"({"plan":)" + plan_json + "}");
  if (!call) return call.error();
  auto plan = orvisk::bridge::plan_arg(*call);
  if (!plan) return plan.error();
  std::string kinds;
  // The conversion to std::string makes this a string concatenation, since the separator is a
  // plain character pointer. An empty plan adds nothing, which is why its expected text is "ok "
  // with the trailing space.
  for (const MetadataEdit& e : plan->edits) kinds += (kinds.empty() ? "" : ",") + std::string(sacd_core::edit::name(e));
  return "ok " + kinds;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so can't be used in a
// function that returns one.
EditPlan plan_of(const std::string& plan_json) {
  auto call = Call::read("cmd", R"({"plan":)" + plan_json + "}");
  EXPECT_TRUE(call.has_value());
  auto plan = orvisk::bridge::plan_arg(*call);
  EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
  // A refused plan has already been recorded as a failure with its sentence. The empty plan only
  // gives the caller something to compare.
  return plan ? *plan : EditPlan{};
}

// The plan is the bare value of the "plan" key, not the whole argument object. The expected text
// is compared in full, so a change in punctuation or in the order of listed names fails the row.
struct PlanRow {
  std::string plan;
  std::string expected;
};

// The instantiations run under prefixed names such as Envelope/PlanShapes. The plain TESTs below
// share the name PlanShapes but derive from testing::Test, not from this class, so they have no
// GetParam().
class PlanShapes : public testing::TestWithParam<PlanRow> {};

TEST_P(PlanShapes, ReadOrRefuseWithTheReadersSentence) { EXPECT_EQ(outcome(GetParam().plan), GetParam().expected); }

// The command name has to match the "cmd" that outcome() passes to Call::read. The trailing space
// belongs to the prefix, so rows append the reader's sentence directly.
const std::string PLAN_ERR = "invalid args `plan` for command `cmd`: ";

// The plan itself may be a map or a sequence of its one field: in "[[]]" the outer array is the
// struct and the inner one its empty list of edits. That is why "[]" fails as length 0 and "[{}]"
// fails on the type of its first element. Unknown keys are ignored, while repeated ones are
// refused, in the plan and inside an edit alike.
INSTANTIATE_TEST_SUITE_P(
    Envelope, PlanShapes,
    testing::Values(
        PlanRow{R"({"edits":[]})", "ok "}, PlanRow{"[[]]", "ok "},
        PlanRow{R"({"edits":[],"note":1})", "ok "},
        PlanRow{"[]", PLAN_ERR + "invalid length 0, expected struct EditPlan with 1 element"},
        PlanRow{"[[],[]]", PLAN_ERR + "invalid length 2, expected fewer elements in array"},
        PlanRow{"[{}]", PLAN_ERR + "invalid type: map, expected a sequence"},
        PlanRow{"{}", PLAN_ERR + "missing field `edits`"},
        PlanRow{R"({"edits":{}})", PLAN_ERR + "invalid type: map, expected a sequence"},
        PlanRow{R"("x")", PLAN_ERR + R"(invalid type: string "x", expected struct EditPlan)"},
        PlanRow{R"({"edits":[],"edits":[]})", PLAN_ERR + "duplicate field `edits`"},
        PlanRow{R"({"edits":[{"op":"RemoveLocale","locale":0,"locale":1}]})", PLAN_ERR + "duplicate field `locale`"},
        PlanRow{"null", PLAN_ERR + "invalid type: null, expected struct EditPlan"}));

// Unlike the plan around it, an edit has no sequence form and must be a map carrying "op". The
// operation name is case sensitive, and the refusal lists the known names in the order of the
// variant, so adding or moving an operation changes this row too.
INSTANTIATE_TEST_SUITE_P(
    Entries, PlanShapes,
    testing::Values(
        PlanRow{R"({"edits":[{"op":"RepairMirrorCopies","note":"x"}]})", "ok RepairMirrorCopies"},
        PlanRow{R"({"edits":[["SetDiscDate",2024,5,1]]})",
            PLAN_ERR + "invalid type: sequence, expected internally tagged enum MetadataEdit"},
        PlanRow{R"({"edits":[5]})", PLAN_ERR + "invalid type: integer `5`, expected internally tagged enum MetadataEdit"},
        PlanRow{R"({"edits":[{"locale":0}]})", PLAN_ERR + "missing field `op`"},
        PlanRow{R"({"edits":[{"op":3}]})", PLAN_ERR + "invalid type: integer `3`, expected variant identifier"},
        PlanRow{R"({"edits":[{"op":"removelocale","locale":0}]})",
            PLAN_ERR + "unknown variant `removelocale`, expected one of `SetMasterTextField`, `SetMasterTextPhonetic`, "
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
  // Entries follow the order of the edit variant, because the loop below compares positions.
  // Several values sit at the top of their range: 65535 for u16, 255 for u8 and 4294967295 for
  // u32. A new operation has to be inserted at its own place in the variant.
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
  // Stops the test on a wrong count, since the checks below index fixed positions.
  ASSERT_EQ(plan.edits.size(), sacd_core::edit::kMetadataEditKinds);
  // Entry i must hold alternative i of the variant. Together with the count this shows that each
  // kind was read once and none was mistaken for another.
  for (std::size_t i = 0; i < plan.edits.size(); ++i) EXPECT_EQ(plan.edits[i].index(), i);
  // The JSON gives day, month, year, so this shows that keys are matched by name and not by
  // position.
  EXPECT_EQ(std::get<edits::SetDiscDate>(plan.edits[7]), (edits::SetDiscDate{2024, 5, 1}));
  EXPECT_EQ(std::get<edits::SetDiscWebLink>(plan.edits[8]).value, std::nullopt);
  // A null link stays in the list as an empty slot, so the links after it would keep their
  // positions.
  EXPECT_EQ(std::get<edits::SetAreaWebLinks>(plan.edits[9]).links,
            (std::vector<std::optional<std::string>>{"https://a", std::nullopt}));
  // The empty first list is kept too; dropping it would shift the marks of the second entry to the
  // first.
  EXPECT_EQ(std::get<edits::SetAreaIndexMarks>(plan.edits[10]).marks,
            (std::vector<std::vector<std::uint32_t>>{{}, {75, 4294967295U}}));
  const auto& track = std::get<edits::SetTrackPhonetic>(plan.edits[14]);
  EXPECT_EQ(track.track, 255);
  EXPECT_EQ(track.field, sacd_core::edit::TrackField::TitlePhonetic);
  EXPECT_EQ(std::get<edits::SetTrackFieldInAreaChannel>(plan.edits[15]).area_locale, 2);
  // The JSON names just table 1 and index 3; the middle member is not supplied and reads as 0.
  EXPECT_EQ(std::get<edits::SetTrackGenre>(plan.edits[19]).value, (sacd_core::igl::GenreCode{1, 0, 3}));
  EXPECT_EQ(std::get<edits::AddLocale>(plan.edits[20]).char_set, sacd_core::text::CharSet::Iso646);
  EXPECT_EQ(std::get<edits::SetLocaleHeader>(plan.edits[22]).char_set, std::nullopt);
  // A scope that carries data is written as a map with one key: the key picks the alternative and
  // its value holds the area.
  EXPECT_EQ(std::get<edits::RepairAliasedPositions>(plan.edits[23]).scope,
            (sacd_core::edit_types::RepairScope{sacd_core::edit_types::RepairScope::TrackTextArea{1}}));
}

TEST(PlanShapes, AlternativeFormsReadToTheSameEdit) {
  const auto same = [](const std::string& a, const std::string& b) {
    // Compares whole plans, so both spellings must give equal edits in every member.
    EXPECT_EQ(plan_of(R"({"edits":[)" + a + "]}"), plan_of(R"({"edits":[)" + b + "]}")) << a << " / " << b;
  };
  // The bytes 101 and 110 are "e" and "n". The second form also puts "op" last, so the reader
  // can't rely on meeting the operation before its fields.
  same(R"({"op":"AddLocale","language":"en","char_set":"Iso8859_1"})",
       R"({"char_set":"Iso8859_1","language":[101,110],"op":"AddLocale"})");
  // For optional members an explicit null and a missing key mean the same. Required ones differ: a
  // null text value is refused in the Fields rows.
  same(R"({"op":"SetLocaleHeader","locale":1,"language":"ja","char_set":null})",
       R"({"op":"SetLocaleHeader","locale":1,"language":"ja"})");
  same(R"({"op":"SetDiscWebLink","value":null})", R"({"op":"SetDiscWebLink"})");
  same(R"({"op":"SetTrackIsrc","area":0,"track":1,"value":null})", R"({"op":"SetTrackIsrc","area":0,"track":1})");
  // A two-byte letter passes the reader; the engine judges it.
  EXPECT_EQ(std::get<edits::AddLocale>(plan_of(R"({"edits":[{"op":"AddLocale","language":"é","char_set":"Iso646"}]})")
                                           .edits[0])
                .language,
            (sacd_core::edit::Language{0xC3, 0xA9}));
  // The reader accepts a phonetic field name under the plain text operation; it checks the name
  // against the master fields without pairing it with the operation.
  EXPECT_EQ(std::get<edits::SetMasterTextField>(
                plan_of(R"({"edits":[{"op":"SetMasterTextField","locale":0,"field":"AlbumTitlePhonetic","value":"X"}]})")
                    .edits[0])
                .field,
            sacd_core::edit::MasterField::AlbumTitlePhonetic);
}

// Wraps one edit object as a whole plan, so a row shows just the edit under test.
std::string one_edit(const std::string& edit) { return R"({"edits":[)" + edit + "]}"; }

// Integers are checked for type before range: 1.5 is an invalid type, while 256 and -1 are invalid
// values for a u8. A language of the wrong length gets its own sentence, but [101,256] or a bare 5
// fits neither accepted form and gets the untagged enum one. Scopes without data may be bare
// strings, whereas TrackTextArea needs its area, and a map with two keys is refused by its length.
INSTANTIATE_TEST_SUITE_P(
    Fields, PlanShapes,
    testing::Values(
        PlanRow{one_edit(R"({"op":"SetMasterTextField","locale":0,"field":"AlbumTitle"})"), PLAN_ERR + "missing field `value`"},
        PlanRow{one_edit(R"({"op":"SetAlbumCatalogNumber"})"), PLAN_ERR + "missing field `value`"},
        PlanRow{one_edit(R"({"op":"SetTrackField","area":0,"track":256,"locale":0,"field":"Title","value":""})"),
            PLAN_ERR + "invalid value: integer `256`, expected u8"},
        PlanRow{one_edit(R"({"op":"RemoveLocale","locale":256})"), PLAN_ERR + "invalid value: integer `256`, expected u8"},
        PlanRow{one_edit(R"({"op":"RemoveLocale","locale":-1})"), PLAN_ERR + "invalid value: integer `-1`, expected u8"},
        PlanRow{one_edit(R"({"op":"RemoveLocale","locale":1.5})"), PLAN_ERR + "invalid type: floating point `1.5`, expected u8"},
        PlanRow{one_edit(R"({"op":"RemoveLocale","locale":"1"})"), PLAN_ERR + R"(invalid type: string "1", expected u8)"},
        PlanRow{one_edit(R"({"op":"SetAlbumSet","size":65536,"sequence":1})"), PLAN_ERR + "invalid value: integer `65536`, expected u16"},
        PlanRow{one_edit(R"({"op":"SetDiscDate","year":2024,"month":256,"day":1})"),
            PLAN_ERR + "invalid value: integer `256`, expected u8"},
        PlanRow{one_edit(R"({"op":"SetAreaIndexMarks","area":0,"marks":[[4294967296]]})"),
            PLAN_ERR + "invalid value: integer `4294967296`, expected u32"},
        PlanRow{one_edit(R"({"op":"SetAreaIndexMarks","area":0,"marks":[5]})"), PLAN_ERR + "invalid type: integer `5`, expected a sequence"},
        PlanRow{one_edit(R"({"op":"SetAreaWebLinks","area":0,"links":[1]})"), PLAN_ERR + "invalid type: integer `1`, expected a string"},
        PlanRow{one_edit(R"({"op":"SetMasterTextField","locale":0,"field":"AlbumTitle","value":null})"),
            PLAN_ERR + "invalid type: null, expected a string"},
        PlanRow{one_edit(R"({"op":"AddLocale","language":"eng","char_set":"Iso646"})"),
            PLAN_ERR + "language code string must be exactly 2 bytes, got 3"},
        PlanRow{one_edit(R"({"op":"AddLocale","language":[101],"char_set":"Iso646"})"),
            PLAN_ERR + "language code array must have exactly 2 elements, got 1"},
        PlanRow{one_edit(R"({"op":"AddLocale","language":[101,256],"char_set":"Iso646"})"),
            PLAN_ERR + "data did not match any variant of untagged enum Wire"},
        PlanRow{one_edit(R"({"op":"AddLocale","language":5,"char_set":"Iso646"})"),
            PLAN_ERR + "data did not match any variant of untagged enum Wire"},
        PlanRow{one_edit(R"({"op":"AddLocale","language":"en","char_set":"Reserved"})"),
            PLAN_ERR + "unknown variant `Reserved`, expected one of `Iso646`, `Iso8859_1`, `RisShiftJis`, `KscKorean`, "
                "`GbChinese`, `Big5`, `Iso8859_1Esc`"},
        PlanRow{one_edit(R"({"op":"AddLocale","language":"en","char_set":{"Iso646":null}})"),
            PLAN_ERR + "invalid type: map, expected a string"},
        PlanRow{one_edit(R"({"op":"SetAreaTextField","area":0,"locale":0,"field":"Title","value":""})"),
            PLAN_ERR + "unknown variant `Title`, expected one of `Description`, `Copyright`, `DescriptionPhonetic`, "
                "`CopyrightPhonetic`"},
        PlanRow{one_edit(R"({"op":"SetTrackField","area":0,"track":1,"locale":0,"field":"title","value":""})"),
            PLAN_ERR + "unknown variant `title`, expected one of `Title`, `Performer`, `Songwriter`, `Composer`, "
                "`Arranger`, `Message`, `ExtraMessage`, `Copyright`, `TitlePhonetic`, `PerformerPhonetic`, "
                "`SongwriterPhonetic`, `ComposerPhonetic`, `ArrangerPhonetic`, `MessagePhonetic`, "
                "`ExtraMessagePhonetic`, `CopyrightPhonetic`"},
        PlanRow{one_edit(R"({"op":"SetAlbumGenre","value":[{"table":1,"index":2}]})"),
            PLAN_ERR + "invalid length 1, expected an array of length 4"},
        PlanRow{one_edit(R"({"op":"SetTrackGenre","area":0,"track":1,"value":[1,2]})"),
            PLAN_ERR + "invalid type: sequence, expected struct GenreCode"},
        PlanRow{one_edit(R"({"op":"SetTrackGenre","area":0,"track":1,"value":{"table":1}})"), PLAN_ERR + "missing field `index`"},
        PlanRow{one_edit(R"({"op":"RepairAliasedPositions","scope":"All"})"), "ok RepairAliasedPositions"},
        PlanRow{one_edit(R"({"op":"RepairAliasedPositions","scope":"MasterTextAll"})"), "ok RepairAliasedPositions"},
        PlanRow{one_edit(R"({"op":"RepairAliasedPositions","scope":{"TrackTextArea":{}}})"), PLAN_ERR + "missing field `area`"},
        PlanRow{one_edit(R"({"op":"RepairAliasedPositions","scope":5})"), PLAN_ERR + "invalid type: integer `5`, expected string or map"},
        PlanRow{one_edit(R"({"op":"RepairAliasedPositions","scope":{"TrackTextArea":{"area":0},"All":null}})"),
            PLAN_ERR + "invalid length 2, expected map with a single key"},
        PlanRow{one_edit(R"({"op":"RepairAliasedPositions","scope":"Some"})"),
            PLAN_ERR + "unknown variant `Some`, expected one of `MasterTextAll`, `TrackTextArea`, `All`"}));

TEST(PlanShapes, AMissingPlanIsTheBridgesMissingKey) {
  // Reading the call succeeds without a plan, because the missing key is noticed when plan_arg
  // asks for it.
  auto call = Call::read("save_iso", R"({"isoPath":"/x"})");
  ASSERT_TRUE(call.has_value());
  // The wording differs from the reader's "missing field" sentences and repeats the command name,
  // once in the prefix and once in the message.
  EXPECT_EQ(orvisk::bridge::plan_arg(*call).error(),
            "invalid args `plan` for command `save_iso`: command save_iso missing required key plan");
}

}  // namespace
