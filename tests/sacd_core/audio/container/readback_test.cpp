// Every writer's output read back: Edited Masters through read_edit_master,
// the scanner and the probe; per-track files through the scanner, the probe,
// read_id3 and dff_track_markers.
#include <gtest/gtest.h>

#include "em_util.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/diin_read.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "test_util.hpp"

namespace {

using namespace container_test;
using namespace sacd_core::audio::container::dff_read;
using sacd_core::audio::container::TrackMeta;
using sacd_core::audio::container::edit_master_read::DsdLayout;
using sacd_core::audio::container::edit_master_read::DstLayout;
using sacd_core::audio::container::edit_master_read::read_edit_master;
using sacd_core::audio::container::id3v2_read::Id3Tags;
using sacd_core::audio::container::id3v2_read::parse_id3v2;
using sacd_core::audio::container::markers::TrackWindow;
using sacd_core::timecode::TimeCode;
namespace markers = sacd_core::audio::container::markers;

// Writes Edited Masters and per-track DSDIFF files and reads them back with our own readers, so
// that writer and readers have to agree on structure, tags and markers. Each test loops over DSD
// and DST and several channel counts, stores the file with the fixture's put, and passes its path
// to the readers in turn. The results are compared with the input that made the file. id_texts,
// layout_ids and channel_texts turn IDs into text for these comparisons, and expect_clean_scan
// holds the structural checks both tests share.
std::vector<std::string> id_texts(const std::vector<ChunkEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.emplace_back(e.id.begin(), e.id.end());
  return out;
}

// IDs are four characters, padded with spaces. Stereo has its own left and right IDs, distinct
// from those of the 5- and 6-channel layouts. The default branch stands for six channels, so a new
// count needs its own case.
std::vector<std::string> layout_ids(std::uint8_t c) {
  switch (c) {
    case 1: return {"C   "};
    case 2: return {"SLFT", "SRGT"};
    case 5: return {"MLFT", "MRGT", "C   ", "LS  ", "RS  "};
    default: return {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};
  }
}

// Also checks, as a side effect, that the reader recognised each ID instead of classing it as
// Other.
std::vector<std::string> channel_texts(const std::vector<ChannelId>& ids) {
  std::vector<std::string> out;
  for (const auto& c : ids) {
    out.emplace_back(c.bytes().begin(), c.bytes().end());
    EXPECT_NE(c.kind(), ChannelId::Kind::Other);
  }
  return out;
}

class Readback : public ::testing::Test {
 protected:
  kit::TempDir dir{"orvisk_readback"};
  // The tests reuse one name per loop, so a file lasts until the next put and must be read before
  // that.
  std::filesystem::path put(const std::string& name, const Bytes& b) {
    write_bytes(dir / name, b);
    return dir / name;
  }
};

// Scanner checks shared by every file the writers make.
void expect_clean_scan(const DffFile& f, const std::vector<std::string>& top, const std::vector<std::string>& prop) {
  EXPECT_TRUE(f.walk_complete);
  EXPECT_TRUE(f.layout_exact);
  EXPECT_EQ(id_texts(f.chunks), top);
  for (const auto& e : f.all_chunks) EXPECT_TRUE(e.pad_ok) << std::string(e.id.begin(), e.id.end());
  ASSERT_TRUE(f.prop.has_value());
  EXPECT_EQ(id_texts(f.prop->subchunks), prop);
  // Sub-chunks come before their container in all_chunks.
  std::vector<std::string> first(prop);
  first.push_back("PROP");
  const auto all = id_texts(f.all_chunks);
  ASSERT_GE(all.size(), first.size() + 1);
  // FVER is the first entry, hence begin() + 1. In a per-track file the list starts FVER, FS,
  // CHNL, CMPR, PROP: a container is entered once its contents are done.
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.begin() + 1 + static_cast<std::ptrdiff_t>(first.size())),
            first);
}

