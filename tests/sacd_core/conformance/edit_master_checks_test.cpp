// The Edited Master families against files from the Edited Master writers,
// patched, and against records the reader would never make.
#include <gtest/gtest.h>

#include "extracted_fixture.hpp"

namespace edit_master_checks_test {

namespace {

using fixture::fail;
using fixture::na;
using fixture::pass;
using xf::Bytes;
using xf::kEm;
using xf::marker_at;
using xf::MarkType;
using xf::Patch;

// At 75 frames a second 240 frames is 3.2 seconds. That leaves room for two tracks above the
// 75-frame minimum: 100 frames from 0 to 100 and 140 from 100 to the TrackStop.
constexpr std::uint32_t kFrames = 240;

// ProgramStart and the first TrackStart at 0, a second track at 100, an
// index inside each track and a TrackStop at the end of the audio.
std::vector<xf::Marker> program() {
  // The order matters to other tests, which address these markers by number: 2 is the Index at
  // frame 30, 3 the TrackStart at 100 and the last one the TrackStop. The frames must also ascend,
  // or the baseline itself would break em.markers_ascending.
  return {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart), marker_at(30, MarkType::Index),
          marker_at(100, MarkType::TrackStart), marker_at(150, MarkType::Index),    marker_at(kFrames, MarkType::TrackStop)};
}

// With the default marks this yields a master that passes the whole family, so a test can change
// one thing and see what that alone does. The marker list is a parameter because some rules are
// tested with files that really carry the odd set.
Bytes master(std::uint8_t channels, bool dst, std::vector<xf::Marker> marks = program()) {
  container_test::EmSpec s;
  s.channels = channels;
  s.dst = dst;
  s.frames = kFrames;
  s.markers = std::move(marks);
  sacd_core::audio::container::id3v2::Id3v2Builder tag;
  tag.add_text({'T', 'I', 'T', '2'}, "One");
  // One tag, no more: read_em fills the tag slot when the file has exactly one ID3 chunk.
  s.tags.id3_tags.push_back(tag);
  return container_test::em_bytes(s);
}

// Saves, patches and reads back in one step. The result holds the parsed record and tag rather
// than a path, so callers can copy and edit it after the directory object is gone.
xf::Read read_master(const Bytes& b, const std::vector<Patch>& patches = {}) {
  kit::TempDir dir("orvisk-em");
  return xf::read_em(xf::saved(dir, b, patches));
}

// The offset of the body of the `k`-th MARK chunk (from 0).
std::uint64_t mark_body(const Bytes& b, int k) {
  std::uint64_t at = 0;
  // The first search starts at 0 and each later one 4 bytes past the last hit, so it can't find
  // the same id again. For k = 2 that makes three searches. The match is on raw bytes, so MARK
  // must not turn up earlier in the file in some other role.
  for (int i = 0; i <= k; ++i) at = xf::find(b, "MARK", i == 0 ? 0 : at + 4);
  // A DSDIFF chunk header is 12 bytes, a 4-byte id and an 8-byte size, and the body follows it.
  return at + 12;
}

// Covers six files, three channel counts each as DSD and DST. Whole outcome maps are compared, so
// a wrong verdict from any entry in the span shows up.
TEST(EditMasterChecks, WriterMastersPassDsdAndDstWithTwoFiveAndSixChannels) {
  for (std::uint8_t ch : {2, 5, 6}) {
    for (bool dst : {false, true}) {
      const auto r = read_master(master(ch, dst));
      fixture::Outcomes want = xf::all(kEm, pass());
      // DSD audio has no DST sub-chunks to judge, so these two entries must answer not applicable
      // instead of pass.
      if (!dst) {
        want["em.dst_framerate_75"] = na();
        want["em.required_dst_subchunks"] = na();
      }
      // The braces turn the 8-bit channel count into an int; streamed as it is, it would print as
      // a character.
      EXPECT_EQ(xf::run(r, kEm), want) << int{ch} << (dst ? " DST" : " DSD");
      EXPECT_TRUE(r.tag.has_value());
    }
  }
}

// A default Read leaves the edit_master pointer null, and every entry of the family has to answer
// not applicable without touching the record.
TEST(EditMasterChecks, EmptySlotIsNotApplicable) { EXPECT_EQ(xf::run({}, kEm), xf::all(kEm, na())); }

// The changes hold just the ids whose outcome differs from the DSD baseline. An empty map
// therefore says that the marker set is allowed and the full family still passes.
struct Row {
  const char* name;
  std::vector<xf::Marker> markers;
  fixture::Outcomes changes;
};

// Marker sets the writer lays down as given.
TEST(EditMasterChecks, MarkerRulesFailWithTheirTexts) {
  auto with_extra = [](std::initializer_list<xf::Marker> extra) {
    auto m = program();
    // Inserting before the last marker keeps the TrackStop at the end, so the extras land in the
    // second track. Their frames must lie between 150 and 240 to keep the list ascending.
    m.insert(m.end() - 1, extra);
    return m;
  };
  // Messages count tracks and markers from 0. In the 30-frame row, Track 0 runs from 0 to the next
  // TrackStart at 30, and 30 is below 75. In the row with an Index between tracks, Track 0 ends at
  // its TrackStop at 90 and the next starts at 100, so marker 3 at 95 belongs to neither. Where
  // the tracks can't be worked out, the rules that depend on them are expected to be not
  // applicable, so one cause doesn't produce several failures.
  const Row rows[] = {
      {"first TrackStart after the ProgramStart",
       {marker_at(0, MarkType::ProgramStart), marker_at(150, MarkType::TrackStart), marker_at(kFrames, MarkType::TrackStop)},
       {}},
      {"a second Index in the last track", with_extra({marker_at(180, MarkType::Index)}), {}},
      {"first track of 30 frames",
       {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart), marker_at(30, MarkType::TrackStart),
        marker_at(kFrames, MarkType::TrackStop)},
       {{"em.track_min_1s", fail("EM Track 0 is 30 frames, shorter than the 75-frame (1 s) minimum (DSDIFF §4.3, p.33)")},
        {"em.index_inside_track", na()},
        {"em.max_254_indexes_per_track", na()},
        {"mark.track_definition", na()}}},
      {"last track without an end",
       {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart), marker_at(100, MarkType::TrackStart)},
       {{"em.track_min_1s", na()},
        {"em.index_inside_track", na()},
        {"em.max_254_indexes_per_track", na()},
        {"em.max_program_duration", na()},
        {"mark.track_definition",
         fail("EM Track 1 has no following TrackStart/TrackStop to end it (DSDIFF §3.7.2, p.29)")}}},
      {"TrackStop before the first TrackStart",
       {marker_at(0, MarkType::ProgramStart), marker_at(10, MarkType::TrackStop), marker_at(20, MarkType::TrackStart),
        marker_at(kFrames, MarkType::TrackStop)},
       {{"em.track_min_1s", na()},
        {"em.index_inside_track", na()},
        {"em.max_254_indexes_per_track", na()},
        {"mark.track_definition",
         fail("EM marker set is desynced - TrackStop precedes the first TrackStart (DSDIFF §3.7.2, p.29)")}}},
      {"an Index between tracks",
       {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart), marker_at(90, MarkType::TrackStop),
        marker_at(95, MarkType::Index), marker_at(100, MarkType::TrackStart), marker_at(kFrames, MarkType::TrackStop)},
       {{"em.index_inside_track", fail("EM Index marker 3 at frame 95 lies inside no Track (DSDIFF §4.3, p.33)")}}},
      {"no ProgramStart",
       {marker_at(0, MarkType::TrackStart), marker_at(kFrames, MarkType::TrackStop)},
       {{"em.max_program_duration", na()},
        {"em.program_start_present",
         fail("the EM has 0 ProgramStart markers, but a Program must start with exactly one (DSDIFF §3.7.2, p.27)")}}},
      {"two ProgramStarts",
       {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart), marker_at(100, MarkType::ProgramStart),
        marker_at(kFrames, MarkType::TrackStop)},
       {{"em.program_start_present",
         fail("the EM has 2 ProgramStart markers, but a Program must start with exactly one (DSDIFF §3.7.2, p.27)")}}},
      {"a ProgramStart on the second TrackStart",
       {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart), marker_at(100, MarkType::ProgramStart),
        marker_at(100, MarkType::TrackStart), marker_at(kFrames, MarkType::TrackStop)},
       {{"em.unique_timestamps", fail("EM has 2 markers sharing time stamp 100; only ProgramStart+first-TrackStart may "
                                      "coincide (DSDIFF §4.3, p.33)")},
        {"em.program_start_present",
         fail("the EM has 2 ProgramStart markers, but a Program must start with exactly one (DSDIFF §3.7.2, p.27)")}}},
      {"no markers", {},
       {{"em.required_chunks", fail("EM is missing required chunk(s): MARK (DSDIFF §4.2, p.32)")},
        {"em.track_min_1s", na()},
        {"em.index_inside_track", na()},
        {"em.max_254_indexes_per_track", na()},
        {"em.max_program_duration", na()},
        {"em.program_start_present",
         fail("the EM has 0 ProgramStart markers, but a Program must start with exactly one (DSDIFF §3.7.2, p.27)")},
        {"mark.track_definition", fail("the EM has no Track at all (no TrackStart marker), but a Program is one or more "
                                       "Tracks (DSDIFF §3.7.2, p.27)")}}},
  };
  // The inner call turns the two DST entries to not applicable, and the outer one lays the row's
  // changes on top. The row goes last so that it wins on any id both name.
  for (const auto& row : rows)
    EXPECT_EQ(xf::run(read_master(master(2, false, row.markers)), kEm),
              fixture::with(fixture::with(xf::all(kEm, pass()),
                                          {{"em.dst_framerate_75", na()}, {"em.required_dst_subchunks", na()}}),
                            row.changes))
        << row.name;
  // A TrackStart and an Index at frame 180 share it.
  const auto shared = xf::run(read_master(master(2, false, with_extra({marker_at(180, MarkType::TrackStart),
                                                                         marker_at(180, MarkType::Index)}))),
                              kEm);
  // Looks at one id because the added TrackStart also splits the second track, which is beside the
  // point here. The at call throws on an unknown id, so a renamed entry can't slip by unnoticed.
  EXPECT_EQ(shared.at("em.unique_timestamps"),
            fail("EM has 2 markers sharing time stamp 180; only ProgramStart+first-TrackStart may coincide (DSDIFF "
                 "§4.3, p.33)"));
}

