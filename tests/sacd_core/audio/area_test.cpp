/*
 * Exercises the scanners that rebuild multiplexed frames from an area's sectors. Most tests
 * describe an area in a kit::AudioSpec, let Area lay it out, scan it through its span and read
 * callback, and compare frames, errors and requests with what the writer recorded. Strict scans
 * end in an error at a defect, tolerant ones list a LostSpan and go on where they can, and the
 * streaming and frame-start scans report as they go. Where damage must hit a certain frame, an
 * undamaged probe area is laid first to learn the sector numbers, which relies on the defect
 * leaving the layout unchanged.
 */
#include "sacd_core/audio/area.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "area_fixture.hpp"
#include "kit/image.hpp"
#include "sacd_core/audio/sector.hpp"

using namespace audio_test;
namespace area = sacd_core::audio::area;
namespace reason = sacd_core::audio::error::reason;
using area::MultiplexedFrame;
using E = AudioError;

namespace {

// The bytes a frame's slices point at, joined.
kit::Bytes join(const kit::Bytes& image, const MultiplexedFrame& f) {
  // Slice offsets count from the start of the whole image, lead sectors included, so the image
  // passed has to be the one the scan read.
  kit::Bytes out;
  for (const auto& s : f.slices) out.insert(out.end(), image.begin() + s.offset, image.begin() + s.offset + s.len);
  return out;
}

// Checks rebuilt frames against what the writer laid down at `base` (byte
// offset of the area's first sector).
void expect_frames(const std::vector<MultiplexedFrame>& got, const kit::AudioSpec& spec, const kit::LaidAudio& laid,
                   const kit::Bytes& image, std::uint64_t base) {
  // A size mismatch stops here, before the loop indexes the expected frames. ASSERT leaves just
  // this helper; the calling test runs on.
  ASSERT_EQ(got.size(), spec.frames.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const kit::LaidFrame& want = laid.frames[i];
    // A base of 20480 is sector 10, so a frame laid in sector 3 of the area has LSN 13.
    EXPECT_EQ(got[i].lsn, base / 2048 + want.sector);
    EXPECT_EQ(got[i].time_code,
              (sacd_core::timecode::TimeCode{want.time_code.minutes, want.time_code.seconds, want.time_code.frames}));
    ASSERT_EQ(got[i].slices.size(), want.slices.size());
    for (std::size_t k = 0; k < want.slices.size(); ++k) {
      EXPECT_EQ(got[i].slices[k].offset, base + want.slices[k].first);
      EXPECT_EQ(got[i].slices[k].len, want.slices[k].second);
    }
    // Matching slices alone would only repeat the writer's own bookkeeping; joining them and
    // comparing with the frame put in checks the bytes themselves.
    EXPECT_EQ(join(image, got[i]), spec.frames[i]);
  }
}

// A strict scan's outcome: the error wanted, or that many frames.
void expect_outcome(const std::expected<std::vector<MultiplexedFrame>, AudioError>& got,
                    const std::optional<AudioError>& want, std::size_t frames) {
  if (want) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), *want);
  } else {
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(got->size(), frames);
  }
}

// The same seed gives the same spec, as the output of mt19937 is fixed by the standard, so a
// failing seed can be run again. Adding, dropping or moving a draw changes what is drawn after it.
kit::AudioSpec random_spec(std::uint8_t format, std::uint32_t seed) {
  std::mt19937 rng(seed);
  kit::AudioSpec s;
  s.frame_format = format;
  // Non-zero formats take 3 to 12 frames of exactly 9408 bytes and return here; the channel, size,
  // packet and padding draws below apply to format 0.
  if (format != 0) {
    s.frames = frames_n(3 + rng() % 10, 9408);
    return s;
  }
  const std::uint8_t channels[] = {2, 5, 6};
  s.channels = channels[rng() % 3];
  std::vector<std::size_t> sizes;
  // 20 to 59 frames. Stereo sizes stop at 4000 bytes where the others go to 10000, in keeping with
  // the sectors a frame may span: 7 for two channels, 14 for five and 16 for six.
  const std::size_t n = 20 + rng() % 40;
  for (std::size_t i = 0; i < n; ++i) {
    // Small frames put several starts in one sector; large ones span many.
    sizes.push_back(rng() % 4 == 0 ? 1 + rng() % 300 : 1 + rng() % (s.channels == 2 ? 4000 : 10000));
  }
  s.frames = frames_of_sizes(sizes);
  s.split_seed = seed;
  // Either 2045 or 300 to 1199 bytes; the short choice cuts large frames into many packets.
  s.max_packet = static_cast<std::uint16_t>(rng() % 2 == 0 ? 2045 : 300 + rng() % 900);
  s.supplementary_every = rng() % 4;
  s.padding_every = rng() % 5;
  s.first_frame = rng() % 9000;
  return s;
}

}  // namespace