TEST_F(Readback, EditedMasters) {
  // Two tracks with a gap, an index in the first: 155 frames of sound.
  auto marks = markers::build_markers(std::vector<TimeCode>{{0, 0, 0}, {0, 1, 2}},
                                      std::vector<TimeCode>{{0, 1, 0}, {0, 1, 3}},
                                      std::vector<std::vector<TimeCode>>{{{0, 0, 40}}});
  // At 75 frames a second, the first track covers frames 0 to 74. The second starts at 0:01:02,
  // frame 77, and runs for 78 frames up to 155, leaving a gap of two frames.
  ASSERT_TRUE(marks) << marks.error().display();
  // One flag byte per track. The marker comparison further down shows whether they survive the
  // trip.
  const std::uint8_t mutes[] = {0x01, 0x0F};
  ASSERT_TRUE(marks->set_track_mute_flags(mutes));
  for (bool dst : {false, true}) {
    for (std::uint8_t c : {2, 5, 6}) {
      SCOPED_TRACE(testing::Message() << (dst ? "DST " : "DSD ") << int{c} << " channels");
      EmSpec s;
      s.channels = c;
      s.dst = dst;
      s.frames = 155;
      s.markers = marks->markers;
      s.emid = "SACD-EM disc-" + std::to_string(c) + "ch";
      s.tags.artist = "Orchestra";
      s.tags.title = "Symphony";
      s.tags.comment = "from disc";
      // Three tags, with the middle one left empty, show that an empty tag keeps its place and the
      // third does not move up.
      s.tags.id3_tags.resize(3);
      s.tags.id3_tags[0].add_text({'T', 'I', 'T', '2'}, "First");
      s.tags.id3_tags[2].add_text({'T', 'P', 'E', '1'}, "Third \xC3\xA9");
      const auto path = put("em.dff", em_bytes(s));

      auto em = read_edit_master(path);
      ASSERT_TRUE(em) << em.error().debug();
      EXPECT_EQ(channel_texts(em->channels), layout_ids(c));
      EXPECT_EQ(em->channel_count, c);
      EXPECT_EQ(em->sample_rate, 2822400U);
      EXPECT_EQ(em->dst, dst);
      EXPECT_EQ(em->abss_samples, 0U);
      // The loudspeaker configuration follows the channel count: 0 for two, 3 for five and 4 for
      // six.
      EXPECT_EQ(em->lsco, c == 2 ? 0 : c == 5 ? 3 : 4);
      EXPECT_EQ(em->frames, 155U);
      EXPECT_EQ(em->has_dst_chunk, dst);
      if (dst) {
        EXPECT_EQ(em->frame_rate, 75);
        const auto* layout = std::get_if<DstLayout>(&em->layout);
        ASSERT_NE(layout, nullptr);
        ASSERT_EQ(layout->index.size(), 155U);
        // Sum of what precedes the first frame's data: 16 for the form header and type, 16 FVER,
        // 16 PROP header and type, 16 FS, 14 + 4c CHNL, 28 CMPR, 20 ABSS, 14 LSCO, 12 for the DST
        // header, 18 FRTE and 12 for the DSTF header. Stereo gives 190. A change to any of these
        // chunks moves the number.
        EXPECT_EQ(layout->index[0].offset, 182U + 4 * c);
        const auto frames = dst_frames(c, 155);
        // dst_frames has to produce the same frames here as went into the file, since their sizes
        // are the expected index lengths.
        for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(layout->index[i].length, frames[i].size()) << i;
      } else {
        EXPECT_FALSE(em->frame_rate.has_value());
        // Against the DST sum, FRTE and the DSTF header (30 bytes) fall away and CMPR grows from
        // 28 to 32, because its 14-character name needs a pad byte: 182 - 30 + 4 = 156. The sound
        // length is unpadded.
        EXPECT_EQ(em->layout, (sacd_core::audio::container::edit_master_read::SoundLayout{
                                  DsdLayout{156U + 4 * c, 155U * 4704 * c}}));
      }
      ASSERT_EQ(em->tags.size(), 3U);
      // The expected value goes through the same parser, so this checks that the right tag bytes
      // were found; the comparison with read_id3 below looks at the raw bytes.
      EXPECT_EQ(em->tags[0], *parse_id3v2(s.tags.id3_tags[0].render()));
      EXPECT_EQ(em->tags[1], Id3Tags{}) << "an empty builder reads back as a tag with nothing in it";
      EXPECT_EQ(em->tags[2].artist, "Third \xC3\xA9");
      EXPECT_TRUE(em->has_diin);
      EXPECT_EQ(em->diin_count, 1U);
      EXPECT_EQ(em->emid, ascii(s.emid));
      EXPECT_TRUE(em->has_emid);
      EXPECT_EQ(em->markers, marks->markers);
      EXPECT_EQ(em->artist, "Orchestra");
      EXPECT_EQ(em->title, "Symphony");
      EXPECT_EQ(em->skipped_marks, 0U);
      EXPECT_EQ(em->mark_count, marks->markers.size());
      EXPECT_EQ(em->max_mark_channel, 0);
      auto windows = markers::markers_to_tracks(em->markers, em->frames);
      ASSERT_TRUE(windows) << windows.error().debug();
      // The second window starts at 77 and has 78 frames, which ends it at the file's 155. Its
      // last value, 2, equals the gap after the first track.
      EXPECT_EQ(*windows, (std::vector<TrackWindow>{{0, 75, 0}, {77, 78, 2}}));
      EXPECT_EQ(markers::index_marks_per_track(em->markers, *windows).per_track,
                (std::vector<std::vector<std::uint32_t>>{{40}, {}}));

      auto f = DffFile::open(path);
      ASSERT_TRUE(f);
      expect_clean_scan(*f,
                        dst ? std::vector<std::string>{"FVER", "PROP", "DST ", "DSTI", "DIIN", "COMT", "ID3 ", "ID3 ", "ID3 "}
                            : std::vector<std::string>{"FVER", "PROP", "DSD ", "DIIN", "COMT", "ID3 ", "ID3 ", "ID3 "},
                        {"FS  ", "CHNL", "CMPR", "ABSS", "LSCO"});
      ASSERT_TRUE(f->comt.has_value());
      EXPECT_EQ(f->comt->cmt_type, 3);
      // The length of "from disc" in characters.
      EXPECT_EQ(f->comt->count, 9U);
      ASSERT_TRUE(f->prop->lsco.has_value());
      EXPECT_EQ(f->prop->lsco->config, *em->lsco);
      if (dst) {
        ASSERT_TRUE(f->sound.has_value());
        EXPECT_TRUE(f->sound->exact);
        // The frame-rate chunk and 155 sound frames.
        ASSERT_EQ(f->sound->subchunks.size(), 156U);
        EXPECT_EQ(f->sound->frte->num_frames, 155U);
      }
      const auto tag = DffFile::read_id3(f->chunks, path);
      ASSERT_TRUE(tag.has_value());
      EXPECT_EQ(*tag, s.tags.id3_tags[0].render()) << "the first ID3 chunk";

      auto p = dff_probe(path);
      ASSERT_TRUE(p) << p.error().debug();
      EXPECT_EQ(channel_texts(p->channels), layout_ids(c));
      EXPECT_EQ(p->sample_rate, 2822400U);
      EXPECT_EQ(p->frames, 155U);
      EXPECT_EQ(p->dst, dst);
    }
  }
}

