// Damaged files: every writer output cut at every length, each size field
// forged, bytes flipped. Every reader returns a value or an error (the
// sanitizers watch the rest) and leaves no descriptor open.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "em_util.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/diin_read.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "test_util.hpp"

namespace {

using namespace container_test;
namespace dr = sacd_core::audio::container::dff_read;
using sacd_core::audio::container::markers::marker_at;

// The iterator's own descriptor on /proc/self/fd is counted too, but in each call alike, so two
// results can be compared although the number itself is too high by it.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Small outputs of every DSDIFF writer: the frame sizes are tiny so that
// every cut can be tried; the DST frames are the kit's.
std::vector<std::pair<std::string, Bytes>> outputs() {
  std::vector<std::pair<std::string, Bytes>> out;
  const std::vector<Marker> marks = {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart),
                                     marker_at(1, MarkType::Index), marker_at(2, MarkType::TrackStop)};
  em::EmTags tags;
  tags.comment = "odd";
  tags.artist = "A";
  tags.title = "";
  tags.id3_tags.resize(2);
  tags.id3_tags[0].add_text({'T', 'I', 'T', '2'}, "Ti");
  {
    MemorySink s;
    // Two frames of six bytes; the source hands out the same six on each call.
    EXPECT_TRUE(em::write_edit_master_dsd(s, 2, marks, tags, 2, 6, "SACD-EM d-2ch",
                                          []() -> std::expected<Bytes, ContainerError> { return hex("69 96 0f f0 55 aa"); }));
    out.emplace_back("DSD Edited Master", s.bytes());
  }
  {
    auto frames = dst_frames(2, 2);
    const auto lengths = lengths_of(frames);
    MemorySink s;
    EXPECT_TRUE(em::write_edit_master_dst(s, 2, marks, tags, "SACD-EM d-2ch", lengths, frames, 2));
    out.emplace_back("DST Edited Master", s.bytes());
  }
  auto meta = meta_with(2);
  meta.artist = "Ar";
  meta.album = "Alb";
  meta.genre = "Jazz";
  const MarkerSet set{marks};
  {
    MemorySink s;
    // Three frames of two bytes, one byte per channel, so the sound is only 6 bytes long.
    EXPECT_TRUE(sacd_core::audio::container::dff::write_dff_dsd_marked(
        s, meta, set, 3, 2, []() -> std::expected<Bytes, ContainerError> { return hex("69 96"); }));
    out.emplace_back("DSD track", s.bytes());
  }
  out.emplace_back("DST track", track_bytes(meta, true, 2, set));
  return out;
}

// Each test takes open_descriptors() before its loops and compares at the end, so a reader that
// keeps a file open on some error path shows up as a higher count.
class Damaged : public ::testing::Test {
 protected:
  kit::TempDir dir{"orvisk_damaged"};
  // Runs every reader over `bytes`; each must come back.
  void read_all(const Bytes& bytes) {
    // Each call overwrites the same file, so d.dff still holds the last bytes after read_all()
    // returns; EveryCut relies on that to read it once more.
    const auto path = dir / "d.dff";
    write_bytes(path, bytes);
    auto em = sacd_core::audio::container::edit_master_read::read_edit_master(path);
    // An error is a fine answer to damaged bytes, so only a value that does come back is checked.
    if (em) {
      // What reads back holds together.
      EXPECT_TRUE(em->channel_count == 2 || em->channel_count == 5 || em->channel_count == 6);
      // Marks that were skipped still count towards mark_count, so the two parts have to add up to
      // it.
      EXPECT_EQ(em->mark_count, em->markers.size() + em->skipped_marks);
    }
    auto f = dr::DffFile::open(path);
    // open() reports damage through walk_complete and layout_exact, not as an error, so it must
    // succeed even for an empty file. A failing ASSERT here leaves this function only; the calling
    // test goes on.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->file_len, bytes.size());
    // An exact layout implies a complete walk, but not the other way round: a file may end cleanly
    // after a chunk and still disagree with its FRM8 size.
    if (f->layout_exact) {
      EXPECT_TRUE(f->walk_complete);
    }
    const auto tag = dr::DffFile::read_id3(f->chunks, path);
    if (tag) {
      EXPECT_LE(tag->size(), bytes.size());
    }
    (void)dr::dff_probe(path);
    (void)sacd_core::audio::container::diin_read::dff_track_markers(path);
  }
};

TEST_F(Damaged, EveryCut) {
  const std::size_t fds = open_descriptors();
  for (const auto& [name, bytes] : outputs()) {
    SCOPED_TRACE(name);
    // The reader walks to the end of the file, not of FRM8: a cut right
    // after a whole chunk that follows the sound reads as the shorter file.
    write_bytes(dir / "whole.dff", bytes);
    auto whole = dr::DffFile::open(dir / "whole.dff");
    ASSERT_TRUE(whole);
    std::set<std::size_t> chunk_ends;
    // End of a chunk on disk: 12 header bytes, the body, and a pad byte if the size is odd. A
    // chunk at 130 with size 25 ends at 130 + 12 + 25 + 1 = 168.
    for (const auto& e : whole->chunks) chunk_ends.insert(static_cast<std::size_t>(e.offset + 12 + e.size + e.size % 2));
    // The full length is left out: n runs only over true cuts, from the empty file to one byte
    // short.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      read_all(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
      auto em = sacd_core::audio::container::edit_master_read::read_edit_master(dir / "d.dff");
      if (em) {
        EXPECT_TRUE(chunk_ends.contains(n)) << "cut at " << n;
      }
    }
  }
  EXPECT_EQ(open_descriptors(), fds);
}

TEST_F(Damaged, ForgedSizes) {
  const std::size_t fds = open_descriptors();
  for (const auto& [name, bytes] : outputs()) {
    SCOPED_TRACE(name);
    write_bytes(dir / "good.dff", bytes);
    auto f = dr::DffFile::open(dir / "good.dff");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->layout_exact);
    // Offset 0 stands for FRM8 itself, which is put in by hand beside the entries of all_chunks.
    // In each of these headers the size is the 8 bytes after the 4-byte id.
    std::vector<std::uint64_t> heads = {0};
    for (const auto& e : f->all_chunks) heads.push_back(e.offset);
    for (std::uint64_t at : heads) {
      const std::uint64_t size = be(bytes, at + 4, 8);
      // The values aim at the arithmetic on sizes: size | 1 changes only an even size, 1 << 63 is
      // negative if taken as signed, and ~0 - 11 is 2^64 - 12, which wraps to 0 once the 12 header
      // bytes are added.
      for (std::uint64_t forged : {std::uint64_t{0}, std::uint64_t{1}, size | 1, size + 1, std::uint64_t{1} << 63,
                                   ~std::uint64_t{0}, ~std::uint64_t{0} - 11}) {
        Bytes b = bytes;
        const Bytes s = be_bytes(forged, 8);
        std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        read_all(b);
      }
    }
  }
  EXPECT_EQ(open_descriptors(), fds);
}

TEST_F(Damaged, FlippedBytes) {
  const std::size_t fds = open_descriptors();
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937_64 rng(3434);
  for (const auto& [name, bytes] : outputs()) {
    SCOPED_TRACE(name);
    for (int round = 0; round < 400; ++round) {
      Bytes b = bytes;
      const int flips = 1 + static_cast<int>(rng() % 4);
      // The XOR value lies in 1 to 255, never 0, so a single flip does change its byte.
      for (int i = 0; i < flips; ++i) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      read_all(b);
    }
  }
  EXPECT_EQ(open_descriptors(), fds);
}

}  // namespace