// The frames go through a whole disc image here, so the area's place comes from the disc layout
// and not from the fixture's kLead.
TEST(AreaReassembly, RoundTripThroughAKitImage) {
  for (std::uint8_t format : {0, 2, 3}) {
    SCOPED_TRACE(int{format});
    kit::DiscSpec disc;
    kit::AudioSpec spec = random_spec(format, 7 + format);
    // The second track takes the remainder, so an odd count such as 7 splits into 3 and 4 and no
    // frame is left over.
    spec.track_frames = {static_cast<std::uint32_t>(spec.frames.size() / 2),
                         static_cast<std::uint32_t>(spec.frames.size() - spec.frames.size() / 2)};
    const kit::LaidAudio laid = kit::put_audio(*disc.stereo, spec);
    const kit::Image img = kit::build(disc);
    const kit::AreaLayout& l = img.layout.area(false);
    ASSERT_EQ(l.audio_sectors, laid.sectors);
    ASSERT_EQ(l.track_starts.size(), 2U);
    EXPECT_EQ(l.track_starts[1], l.audio_start + laid.frames[spec.frames.size() / 2].sector);
    const std::uint64_t base = std::uint64_t{l.audio_start} * 2048;
    const area::AreaSpan span{base, std::uint64_t{l.audio_sectors} * 2048, format, spec.channels};
    // Requests are not clamped as in the fixture, so the scan has to stay inside the span.
    area::ReadFn read = [&](std::uint64_t off, std::size_t len) -> std::expected<kit::Bytes, AudioError> {
      return kit::Bytes(img.bytes.begin() + off, img.bytes.begin() + off + len);
    };
    auto strict = area::extract_frames_until(span, std::nullopt, read);
    ASSERT_TRUE(strict) << strict.error().debug();
    expect_frames(*strict, spec, laid, img.bytes, base);
    // With nothing damaged, the tolerant scan has to agree with the strict one frame for frame.
    const area::TolerantScan tolerant = area::extract_frames_tolerant(span, read);
    EXPECT_TRUE(tolerant.lost.empty());
    EXPECT_EQ(tolerant.frames, *strict);
  }
}

TEST(AreaReassembly, RandomLayoutsRoundTrip) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    // Multiples of 5 take a plain format, 2 when the seed is even and 3 when it is odd: seed 10
    // gives 2, seed 15 gives 3. The rest are format 0.
    const std::uint8_t format = seed % 5 == 0 ? 2 + seed % 2 : 0;
    kit::AudioSpec spec = random_spec(static_cast<std::uint8_t>(format), seed);
    if (format == 0 && seed % 3 == 0) spec.push_to_next_sector = {1, 4};
    Area a(spec);
    auto got = area::extract_frames_until(a.span(), std::nullopt, a.read());
    ASSERT_TRUE(got) << got.error().debug();
    expect_frames(*got, a.spec, a.laid, a.image, a.start());
  }
}

TEST(AreaReassembly, FrameStartOnSupplementaryUsesUpAFrameInfo) {
  kit::AudioSpec spec;
  spec.frames = frames_n(4, 300);
  spec.start_on_supplementary = {1, 2};
  Area a(spec);
  // Frames 1 and 2 have to share a sector for the test to mean anything: a time code given to the
  // wrong one of them then shows in expect_frames.
  ASSERT_EQ(a.laid.frames[1].sector, a.laid.frames[2].sector);
  auto got = area::extract_frames_until(a.span(), std::nullopt, a.read());
  ASSERT_TRUE(got) << got.error().debug();
  expect_frames(*got, a.spec, a.laid, a.image, a.start());
}

