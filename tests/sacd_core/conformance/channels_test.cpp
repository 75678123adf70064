// The channel checks on clean stereo and six-channel kit areas and with one
// channel field of an area changed.
#include <gtest/gtest.h>

#include <functional>

#include "audio_discs.hpp"
#include "fixture.hpp"
#include "sacd_core/conformance/channels.hpp"

namespace channels_test {

namespace {

namespace read = sacd_core::read;
using fixture::fail;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;

// Counted with both ends this is 188 - 178 + 1 = 11 positions, as many as the different ids the
// tests below name.
constexpr std::size_t kFirst = 178, kLast = 188;

// No image path is given, so the outcomes rest on the parsed disc alone. That lets the last test
// change records in memory without writing another image.
Outcomes family(const read::Disc& disc) { return fixture::run_positions(fixture::ConformanceCtx(disc, std::nullopt), kFirst, kLast); }
Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

// A rule tied to a channel count passes when an area with that count obeys it, and is not
// applicable when the disc has no such area. The two-area disc therefore passes everything, and a
// disc with one area loses the rules of the other count.
TEST(ChannelChecks, CleanAreasPassAndRulesForOtherCountsDoNotApply) {
  EXPECT_EQ(family(fixture::imaged(audio_discs::dst_two_areas()).disc), all_pass());
  EXPECT_EQ(family(fixture::imaged(audio_discs::plain(2)).disc),
            fixture::with(all_pass(), {{"area_config.extra_setting_range_for_6", na()},
                                       {"track_mode.extra_use_range_for_6", na()}}));
  kit::DiscSpec six = audio_discs::dst_two_areas();
  // The six-channel area left alone also makes area_mute.nch_constraints not applicable, as that
  // rule limits two and five channels.
  six.stereo.reset();
  EXPECT_EQ(family(fixture::imaged(six).disc),
            fixture::with(all_pass(), {{"area_config.extra_setting_zero_for_2_or_5", na()},
                                       {"area_mute.nch_constraints", na()},
                                       {"track_mode.extra_use_zero_for_2_or_5", na()}}));
}

struct Row {
  std::string name;
  std::function<void(kit::DiscSpec&)> spec;
  Outcomes changes;
};

TEST(ChannelChecks, EachBrokenRuleFailsWithItsText) {
  // f is captured by value because the returned function outlives this call. The area is
  // dereferenced unchecked, so the spec must have both areas, as dst_two_areas does.
  const auto stereo = [](std::function<void(kit::AreaSpec&)> f) { return [f](kit::DiscSpec& d) { f(*d.stereo); }; };
  const auto six = [](std::function<void(kit::AreaSpec&)> f) { return [f](kit::DiscSpec& d) { f(*d.multichannel); }; };
  // The expected texts show how the bytes split. area_config carries Loudspeaker_Config in its low
  // bits and Extra_Setting from bit 5, so 0x24 is config 4 with setting 1. track_mode carries
  // Extra_Use from bit 5, so 0x40 is 2 and 0x20 is 1. In the mute bytes 0x08 is flag 1, 0x20 flag
  // 3 and 0x40 flag 4. Extra_Use[2] for tracks[1] shows that the texts count tracks from 1.
  const std::vector<Row> rows = {
      {"Extra_Setting 1 in stereo", stereo([](auto& a) { a.area_config = 0x20; }),
       {{"area_config.extra_setting_zero_for_2_or_5", fail("Extra_Setting = 1 must be 0 for N_Channels = 2")}}},
      {"Extra_Setting 1 in six channels", six([](auto& a) { a.area_config = 0x24; }),
       {{"area_config.extra_setting_range_for_6",
         fail("Extra_Setting = 1 for N_Channels = 6 is Reserved (only 0 is defined)")}}},
      {"Loudspeaker_Config 1 in stereo", stereo([](auto& a) { a.area_config = 1; }),
       {{"loudspeaker_config.values", fail("Loudspeaker_Config = 1 is Reserved (only 0/3/4 are defined)")},
        {"loudspeaker_config.matches_n_channels",
         fail("Loudspeaker_Config Reserved(1) does not match N_Channels = 2 (allowed: N2<->LC0, N5<->LC3, N6<->LC4)")}}},
      {"FiveChannel declared by six channels", six([](auto& a) { a.area_config = 3; }),
       {{"loudspeaker_config.matches_n_channels",
         fail("Loudspeaker_Config FiveChannel does not match N_Channels = 6 (allowed: N2<->LC0, N5<->LC3, N6<->LC4)")}}},
      {"three channels with FiveChannel", six([](auto& a) {
         // Config 3 is a defined value, so only the pairing fails: it belongs to five channels.
         // With no six-channel area left, the two rules for 6 stop applying.
         a.channel_count = 3;
         a.area_config = 3;
       }),
       {{"loudspeaker_config.matches_n_channels",
         fail("Loudspeaker_Config FiveChannel does not match N_Channels = 3 (allowed: N2<->LC0, N5<->LC3, N6<->LC4)")},
        {"area_config.extra_setting_range_for_6", na()},
        {"track_mode.extra_use_range_for_6", na()}}},
      {"three channels with a reserved config", six([](auto& a) {
         // Config 7 fails the value rule alone. Neither 3 channels nor config 7 occurs in an
         // allowed pair, and the pairing rule then reports nothing, unlike config 1 in stereo,
         // where the count does have its own config.
         a.channel_count = 3;
         a.area_config = 7;
       }),
       {{"loudspeaker_config.values", fail("Loudspeaker_Config = 7 is Reserved (only 0/3/4 are defined)")},
        {"area_config.extra_setting_range_for_6", na()},
        {"track_mode.extra_use_range_for_6", na()}}},
      {"a reserved Area_Mute_Flags bit", stereo([](auto& a) { a.area_mute_flags = 0x81; }),
       {{"area_mute.reserved_bits_zero",
         fail("Area_Mute_Flags Reserved bits (b7 + b2..b0, mask 0x87) are non-zero (byte 0x81)")}}},
      {"AMF1 in stereo", stereo([](auto& a) { a.area_mute_flags = 0x08; }),
       {{"area_mute.nch_constraints", fail("N_Channels = 2 requires AMF1..AMF4 all 0")},
        {"area_mute.amf_is_and_of_tmf", fail("AMF1 (true) != AND over all tracks of TMF1 (false)")}}},
      {"AMF4 with five channels", six([](auto& a) {
         a.channel_count = 5;
         a.area_config = 3;
         a.area_mute_flags = 0x40;
         // Setting the flag in the tracks too keeps AMF4 equal to the AND of TMF4, so the channel
         // count rule is the only failure.
         for (auto& t : a.tracks) t.track_flags = 0x40;
       }),
       {{"area_mute.nch_constraints", fail("N_Channels = 5 requires AMF4 = 0")},
        {"area_config.extra_setting_range_for_6", na()},
        {"track_mode.extra_use_range_for_6", na()}}},
      {"AMF3 with five channels", six([](auto& a) {
         a.channel_count = 5;
         a.area_config = 3;
         // Five channels may set AMF3 though not AMF4, so nothing fails once the tracks agree.
         a.area_mute_flags = 0x20;
         for (auto& t : a.tracks) t.track_flags = 0x20;
       }),
       {{"area_config.extra_setting_range_for_6", na()}, {"track_mode.extra_use_range_for_6", na()}}},
      {"AMF1 against TMF1 of one track only", six([](auto& a) {
         a.area_mute_flags = 0x08;
         // One flagged track is not enough: true AND false over the tracks is false, while the
         // area claims true.
         a.tracks[0].track_flags = 0x08;
       }),
       {{"area_mute.amf_is_and_of_tmf", fail("AMF1 (true) != AND over all tracks of TMF1 (false)")}}},
      {"AMF1 against TMF1 of every track", six([](auto& a) {
         a.area_mute_flags = 0x08;
         // With the flag in each track the AND is true, and six channels, unlike stereo, may set
         // AMF1, so the baseline stands.
         for (auto& t : a.tracks) t.track_flags = 0x08;
       }),
       {}},
      {"Extra_Use in stereo", stereo([](auto& a) { a.tracks[1].track_mode = 0x40; }),
       {{"track_mode.extra_use_zero_for_2_or_5", fail("Track_Mode Extra_Use[2] = 2 must be 0 for N_Channels = 2")}}},
      {"Extra_Use in six channels", six([](auto& a) { a.tracks[0].track_mode = 0x20; }),
       {{"track_mode.extra_use_range_for_6",
         fail("Track_Mode Extra_Use[1] = 1 for N_Channels = 6 is Reserved (only 0 is defined)")}}},
      {"Area_Copy_Management 0x10", stereo([](auto& a) { a.area_copy_management = 0x10; }),
       {{"area_copy_management.reserved_bits_zero",
         fail("Area_Copy_Management Reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x10)")}}},
      {"Area_Copy_Management 0x01", stereo([](auto& a) { a.area_copy_management = 0x01; }),
       {{"area_copy_management.track_attribute_zero",
         fail("Track_Attribute (Area_Copy_Management bits b0..b3, mask 0x0F) is non-zero (byte 0x01) but the SACD "
              "standard requires all 4 bits = 0")}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh spec per row keeps one row's change out of the next. Comparing the full set of
    // outcomes also shows that the change disturbs no other check.
    kit::DiscSpec spec = audio_discs::dst_two_areas();
    row.spec(spec);
    EXPECT_EQ(family(fixture::imaged(spec).disc), fixture::with(all_pass(), row.changes));
  }
}

TEST(ChannelChecks, UnparsedRecordsAndAFailureInAnotherArea) {
  auto m = fixture::imaged(audio_discs::dst_two_areas());
  read::Disc no_trl2 = m.disc;
  // An opaque region takes the place of the parsed record, as for a Track_List_2 that did not
  // parse. Only the first area loses it, yet both Extra_Use rules become undecided, while the
  // rules that need the Area TOC alone still pass.
  for (auto& r : no_trl2.areas[0].toc_1)
    if (r.get_if<sacd_core::trl2::Trl2>()) r = read::OpaqueRegion{read::OpaqueKind::Trl2, 0, kit::kSector};
  EXPECT_EQ(family(no_trl2),
            fixture::with(all_pass(),
                          {{"area_mute.amf_is_and_of_tmf",
                            undecided("an audio area's TOC or Track_List_2 did not parse, so the Area Mute Flags could "
                                      "not be compared against the per-track ones")},
                           {"track_mode.extra_use_zero_for_2_or_5",
                            undecided("an audio area's TOC or Track_List_2 did not parse, so this rule could not be "
                                      "checked against it")},
                           {"track_mode.extra_use_range_for_6",
                            undecided("an audio area's TOC or Track_List_2 did not parse, so this rule could not be "
                                      "checked against it")}}));
  // The first area's TOC gone, the second's copy management broken: the failure wins.
  read::Disc d = m.disc;
  d.areas[0].toc_1.front() = read::OpaqueRegion{read::OpaqueKind::AreaToc, 0, kit::kSector};
  // 0x20 lies within the mask 0xF0. A failure outranks undecided, and undecided outranks pass: the
  // loudspeaker rule, which the second area obeys, ends undecided below.
  fixture::first<sacd_core::area_toc::AreaToc>(d.areas[1].toc_1).area_copy_management = 0x20;
  const auto o = family(d);
  EXPECT_EQ(o.at("area_copy_management.reserved_bits_zero"),
            fail("Area_Copy_Management Reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x20)"));
  EXPECT_EQ(o.at("loudspeaker_config.values"),
            undecided("an audio area's TOC did not parse, so its channel configuration could not be checked"));
  read::Disc none = m.disc;
  // With no area at all the rules are not applicable rather than passed.
  none.areas.clear();
  EXPECT_EQ(family(none), fixture::all_of(kFirst, kLast, na()));
}

}  // namespace

}  // namespace channels_test
