// The save preview: its wording of every refusal, its measures of the text
// areas, its JSON form, and that it agrees with what the save then does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/grow.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/safety/marker.hpp"
#include "writeback_support.hpp"

namespace {

using namespace wb_test;
namespace grow = orvisk::sacd::trevane::grow;
namespace edits = sacd_core::edit::edits;
namespace read = sacd_core::read;
using sacd_core::edit_types::EditError;
using sacd_core::master_text::MasterField;
using orvisk::i18n::t;
using orvisk::i18n::t_args;

// ---- every edit error to its wording ----

template <std::size_t I = 0>
void default_made(std::vector<EditError>& out) {
  if constexpr (I < std::variant_size_v<EditError::Value>) {
    using T = std::variant_alternative_t<I, EditError::Value>;
    // A kind without a default constructor is passed over silently here, since T{} would not
    // compile for it; one_of_each has to add such a kind by hand.
    if constexpr (std::is_default_constructible_v<T>) out.emplace_back(T{});
    default_made<I + 1>(out);
  }
}

// One error of every kind but the plan wrapper.
std::vector<EditError> one_of_each() {
  std::vector<EditError> out;
  default_made(out);
  // These kinds are given contents, so their wordings have values to work with. A kind that were
  // also made by the walk above would only be checked twice, because the names are gathered in
  // sets.
  out.emplace_back(EditError::FieldTooLong{"Title", 300, 255});
  out.emplace_back(EditError::FromSacd{sacd_core::error::SacdError::malformed("a broken record")});
  out.emplace_back(EditError::Reflow{sacd_core::reflow::ReflowError{sacd_core::reflow::ReflowError::Unrecognised{}}});
  return out;
}

// Where the expected sentence comes from. Engine puts the error's own display() text into the
// edit.err.engine_detail frame; Localized takes the whole sentence from the diagnostic renderer.
enum class Route { Engine, Localized };

// A few internal kinds keep the engine's words inside a localized frame;
// every other refusal reads in the person's language.
Route route_of(std::string_view kind) {
  // The views point at string literals, which live as long as the program, so the static set stays
  // valid. The match is on the exact kind name, and a name not listed falls to Localized.
  static const std::set<std::string_view> engine{"LocaleNotYetTyped", "WireOpFieldMismatch", "WireOpTrackFieldMismatch",
                                                 "TrackTextAbsentCreatable"};
  return engine.contains(kind) ? Route::Engine : Route::Localized;
}

// Each error is tried bare and wrapped in a plan error, and the expected sentence is built with
// the shared renderers instead of fixed strings. The test therefore pins which renderer the
// preview picks for which kind, and leaves the text itself to the renderers.
TEST(SavePreview, EveryEditErrorHasItsWording) {
  Fixture f;
  const auto disc = *read::import_iso(f.image);
  // Both sides work from the same disc: the localized renderer through these area kinds,
  // edit_refusal through the disc itself. A wording that depends on the areas then comes out
  // alike.
  const auto kinds = orvisk::diag_render::area_kinds(disc.areas);
  const auto errors = one_of_each();
  std::set<std::string_view> seen, all;
  for (const auto& e : errors) seen.insert(e.name());
  for (std::size_t k = 0; k < std::variant_size_v<EditError::Value>; ++k)
    all.insert(sacd_core::edit_types::name(static_cast<EditError::Kind>(k)));
  // Every kind but the wrapper itself.
  seen.insert("PlanEditFailed");
  // Without this comparison a kind skipped by default_made would go untested unnoticed. With it,
  // the missing name makes the sets differ until one_of_each supplies an example.
  EXPECT_EQ(seen, all);

  for (const auto& inner : errors) {
    SCOPED_TRACE(std::string(inner.name()));
    const EditError wrapped = EditError::PlanEditFailed{2, inner};
    for (const auto* e : {&inner, &wrapped}) {
      // A bare FromSacd is worded by render_error from the error it holds. The same error inside a
      // plan fails this condition and takes the route chosen by its name, as the other kinds do.
      const bool top_from_sacd = e == &inner && inner.kind() == EditError::Kind::FromSacd;
      std::string want;
      if (top_from_sacd) {
        want = orvisk::diag_render::render_error(inner.get_if<EditError::FromSacd>()->error);
      } else {
        switch (route_of(inner.name())) {
          // The frame is filled from inner even when e points at the wrapper, so on this route the
          // bare and the wrapped error must read the same. The localized renderer below gets *e
          // and so sees the wrapper.
          case Route::Engine: want = t_args("edit.err.engine_detail", {{"detail", inner.display()}}); break;
          case Route::Localized: want = orvisk::diag_render::render_edit_error_localized_in(*e, kinds); break;
        }
      }
      const auto got = grow::edit_refusal(*e, {}, disc);
      EXPECT_EQ(got.sentence, want) << (e == &inner ? "bare" : "inside a plan");
      // The kind asked for is that of inner, so a Reflow error has to keep its diagnostic inside a
      // plan too. The other kinds must leave it empty, not set to an empty string.
      if (inner.kind() == EditError::Kind::Reflow) {
        EXPECT_EQ(got.diagnostic, orvisk::diag_render::render_edit_error_localized_in(*e, kinds));
      } else {
        EXPECT_EQ(got.diagnostic, std::nullopt);
      }
    }
  }
  // The wordings differ from the engine's for one error of each route.
  const EditError engine = EditError::WireOpFieldMismatch{};
  // The loop above would still pass if the frame handed back the bare engine text, as both sides
  // would then be equally wrong. These two checks rule that out.
  EXPECT_NE(grow::edit_refusal(engine, {}, disc).sentence, engine.display());
  const EditError localized = EditError::TrackOutOfRange{};
  EXPECT_NE(grow::edit_refusal(localized, {}, disc).sentence, localized.display());
}

// ---- measures ----

kit::DiscSpec measured_disc(std::uint8_t master_code, std::uint8_t area_code, bool stereo, bool multichannel) {
  // The disc starts with both areas and loses the unwanted ones only at the end, so the surviving
  // area carries the same texts whichever combination a row asks for.
  kit::DiscSpec d = spec(true);
  d.master.channels.entries = {kit::TextChannel{"en", master_code}};
  kit::MasterStrings strings{};
  if (kit::is_double_byte(master_code)) {
    // Fields 0 and 8 are the only ones set here; the rest of the value-initialised strings stay
    // empty and add nothing to the expected sum of 8 + 4 = 12.
    strings[0] = "\x82\xa0\x82\xa2\x82\xa4";  // three two-byte characters
    strings[8] = "\x82\xa0";
  } else {
    strings[0] = "Album";
    strings[1] = "Me";
    strings[8] = "Disc";
  }
  d.master.texts = {strings};
  for (auto* area : {&d.stereo, &d.multichannel}) {
    if (!*area) continue;
    (*area)->channels.entries = {kit::TextChannel{"en", area_code}};
    auto& tracks = (*area)->tracks;
    // The texts that came with the spec are removed first. A track that gets none below has no
    // items, and so costs nothing in the expected block size, not even the 4 bytes per track.
    for (auto& t : tracks) t.text.clear();
    if (kit::is_double_byte(area_code)) {
      // One two-byte character is 2 bytes: 2 + 7 = 9, down to 8, and 4 for the track gives the 12
      // of the two-byte row.
      tracks[0].text = {{{1, "\x82\xa0"}}};
    } else {
      // "Title" gives 5 + 6 = 11, down to 8, plus 4 for its track, 12 in all. "AB" gives 8 and
      // "Perf" 4 + 6 = 10, down to 8, plus 4, which is 20. The rows expecting 32 therefore need at
      // least two tracks.
      tracks[0].text = {{{1, "Title"}}};
      if (tracks.size() > 1) tracks[1].text = {{{1, "AB"}, {2, "Perf"}}};
    }
  }
  if (!stereo) d.stereo.reset();
  if (!multichannel) d.multichannel.reset();
  return d;
}

// The used bytes are written out by hand in the table, while the capacity is worked out from the
// layout the kit reports. An empty edit list makes the preview measure the disc as it stands.
TEST(SavePreview, MeasuresOfTheTextAreas) {
  struct Row {
    const char* name;
    std::uint8_t master_code, area_code;
    bool stereo, multichannel;
    std::uint64_t master_used;
    std::uint64_t block_used;
  };
  // Master text: each present field and its terminator ("Album" 5 + 1, "Me"
  // 2 + 1, "Disc" 4 + 1; two-byte: 6 + 2 and 2 + 2). Track text: per item
  // (length + 6, or + 7 in a two-byte set) down to a multiple of 4, and 4 per
  // track with items ("Title" 8 + 4; "AB" 8, "Perf" 8, + 4; two-byte "\x82\xa0" 8 + 4).
  const Row rows[] = {
      {"one-byte sets, both areas", 2, 2, true, true, 14, 32},
      {"two-byte sets, both areas", 3, 3, true, true, 12, 12},
      {"two-channel area only", 1, 2, true, false, 14, 32},
      {"multichannel area only", 2, 2, false, true, 14, 32},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::TempDir dir;
    const fs::path image = dir / "disc.iso";
    const auto d = measured_disc(row.master_code, row.area_code, row.stereo, row.multichannel);
    const auto layout = kit::write(d, image);
    // Read after the kit has written the disc and before the preview runs, so the comparison below
    // catches a single changed byte.
    const std::string before = kit::read_file(image);
    const auto s = grow::preview_edits(image, {});
    ASSERT_TRUE(s.ok) << (s.refused ? *s.refused : "");
    EXPECT_EQ(s.master_text_used, row.master_used);
    // The name follows the Master TOC's character set, not the area's; the row with master code 1
    // and area code 2 tells the two apart.
    EXPECT_EQ(s.charset, orvisk::diag_render::charset_code_name_in(row.master_code, "charset"));
    // The room the entries have: the block less its pointer table (the
    // 8-byte tag and a 2-byte pointer per track of the one channel), which
    // the kit ends on a 4-byte boundary where the first entry starts.
    const auto cap_of = [&](bool multichannel) {
      const std::uint64_t tracks = (multichannel ? d.multichannel : d.stereo)->tracks.size();
      // With three tracks the table is 8 + 6 = 14 bytes; adding 3, dividing by 4 and multiplying
      // by 4 rounds that up to 16, so each block has its sectors times 2048 less 16.
      return std::uint64_t{layout.area(multichannel).block.track_text_sectors} * 2048 - (8 + 2 * tracks + 3) / 4 * 4;
    };
    // An area the disc does not have must report no value at all; a zero would read as an area
    // that is present but empty.
    EXPECT_EQ(s.stereo_block_used, row.stereo ? std::optional(row.block_used) : std::nullopt);
    EXPECT_EQ(s.mch_block_used, row.multichannel ? std::optional(row.block_used) : std::nullopt);
    EXPECT_EQ(s.stereo_block_cap, row.stereo ? std::optional(cap_of(false)) : std::nullopt);
    EXPECT_EQ(s.mch_block_cap, row.multichannel ? std::optional(cap_of(true)) : std::nullopt);
    EXPECT_EQ(s.iso_will_grow_sectors, 0u);
    EXPECT_FALSE(s.will_grow);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the bytes of both images into
    // the test log, which EXPECT_EQ would do.
    EXPECT_TRUE(kit::read_file(image) == before) << "the preview wrote";
    EXPECT_TRUE(leftovers_beside(image).empty());
  }
}

TEST(SavePreview, ThePlansChannelIsMeasured) {
  kit::TempDir dir;
  const fs::path image = dir / "disc.iso";
  kit::DiscSpec d = measured_disc(2, 2, true, false);
  // Entries and texts are matched by position: this entry is channel 1 and the strings pushed
  // below are its texts, so both have to be appended together.
  d.master.channels.entries.push_back(kit::TextChannel{"ja", 3});
  kit::MasterStrings second{};
  second[0] = "\x82\xa0\x82\xa2";
  d.master.texts.push_back(second);
  kit::write(d, image);
  // No channel named: channel 0.
  EXPECT_EQ(grow::preview_edits(image, {}).master_text_used, 14u);
  // A plan that names channel 1 measures it after the edit: 6 + 2.
  const auto s = grow::preview_edits(image, {edits::SetMasterTextField{1, MasterField::AlbumTitle, "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86"}});
  ASSERT_TRUE(s.ok) << (s.refused ? *s.refused : "");
  // Before the edit this channel held 4 + 2 = 6 bytes and channel 0 holds 14, so 8 can come only
  // from the edited title of channel 1, counted in the channel's own two-byte set and not in the
  // nine bytes of the plan's string.
  EXPECT_EQ(s.master_text_used, 8u);
  EXPECT_EQ(s.charset, orvisk::diag_render::charset_code_name_in(3, "charset"));
}

TEST(SavePreview, GrowthIsMeasuredAsTheRebuildGrowsTheImage) {
  Fixture f;
  // The preview has to run before the save below, because the save replaces the image it measures.
  const auto s = grow::preview_edits(f.image, long_track_title().edits);
  ASSERT_TRUE(s.ok) << (s.refused ? *s.refused : "");
  EXPECT_TRUE(s.will_grow);
  EXPECT_TRUE(kit::read_file(f.image) == f.original) << "the preview wrote";
  auto r = writeback::save_edits_typed(f.image, long_track_title(), f.backups);
  ASSERT_TRUE(r) << refusal(r);
  // The forecast is held against the real difference in file size, in sectors of 2048 bytes. The
  // check after it makes sure that the two do not agree merely by both being zero.
  EXPECT_EQ(s.iso_will_grow_sectors, (r->iso_size_after - f.original.size()) / 2048);
  EXPECT_GT(s.iso_will_grow_sectors, 0u);
  // A shorter title after that shrinks nothing.
  const auto shorter = grow::preview_edits(f.image, album_title("Short").edits);
  ASSERT_TRUE(shorter.ok);
  EXPECT_EQ(shorter.iso_will_grow_sectors, 0u);
  EXPECT_FALSE(shorter.will_grow);
}

// ---- agreement with the save ----

// A catalogue that fails one check on any disc whose album title is
// "Refuse Me": the gate of the save and of the preview both see it.
sacd_core::writegate::Outcomes refusing_catalogue(const read::Disc& disc, const fs::path& image) {
  // The real catalogue runs first and one outcome is overwritten afterwards, so a disc with
  // another title is judged exactly as usual.
  auto o = real_catalogue(disc, image);
  // A disc without text in channel 0 gives null here, and the title then stays empty and cannot
  // match.
  const auto* text = disc.master_text(0);
  const auto title = text ? text->raw_field_bytes_with_charset(MasterField::AlbumTitle, sacd_core::text::CharSet::Iso8859_1)
                          : std::nullopt;
  if (title && std::string(title->begin(), title->end()) == "Refuse Me")
    o[0].second = sacd_core::conformance::registry::CheckOutcome::fail("the title is refused");
  return o;
}

// Every row runs the preview and then the real save on the same image, with the same plan and the
// same catalogue. The verdicts must match each other and also the row's own want_ok, so that two
// equally mistaken answers do not pass.
TEST(SavePreview, AgreesWithTheSave) {
  struct Row {
    const char* name;
    std::function<void(Fixture&)> arrange;
    sacd_core::edit::EditPlan plan;
    bool want_ok;
  };
  // 600 sectors of zeros reach past sector 510, where the Master TOC of an SACD begins.
  const auto zeros = [](Fixture& f) { kit::write_file(f.image, std::string(2048 * 600, '\0')); };
  // One byte changed in the TOC-2 of area 0 is enough to make it differ from TOC-1, which the
  // layout validation refuses.
  const auto toc2_drift = [](Fixture& f) { scribble(f.image, std::uint64_t{f.layout.areas[0].toc2} * 2048 + 84, "\x01"); };
  const sacd_core::edit::EditPlan out_of_range{{edits::SetTrackField{0, 99, 0, sacd_core::track_text::TrackField::Title, "x"}}};
  const Row rows[] = {
      {"in place", {}, album_title("A New Album Title"), true},
      {"growth", {}, long_track_title(), true},
      {"gate refused in place", {}, album_title("Refuse Me"), false},
      {"gate refused with growth", {}, {{long_track_title().edits[0], album_title("Refuse Me").edits[0]}}, false},
      {"layout invalid", toc2_drift, album_title("X"), false},
      {"not an SACD image", zeros, album_title("X"), false},
      {"edit error", {}, out_of_range, false},
  };
  // Held in a local for the whole loop, so that the preview and the save are both judged by the
  // refusing catalogue.
  Catalogue seam(refusing_catalogue);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    if (row.arrange) row.arrange(f);
    // Taken after arrange, since some rows alter the image themselves; f.original would no longer
    // be the right thing to compare with.
    const std::string before = kit::read_file(f.image);
    const auto s = grow::preview_edits(f.image, row.plan.edits);
    EXPECT_TRUE(kit::read_file(f.image) == before) << "the preview wrote";
    // A preview must not arm the write marker either, as that would announce a write that never
    // began.
    EXPECT_FALSE(marked(f.image));
    auto r = writeback::save_edits_typed(f.image, row.plan, f.backups);
    EXPECT_EQ(s.ok, row.want_ok) << (s.refused ? *s.refused : "");
    EXPECT_EQ(s.ok, r.has_value()) << (s.refused ? *s.refused : "");
    // This flag follows the overall verdict, even where the refusal has nothing to do with track
    // text. A refusal also comes with exactly one error.
    EXPECT_EQ(s.track_text_fits, s.ok);
    EXPECT_EQ(s.refused.has_value(), !s.ok);
    EXPECT_EQ(s.errors.size(), s.ok ? 0u : 1u);
    // Only a successful save has a write method to compare: growth in the preview must mean a full
    // rewrite, and no growth must mean another method.
    if (r) {
      EXPECT_EQ(s.will_grow, std::holds_alternative<orvisk::model::FullRewrite>(r->write_method));
    }
  }
}