TEST(AreaReassembly, ReadsEachSectorOnceInChunksOfAtMost4MiB) {
  kit::AudioSpec spec;
  spec.frames = frames_n(6000, 1500);
  Area a(spec);
  // 6000 frames of 1500 bytes are 9000000 bytes, more than 4394 sectors, so the area needs three
  // chunks of 2048 sectors.
  ASSERT_GT(a.laid.sectors, 4096U);
  auto got = area::extract_frames_until(a.span(), std::nullopt, a.read());
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(got->size(), 6000U);
  // next is where the following request has to start. This catches gaps, overlaps and repeated
  // reads, and the check after the loop catches a missing tail.
  std::uint64_t next = a.start();
  for (const auto& [offset, len] : a.requests) {
    EXPECT_LE(len, 4U << 20);
    EXPECT_EQ(offset, next);
    next += len;
  }
  EXPECT_EQ(next, a.start() + a.laid.bytes.size());

  // Bound 4500: frames 0..4499, and nothing read past the chunk where 4500 starts.
  a.requests.clear();
  const std::uint32_t lsn_4500 = a.lsn_of(4500);
  // Frame 4500 lies at least 4500 * 1500 / 2048 = 3295 sectors in, and staying under 4096 puts it
  // in the second chunk, hence the two requests below.
  ASSERT_LT(lsn_4500 - kLead, 4096U);
  auto bounded = area::extract_frames_until(a.span(), 4500, a.read());
  ASSERT_TRUE(bounded) << bounded.error().debug();
  ASSERT_EQ(bounded->size(), 4500U);
  EXPECT_EQ(bounded->back().time_code.frame_position(), 4499U);
  ASSERT_EQ(a.requests.size(), 2U);
}

TEST(AreaReassembly, EmptyAreaReadsNothing) {
  Area a(kit::AudioSpec{});
  area::AreaSpan span = a.span();
  // Set to zero by hand, so the test does not depend on what the writer lays for a spec with no
  // frames.
  span.len = 0;
  auto strict = area::extract_frames_until(span, std::nullopt, a.read());
  ASSERT_TRUE(strict);
  EXPECT_TRUE(strict->empty());
  const auto tolerant = area::extract_frames_tolerant(span, a.read());
  EXPECT_TRUE(tolerant.frames.empty());
  EXPECT_TRUE(tolerant.lost.empty());
  EXPECT_TRUE(a.requests.empty());
}

TEST(AreaReassembly, SpanNotWholeSectors) {
  kit::AudioSpec spec;
  spec.frames = frames_n(3, 100);
  Area a(spec);
  area::AreaSpan span = a.span();
  span.len = 2049;
  auto strict = area::extract_frames_until(span, std::nullopt, a.read());
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), AudioError(E::Unmappable{reason::kSpanNotWhole}));
  const auto tolerant = area::extract_frames_tolerant(span, a.read());
  EXPECT_TRUE(tolerant.frames.empty());
  ASSERT_EQ(tolerant.lost.size(), 1U);
  // The fields are end LSN, end frame, error, first LSN and first frame. A span refused outright
  // is lost from its first sector, with no point where the scan resumes.
  EXPECT_EQ(tolerant.lost[0],
            (area::LostSpan{std::nullopt, std::nullopt, E::Unmappable{reason::kSpanNotWhole}, kLead, 0}));
  EXPECT_TRUE(a.requests.empty());
}

