// The test kit is the ground truth of the import tests, so check it against
// the format's offsets and check that its two outputs agree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"

namespace {

// Returns the first eight bytes of a sector. There is no bounds check, so the image must reach at
// least that far.
std::string sig(const kit::Bytes& img, std::uint64_t lsn) {
  return std::string(img.begin() + static_cast<std::ptrdiff_t>(lsn * kit::kSector),
                     img.begin() + static_cast<std::ptrdiff_t>(lsn * kit::kSector + 8));
}

// Reads a big-endian number. The bytes are widened before the shift, so a high bit in the first
// one does not land in the sign of an int. The bytes 00 00 02 20 give 544.
std::uint32_t be32_at(const kit::Bytes& img, std::uint64_t off) {
  return (std::uint32_t{img[off]} << 24) | (std::uint32_t{img[off + 1]} << 16) | (std::uint32_t{img[off + 2]} << 8) |
         img[off + 3];
}

}  // namespace

TEST(Kit, SampleDiscPutsEveryStructureWhereItsPointersSay) {
  const kit::Image img = kit::build(kit::sample_disc());
  const kit::Layout& l = img.layout;
  ASSERT_EQ(img.bytes.size(), l.file_size());
  // The Master TOC is stored three times, ten sectors apart; within a copy the text starts one
  // sector on and SACD_Man sits nine sectors on.
  for (std::uint64_t base : {510, 520, 530}) {
    EXPECT_EQ(sig(img.bytes, base), "SACDMTOC");
    EXPECT_EQ(sig(img.bytes, base + 1), "SACDText");
    EXPECT_EQ(sig(img.bytes, base + 9), "SACD_Man");
  }
  ASSERT_EQ(l.areas.size(), 2U);
  const std::uint64_t mt = 510 * kit::kSector;
  // The first area's two TOC addresses are at bytes 64 and 68, the second's at 72 and 76.
  EXPECT_EQ(be32_at(img.bytes, mt + 64), l.areas[0].toc1);
  EXPECT_EQ(be32_at(img.bytes, mt + 68), l.areas[0].toc2);
  EXPECT_EQ(be32_at(img.bytes, mt + 72), l.areas[1].toc1);
  EXPECT_EQ(be32_at(img.bytes, mt + 76), l.areas[1].toc2);
  for (const auto& a : l.areas) {
    for (std::uint32_t toc : {a.toc1, a.toc2}) {
      EXPECT_EQ(sig(img.bytes, toc), a.multichannel ? "MULCHTOC" : "TWOCHTOC");
      const std::uint64_t at = std::uint64_t{toc} * kit::kSector;
      EXPECT_EQ(be32_at(img.bytes, at + 72), a.audio_start);
      EXPECT_EQ(be32_at(img.bytes, at + 76), a.audio_end);
      EXPECT_EQ(sig(img.bytes, toc + a.block.trl1), "SACDTRL1");
      EXPECT_EQ(sig(img.bytes, toc + a.block.trl2), "SACDTRL2");
      EXPECT_EQ(sig(img.bytes, toc + a.block.igl), "SACD_IGL");
      EXPECT_EQ(sig(img.bytes, toc + a.block.track_text), "SACDTTxt");
      // Track_Text_Ptr and Index_List_Ptr name the sectors the layout reports.
      EXPECT_EQ((img.bytes[at + 128] << 8) | img.bytes[at + 129], static_cast<int>(a.block.track_text));
      // Stops the test before lists[0] is used if the list is not there.
      ASSERT_EQ(a.block.lists.size(), 1U);
      EXPECT_EQ((img.bytes[at + 130] << 8) | img.bytes[at + 131], static_cast<int>(a.block.lists[0].offset));
      EXPECT_EQ(sig(img.bytes, toc + a.block.lists[0].offset), "SACD_Ind");
    }
    EXPECT_EQ(img.bytes[std::uint64_t{a.audio_start} * kit::kSector], 0xA5);
    // audio_end is the last audio sector itself, hence the + 1. With audio_end 999 and 5 sectors
    // after the audio, TOC-2 is at 1005.
    EXPECT_EQ(a.audio_end + 1 + a.post_audio_sectors, a.toc2);
  }
  EXPECT_EQ(sig(img.bytes, l.tail_lsn), "TAILTAIL");
}

TEST(Kit, WrittenFileEqualsBuiltImageAndLargeImagesStaySparse) {
  kit::TempDir dir;
  const kit::DiscSpec spec = kit::sample_disc();
  const kit::Layout layout = kit::write(spec, dir / "sample.iso");
  std::ifstream in(dir / "sample.iso", std::ios::binary);
  const kit::Bytes written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const kit::Image built = kit::build(spec);
  EXPECT_EQ(written, built.bytes);
  EXPECT_EQ(layout.total_sectors, built.layout.total_sectors);

  kit::DiscSpec big;
  big.stereo->tracks[0].sectors = 2'000'000;  // about 4 GB of audio
  // Leaves the audio unwritten, so the file can have a hole there instead of gigabytes of data.
  big.stereo->fill_audio = false;
  const kit::Layout bl = kit::write(big, dir / "big.iso");
  struct stat st{};
  ASSERT_EQ(::stat((dir / "big.iso").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), bl.file_size());
  // st_blocks counts units of 512 bytes; the limit is 16 MiB for a file of about 4 GB.
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 16U << 20) << "holes stay holes";
}

TEST(Kit, AudioOfItsOwnLandsAtTheTrackAreaStart) {
  kit::DiscSpec spec;
  spec.stereo->tracks[0].sectors = 3;
  // Supplies two sectors for a three-sector track, to show that short audio is accepted. The first
  // byte is taken from the layout passed in, which proves the callback sees the finished area: it
  // must read 3.
  spec.stereo->audio = [](const kit::AreaLayout& a) {
    kit::Bytes b(2 * kit::kSector, 0x11);
    b[0] = static_cast<std::uint8_t>(a.audio_sectors);
    return b;
  };
  const kit::Image img = kit::build(spec);
  const std::uint64_t at = std::uint64_t{img.layout.areas[0].audio_start} * kit::kSector;
  EXPECT_EQ(img.bytes[at], 3);
  EXPECT_EQ(img.bytes[at + 2 * kit::kSector - 1], 0x11);
  EXPECT_EQ(img.bytes[at + 2 * kit::kSector], 0) << "the rest of the audio stays zero";
}

// Whole files come back byte for byte whatever their size against the
// reader's block, and a file that cannot be read gives nothing.
TEST(Kit, WholeFilesReadBackExactly) {
  kit::TempDir dir;
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // The sizes sit on and beside the block boundary, where a reading loop could drop or repeat a
  // byte; the last one ends in a partial third block.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock - 7}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // k * 131 alone repeats every 256 bytes, so swapped blocks would look alike. The k / 251 term
    // breaks that: byte 0 is 0, while byte 1048576 is 81.
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 131 + k / 251) & 0xff);
    const auto path = dir / ("f" + std::to_string(size));
    kit::write_file(path, bytes);
    // Compares inside EXPECT_TRUE, so a mismatch does not print megabytes.
    EXPECT_TRUE(kit::read_file(path) == bytes);
    EXPECT_TRUE(kit::read_bytes(path) == kit::Bytes(bytes.begin(), bytes.end()));
  }
  // A missing file looks the same as an empty one to the caller.
  EXPECT_EQ(kit::read_file(dir / "missing"), "");
  EXPECT_TRUE(kit::read_bytes(dir / "missing").empty());
}