// Removing a text channel rewrites the channel sectors it leaves unused and
// the area texts it empties. The dry gate must judge those sectors as the
// write leaves them: judged on the image's old sectors beside the edited
// model, every removal was refused while the save itself went through.
TEST(SavePreview, TheDryGateReadsTheSectorsTheWriteWouldWrite) {
  struct Row {
    const char* name;
    bool two_areas;
    std::uint8_t channel;
  };
  const Row rows[] = {
      {"the second of two channels, both areas", true, 1},
      {"the first of two channels, one area", false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f(row.two_areas);
    // Both ends of the channel list are removed across the rows, because taking out the first
    // channel also moves the second one down.
    const sacd_core::edit::EditPlan remove{{edits::RemoveLocale{row.channel}}};
    const auto s = grow::preview_edits(f.image, remove.edits);
    EXPECT_TRUE(kit::read_file(f.image) == f.original) << "the preview wrote";
    EXPECT_TRUE(leftovers_beside(f.image).empty());
    EXPECT_TRUE(s.ok) << (s.refused ? *s.refused : "");
    EXPECT_FALSE(s.will_grow);
    auto r = writeback::save_edits_typed(f.image, remove, f.backups);
    ASSERT_TRUE(r) << refusal(r);
    // The removal has to go through as a patch of sectors, since a rebuilt image would not
    // exercise the case where old sectors stay in place.
    EXPECT_TRUE(std::holds_alternative<orvisk::model::SectorPatch>(r->write_method));
    const auto saved = read::import_iso(f.image);
    ASSERT_TRUE(saved.has_value());
    // Whichever channel was removed, the one left must answer at index 0.
    EXPECT_NE(saved->master_text(0), nullptr);
    EXPECT_EQ(saved->master_text(1), nullptr) << "one channel is left";
  }
}

// ---- the JSON form ----

TEST(SavePreview, JsonOfEveryOutcome) {
  struct Row {
    const char* name;
    std::function<void(Fixture&)> arrange;
    sacd_core::edit::EditPlan plan;
    std::string golden;
  };
  const auto zeros = [](Fixture& f) { kit::write_file(f.image, std::string(2048 * 600, '\0')); };
  const auto missing = [](Fixture& f) { fs::remove(f.image); };
  const auto toc2_drift = [](Fixture& f) { scribble(f.image, std::uint64_t{f.layout.areas[0].toc2} * 2048 + 84, "\x01"); };
  // The golden capacities follow from three tracks and two channels: the pointer table takes 8 + 2
  // * 3 * 2 = 20 bytes, 4076 + 20 is 2 sectors and 65516 + 20 is 32. The block gains 30 sectors,
  // and the 60 of the growth row are those 30 in both TOC-1 and TOC-2.
  const Row rows[] = {
      {"missing file", missing, album_title("X"), R"j({"ok":false,"collateral":[],"trackTextFits":false,"errors":["The file could not be found - it may have been moved or deleted."],"warnings":[],"charset":"","masterTextUsed":0,"stereoBlockUsed":null,"mchBlockUsed":null,"stereoBlockCap":null,"mchBlockCap":null,"isoWillGrowSectors":0,"willGrow":false,"refused":"The file could not be found - it may have been moved or deleted.","refusal":{"kind":"Other","args":{}},"refusalDiagnostic":"The file could not be found - it may have been moved or deleted.","repairableRefusal":false})j"},
      {"not an SACD image", zeros, album_title("X"), R"j({"ok":false,"collateral":[],"trackTextFits":false,"errors":["the file was not recognised as a SACD image"],"warnings":[],"charset":"","masterTextUsed":0,"stereoBlockUsed":null,"mchBlockUsed":null,"stereoBlockCap":null,"mchBlockCap":null,"isoWillGrowSectors":0,"willGrow":false,"refused":"the file was not recognised as a SACD image","refusal":{"kind":"Other","args":{}},"refusalDiagnostic":"the file was not recognised as a SACD image","repairableRefusal":false})j"},
      {"edit error", {}, {{edits::SetTrackField{0, 99, 0, sacd_core::track_text::TrackField::Title, "x"}}}, R"j({"ok":false,"collateral":[],"trackTextFits":false,"errors":["There is no track 99 - the area has 3 tracks."],"warnings":[],"charset":"","masterTextUsed":0,"stereoBlockUsed":null,"mchBlockUsed":null,"stereoBlockCap":null,"mchBlockCap":null,"isoWillGrowSectors":0,"willGrow":false,"refused":"There is no track 99 - the area has 3 tracks.","refusal":{"kind":"TrackOutOfRange","args":{"track":99,"tracks":3}},"refusalDiagnostic":null,"repairableRefusal":false})j"},
      // Only a TOC-2 copy drift, which the repairs remove: no diagnostic.
      {"layout invalid", toc2_drift, album_title("X"), R"j({"ok":false,"collateral":[],"trackTextFits":false,"errors":["layout validation failed (1): AreaToc area 0: TOC-1 (region index 32) and TOC-2 mirror (region index 40) text_channels disagree (Area TOC-2 must be identical to Area TOC-1 - locale edits must run sync_toc_2_area_toc_from_primary)"],"warnings":[],"charset":"ISO 8859-1","masterTextUsed":0,"stereoBlockUsed":null,"mchBlockUsed":null,"stereoBlockCap":null,"mchBlockCap":null,"isoWillGrowSectors":0,"willGrow":false,"refused":"layout validation failed (1): AreaToc area 0: TOC-1 (region index 32) and TOC-2 mirror (region index 40) text_channels disagree (Area TOC-2 must be identical to Area TOC-1 - locale edits must run sync_toc_2_area_toc_from_primary)","refusal":{"kind":"Other","args":{}},"refusalDiagnostic":null,"repairableRefusal":true})j"},
      {"gate refused", {}, album_title("Refuse Me"), R"j({"ok":false,"collateral":[],"trackTextFits":false,"errors":["this change would make the disc break the standard, so the save would be refused.\nThe disc's Text_Channels description is not filled in as the standard requires.\n      Technical detail: text_channels.n_le_8: the title is refused"],"warnings":[],"charset":"","masterTextUsed":0,"stereoBlockUsed":null,"mchBlockUsed":null,"stereoBlockCap":null,"mchBlockCap":null,"isoWillGrowSectors":0,"willGrow":false,"refused":"this change would make the disc break the standard, so the save would be refused.\nThe disc's Text_Channels description is not filled in as the standard requires.\n      Technical detail: text_channels.n_le_8: the title is refused","refusal":{"kind":"Other","args":{}},"refusalDiagnostic":null,"repairableRefusal":false})j"},
      {"in place", {}, album_title("A New Album Title"), R"j({"ok":true,"collateral":[],"trackTextFits":true,"errors":[],"warnings":[],"charset":"ISO 8859-1","masterTextUsed":100,"stereoBlockUsed":168,"mchBlockUsed":null,"stereoBlockCap":4076,"mchBlockCap":null,"isoWillGrowSectors":0,"willGrow":false,"refused":null,"refusal":null,"refusalDiagnostic":null,"repairableRefusal":false})j"},
      {"growth", {}, long_track_title(), R"j({"ok":true,"collateral":[],"trackTextFits":true,"errors":[],"warnings":[],"charset":"ISO 8859-1","masterTextUsed":97,"stereoBlockUsed":6160,"mchBlockUsed":null,"stereoBlockCap":65516,"mchBlockCap":null,"isoWillGrowSectors":60,"willGrow":true,"refused":null,"refusal":null,"refusalDiagnostic":null,"repairableRefusal":false})j"},
  };
  Catalogue seam(refusing_catalogue);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    if (row.arrange) row.arrange(f);
    // Parsing the golden as ordered_json keeps its keys in written order, so the order of the keys
    // counts as well as their values, while white space does not.
    EXPECT_EQ(grow::to_json(grow::preview_edits(f.image, row.plan.edits)), nlohmann::ordered_json::parse(row.golden));
  }
}

}  // namespace