// For two and five channels the N_Sectors rows stand on the limit and one above it, for six on the
// limit. A 1500-byte frame needs far fewer than 7 sectors, so the accepted rows show that the
// declared value is checked for its range and not against the sectors really used.
TEST(AreaReassembly, StrictRefusals) {
  struct Row {
    const char* what;
    std::uint8_t channels;
    std::vector<kit::AudioDefect> defects;
    std::optional<AudioError> want;
  };
  using K = kit::AudioDefect::Kind;
  const Row rows[] = {
      {"Audio before the first Frame_Start", 2, {{K::MisplacedStart, 0}}, E::Unmappable{reason::kAudioBeforeStart}},
      {"N_Sectors 7 in stereo", 2, {{K::NSectors, 0, 7}}, std::nullopt},
      {"N_Sectors 8 in stereo", 2, {{K::NSectors, 0, 8}}, E::Unmappable{reason::kNSectorsRange}},
      {"N_Sectors 14 in five channels", 5, {{K::NSectors, 0, 14}}, std::nullopt},
      {"N_Sectors 15 in five channels", 5, {{K::NSectors, 0, 15}}, E::Unmappable{reason::kNSectorsRange}},
      {"N_Sectors 16 in six channels", 6, {{K::NSectors, 0, 16}}, std::nullopt},
      {"a damaged header", 2, {{K::DataType5, 1}}, E::BadDataType{5}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    kit::AudioSpec spec;
    spec.channels = r.channels;
    spec.frames = frames_n(6, 1500);
    // 1500 bytes at 700 a packet take at least three packets, so frames have continuation packets
    // as well as starts.
    spec.max_packet = 700;
    spec.defects = r.defects;
    Area a(spec);
    expect_outcome(area::extract_frames_until(a.span(), std::nullopt, a.read()), r.want, 6);
  }
}

TEST(AreaReassembly, FrameStartWithoutFrameInfo) {
  kit::AudioSpec spec;
  spec.frames = frames_n(3, 100);
  Area a(spec);
  // The first sector holds three 100-byte frames; with N_Frame_Starts 0 its
  // header shrinks by 12 bytes, which the last packet takes up.
  a.image[kLead * 2048] &= 0xE3;
  // The 12 bytes are three entries of 4, one for each frame start. The packets' own start flags
  // stay set, so the scan meets a start that has no entry.
  a.image[kLead * 2048 + 6] += 12;
  auto got = area::extract_frames_until(a.span(), std::nullopt, a.read());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), AudioError(E::Unmappable{reason::kNoFrameInfo}));
}

TEST(AreaReassembly, BoundNeedsIncreasingTimeCodes) {
  struct Row {
    std::vector<std::uint32_t> numbers;
    bool ok;
  };
  // Equal numbers pass and a step back does not, so the order has to be non-decreasing. The bound
  // of 100 lies above these numbers and never ends the scan itself.
  const Row rows[] = {{{10, 12, 11}, false}, {{10, 10, 11}, true}};
  for (const Row& r : rows) {
    kit::AudioSpec spec;
    spec.frames = frames_n(r.numbers.size(), 500);
    spec.time_codes = numbered(r.numbers);
    Area a(spec);
    auto got = area::extract_frames_until(a.span(), 100, a.read());
    EXPECT_EQ(got.has_value(), r.ok);
    if (!r.ok) {
      EXPECT_EQ(got.error(), AudioError(E::Unmappable{reason::kNotIncreasing}));
    }
    // Without a bound the order is not judged.
    EXPECT_TRUE(area::extract_frames_until(a.span(), std::nullopt, a.read()));
  }
  // The sentinel neither stops a bounded scan nor counts as the previous number.
  kit::AudioSpec spec;
  spec.frames = frames_n(4, 500);
  // The bound of 7 drops the last frame, leaving 5, the sentinel and 6. Were 255:255:255 compared
  // as a number, the scan would end at it or 6 would look like a step back.
  spec.time_codes = {{0, 0, 5}, {255, 255, 255}, {0, 0, 6}, {0, 0, 7}};
  Area a(spec);
  auto got = area::extract_frames_until(a.span(), 7, a.read());
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(got->size(), 3U);
}

TEST(AreaReassembly, TolerantSpanClosesAtTheNextCleanFrameStart) {
  kit::AudioSpec spec;
  spec.frames = frames_n(110, 5000);
  Area probe(spec);
  // Every sector from inside frame 100 to just before frame 103 starts is damaged.
  const std::uint32_t bad_from = probe.laid.frames[100].sector + 1;
  const std::uint32_t resume = probe.laid.frames[103].sector;
  // A 5000-byte frame is longer than two sectors, so the first damaged sector still holds part of
  // frame 100, while frame 99 is already complete. Frames 101 and 102 fall inside the damage.
  for (std::uint32_t s = bad_from; s < resume; ++s) spec.defects.push_back({kit::AudioDefect::Kind::ReservedBit, s});
  Area a(spec);
  const auto scan = area::extract_frames_tolerant(a.span(), a.read());
  ASSERT_EQ(scan.lost.size(), 1U);
  // The end fields name the sector and frame where the scan picks up again, not the last ones
  // lost: 100, 101 and 102 are gone, which leaves 110 - 3 = 107 frames, with frame 103 at index
  // 100.
  EXPECT_EQ(scan.lost[0], (area::LostSpan{kLead + resume, 103, E::ReservedNonZero{"Audio_Header.Reserved"},
                                          kLead + bad_from, 100}));
  ASSERT_EQ(scan.frames.size(), 107U);
  EXPECT_EQ(scan.frames[99].time_code.frame_position(), 99U);
  EXPECT_EQ(scan.frames[100].time_code.frame_position(), 103U);
  EXPECT_EQ(join(a.image, scan.frames[100]), spec.frames[103]);
  // The strict scan refuses the same area, after handing over what was complete.
  auto strict = area::extract_frames_until(a.span(), std::nullopt, a.read());
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error(), AudioError(E::ReservedNonZero{"Audio_Header.Reserved"}));
}

