// The round trip of a written image against its layout: the mismatch texts,
// opaque stretches that moved, a file that ends early, and the hashes of the
// copied stretches (one of them beyond 4 GiB).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/gate/roundtrip.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/safety/hash.hpp"

namespace {

using namespace sacd_core::roundtrip;
using sacd_core::error::SacdError;
namespace io = sacd_core::io;
namespace read = sacd_core::read;

// The walk's answer in one text: "match", the mismatch text, or "error: ...".
std::string walk(std::span<const read::Region> regions, io::File& file, bool opaque_may_move) {
  auto r = typed_regions_match_with(regions, file, opaque_may_move);
  if (!r) return "error: " + r.error().debug();
  // Success without a text means that nothing differed, so the empty optional becomes "match".
  return r->value_or("match");
}

struct Written {
  kit::TempDir dir;
  std::vector<read::Region> regions;
  std::vector<std::uint64_t> lsns;
  std::filesystem::path path() const { return dir / "x.iso"; }
  io::File open() const { return *io::open_existing(path(), false); }
  std::size_t index_of(std::string_view what) const {
    for (std::size_t i = 0; i < regions.size(); ++i) {
      // Returns the first region with this label, should several share it.
      if (label(regions[i]) == what) return i;
    }
    // Throwing fails the test at once, where a made-up index would send it to the wrong region.
    throw std::runtime_error("no such region");
  }
};

std::unique_ptr<Written> written() {
  auto w = std::make_unique<Written>();
  kit::write(kit::sample_disc(), w->path());
  // The layout is compiled from the image just written, so the regions describe the file that the
  // tests then alter.
  auto disc = read::import_iso(w->path());
  EXPECT_TRUE(disc);
  w->regions = sacd_core::layout::compile_layout(*disc).regions;
  // Runs parallel to the regions: lsns[i] is the starting sector of regions[i].
  w->lsns = sacd_core::layout::region_lsns(w->regions);
  return w;
}

TEST(RoundTrip, AnUntouchedImageMatchesItsLayout) {
  auto w = written();
  auto f = w->open();
  EXPECT_EQ(walk(w->regions, f, false), "match");
}

TEST(RoundTrip, OneChangedByteOfAnAreaTocIsNamed) {
  auto w = written();
  const std::size_t i = w->index_of("area TOC");
  const int fd = ::open(w->path().c_str(), O_WRONLY | O_CLOEXEC);
  std::uint8_t b = 0;
  ASSERT_EQ(::pread(::open(w->path().c_str(), O_RDONLY | O_CLOEXEC), &b, 1, w->lsns[i] * 2048 + 300), 1);
  // Flipping all eight bits changes the byte whatever it held.
  b ^= 0xff;
  ASSERT_EQ(::pwrite(fd, &b, 1, w->lsns[i] * 2048 + 300), 1);
  ::close(fd);
  auto f = w->open();
  // The reported offset counts from the region's start, so the byte changed at LSN * 2048 + 300
  // appears as +300.
  EXPECT_EQ(walk(w->regions, f, false),
            "typed region " + std::to_string(i) + " (area TOC) at LSN " + std::to_string(w->lsns[i]) +
                " re-emits differently (first diff at byte +300)");
}

TEST(RoundTrip, OpaqueStretchAwayFromItsStoredOffset) {
  auto w = written();
  // Region 0 is passed over even if it is opaque; the search settles on the first opaque region
  // after it.
  std::size_t i = 0;
  while (!w->regions[i].get_if<read::OpaqueRegion>() || i == 0) ++i;
  // Moves the stored offset by one sector in the layout alone; the file itself is untouched.
  std::get<read::OpaqueRegion>(w->regions[i].value).offset += 2048;
  auto f = w->open();
  const auto o = std::get<read::OpaqueRegion>(w->regions[i].value);
  EXPECT_EQ(walk(w->regions, f, false),
            "opaque region " + std::to_string(i) + " (opaque) stored offset " + std::to_string(o.offset) +
                " != layout position " + std::to_string(w->lsns[i] * 2048));
  // With the flag set, the same difference of offsets is accepted.
  EXPECT_EQ(walk(w->regions, f, true), "match");
}

TEST(RoundTrip, AFileShorterThanTheLayoutIsAnError) {
  auto w = written();
  // Cuts the file 100 bytes into the area TOC, so the region begins inside the file but cannot be
  // read whole.
  std::filesystem::resize_file(w->path(), w->lsns[w->index_of("area TOC")] * 2048 + 100);
  auto f = w->open();
  // Called directly and not through walk(), which would flatten the error into text and lose its
  // kind.
  auto r = typed_regions_match_with(w->regions, f, false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().get_if<SacdError::Io>()) << r.error().debug();
}

TEST(RoundTrip, StreamedTailHasNoTypedBytes) {
  const read::Region tail = read::StreamedTail{{1, 2, 3}, 0, 10};
  auto r = typed_region_bytes(tail);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::malformed("StreamedTail region is unexpected in the in-place sector-diff round-trip "
                                            "(only the grow/relocate assemble path produces it)"));
}