// Leaves most fields unset, so the rendered tag is small. The test compares the tag in the file
// with id3_v2() of this same object, byte for byte.
TrackMeta tagged(std::uint8_t channels) {
  TrackMeta m;
  m.channel_count = channels;
  m.title = "Song";
  m.artist = "Singer";
  m.album = "Odd album";
  m.track = 2;
  m.genre = "Jazz";
  return m;
}

TEST_F(Readback, PerTrackFiles) {
  // 5 frames ahead of the track and 80 of the track make the 85 frames written below; the probe
  // must report that sum. Changing one number means changing the others.
  auto marks = markers::track_file_markers_with_indexes(5, 80, std::vector<std::uint32_t>{30});
  ASSERT_TRUE(marks);
  for (bool dst : {false, true}) {
    for (std::uint8_t c : {1, 2, 5, 6}) {
      SCOPED_TRACE(testing::Message() << (dst ? "DST " : "DSD ") << int{c} << " channels");
      const TrackMeta m = tagged(c);
      const auto path = put("t.dff", track_bytes(m, dst, 85, *marks));
      auto f = DffFile::open(path);
      ASSERT_TRUE(f);
      // Unlike an Edited Master, a per-track file has no ABSS or LSCO in PROP and a single ID3
      // chunk.
      expect_clean_scan(*f,
                        dst ? std::vector<std::string>{"FVER", "PROP", "DST ", "DSTI", "DIIN", "COMT", "ID3 "}
                            : std::vector<std::string>{"FVER", "PROP", "DSD ", "DIIN", "COMT", "ID3 "},
                        {"FS  ", "CHNL", "CMPR"});
      ASSERT_TRUE(f->fver.has_value());
      EXPECT_EQ(f->fver->version, (Id{1, 5, 0, 0}));
      EXPECT_EQ(f->prop->chnl->num_channels, c);
      // The name lengths are 11 for "DST Encoded" and 14 for the uncompressed name.
      EXPECT_EQ(f->prop->cmpr->name_count, dst ? 11 : 14);
      const auto tag = DffFile::read_id3(f->chunks, path);
      ASSERT_TRUE(tag.has_value());
      EXPECT_EQ(*tag, m.id3_v2());
      auto tags = parse_id3v2(*tag);
      ASSERT_TRUE(tags);
      EXPECT_EQ(tags->title, "Song");
      auto got = sacd_core::audio::container::diin_read::dff_track_markers(path);
      ASSERT_TRUE(got) << got.error().debug();
      // The result has two layers: an error if reading fails, and an empty optional inside a
      // successful result. Both are ruled out before the double dereference.
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ(**got, *marks);
      auto p = dff_probe(path);
      ASSERT_TRUE(p) << p.error().debug();
      EXPECT_EQ(channel_texts(p->channels), layout_ids(c));
      EXPECT_EQ(p->frames, 85U);
      EXPECT_EQ(p->dst, dst);
    }
  }
}

}  // namespace