TEST(AreaReassembly, TolerantExtractionEndsWhenTheStreamResumesBackwards) {
  kit::AudioSpec spec;
  spec.frames = frames_n(105, 5000);
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t i = 0; i <= 100; ++i) numbers.push_back(i);
  // After 0 to 100 come 90 to 93, so the frame start that follows the damage in frame 100 carries
  // a lower number.
  for (std::uint32_t i = 90; numbers.size() < 105; ++i) numbers.push_back(i);
  spec.time_codes = numbered(numbers);
  Area probe(spec);
  spec.defects.push_back({kit::AudioDefect::Kind::ReservedBit, probe.laid.frames[100].sector + 1});
  Area a(spec);
  const auto scan = area::extract_frames_tolerant(a.span(), a.read());
  EXPECT_EQ(scan.frames.size(), 100U);
  ASSERT_EQ(scan.lost.size(), 1U);
  EXPECT_EQ(scan.lost[0].frame, 100U);
  // No later frame is accepted as the end of the loss, so both end fields stay empty and the four
  // frames after the damage are not handed over.
  EXPECT_FALSE(scan.lost[0].end_lsn);
  EXPECT_FALSE(scan.lost[0].end_frame);
}

TEST(AreaReassembly, TolerantReadFailureKeepsWhatWasRebuilt) {
  kit::AudioSpec spec;
  spec.frames = frames_n(6000, 1500);
  Area a(spec);
  a.fail_at = a.start() + 2048ULL * 2048;
  const auto scan = area::extract_frames_tolerant(a.span(), a.read());
  ASSERT_EQ(scan.lost.size(), 1U);
  EXPECT_EQ(scan.lost[0].lsn, kLead + 2048);
  // The fixture reports the requested length in bits, so this also shows that the second request
  // was a full 4 MiB.
  EXPECT_EQ(scan.lost[0].error, AudioError(E::Truncated{2048ULL * 2048 * 8, 0}));
  EXPECT_FALSE(scan.lost[0].end_lsn);
  ASSERT_FALSE(scan.frames.empty());
  // The frame cut by the failure is dropped and starts the loss.
  EXPECT_EQ(scan.lost[0].frame, scan.frames.size());
  // The failed read is not tried again, and the third chunk is never asked for.
  EXPECT_EQ(a.requests.size(), 2U);
}

TEST(FrameStartSink, OffsetsProgressAndCancellation) {
  bool cancelled = false;
  std::vector<std::uint64_t> calls;
  // The arguments are the area's first LSN, its length in bytes, the number of frames between
  // progress calls, the callback and the flag set on cancellation.
  area::FrameStartSink sink(100, 8192ULL * 2048, 4096, [&](std::uint64_t b) {
    calls.push_back(b);
    return true;
  }, cancelled);
  EXPECT_FALSE(sink(MultiplexedFrame{{}, 90, {}}));  // below the area's start: offset 0
  // Pairs such as i = 2 and 3 share a sector; the repeated offset is kept for both, so with the
  // first frame there are 8193 entries.
  for (std::uint32_t i = 1; i < 8193; ++i) EXPECT_FALSE(sink(MultiplexedFrame{{}, 100 + i / 2, {}}));
  EXPECT_EQ(sink.offsets().front(), 0U);
  EXPECT_EQ(sink.offsets().size(), 8193U);
  // Calls come on the 4096th and 8192nd frame. The one at LSN 90 was the first, so these are i =
  // 4095 and i = 8191, and each call reports that frame's offset in bytes.
  EXPECT_EQ(calls, (std::vector<std::uint64_t>{4095ULL / 2 * 2048, 8191ULL / 2 * 2048}));

  // Step 0 counts as 1; progress is capped at the area's length; a false
  // answer cancels with two zero counts.
  calls.clear();
  area::FrameStartSink one(0, 4096, 0, [&](std::uint64_t b) {
    calls.push_back(b);
    return calls.size() < 3;
  }, cancelled);
  EXPECT_FALSE(one(MultiplexedFrame{{}, 1, {}}));
  // LSN 5 would be 10240 bytes, past the area's 4096, so 4096 is reported.
  EXPECT_FALSE(one(MultiplexedFrame{{}, 5, {}}));
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(one(MultiplexedFrame{{}, 6, {}}), AudioError(E::Truncated{0, 0}));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(calls, (std::vector<std::uint64_t>{2048, 4096, 4096}));
}

