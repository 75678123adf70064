/*
 * Checks the bounded reads of ByteSource over memory and over a file, the texts of FsError, and
 * the classifier that reads through such a source. Both forms of source go through the same table
 * of bounds, so they must return the same bytes and the same errors. Further cases shrink a file
 * after opening, make the system read fail, and use a handle that calls back into its own source.
 * The classifier is tested last, on zeroed images with short marks written at chosen offsets.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "kit/oracle.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/io/source.hpp"

namespace {

using sacd_core::fs::ByteSource;
using sacd_core::fs::FsError;
using sacd_core::fs::source::FileHandle;

// Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a read shifted by a
// few bytes shows up. The first values are 3, 10 and 17.
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return v;
}

void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when the caller opens it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

struct BoundsCase {
  std::uint64_t offset, len;
  std::optional<FsError> error;  // nothing: the bytes
};

// The same bounds for both forms: the stored length is what counts.
void check_bounds(const ByteSource& src, const std::vector<std::uint8_t>& data) {
  const std::uint64_t L = data.size();
  // With 5000 bytes, reading 11 at 4990 fails and reports the 10 that are there, while reading
  // nothing at the very end succeeds. An offset near UINT64_MAX must not wrap around: offset + 8
  // would come out as 4 and look valid. The oversized window must be refused for its size before
  // the end of the data is considered, or it would be reported as truncated.
  const BoundsCase cases[] = {
      {0, L, std::nullopt},
      {L - 10, 10, std::nullopt},
      {L - 10, 11, FsError::truncated(L - 10, 11, 10)},
      {L, 0, std::nullopt},
      {L, 1, FsError::truncated(L, 1, 0)},
      {L + 5, 1, FsError::truncated(L + 5, 1, 0)},
      {UINT64_MAX - 3, 8, FsError::truncated(UINT64_MAX - 3, 8, 0)},
      {0, 67'108'865,
       FsError::unrecognised(
           "file-system read window of 67108865 bytes exceeds the 67108864-byte maximum (corrupt length field?)")},
  };
  for (const auto& c : cases) {
    auto r = src.read_at(c.offset, c.len);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.offset << "+" << c.len;
      EXPECT_EQ(r.error(), *c.error) << r.error().debug();
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().debug();
      EXPECT_EQ(*r, std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                              data.begin() + static_cast<std::ptrdiff_t>(c.offset + c.len)));
    }
    // Into the caller's buffer: the same bytes or the same error, and a
    // refused read leaves the buffer as it was.
    if (c.len > L) continue;
    // The fill value shows whether a refused read wrote anything. The oversized window never gets
    // here, because its length is greater than the data.
    std::vector<std::uint8_t> into(static_cast<std::size_t>(c.len), 0xEE);
    auto filled = src.read_into(c.offset, into);
    if (c.error) {
      ASSERT_FALSE(filled.has_value()) << c.offset << "+" << c.len;
      EXPECT_EQ(filled.error(), *c.error) << filled.error().debug();
      EXPECT_TRUE(std::ranges::all_of(into, [](std::uint8_t b) { return b == 0xEE; }));
    } else {
      ASSERT_TRUE(filled.has_value()) << filled.error().debug();
      EXPECT_EQ(into, *r);
    }
  }
}

TEST(ByteSource, MemoryBounds) {
  const auto data = counting(5000);
  check_bounds(ByteSource::memory(data), data);
}

TEST(ByteSource, FileBounds) {
  kit::TempDir dir;
  const auto data = counting(5000);
  write_bytes(dir / "img", data);
  auto src = ByteSource::open(dir / "img");
  ASSERT_TRUE(src.has_value());
  EXPECT_EQ(src->len(), 5000u);
  check_bounds(*src, data);
}

TEST(ByteSource, WindowOfExactly64MiBIsRead) {
  // Two bytes more than the maximum window, so the largest read fits even at offset 1, and one
  // byte more than the maximum is still within the data. That refusal can then only come from the
  // window limit.
  std::vector<std::uint8_t> big(67'108'866, 0);
  // The last byte of a maximum read at offset 1, since 1 + 67108864 - 1 = 67108864. Finding it
  // proves that the read was not cut short.
  big[67'108'864] = 0xAB;
  const auto src = ByteSource::memory(big);
  auto r = src.read_at(1, 67'108'864);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 67'108'864u);
  EXPECT_EQ(r->back(), 0xAB);
  EXPECT_EQ(src.read_at(0, 67'108'865).error().kind, FsError::Kind::Unrecognised);
  std::vector<std::uint8_t> into(67'108'865);
  EXPECT_EQ(src.read_into(0, into).error().kind, FsError::Kind::Unrecognised);
  ASSERT_TRUE(src.read_into(1, std::span(into).first(67'108'864)).has_value());
  EXPECT_EQ(into[67'108'863], 0xAB);
}

TEST(ByteSource, FileShorterThanStoredLengthIsTruncatedByWhatArrived) {
  kit::TempDir dir;
  write_bytes(dir / "img", counting(4096));
  auto src = ByteSource::open(dir / "img");
  ASSERT_TRUE(src.has_value());
  // The source took its length of 4096 when it was opened, so the bounds check still passes. The
  // read then gets only 3000 - 2048 = 952 bytes, and that count has to appear in the error.
  std::filesystem::resize_file(dir / "img", 3000);
  EXPECT_EQ(src->read_at(2048, 2048).error(), FsError::truncated(2048, 2048, 952));
  // Still usable afterwards.
  auto r = src->read_at(0, 16);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)[1], 10);
}

TEST(ByteSource, ReadFailureIsIoWithTheSystemText) {
  kit::TempDir dir;
  // A directory can be opened read-only, but read() on it fails with EISDIR, which gives a real
  // system error without any special setup.
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // The stated length of 40000 lets the bounds checks pass, both for this read and for the
  // classifier's look at sector 16, so the failure comes from the system call.
  const auto src = ByteSource::file(sacd_core::fs::source::posix_handle(fd), 40000);
  const auto r = src.read_at(32769, 5);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), FsError::io(std::strerror(EISDIR)));
  EXPECT_EQ(r.error().display(), std::string("error reading the image file system: ") + std::strerror(EISDIR));
  // Classification passes the failure on; the ISO 9660 probe swallows it.
  EXPECT_EQ(sacd_core::fs::classify::classify_checked(src).error(), FsError::io(std::strerror(EISDIR)));
  EXPECT_FALSE(sacd_core::fs::classify::has_iso9660_vd(src));
}

// A handle whose read calls back into its own source, as a re-entrant caller
// would.
class ReentrantHandle final : public FileHandle {
 public:
  // While this is null the handle behaves as a plain one. It can only be set once the source
  // exists, and the source is built from the handle.
  const ByteSource* source = nullptr;
  std::optional<sacd_core::fs::FsResult<std::vector<std::uint8_t>>> inner;
  std::expected<void, std::string> seek(std::uint64_t) override { return {}; }
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    // Runs while the outer read is still in progress. The check on inner limits it to one nested
    // call, whose result is kept for the test to look at.
    if (source && !inner) inner = source->read_at(0, 1);
    std::fill(out.begin(), out.end(), 0x5A);
    return out.size();
  }
};

TEST(ByteSource, ReentrantReadIsRefusedAndTheFlagClears) {
  auto handle = std::make_unique<ReentrantHandle>();
  // The raw pointer is taken before the handle is moved into the source. It stays valid as long as
  // src lives.
  auto* h = handle.get();
  const auto src = ByteSource::file(std::move(handle), 100);
  h->source = &src;
  auto outer = src.read_at(10, 4);
  ASSERT_TRUE(outer.has_value());
  EXPECT_EQ(*outer, std::vector<std::uint8_t>(4, 0x5A));
  ASSERT_TRUE(h->inner.has_value());
  EXPECT_EQ(h->inner->error(), FsError::io("internal: re-entrant ByteSource read"));
  // With the nested call switched off, the last read succeeds only if the outer read cleared its
  // in-progress flag.
  h->inner.reset();
  h->source = nullptr;
  EXPECT_TRUE(src.read_at(0, 1).has_value());
}

TEST(FsError, DisplayAndDebugForms) {
  EXPECT_EQ(FsError::truncated(7, 8, 1).display(), "file system read past end of image at byte 7: need 8 bytes, have 1");
  EXPECT_EQ(FsError::truncated(7, 8, 1).debug(), "Truncated { at: 7, need: 8, got: 1 }");
  EXPECT_EQ(FsError::bad_descriptor_tag("x").display(), "malformed UDF descriptor tag: x");
  EXPECT_EQ(FsError::bad_descriptor_tag("x").debug(), "BadDescriptorTag { reason: \"x\" }");
  EXPECT_EQ(FsError::unrecognised("y").display(), "unrecognised file-system layout (refusing to guess): y");
  EXPECT_EQ(FsError::unrecognised("y").debug(), "Unrecognised(\"y\")");
  EXPECT_EQ(FsError::io("z").display(), "error reading the image file system: z");
  EXPECT_EQ(FsError::io("z").debug(), "Io(\"z\")");
  // 1073741824 is 2 to the power of 30, one more than the 30 length bits of an allocation
  // descriptor can hold.
  EXPECT_EQ(FsError::extent_too_long(1073741824).display(),
            "UDF allocation-descriptor extent length 1073741824 exceeds the 30-bit maximum (1073741823 bytes)");
  EXPECT_EQ(FsError::extent_too_long(5).debug(), "ExtentTooLong { len_bytes: 5 }");
  EXPECT_EQ(FsError::walk_over_budget(4096, 262144).display(),
            "file-system directory walk passed its budget of 4096 directory bytes or 262144 entries - the directories "
            "repeat one another (malformed or looping tree)");
  EXPECT_EQ(FsError::walk_over_budget(4096, 262144).debug(),
            "WalkOverBudget { budget_bytes: 4096, budget_entries: 262144 }");
  EXPECT_EQ(FsError::walk_over_budget(4096, 262144).kind, FsError::Kind::WalkOverBudget);
}

// The two expected results are separate because the general classifier and the ISO 9660 probe can
// disagree on the same image.
struct ClassifyCase {
  const char* name;
  std::size_t size;
  std::vector<std::pair<std::size_t, std::string>> marks;  // byte offset, text
  bool classified;
  bool iso;
};

TEST(Classify, Table) {
  // Sector 16 covers bytes 32768 to 34815, and a mark starts at byte 1 of its sector. An image of
  // 34815 bytes lacks the sector's last byte, so the classifier skips it, while the ISO 9660 probe
  // still finds the mark. Sectors 16 to 31 are searched, but CD001 in sector 17 alone does not
  // count. The "\xff" literal is kept apart from "CD001" because a hex escape would take in the
  // hex digits that follow it.
  const ClassifyCase cases[] = {
      {"too short for sector 16", 34815, {{32769, "CD001"}}, false, true},
      {"CD001 in sector 16", 34816, {{32769, "CD001"}}, true, true},
      {"CD001 behind a terminator type", 34816, {{32768, "\xff" "CD001"}}, true, true},
      {"CD001 only in sector 17", 40960, {{34817, "CD001"}}, false, false},
      {"lone TEA01 in sector 20", 20 * 2048 + 2048, {{20 * 2048 + 1, "TEA01"}}, true, false},
      {"BEA01 in sector 16", 34816, {{32769, "BEA01"}}, true, false},
      {"NSR02", 64 * 2048, {{25 * 2048 + 1, "NSR02"}}, true, false},
      {"NSR03 in a whole sector 31", 32 * 2048, {{31 * 2048 + 1, "NSR03"}}, true, false},
      {"NSR03 in a partial sector 31", 32 * 2048 - 1, {{31 * 2048 + 1, "NSR03"}}, false, false},
      {"mark in sector 32 is not looked at", 64 * 2048, {{32 * 2048 + 1, "NSR02"}}, false, false},
      {"mark at the wrong byte", 64 * 2048, {{20 * 2048 + 2, "NSR02"}}, false, false},
      {"no mark", 64 * 2048, {}, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> img(c.size, 0);
    for (const auto& [at, text] : c.marks) {
      if (at + text.size() <= img.size()) std::memcpy(img.data() + at, text.data(), text.size());
    }
    const auto src = ByteSource::memory(img);
    auto r = sacd_core::fs::classify::classify_checked(src);
    // An image that is too short or has no mark is an ordinary "no" and not an error, so every row
    // must return a value.
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(*r, c.classified) << c.name;
    EXPECT_EQ(sacd_core::fs::classify::has_iso9660_vd(src), c.iso) << c.name;
  }
}

}  // namespace