TEST(OpaqueHashes, StretchesBeyond4GiBOnASparseImage) {
  kit::TempDir dir;
  // This is 4 GiB + 12288. An offset cut to 32 bits would land on 12288, inside the hole of zeros,
  // and give another hash.
  const std::uint64_t far = (std::uint64_t{1} << 32) + 4096 * 3;
  // One MiB plus 333 bytes, so the stretch does not end on a whole MiB.
  std::string bytes(1'048'576 + 333, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 1000 shifts the pattern, so pieces read twice or
  // out of order change the hash.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 1000);
  {
    const int fd = ::open((dir / "sparse.iso").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // Writing at a far offset of a new file leaves a hole before it that reads as zeros, so the
    // file takes little disk space.
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(far)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  // The test's own FNV-1a 64.
  std::uint64_t want = 0xcbf29ce484222325ULL;
  // The bytes must be unsigned: a negative char would be sign-extended and disturb the upper bits
  // of the hash.
  for (unsigned char c : bytes) want = (want ^ c) * 0x100000001b3ULL;
  const std::vector<read::Region> regions = {
      read::OpaqueRegion{read::OpaqueKind::PreMaster, 0, 0},
      read::OpaqueRegion{read::OpaqueKind::Audio, far, bytes.size()},
  };
  auto f = *io::open_existing(dir / "sparse.iso", false);
  std::vector<std::uint64_t> seen;
  auto h = opaque_hashes(regions, f, false, [&](std::uint64_t n) { seen.push_back(n); });
  ASSERT_TRUE(h) << h.error().debug();
  // The empty stretch still gets an entry, whose hash is the FNV starting value. Entries pair the
  // region's index with its hash.
  EXPECT_EQ(*h, (std::vector<std::pair<std::size_t, std::uint64_t>>{{0, 0xcbf29ce484222325ULL}, {1, want}}));
  // Progress is a running total, not a step size: 1048576 first, then 1048909 at the end, which
  // equals opaque_total_bytes.
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1'048'576, bytes.size()}));
  EXPECT_EQ(opaque_total_bytes(regions), bytes.size());
}

TEST(OpaqueHashes, OldAndNewPositionsOfAMovedStretchAgree) {
  auto w = written();
  auto f = w->open();
  // With false the bytes are read at the stored offset, with true at the position the layout
  // gives. For an image that still matches its layout the two places coincide.
  const auto at_source = opaque_hashes(w->regions, f, false, {});
  const auto at_layout = opaque_hashes(w->regions, f, true, {});
  ASSERT_TRUE(at_source);
  EXPECT_EQ(at_source, at_layout);
  // Two empty lists would also compare equal, so this makes sure that something was hashed.
  EXPECT_FALSE(at_source->empty());
}

}  // namespace