TEST(FrameStartScan, SeesEveryCompleteFrameBeforeAStrictError) {
  kit::AudioSpec spec;
  spec.frames = frames_n(20, 3000);
  Area probe(spec);
  // 3000 bytes do not fit in one sector, so frame 12 is still open when the damaged sector is
  // reached.
  const std::uint32_t bad = probe.laid.frames[12].sector + 1;
  spec.defects.push_back({kit::AudioDefect::Kind::DataType5, bad});
  Area a(spec);
  std::vector<std::uint64_t> seen;
  bool cancelled = false;
  auto got = area::scan_frame_starts(a.span(), a.read(), 1, [&](std::uint64_t b) {
    seen.push_back(b);
    return true;
  }, cancelled);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), AudioError(E::BadDataType{5}));
  ASSERT_EQ(seen.size(), 13U);  // frames 0..11 and frame 12, open when the bad sector came
  EXPECT_EQ(seen.back(), std::uint64_t{a.laid.frames[12].sector} * 2048);

  // An empty callback is accepted. The results are sectors counted from the area's start, without
  // kLead.
  auto all = area::scan_frame_starts(probe.span(), probe.read(), 4096, {}, cancelled);
  ASSERT_TRUE(all) << all.error().debug();
  ASSERT_EQ(all->size(), 20U);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ((*all)[i], probe.laid.frames[i].sector);

  // The first progress call already refuses, and the scan ends with the same zero counts as the
  // sink above.
  auto stop = area::scan_frame_starts(probe.span(), probe.read(), 2, [](std::uint64_t) { return false; }, cancelled);
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error(), AudioError(E::Truncated{0, 0}));
  EXPECT_TRUE(cancelled);
}

