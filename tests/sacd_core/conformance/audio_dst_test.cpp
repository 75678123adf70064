// The Area TOC's audio coding checks on clean plain DSD and DST kit areas
// and with Area_Flags or Max_Byte_Rate changed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "audio_discs.hpp"
#include "fixture.hpp"
#include "sacd_core/conformance/audio_dst.hpp"

namespace audio_dst_test {

namespace {

namespace read = sacd_core::read;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;

// The Area TOC entries of the family, by id.
Outcomes family(const read::Disc& disc) {
  // No path is given, so these six checks work from the parsed tables alone. Their positions form
  // two ranges; the ones between, 166 to 173, are run by sampled().
  Outcomes out = fixture::run_positions(fixture::ConformanceCtx(disc, std::nullopt), 164, 165);
  out.merge(fixture::run_positions(fixture::ConformanceCtx(disc, std::nullopt), 174, 177));
  return out;
}

// The two Area_Flags rules are taken to pass and the four rate rules not to apply, then `changes`
// replaces single entries. The tests compare this with the whole family map, so a side effect on a
// rule that a row does not name also breaks the test.
Outcomes expect(std::initializer_list<std::pair<const std::string, fixture::CheckOutcome>> changes) {
  Outcomes all = fixture::all_of(164, 165, pass());
  all.merge(fixture::all_of(174, 177, na()));
  return fixture::with(all, Outcomes(changes));
}

TEST(AudioCodingChecks, CleanAreasPassTheRulesThatConcernThem) {
  EXPECT_EQ(family(fixture::imaged(audio_discs::plain(2)).disc), expect({{"max_byte_rate.plaindsd14_value", pass()}}));
  EXPECT_EQ(family(fixture::imaged(audio_discs::plain(3)).disc), expect({{"max_byte_rate.plaindsd16_value", pass()}}));
  EXPECT_EQ(family(fixture::imaged(audio_discs::dst_two_areas()).disc),
            expect({{"max_byte_rate.dst_stereo_cap", pass()}, {"max_byte_rate.dst_mch_cap", pass()}}));
  // The kit's default area is plain DSD in 14-sector groups.
  EXPECT_EQ(family(fixture::imaged(kit::DiscSpec{}).disc), expect({{"max_byte_rate.plaindsd14_value", pass()}}));
}

struct Row {
  std::string name;
  std::function<kit::DiscSpec()> spec;
  Outcomes want;
};

TEST(AudioCodingChecks, EachBrokenRuleFailsWithItsText) {
  // `f` is captured by value because the returned closure outlives this call. It runs after
  // put_audio has set up the area, so a row overrides one field of an otherwise clean disc.
  const auto plain = [](std::function<void(kit::AreaSpec&)> f) {
    return [f] {
      kit::DiscSpec d = audio_discs::plain(2);
      f(*d.stereo);
      return d;
    };
  };
  const auto dst = [](std::function<void(kit::DiscSpec&)> f) {
    return [f] {
      kit::DiscSpec d = audio_discs::dst_two_areas();
      f(d);
      return d;
    };
  };
  // The Plain DSD rates are exact values. At 75 frames a second and 3 frames to a group there are
  // 25 groups a second: 25 * 14 * 2048 = 716800 and 25 * 16 * 2048 = 819200. The DST rates are
  // upper limits, so 839680 passes and 839681 fails. The low four bits of Area_Flags hold the
  // format: 0x12 is still format 2 and keeps its rate rule, while format 1 selects no rate rule at
  // all.
  const std::vector<Row> rows = {
      {"plain DSD with six channels", plain([](auto& a) { a.channel_count = 6; }),
       expect({{"area_flags.frame_format_values",
                fail("Frame_Format = 2 (Plain DSD) is 2-Channel Stereo only, but N_Channels = 6")},
               {"max_byte_rate.plaindsd14_value", pass()}})},
      {"Frame_Format 1", plain([](auto& a) { a.area_flags = 1; }),
       expect({{"area_flags.frame_format_values", fail("Frame_Format = 1 is not one of 0/2/3 (1 and 4..15 are Reserved)")}})},
      {"Area_Flags 0x12", plain([](auto& a) { a.area_flags = 0x12; }),
       expect({{"area_flags.reserved_zero", fail("Area_Flags reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x12)")},
               {"max_byte_rate.plaindsd14_value", pass()}})},
      {"716801 in 14-sector groups", plain([](auto& a) { a.max_byte_rate = 716801; }),
       expect({{"max_byte_rate.plaindsd14_value", fail("Plain DSD (14-Sector) Max_Byte_Rate = 716801 is not 716800")}})},
      {"716800 in 16-sector groups", [] {
         // The plain helper is tied to format 2, so this row builds format 3 itself. Its rate
         // would be right for 14-sector groups, which shows that the expected value follows the
         // frame format.
         kit::DiscSpec d = audio_discs::plain(3);
         d.stereo->max_byte_rate = 716800;
         return d;
       },
       expect({{"max_byte_rate.plaindsd16_value", fail("Plain DSD (16-Sector) Max_Byte_Rate = 716800 is not 819200")}})},
      {"DST stereo at 839680", dst([](auto& d) { d.stereo->max_byte_rate = 839680; }),
       expect({{"max_byte_rate.dst_stereo_cap", pass()}, {"max_byte_rate.dst_mch_cap", pass()}})},
      {"DST stereo at 839681", dst([](auto& d) { d.stereo->max_byte_rate = 839681; }),
       expect({{"max_byte_rate.dst_stereo_cap", fail("DST stereo Max_Byte_Rate = 839681 exceeds 839680")},
               {"max_byte_rate.dst_mch_cap", pass()}})},
      {"DST five channels at 1873921", dst([](auto& d) {
         d.multichannel->channel_count = 5;
         d.multichannel->max_byte_rate = 1873921;
       }),
       expect({{"max_byte_rate.dst_stereo_cap", pass()},
               {"max_byte_rate.dst_mch_cap", fail("DST multichannel Max_Byte_Rate = 1873921 exceeds 1873920")}})},
      {"DST at 0xFFFFFFFF", dst([](auto& d) { d.multichannel->max_byte_rate = 0xFFFFFFFF; }),
       expect({{"max_byte_rate.dst_stereo_cap", pass()},
               {"max_byte_rate.dst_mch_cap", fail("DST multichannel Max_Byte_Rate = 4294967295 exceeds 1873920")}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(family(fixture::imaged(row.spec()).disc), row.want);
  }
}

TEST(AudioCodingChecks, AnUnparsedTocIsUndecidedUnlessAnotherAreaFails) {
  auto m = fixture::imaged(audio_discs::dst_two_areas());
  read::Disc d = m.disc;
  // Only the copy's stereo area loses its parsed TOC. The multichannel area still parses and is
  // clean, yet all six outcomes become undecided: a pass in one area does not make up for an area
  // that could not be judged.
  d.areas[0].toc_1.front() = read::OpaqueRegion{read::OpaqueKind::AreaToc, 0, kit::kSector};
  const auto why = undecided("an audio area's TOC did not parse, so its audio coding could not be checked");
  Outcomes all_undecided = fixture::all_of(164, 165, why);
  all_undecided.merge(fixture::all_of(174, 177, why));
  EXPECT_EQ(family(d), all_undecided);
  // 0x30 sets reserved bits 4 and 5 and leaves the low four bits at 0, so the area still reads as
  // DST. A failure here outranks the undecided area 0.
  fixture::first<sacd_core::area_toc::AreaToc>(d.areas[1].toc_1).area_flags = 0x30;
  EXPECT_EQ(family(d).at("area_flags.reserved_zero"),
            fail("Area_Flags reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x30)"));
}

}  // namespace

namespace {

constexpr std::uint64_t S = kit::kSector;

Outcomes sampled(const read::Disc& disc, const std::optional<std::filesystem::path>& path) {
  return fixture::run_positions(fixture::ConformanceCtx(disc, path), 166, 173);
}

// Splits a frame count at 75 frames a second and 4500 a minute: 4576 gives 4576 / 4500 = 1, 61 %
// 60 = 1 and 4576 % 75 = 1, so 1:01:01. The minute must fit a byte, so `n` has to stay below
// 1152000.
kit::TimeCode tc_of(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n / 4500), static_cast<std::uint8_t>(n / 75 % 60), static_cast<std::uint8_t>(n % 75)};
}

// A plain DSD stereo disc (format 2, audio from LSN 550) with its own time codes or sector defects.
kit::DiscSpec plain_with(std::function<void(kit::AudioSpec&)> f) {
  kit::DiscSpec d;
  kit::AudioSpec a;
  a.frame_format = 2;
  a.frames = audio_discs::plain_frames(150);
  a.track_frames = {75, 75};
  // Must come before put_audio, which takes `a` as it then stands; later defects or time codes
  // would not reach the disc.
  f(a);
  kit::put_audio(*d.stereo, a);
  return d;
}

TEST(AudioSampleChecks, CleanAreasPassAndNothingIsReadWithoutAPath) {
  // What a clean format 2 disc gives: the three rules on DST frame information and the 16-sector
  // rule do not apply. The format 3 case reuses it and only swaps the 14- and 16-sector entries.
  const Outcomes plain = fixture::with(fixture::all_of(166, 173, pass()),
                                       {{"frame_info.ch_bits_match_n_channels", na()},
                                        {"frame_info.n_sectors_matches_span", na()},
                                        {"dst.frame_info_structure", na()},
                                        {"audio.plain_dsd_16_sector_format", na()}});
  auto p2 = fixture::imaged(audio_discs::plain(2));
  EXPECT_EQ(sampled(p2.disc, p2.path), plain);
  auto p3 = fixture::imaged(audio_discs::plain(3));
  EXPECT_EQ(sampled(p3.disc, p3.path),
            fixture::with(plain, {{"audio.plain_dsd_14_sector_format", na()}, {"audio.plain_dsd_16_sector_format", pass()}}));
  auto dst = fixture::imaged(audio_discs::dst_two_areas());
  EXPECT_EQ(sampled(dst.disc, dst.path),
            fixture::with(fixture::all_of(166, 173, pass()),
                          {{"audio.plain_dsd_14_sector_format", na()}, {"audio.plain_dsd_16_sector_format", na()}}));
  EXPECT_EQ(sampled(dst.disc, std::nullopt),
            fixture::with(fixture::all_of(166, 173, na()),
                          {{"frame_info.time_code_increases_contiguously",
                            undecided("fewer than two Multiplexed Frame Time Codes could be read from the start of an "
                                      "area, so their contiguity could not be judged")}}));
}

TEST(AudioSampleChecks, ReadsStayInsideTheirSample) {
  auto dst = fixture::imaged(audio_discs::dst_two_areas());
  auto plain = fixture::imaged(audio_discs::plain(3));
  // Pairs a position with the most reads it may make in one area. The disc has two audio areas,
  // hence the factor 2 below: position 168 may make up to 34 reads in all.
  const std::pair<std::uint64_t, std::size_t> limits[] = {{166, 1}, {167, 1}, {168, 17}, {169, 48}, {170, 48}, {171, 48}};
  for (const auto& [position, most] : limits) {
    fixture::ReadLog log;
    // The log is new on each pass, so counts do not add up across positions. The first and last
    // position are the same, so the map holds one entry and begin() is the check in question.
    const auto o = fixture::run_positions(fixture::ConformanceCtx(dst.disc, dst.path, {}, log.observer()), position, position);
    EXPECT_EQ(o.begin()->second, pass()) << position;
    EXPECT_GT(log.reads.size(), 0U) << position;
    EXPECT_LE(log.reads.size(), 2 * most) << position;
  }
  fixture::ReadLog log;
  fixture::run_positions(fixture::ConformanceCtx(plain.disc, plain.path, {}, log.observer()), 173, 173);
  EXPECT_EQ(log.reads.size(), 16U);
}

struct SampleRow {
  std::string name;
  std::function<kit::Image()> image;
  Outcomes want;  // the ids compared
};

TEST(AudioSampleChecks, EachBrokenRuleFailsWithItsText) {
  const auto built = [](std::function<kit::DiscSpec()> f) { return [f] { return kit::build(f()); }; };
  // The first Frame_Info byte of a DST area's first sector: N_Sectors and Ch_Bits.
  const auto frame_info_byte = [](kit::Image& img, std::size_t area) -> std::uint8_t& {
    std::uint8_t* s = img.bytes.data() + img.layout.areas[area].audio_start * S;
    // The sector opens with a header byte whose top three bits count the packets, followed by two
    // bytes per packet and a three-byte time code; with two packets the wanted byte is at 1 + 4 +
    // 3 = 8. Callers write through the returned reference, which holds only while `img.bytes` is
    // not resized.
    return s[1 + 2 * (s[0] >> 5) + 3];
  };
  const std::vector<SampleRow> rows = {
      {"SD bytes in sector 0",
       built([] { return plain_with([](auto& a) { a.defects = {{kit::AudioDefect::Kind::SupplementaryData, 0, 0}}; }); }),
       {{"audio.plain_dsd_14_sector_format",
         fail("in the area starting at LSN 550, Sector n+0 of the first group (LSN 550) is the first Sector of the "
              "Track Area, and its Supplementary Data Packet - the last of a group that does not exist - is not all "
              "zero")}}},
      {"the n+4 frame start on the wrong packet",
       built([] { return plain_with([](auto& a) { a.defects = {{kit::AudioDefect::Kind::MisplacedStart, 4, 0}}; }); }),
       {{"audio.plain_dsd_14_sector_format",
         fail("in the area starting at LSN 550, Sector n+4 of the first group (LSN 554) holds SD 22, Audio 1344 (frame "
              "start), Audio 672 with 1 Frame_Info; the format lays it out as SD 22, Audio 1344, Audio 672 (frame "
              "start)")},
        {"frame_info.time_code_increases_contiguously", pass()}}},
      {"a time-code jump",
       built([] {
         return plain_with([](auto& a) {
           // Frames 0 to 2 keep their codes and later ones run a frame ahead, so frame 3 carries
           // 4. That frame opens the second 14-sector group, at LSN 550 + 14 = 564. Each code is
           // still in range by itself.
           for (std::uint32_t i = 0; i < 150; ++i) a.time_codes.push_back(tc_of(i < 3 ? i : i + 1));
         });
       }),
       {{"frame_info.time_code_increases_contiguously",
         fail("in the area starting at LSN 550, one Multiplexed Frame's Time Code is 0:00:02 and the next is 0:00:04 "
              "(LSN 564); the SACD standard requires the Time Code to increase contiguously - by exactly one frame - "
              "throughout the Track Area")},
        {"frame_info.time_code_fields_in_range", pass()}}},
      {"0:00:74 then a stored 0:00:75",
       built([] {
         return plain_with([](auto& a) {
           for (std::uint32_t i = 0; i < 150; ++i) a.time_codes.push_back(tc_of(74 + i));
           // Replaces 0:01:00. Counted in frames, 0:00:75 is still 75, between 74 and 76, so
           // contiguity passes and only the range rule objects.
           a.time_codes[1] = {0, 0, 75};
         });
       }),
       {{"frame_info.time_code_fields_in_range",
         fail("the Multiplexed Frame that starts in the Sector at LSN 554 has Time Code 0:00:75; the SACD standard "
              "allows Seconds 0 to 59 and Frames 0 to 74")},
        {"frame_info.time_code_increases_contiguously", pass()}}},
      {"N_Sectors 8 in stereo",
       [=] {
         kit::Image img = kit::build(audio_discs::dst_two_areas());
         auto& b = frame_info_byte(img, 0);
         // N_Sectors sits in bits 2 to 6; the mask 0x83 keeps the channel bits 7, 1 and 0. Eight
         // is one past the stereo limit and also differs from the single sector the frame spans,
         // so two rules fail.
         b = static_cast<std::uint8_t>((b & 0x83) | (8 << 2));
         return img;
       },
       {{"dst.frame_info_structure",
         fail("the Multiplexed Frame that starts in the Sector at LSN 584 declares N_Sectors 8; in an area of 2 "
              "channels the SACD standard allows 1 to 7")},
        {"frame_info.n_sectors_matches_span",
         fail("the first Multiplexed Frame at LSN 584 declares N_Sectors = 8 but spans 1 Sector(s)")}}},
      {"N_Sectors 0",
       [=] {
         kit::Image img = kit::build(audio_discs::dst_two_areas());
         auto& b = frame_info_byte(img, 0);
         b = static_cast<std::uint8_t>(b & 0x83);
         return img;
       },
       {{"dst.frame_info_structure",
         fail("the Multiplexed Frame that starts in the Sector at LSN 584 declares N_Sectors 0; in an area of 2 "
              "channels the SACD standard allows 1 to 7")}}},
      {"Ch_Bits 001 with 6 channels",
       [=] {
         kit::Image img = kit::build(audio_discs::dst_two_areas());
         auto& b = frame_info_byte(img, 1);
         // The opposite mask, 0x7C, keeps N_Sectors and clears the channel bits. Bit 7 is the
         // first digit of the combination and bit 0 the last, so 0x01 writes 001, which stands for
         // five channels.
         b = static_cast<std::uint8_t>((b & 0x7C) | 0x01);
         return img;
       },
       {{"frame_info.ch_bits_match_n_channels",
         fail(fmt::format("the first audio frame at LSN {} encodes N_Channels = 5 in Ch_Bit_1/2/3, but the Area TOC "
                          "declares 6",
                          kit::plan(audio_discs::dst_two_areas()).layout.areas[1].audio_start))}}},
      {"Ch_Bits 100",
       [=] {
         kit::Image img = kit::build(audio_discs::dst_two_areas());
         auto& b = frame_info_byte(img, 0);
         b = static_cast<std::uint8_t>((b & 0x7C) | 0x80);
         return img;
       },
       {{"frame_info.ch_bits_match_n_channels",
         fail("the first audio frame at LSN 584 carries the Ch_Bit_1/2/3 combination 100, which the SACD standard "
              "reserves for future use")}}},
      {"plain audio declared as DST",
       built([] {
         kit::DiscSpec d = audio_discs::plain(2);
         // The audio was already prepared as Plain DSD, so only the declared format changes and
         // the two disagree.
         d.stereo->area_flags = 0;
         return d;
       }),
       {{"audio.dst_coded_iff_frame_format",
         fail("the first audio sector at LSN 550 has DST_Coded = 0, but the Area TOC's Frame_Format is 0: Frame_Format "
              "0 (DST coded) needs DST_Coded = 1, Frame_Format 2 or 3 (Plain DSD) needs DST_Coded = 0")}}},
  };
  for (const SampleRow& row : rows) {
    SCOPED_TRACE(row.name);
    kit::Image img = row.image();
    auto m = fixture::imaged(img.bytes, img.layout);
    const Outcomes got = sampled(m.disc, m.path);
    // Compares only the ids the row lists, since one defect can disturb other rules as well; at()
    // throws if the run gave no outcome for a listed id.
    for (const auto& [id, want] : row.want) EXPECT_EQ(got.at(id), want) << id;
  }
}

TEST(AudioSampleChecks, ReadFailuresAreUnreadable) {
  auto m = fixture::imaged(audio_discs::plain(2));
  // Leaves ten audio sectors, LSN 550 to 559. The first one is whole, so the DST_Coded rule still
  // passes, while rules that go further into the 14-sector group run off the end of the file.
  std::filesystem::resize_file(m.path, (m.layout.areas[0].audio_start + 10) * S);
  const Outcomes cut = sampled(m.disc, m.path);
  EXPECT_EQ(cut.at("audio.plain_dsd_14_sector_format"), io("read failed: UnexpectedEof"));
  EXPECT_EQ(cut.at("frame_info.time_code_fields_in_range"), io("read failed: UnexpectedEof"));
  EXPECT_EQ(cut.at("frame_info.time_code_increases_contiguously"), io("read failed: UnexpectedEof"));
  EXPECT_EQ(cut.at("audio.dst_coded_iff_frame_format"), pass());
  // The parsed tables in `m.disc` stay as they were, so the checks still try to read and now fail
  // at opening the file, including the one that passed on the cut image.
  std::filesystem::remove(m.path);
  const Outcomes gone = sampled(m.disc, m.path);
  for (const char* id : {"audio.dst_coded_iff_frame_format", "frame_info.time_code_increases_contiguously",
                         "frame_info.time_code_fields_in_range", "audio.plain_dsd_14_sector_format"})
    EXPECT_EQ(gone.at(id), io("open failed: NotFound")) << id;
}

}  // namespace

}  // namespace audio_dst_test
