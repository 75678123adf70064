/*
 * Checks how cross_copy_check compares the three copies of each Master TOC group on a disc image.
 * Each table case damages its own copy of one sample image, saves it, opens it as a ReadFile and
 * makes chosen sectors fail through the observer, then compares the returned drift and the issue
 * list. A second test uses a file too short to hold the copies at all.
 */
#include "sacd_core/describe/cross_copy.hpp"

#include <gtest/gtest.h>

#include <set>

#include "kit/image.hpp"
#include "kit/temp.hpp"

using sacd_core::disc_model::DiscWarning;
using sacd_core::disc_model::ReaderIssue;

namespace {

constexpr std::uint64_t S = kit::kSector;

// The three copies of every group of the sample disc, with some sectors
// changed (one byte flipped) and some made unreadable.
struct Case {
  std::string name;
  std::set<std::uint64_t> changed;
  std::set<std::uint64_t> unreadable;
  std::vector<DiscWarning> drift;
  // True when exactly one backup warning must be added, however many sectors cannot be read.
  bool warned;
};

TEST(CrossCopy, ComparesEveryGroupOfTheThreeCopies) {
  const kit::Image sample = kit::build(kit::sample_disc());
  const Case cases[] = {
      {"three identical copies", {}, {}, {}, false},
      {"second Master TOC copy unreadable", {}, {520}, {}, true},
      {"only the third Manuf_Info copy differs", {539}, {}, {DiscWarning::ManufInfoCrossCopyMismatch{}}, false},
      {"channel 3 differs between copies 1 and 2", {524}, {}, {DiscWarning::MasterTextCrossCopyMismatch{3}}, false},
      {"first copy unreadable, the other two differ", {530}, {510}, {DiscWarning::MasterTocCrossCopyMismatch{}}, true},
      {"only one readable copy cannot drift", {530}, {510, 520}, {}, true},
      {"every group drifts, in group order",
       {530, 511, 538, 529},
       {},
       {DiscWarning::MasterTocCrossCopyMismatch{}, DiscWarning::MasterTextCrossCopyMismatch{0},
        DiscWarning::MasterTextCrossCopyMismatch{7}, DiscWarning::ManufInfoCrossCopyMismatch{}},
       false},
  };
  for (const auto& c : cases) {
    kit::Bytes image = sample.bytes;
    // The copies start at sectors 510, 520 and 530, so 524 is the fifth sector of copy 2, text
    // channel 3. XOR with a nonzero value is sure to change the byte.
    for (std::uint64_t lsn : c.changed) image[lsn * S + 100] ^= 0x5A;
    kit::TempDir dir;
    kit::save(image, dir / "disc.iso");
    auto file = sacd_core::file::ReadFile::open(dir / "disc.iso");
    ASSERT_TRUE(file.has_value());
    // Returning false makes the read fail; only the sector where a read starts is looked up.
    file->set_observer([&](std::uint64_t offset, std::size_t) { return !c.unreadable.contains(offset / S); });
    // An issue already in the list must survive, since the check appends.
    std::vector<ReaderIssue> issues{ReaderIssue::MasterTextMissing{}};
    EXPECT_EQ(sacd_core::cross_copy::cross_copy_check(*file, issues), c.drift) << c.name;
    std::vector<ReaderIssue> expected{ReaderIssue::MasterTextMissing{}};
    if (c.warned) expected.emplace_back(ReaderIssue::CrossCopyBackupUnreadable{});
    EXPECT_EQ(issues, expected) << c.name;
  }
}

TEST(CrossCopy, EveryReadFailingGivesOneWarningAndNoDrift) {
  kit::TempDir dir;
  kit::save(kit::Bytes(10 * S, 0), dir / "short.iso");  // every copy lies past the end
  auto file = sacd_core::file::ReadFile::open(dir / "short.iso");
  ASSERT_TRUE(file.has_value());
  std::vector<ReaderIssue> issues;
  EXPECT_TRUE(sacd_core::cross_copy::cross_copy_check(*file, issues).empty());
  EXPECT_EQ(issues, std::vector<ReaderIssue>{ReaderIssue::CrossCopyBackupUnreadable{}});
}

}  // namespace