// The kit lays plain DSD areas in the fixed groups; read back, every sector
// of a group carries the table's packets and the frame starts fall where the
// table puts them.
TEST(AreaReassembly, PlainGroupsFollowTheFormatTables) {
  using sacd_core::audio::sector::AudioSector;
  using sacd_core::audio::sector::DataType;
  struct Table {
    std::uint8_t format;
    std::vector<std::pair<std::size_t, std::vector<std::uint16_t>>> rows;  // SD length, audio lengths
    std::vector<std::size_t> start_sectors;
  };
  // A group puts three frames of 9408 bytes, 28224 in all, into 14 sectors of 2016 audio bytes or
  // 16 of 1764. In format 2, frame 1 starts 9408 - 4 * 2016 = 1344 bytes into the audio of sector
  // 4, hence the split into 1344 and 672. The supplementary packet takes what is left: 27 bytes, 3
  // fewer where a frame starts and another 2 fewer where there is a third packet.
  const Table tables[] = {
      {2, {{24, {2016}}, {27, {2016}}, {27, {2016}}, {27, {2016}}, {22, {1344, 672}}, {27, {2016}}, {27, {2016}},
           {27, {2016}}, {27, {2016}}, {22, {672, 1344}}, {27, {2016}}, {27, {2016}}, {27, {2016}}, {27, {2016}}},
       {0, 4, 9}},
      {3, {{276, {1764}}, {279, {1764}}, {279, {1764}}, {279, {1764}}, {279, {1764}}, {274, {588, 1176}},
           {279, {1764}}, {279, {1764}}, {279, {1764}}, {279, {1764}}, {274, {1176, 588}}, {279, {1764}},
           {279, {1764}}, {279, {1764}}, {279, {1764}}, {279, {1764}}},
       {0, 5, 10}},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(int{t.format});
    kit::AudioSpec spec;
    spec.frame_format = t.format;
    spec.frames = frames_n(6, 9408);
    Area a(spec);
    ASSERT_EQ(a.laid.sectors, 2 * t.rows.size());
    for (std::size_t s = 0; s < a.laid.sectors; ++s) {
      SCOPED_TRACE(s);
      const auto sec = std::span(a.image).subspan((kLead + s) * 2048, 2048);
      auto parsed = AudioSector::parse(sec, t.format);
      ASSERT_TRUE(parsed) << parsed.error().debug();
      const auto& [sd, audio] = t.rows[s % t.rows.size()];
      ASSERT_EQ(parsed->packets.size(), 1 + audio.size());
      EXPECT_EQ(parsed->packets[0].data_type, DataType::Supplementary);
      EXPECT_EQ(parsed->packets[0].packet_length, sd);
      for (std::size_t k = 0; k < audio.size(); ++k) EXPECT_EQ(parsed->packets[1 + k].packet_length, audio[k]);
      // The count is 1 or 0, as no sector of a group starts two frames.
      EXPECT_EQ(parsed->frames.size(), std::ranges::count(t.start_sectors, s % t.rows.size()));
      if (s == 0) {
        EXPECT_TRUE(std::ranges::all_of(parsed->payloads[0], [](std::uint8_t b) { return b == 0; }));
      }
    }
    for (std::size_t f = 0; f < 6; ++f) {
      // Frame 4 of format 2 is the second frame of the second group: 1 * 14 + 4 = sector 18.
      EXPECT_EQ(a.laid.frames[f].sector, f / 3 * t.rows.size() + t.start_sectors[f % 3]);
    }
  }
}

TEST(AreaReassembly, TimeCodesAreCarriedAsStored) {
  kit::AudioSpec spec;
  spec.frames = frames_n(4, 700);
  // 0:0:75 lies outside the 0 to 74 frames of a second but has to come back unchanged. It counts
  // as 75, the same as 0:1:0, while the sentinel has no number.
  spec.time_codes = {{0, 0, 74}, {0, 0, 75}, {255, 255, 255}, {0, 1, 0}};
  Area a(spec);
  auto got = area::extract_frames_until(a.span(), std::nullopt, a.read());
  ASSERT_TRUE(got) << got.error().debug();
  ASSERT_EQ(got->size(), 4U);
  EXPECT_EQ((*got)[1].time_code.frame_number(), 75U);
  EXPECT_FALSE((*got)[2].time_code.frame_number());
  EXPECT_EQ((*got)[3].time_code.frame_number(), 75U);
}

TEST(AreaReassembly, PlainSectorDefects) {
  using K = kit::AudioDefect::Kind;
  struct Row {
    const char* what;
    kit::AudioDefect defect;
    std::optional<AudioError> want;
  };
  const Row rows[] = {
      // Supplementary data is not audio: the reassembly passes it by.
      {"sector-0 supplementary data", {K::SupplementaryData, 0}, std::nullopt},
      {"Frame_Start moved off the Audio packet", {K::MisplacedStart, 0}, E::Unmappable{reason::kAudioBeforeStart}},
      {"a reserved bit", {K::ReservedBit, 3}, E::ReservedNonZero{"Audio_Header.Reserved"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    kit::AudioSpec spec;
    spec.frame_format = 2;
    // Three frames fill one group of 14 sectors, so sector 3 exists and lies inside frame 0.
    spec.frames = frames_n(3, 9408);
    spec.defects = {r.defect};
    Area a(spec);
    expect_outcome(area::extract_frames_until(a.span(), std::nullopt, a.read()), r.want, 3);
  }
  // Non-zero stuffing behind the last, shorter frame of a DST area.
  kit::AudioSpec dst;
  // Two 100-byte frames leave the larger part of the sector to stuffing; 2047 is the offset of a
  // sector's last byte.
  dst.frames = frames_n(2, 100);
  dst.defects = {{K::StuffingNonZero, 0}};
  Area a(dst);
  auto got = area::extract_frames_until(a.span(), std::nullopt, a.read());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), AudioError(E::StuffingNonZero{2047}));
}