// Offsets are taken from the unpatched files and stay valid because each patch has the same length
// as the field it replaces, which also leaves the chunk sizes right.
TEST(EditMasterChecks, PatchedMarksAndChannels) {
  const Bytes clean = master(2, false);
  const Bytes six = master(6, false);
  // Skips the 12-byte header and the 2-byte channel count to reach the first channel id. Ids are 4
  // bytes each, so adding 8 lands on the third, and the 8-byte patch replaces the third and
  // fourth.
  const std::uint64_t chnl6 = xf::find(six, "CHNL") + 14;
  const std::uint64_t lsco6 = xf::find(six, "LSCO") + 12;
  struct PatchRow {
    const char* name;
    const Bytes* file;
    std::vector<Patch> patches;
    fixture::Outcomes changes;
  };
  // A MARK body opens with hours (2 bytes), minutes (1), seconds (1), samples (4) and offset (4).
  // That puts markType at 12 and markChannel at 14, the two places patched below.
  const std::uint64_t index0 = mark_body(clean, 2);  // the Index at frame 30
  const PatchRow rows[] = {
      {"markType 3 is dropped", &clean, {{index0 + 12, xf::be_bytes(3, 2)}},
       {{"mark.marktype_values", fail("EM dropped 1 marker(s) on read (a reserved/obsolete markType or an off-grid "
                                      "position); a conformant EM drops none (DSDIFF §3.7.2, p.27 / §4.3, p.33)")}}},
      {"markChannel 3 of two", &clean, {{index0 + 14, xf::be_bytes(3, 2)}},
       {{"em.markchannel_zero", fail("EM has a marker with markChannel = 3, must be 0 (all channels) for every EM "
                                     "marker (DSDIFF §4.3, p.33)")},
        {"mark.markchannel_range", fail("EM has a marker with markChannel = 3, above numChannels = 2 (DSDIFF §3.7.2, p.27)")}}},
      {"markChannel 2 of two", &clean, {{index0 + 14, xf::be_bytes(2, 2)}},
       {{"em.markchannel_zero", fail("EM has a marker with markChannel = 2, must be 0 (all channels) for every EM "
                                     "marker (DSDIFF §4.3, p.33)")}}},
      {"6-channel order with LFE before C", &six, {{chnl6 + 8, xf::ascii("LFE C   ")}},
       {{"em.config_matches_nchannels", fail("EM channel id set does not match the 6-channel layout (DSDIFF §4.3, p.33)")}}},
      {"6-channel LSCO 3", &six, {{lsco6, xf::be_bytes(3, 2)}},
       {{"em.config_matches_nchannels", fail("EM LSCO lsConfig = 3, expected 4 for 6 channels (DSDIFF §4.3, p.33)")}}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(xf::run(read_master(*row.file, row.patches), kEm),
              fixture::with(fixture::with(xf::all(kEm, pass()),
                                          {{"em.dst_framerate_75", na()}, {"em.required_dst_subchunks", na()}}),
                            row.changes))
        << row.name;
}

// Records no file read by read_edit_master yields: rules the reader
// pre-empts, and fields set one by one.
TEST(EditMasterChecks, RecordFieldsFailWithTheirTexts) {
  const auto base = read_master(master(2, false));
  // Stops the test if the read failed, since the loop below dereferences the record in every row.
  ASSERT_TRUE(base.em.has_value());
  using EM = xf::EditMaster;
  struct RecordRow {
    const char* name;
    // A plain function pointer, so the edits must be lambdas without captures.
    void (*edit)(EM&);
    fixture::Outcomes changes;
  };
  // The ABSS value 37633 is one sample over a frame, as 2822400 / 75 = 37632. Swapping markers 2
  // and 3 puts frame 100 before frame 30, so the break is reported at index 3.
  const RecordRow rows[] = {
      {"sample rate", [](EM& e) { e.sample_rate = 5644800; },
       {{"em.samplerate_2822400", fail("EM sampleRate = 5644800, expected 2822400 (DSDIFF §4.3, p.33)")}}},
      {"four channels", [](EM& e) { e.channel_count = 4; },
       {{"em.config_matches_nchannels", fail("EM has 4 channels, expected 2/5/6 for a SACD area (DSDIFF §4.3, p.33)")}}},
      {"ABSS off the frame grid", [](EM& e) { e.abss_samples = 37633; },
       {{"em.abss_frame_boundary",
         fail("EM ABSS samples = 37633 is not a whole SACD frame (mod 37632 != 0) (DSDIFF §4.3, p.33)")}}},
      {"nothing required", [](EM& e) {
         // All four absences go into one message, in a fixed order. The entries that judge the
         // ABSS value and the LSCO configuration are expected to keep their pass when the chunk is
         // absent.
         e.abss_samples.reset();
         e.lsco.reset();
         e.has_diin = false;
         e.has_emid = false;
       },
       {{"em.required_chunks", fail("EM is missing required chunk(s): ABSS, LSCO, DIIN, EMID (DSDIFF §4.2, p.32)")}}},
      {"two DIIN", [](EM& e) { e.diin_count = 2; },
       {{"em.diin_at_most_once", fail("EM has 2 DIIN containers, at most one is allowed (DSDIFF §3.7, p.25)")}}},
      {"DST without FRTE or frames", [](EM& e) {
         e.dst = true;
         e.has_dst_chunk = false;
         e.frame_rate.reset();
         // The markers stay as they were. Those at frame 0 are not past a 0-frame end, so the
         // first offender is the Index at 30.
         e.frames = 0;
       },
       {{"em.required_dst_subchunks", fail("DST EM is missing required sub-chunk(s): FRTE, DSTF (DSDIFF §4.2, p.33)")},
        {"em.dst_framerate_75", na()},
        {"em.max_program_duration", fail("an EM marker is at frame 30, past the 0-frame end of the program's audio")},
        {"em.track_min_1s", na()},
        {"em.index_inside_track", na()},
        {"em.max_254_indexes_per_track", na()},
        {"mark.track_definition", na()}}},
      {"DST with a short FRTE", [](EM& e) {
         e.dst = true;
         e.has_dst_chunk = true;
         // With has_dst_chunk set and 240 frames, an empty frame_rate means an FRTE too short to
         // hold the field. The required sub-chunks therefore pass and the frame rate entry fails.
         e.frame_rate.reset();
       },
       {{"em.dst_framerate_75", fail("EM FRTE is present but its ckDataSize is too small to hold frameRate (DSDIFF "
                                     "§3.4.1: the FRTE data portion is numFrames + frameRate = 6 bytes)")},
        {"em.required_dst_subchunks", pass()}}},
      {"DST at 50 frames a second", [](EM& e) {
         e.dst = true;
         e.has_dst_chunk = true;
         e.frame_rate = 50;
       },
       {{"em.dst_framerate_75", fail("EM FRTE frameRate = 50, expected 75 (DSDIFF §4.3, p.33)")},
        {"em.required_dst_subchunks", pass()}}},
      {"markers out of order", [](EM& e) { std::swap(e.markers[2], e.markers[3]); },
       {{"em.markers_ascending", fail("EM markers not in ascending time order at index 3 (30 < 100) (DSDIFF §4.3, p.33)")},
        {"em.track_min_1s", na()},
        {"em.index_inside_track", na()},
        {"em.max_254_indexes_per_track", na()},
        {"mark.track_definition", na()}}},
      {"samples off the grid", [](EM& e) { e.markers[2].samples = 100; },
       {{"em.marker_frame_boundary", fail("EM marker 2 samples = 100 is not a whole SACD frame (DSDIFF §4.3, p.33)")}}},
      {"negative offset off the grid", [](EM& e) { e.markers[2].offset = -5; },
       {{"em.marker_frame_boundary", fail("EM marker 2 offset = -5 is not a whole SACD frame (DSDIFF §4.3, p.33)")}}},
      {"flags on an Index", [](EM& e) { e.markers[2].track_flags = 0x0a; },
       {{"mark.trackflags_zero_unless_trackstart", fail("EM marker 2 (markType Index) has TrackFlags = 0x000a, must be "
                                                        "0 unless TrackStart (DSDIFF §3.7.2, p.27)")}}},
      {"a marker past the audio", [](EM& e) { e.markers.back().position = kFrames + 1; },
       {{"em.max_program_duration",
         fail("an EM marker is at frame 241, past the 240-frame end of the program's audio")},
        {"em.track_min_1s", na()},
        {"em.index_inside_track", na()},
        {"em.max_254_indexes_per_track", na()},
        {"mark.track_definition", na()}}},
      {"a program of 1152000 frames", [](EM& e) {
         // 256 minutes is 256 * 60 * 75 = 1152000 frames, one above the limit. The audio length
         // moves together with the TrackStop, which would otherwise lie past the end of the audio.
         e.frames = 1152000;
         e.markers.back().position = 1152000;
       },
       {{"em.max_program_duration", fail("EM program duration = 1152000 frames, above the 1151999-frame (255:59:74) "
                                         "maximum (DSDIFF §4.3, p.33)")}}},
      {"a program of 1151999 frames", [](EM& e) {
         // The audio stays at 1152000 frames while the TrackStop moves back by one. The expected
         // pass shows that the duration is taken from the markers, not from the audio length.
         e.frames = 1152000;
         e.markers.back().position = 1151999;
       },
       {}},
  };
  for (const auto& row : rows) {
    // Each row edits its own copy, so no change carries over to the next.
    xf::Read r = base;
    row.edit(*r.em);
    EXPECT_EQ(xf::run(r, kEm),
              fixture::with(fixture::with(xf::all(kEm, pass()),
                                          {{"em.dst_framerate_75", na()}, {"em.required_dst_subchunks", na()}}),
                            row.changes))
        << row.name;
  }
}

TEST(EditMasterChecks, CountsPastTheirCeilings) {
  const auto base = read_master(master(2, false));
  ASSERT_TRUE(base.em.has_value());
  // 256 tracks of 75 frames, then 255 and 6001 indexes.
  xf::Read tracks = base;
  auto& em = *tracks.em;
  // The audio must reach the last TrackStop at 256 * 75 = 19200.
  em.frames = 256 * 75;
  em.markers = {marker_at(0, MarkType::ProgramStart)};
  // Starts run from 0 to 255 * 75 = 19125. Each track is exactly 75 frames, the shortest allowed,
  // so the track count is what breaks the rule.
  for (std::uint32_t t = 0; t < 256; ++t) em.markers.push_back(marker_at(t * 75, MarkType::TrackStart));
  em.markers.push_back(marker_at(256 * 75, MarkType::TrackStop));
  const auto out = xf::run(tracks, kEm);
  EXPECT_EQ(out.at("em.max_255_tracks"), fail("EM has 256 Tracks, more than the 255 maximum (DSDIFF §4.3, p.33)"));
  EXPECT_EQ(out.at("mark.track_definition"), na());

  xf::Read indexes = base;
  auto& ix = *indexes.em;
  ix.frames = 7000;
  ix.markers = {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart)};
  // Indexes at frames 1 to 6001 share no time stamp with the TrackStart at 0 and end before the
  // TrackStop at 7000. One track thus exceeds both the per-track and the total ceiling.
  for (std::uint32_t i = 1; i <= 6001; ++i) ix.markers.push_back(marker_at(i, MarkType::Index));
  ix.markers.push_back(marker_at(7000, MarkType::TrackStop));
  const auto many = xf::run(indexes, kEm);
  EXPECT_EQ(many.at("em.max_254_indexes_per_track"),
            fail("EM Track 0 has 6001 Index markers, more than the 254 maximum (DSDIFF §4.3, p.33)"));
  EXPECT_EQ(many.at("em.total_indexes_6000"),
            fail("EM has 6001 Index markers, above the ~6000 approximate ceiling (DSDIFF §4.3, p.33)"));
  // Keeps the ProgramStart, the TrackStart, the first 254 indexes and the final TrackStop, 257
  // markers in all. As ix refers into indexes, the next run sees the shortened list and tests the
  // limit itself.
  ix.markers.erase(ix.markers.begin() + 2 + 254, ix.markers.end() - 1);
  EXPECT_EQ(xf::run(indexes, kEm).at("em.max_254_indexes_per_track"), pass());
}

}  // namespace

}  // namespace edit_master_checks_test