// Plain frames in DST framing in a six-channel DST area: each frame spans
// up to 15 sectors, within the six-channel limit of 16.
TEST(AreaReassembly, PlainFramesInDstFramingRoundTrip) {
  kit::AudioSpec spec;
  spec.channels = 6;
  for (std::uint8_t f = 0; f < 3; ++f) {
    // f goes into the pattern, so the three frames differ; the sixth channel holds 0x69
    // throughout.
    spec.frames.push_back(kit::plain_in_dst_framing(6, [f](std::size_t c, std::size_t i) {
      return static_cast<std::uint8_t>(c == 5 ? 0x69 : f * 16 + c + i);
    }));
  }
  Area a(spec);
  auto got = area::extract_frames_until(a.span(), std::nullopt, a.read());
  ASSERT_TRUE(got) << got.error().debug();
  expect_frames(*got, a.spec, a.laid, a.image, a.start());
  const kit::Bytes joined = join(a.image, (*got)[1]);
  // A single zero byte comes before the audio, which interleaves the channels byte by byte, so the
  // first byte of channel index c is at 1 + c.
  EXPECT_EQ(joined[0], 0x00);
  EXPECT_EQ(joined[1 + 5], 0x69);  // channel 6 of the first byte pair
}

// The streaming scan hands over, in disc order, the frames and losses the
// tolerant scan lists, each loss before the frame that follows it, from
// chunks the caller keeps; a scan the caller stops reads no further and
// records no loss for the stop.
TEST(AreaReassembly, StreamingHandsOverWhatTheTolerantScanLists) {
  kit::AudioSpec spec;
  spec.frames = frames_n(3000, 5000);
  Area probe(spec);
  for (std::uint32_t s = probe.laid.frames[100].sector + 1; s < probe.laid.frames[103].sector; ++s) {
    spec.defects.push_back({kit::AudioDefect::Kind::ReservedBit, s});
  }
  Area a(spec);
  const auto tolerant = area::extract_frames_tolerant(a.span(), a.read());

  // Records the callbacks in the order they come. A frame is stored before the answer is given, so
  // stop_after = 10 leaves ten frames, and SIZE_MAX lets the scan run to its end.
  struct Seen final : area::FrameStream {
    std::vector<area::MultiplexedFrame> frames;
    std::vector<std::pair<std::size_t, area::LostSpan>> losses;  // with the frames handed over before it
    std::size_t stop_after = SIZE_MAX;
    bool frame(const area::MultiplexedFrame& f) override {
      frames.push_back(f);
      return frames.size() < stop_after;
    }
    void lost(const area::LostSpan& span) override { losses.emplace_back(frames.size(), span); }
  };
  // One buffer serves all chunks, so the span returned is overwritten by the next call and the
  // scan may not hold on to bytes of an earlier chunk.
  std::vector<std::uint8_t> held;
  std::vector<std::uint64_t> reads;
  const area::ChunkFn chunks = [&](std::uint64_t offset, std::size_t len)
      -> std::expected<std::span<const std::uint8_t>, AudioError> {
    reads.push_back(offset);
    held.assign(a.image.begin() + static_cast<std::ptrdiff_t>(offset),
                a.image.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset + len, a.image.size())));
    return std::span<const std::uint8_t>(held);
  };
  Seen all;
  const auto lost = area::stream_frames_tolerant(a.span(), chunks, all);
  EXPECT_EQ(all.frames, tolerant.frames);
  EXPECT_EQ(lost, tolerant.lost);
  ASSERT_EQ(all.losses.size(), 1U);
  // 100 frames came before the loss, so it was reported in its place and not after the scan.
  EXPECT_EQ(all.losses[0].first, 100U);
  EXPECT_EQ(all.losses[0].second.frame, 100U);
  ASSERT_GT(reads.size(), 2U);

  Seen first_ten;
  first_ten.stop_after = 10;
  reads.clear();
  // Ten frames of 5000 bytes lie well inside the first 4 MiB chunk, so one read is enough.
  EXPECT_TRUE(area::stream_frames_tolerant(a.span(), chunks, first_ten).empty());
  EXPECT_EQ(first_ten.frames.size(), 10U);
  EXPECT_EQ(reads.size(), 1U);
}
