// Making backup folders: the bytes they hold, the names they take, the
// refusals that leave no folder, and a fault at every file step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <regex>

#include "kit/image.hpp"
#include "safety_support.hpp"
#include "sacd_core/base/tool.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/hash.hpp"

namespace {

using namespace safety_test;
using namespace sacd_core::backup;
using sacd_core::diag::Diag;
using sacd_core::error::SacdError;
namespace io = sacd_core::io;
namespace fault = sacd_core::io::fault;

// Each test writes an image into a temporary folder, calls the backup functions on it and judges
// the result from disk. parse_manifest reads the manifest back, tree lists what the folder holds,
// and payload bytes are compared with ones laid out here. For sector backups, run_oracle also
// checks the hashes with a Python script. A FixedClock or a fault::Scoped acts only while it is in
// scope, so it has to be set up before the call it is meant to affect. Faults are chosen by file
// step and by how many runs of that step to skip, which ties those tests to the order in which the
// library does its reads and writes.
constexpr std::int64_t T_2025 = 1'735'787'045;  // 2025-01-02T03:04:05Z

// A nonzero exit only records a failure and the parse still runs. Output that is not JSON then
// makes nlohmann throw, which ends the calling test.
nlohmann::json run_oracle(const fs::path& folder) {
  const auto r = kit::run_command("python3 " + kit::shell_quote(oracle_script("backup_check.py")) + " " +
                                  kit::shell_quote(folder.string()));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return nlohmann::json::parse(r.output);
}

// What "sectors.bin" must hold for `ranges` of `image`, laid out here from the
// format: zero bytes where the image ended.
std::string expected_payload(const std::string& image, const std::vector<SectorRange>& ranges) {
  // Every number is four bytes, lowest byte first: the range count, then for each range its start,
  // its sector count and its bytes. Ranges of 3, 0, 4, 2 and 1 sectors give 4 + 5 * 8 + 10 * 2048
  // = 20,524 bytes.
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  };
  u32(static_cast<std::uint32_t>(ranges.size()));
  for (const auto& r : ranges) {
    u32(r.start_lsn);
    u32(r.count);
    // The sums are done in 64 bits because a sector number times 2048 no longer fits 32 bits from
    // sector 2,097,152 on.
    for (std::uint64_t i = 0; i < std::uint64_t{r.count} * 2048; ++i) {
      const std::uint64_t at = std::uint64_t{r.start_lsn} * 2048 + i;
      out += at < image.size() ? image[at] : '\0';
    }
  }
  return out;
}

// Runs twice under one fixed clock, without audio and with audio at sector 300, so the second run
// also meets a folder name that is already taken. The parent "backups/deep" does not exist at
// first, so create_backup has to make both levels.
TEST(CreateBackup, SectorBackupHoldsTheRangesAndAProvableManifest) {
  kit::TempDir dir;
  FixedClock clock(T_2025);
  const std::string image = pattern(600 * 2048 + 100);
  // The extra 100 bytes make the image end inside sector 600. The range {598, 4} therefore takes
  // two whole sectors, one with 100 image bytes and then zeros, and one of zeros alone.
  kit::write_file(dir / "a.iso", image);
  // Zero-count, inside, crossing the end, wholly past the end; order kept.
  const std::vector<SectorRange> ranges = {{510, 3}, {7, 0}, {598, 4}, {900, 2}, {0, 1}};
  for (const std::uint32_t audio_lsn : {0U, 300U}) {
    SCOPED_TRACE(audio_lsn);
    auto folder = create_backup(dir / "a.iso", ranges, dir / "backups" / "deep", audio_lsn);
    ASSERT_TRUE(folder) << folder.error().debug();
    EXPECT_EQ(folder->parent_path(), dir / "backups" / "deep");
    EXPECT_EQ(tree(*folder), (std::vector<std::string>{"README.txt", "manifest.json", "sectors.bin"}));
    const std::string payload = kit::read_file(*folder / "sectors.bin");
    EXPECT_EQ(payload, expected_payload(image, ranges));

    auto m = parse_manifest(*folder / "manifest.json");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->iso_path, (dir / "a.iso").string());
    EXPECT_EQ(m->iso_size_before, image.size());
    EXPECT_EQ(m->timestamp, "2025-01-02T03:04:05Z");
    EXPECT_EQ(m->kind, BackupKind::Sectors);
    EXPECT_EQ(m->ranges, ranges);
    EXPECT_FALSE(m->baseline);
    if (audio_lsn == 0) {
      EXPECT_FALSE(m->fingerprint);
    } else {
      // The fingerprint window starts 64 sectors into the audio: 614,400 + 131,072 = 745,472,
      // which is sector 364. It runs to sector 491, and no saved range touches it, so the hash
      // covers the whole window.
      const std::uint64_t start = 300 * 2048 + 131'072;
      const std::string block = image.substr(start, 262'144);
      EXPECT_EQ(m->fingerprint,
                (Fingerprint{start, 262'144,
                             sacd_core::hash::fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(block.data()),
                                                                block.size()))}));
    }
    // The README has to follow from the manifest alone, since the text is rebuilt here from the
    // parsed one.
    EXPECT_EQ(kit::read_file(*folder / "README.txt"), readme_text(*m));

    // The script works outside the library, so a mistake shared by the library's own writer and
    // parser can still show up here.
    const auto oracle = run_oracle(*folder);
    EXPECT_EQ(oracle["payload_hash"].get<std::uint64_t>(), m->payload_hash.value());
    EXPECT_EQ(oracle["integrity"].get<std::uint64_t>(), m->integrity.value());
    EXPECT_EQ(oracle["manifest_integrity"].get<std::uint64_t>(), m->integrity.value());
  }
  // Two backups in one second: the second takes the suffixed name.
  EXPECT_EQ(tree(dir / "backups" / "deep").front(), "backup_20250102-030405");
  EXPECT_TRUE(fs::is_directory(dir / "backups" / "deep" / "backup_20250102-030405_2"));
}

// With no ranges the payload is just the range count, a 32-bit zero. An empty list is a valid
// backup and not an error.
TEST(CreateBackup, NoRangesIsFourZeroBytes) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", pattern(4096));
  auto folder = create_backup(dir / "a.iso", {}, dir / "b", 0);
  ASSERT_TRUE(folder);
  EXPECT_EQ(kit::read_file(*folder / "sectors.bin"), std::string(4, '\0'));
  EXPECT_EQ(parse_manifest(*folder / "manifest.json")->ranges, std::vector<SectorRange>{});
}

// The range that is one sector too long comes second, after a good one, so the whole list has to
// be checked before anything is made. Not even the parent folder may appear. Both long ranges lie
// inside the 300-sector image, so only their length can decide.
TEST(CreateBackup, RangeOf128IsTakenAnd129RefusedWithoutAFolder) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", pattern(300 * 2048));
  ASSERT_TRUE(create_backup(dir / "a.iso", std::vector<SectorRange>{{10, 128}}, dir / "ok", 0));
  const std::vector<SectorRange> too_big = {{0, 1}, {10, 129}};
  auto r = create_backup(dir / "a.iso", too_big, dir / "refused", 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::BackupRangeTooLarge{}));
  EXPECT_FALSE(fs::exists(dir / "refused"));
}

TEST(CreateBackup, PayloadTooLargeToRestoreIsRefusedWithoutAFolder) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", pattern(4096));
  // 257 full ranges make a "sectors.bin" beyond what any restore reads.
  const std::vector<SectorRange> ranges(257, SectorRange{0, 128});
  auto r = create_backup(dir / "a.iso", ranges, dir / "b", 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::BackupRangeOverflow{}));
  EXPECT_FALSE(fs::exists(dir / "b"));
  const std::vector<SectorRange> fits(255, SectorRange{0, 128});
  EXPECT_TRUE(create_backup(dir / "a.iso", fits, dir / "b", 0));
}

// A range past the end of the image is normally filled with zeros, but only against the length the
// image had at the start. Here it drops from 100 sectors to 55 in the middle of the work, inside
// the range 50 to 59. Filling that gap with zeros would save bytes the disc never held, so the
// backup has to fail and remove its folder.
TEST(CreateBackup, ImageShrinkingDuringTheBackupRemovesTheFolder) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", pattern(100 * 2048));
  const std::vector<SectorRange> ranges = {{0, 2}, {50, 10}};
  // Cut the image just before the second range is read.
  fault::Scoped cut({fault::Step::Read, 0, 0, 1, fault::Action::Call,
                     [&] { fs::resize_file(dir / "a.iso", 55 * 2048); }});
  auto r = create_backup(dir / "a.iso", ranges, dir / "b", 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::IsoChangedDuringBackup{}));
  EXPECT_EQ(tree(dir / "b"), std::vector<std::string>{});
}

// The plain name counts as the first of 999, and suffixes start at _2. The clock has to stand
// still, or a new second would give a fresh name and the limit would never be met.
TEST(CreateBackup, SuffixesRunTo999ThenTooMany) {
  kit::TempDir dir;
  FixedClock clock(T_2025);
  kit::write_file(dir / "a.iso", pattern(4096));
  const std::string name = "backup_20250102-030405";
  fs::create_directories(dir / "b" / name);
  // Together with the plain name this takes 998 names and leaves only _999 free.
  for (int n = 2; n <= 998; ++n) fs::create_directory(dir / "b" / (name + "_" + std::to_string(n)));
  auto last = create_backup(dir / "a.iso", {}, dir / "b", 0);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->filename(), name + "_999");
  auto r = create_backup(dir / "a.iso", {}, dir / "b", 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::TooManyBackupsOneTimestamp{}));
  // The refused call adds nothing. tree also lists what is inside folders, which is why the three
  // files of the last backup count.
  EXPECT_EQ(tree(dir / "b").size(), 999u + 3u);  // the 999 folders and the three files of the last
}

// A restore or deletion may run from another folder: a relative image path
// is recorded as the file it named when the backup was made.
TEST(CreateBackup, ARelativeImagePathIsRecordedAbsolute) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", pattern(600 * 2048));
  // The working folder belongs to the whole process, so it is kept here and put back before the
  // first ASSERT. A failed ASSERT leaves the test at once, and the tests after it would then run
  // from a temporary folder.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::vector<SectorRange> ranges = {{510, 1}};
  auto sectors = create_backup("a.iso", ranges, "backups", 0);
  auto full = create_full_file_backup_with_progress("a.iso", "backups", {});
  std::filesystem::current_path(before);
  ASSERT_TRUE(sectors) << sectors.error().debug();
  ASSERT_TRUE(full) << full.error().debug();
  for (const std::filesystem::path& folder : {*sectors, *full}) {
    // Joining onto the temporary folder works for either form of returned path: a relative one is
    // resolved there, and an absolute one replaces the left side.
    auto m = parse_manifest(dir.path() / folder / "manifest.json");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->iso_path, (dir / "a.iso").string());
  }
}

// Either path can be the bad one, the image or the parent folder, and both kinds of backup have to
// refuse it.
TEST(CreateBackup, PathsThatAreNotUtf8AreRefusedBeforeAFolderIsMade) {
  kit::TempDir dir;
  // The byte 0xff cannot occur in UTF-8. In the error text it becomes the replacement character
  // U+FFFD, whose UTF-8 form is EF BF BD.
  const fs::path bad_image = dir / "bad\xff.iso";
  kit::write_file(bad_image, pattern(4096));
  kit::write_file(dir / "a.iso", pattern(4096));
  struct Case {
    fs::path image;
    fs::path parent;
    std::string shown;
  };
  const Case cases[] = {
      {bad_image, dir / "b", (dir / "bad\xEF\xBF\xBD.iso").string()},
      {dir / "a.iso", dir / "b\xfe", (dir / "b\xEF\xBF\xBD").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    auto r = create_backup(c.image, {}, c.parent, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SacdError::localized(Diag::PathNotUtf8{c.shown}));
    auto f = create_full_file_backup_with_progress(c.image, c.parent, {});
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), SacdError::localized(Diag::PathNotUtf8{c.shown}));
  }
  // Checked after both cases, so neither a bad image nor a bad parent may leave a parent folder
  // behind.
  EXPECT_FALSE(fs::exists(dir / "b"));
  EXPECT_FALSE(fs::exists(dir / "b\xfe"));
}

// A fingerprint needs audio, an image that reaches the end of the window, and a window whose bytes
// are not all the same.
TEST(CreateBackup, FingerprintIsAbsentWhereNoBlockIdentifiesTheDisc) {
  kit::TempDir dir;
  struct Case {
    const char* name;
    std::string image;
    std::uint32_t audio_lsn;
    bool has;
  };
  const std::uint32_t lsn = 100;
  // The window ends 131,072 + 262,144 = 393,216 bytes into the audio. For audio at sector 100 the
  // shortest image that will do is 598,016 bytes, and one byte less gives no fingerprint.
  const std::uint64_t need = lsn * 2048ULL + 393'216;
  std::string flat = pattern(need);
  // Only the window is made flat. The bytes before it keep their pattern, so the result depends on
  // the window and not on the image as a whole.
  std::fill(flat.begin() + lsn * 2048 + 131'072, flat.begin() + lsn * 2048 + 393'216, '\x5a');
  const Case cases[] = {
      {"no audio", pattern(need), 0, false},
      {"one byte short", pattern(need - 1), lsn, false},
      {"exactly long enough", pattern(need), lsn, true},
      {"block of one value", flat, lsn, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::write_file(dir / "a.iso", c.image);
    auto file = io::open_existing(dir / "a.iso", false);
    ASSERT_TRUE(file);
    EXPECT_EQ(read_fingerprint(*file, c.audio_lsn).has_value(), c.has);
  }
}

// The sectors of the window a backup saves are ones its restore writes, so
// they are left out of the fingerprint; what is left must be half the window.
TEST(CreateBackup, FingerprintHashesOnlyTheWindowSectorsNotSaved) {
  kit::TempDir dir;
  const std::uint32_t lsn = 100;
  const std::uint32_t first = lsn + 64;  // the window's first sector
  const std::string image = pattern(lsn * 2048ULL + 393'216 + 4096);
  kit::write_file(dir / "a.iso", image);
  // FNV-1a 64 of the window's sectors [from, to), as one stream.
  const auto hash_of = [&](std::vector<std::pair<std::uint32_t, std::uint32_t>> spans) {
    std::string bytes;
    for (const auto& [from, to] : spans) bytes += image.substr(std::uint64_t{from} * 2048, (to - from) * 2048ULL);
    return sacd_core::hash::fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  struct Case {
    const char* name;
    std::vector<SectorRange> saved;
    // No value means no fingerprint is expected, because fewer than 64 sectors are left to hash.
    std::optional<std::uint64_t> hash;
    bool touches = true;  // a range covers a sector of the window
  };
  // In the fourth case the saved sectors are 164 to 193, 264 to 291 and 214 to 215, the last pair
  // partly named twice. That leaves 20 + 48 = 68 sectors, enough for a fingerprint. The second
  // case ends a range at 163, starts one at 292 and puts an empty one inside, none of which counts
  // as touching the window.
  const Case cases[] = {
      {"nothing saved: the whole window, as always", {}, hash_of({{first, first + 128}}), false},
      {"ranges outside the window", {{510, 10}, {first - 5, 5}, {first + 128, 3}, {first + 7, 0}},
       hash_of({{first, first + 128}}), false},
      {"the window's first ten sectors saved", {{first - 2, 12}}, hash_of({{first + 10, first + 128}})},
      {"sectors saved at both ends and inside, twice over",
       {{first, 30}, {first + 100, 28}, {first + 50, 2}, {first + 50, 1}},
       hash_of({{first + 30, first + 50}, {first + 52, first + 100}})},
      {"exactly half the window left", {{first, 64}}, hash_of({{first + 64, first + 128}})},
      {"one sector less than half left", {{first, 65}}, std::nullopt},
      {"the whole window saved", {{first, 128}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = io::open_existing(dir / "a.iso", false);
    ASSERT_TRUE(file);
    const auto fp = read_fingerprint(*file, lsn, c.saved);
    EXPECT_EQ(fp ? std::optional(fp->hash) : std::nullopt, c.hash);
    if (fp) {
      // The start and length recorded are those of the whole window even when some sectors were
      // left out of the hash. The ranges in the manifest are what tells which ones.
      EXPECT_EQ(*fp, (Fingerprint{first * 2048ULL, FINGERPRINT_LEN, *c.hash}));
    }
    // This is a separate question from whether a fingerprint exists: saving 65 window sectors
    // touches the window and leaves no fingerprint.
    EXPECT_EQ(saves_in_window(lsn, c.saved), c.touches);
    // The backup records the same value, taken over the ranges it saves.
    auto folder = create_backup(dir / "a.iso", c.saved, dir / c.name, lsn);
    ASSERT_TRUE(folder) << folder.error().debug();
    const auto m = parse_manifest(*folder / "manifest.json");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->fingerprint, fp);
  }
}

// The image is three chunks of 1 MiB and a rest of 777 bytes. Progress has to grow with each
// report, by at most 1 MiB, and end at the image's full size.
TEST(FullFileBackup, CopiesTheImageWithProgressInSteps) {
  kit::TempDir dir;
  FixedClock clock(T_2025);
  sacd_core::tool::TOOL_VERSION.set("2.12.0");
  const std::string image = pattern(3 * 1'048'576 + 777, 9);
  kit::write_file(dir / "a.iso", image);
  std::vector<sacd_core::save::SaveProgress> seen;
  auto folder = create_full_file_backup_with_progress(dir / "a.iso", dir / "b",
                                                      [&](sacd_core::save::SaveProgress p) { seen.push_back(p); });
  ASSERT_TRUE(folder) << folder.error().debug();
  EXPECT_EQ(tree(*folder), (std::vector<std::string>{"README.txt", "manifest.json", "original.iso"}));
  EXPECT_EQ(kit::read_file(*folder / "original.iso"), image);
  auto m = parse_manifest(*folder / "manifest.json");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, BackupKind::FullFile);
  EXPECT_EQ(m->iso_size_before, image.size());
  EXPECT_EQ(m->tool_version, "2.12.0");
  EXPECT_EQ(m->payload_hash, sacd_core::hash::fnv1a64_file(dir / "a.iso").value());
  // Unlike a sector backup, a full copy records neither an integrity value nor a fingerprint here.
  // Its payload hash is the plain hash of the image file.
  EXPECT_FALSE(m->integrity);
  EXPECT_FALSE(m->fingerprint);
  EXPECT_TRUE(m->ranges.empty());
  ASSERT_FALSE(seen.empty());
  std::uint64_t before = 0;
  for (const auto& p : seen) {
    EXPECT_EQ(p.phase, sacd_core::save::SaveProgress::Phase::BackingUp);
    EXPECT_EQ(p.total, image.size());
    EXPECT_GT(p.done, before);
    EXPECT_LE(p.done - before, 1'048'576u);
    before = p.done;
  }
  EXPECT_EQ(before, image.size());
}

TEST(FullFileBackup, EmptyImageCopiesNothingAndReportsNoProgress) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", "");
  int calls = 0;
  auto folder = create_full_file_backup_with_progress(dir / "a.iso", dir / "b", [&](auto) { ++calls; });
  ASSERT_TRUE(folder);
  EXPECT_EQ(calls, 0);
  // This is the FNV-1a 64 starting value, which is the hash of no bytes at all.
  EXPECT_EQ(parse_manifest(*folder / "manifest.json")->payload_hash, 14'695'981'039'346'656'037ULL);
}

// The copy is read back chunk by chunk to prove it: a copy that changes
// between its write and that read is found, and nothing is left.
TEST(FullFileBackup, ACopyChangedBeforeItIsReadBackIsCorrupt) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", pattern(2 * 1'048'576 + 10));
  fs::create_directory(dir / "b");
  fault::Plan spoil{fault::Step::Read, 0};
  spoil.action = fault::Action::Call;
  // Reads 0 to 2: the image's first chunk, the copy's first chunk, the
  // image's second; the copy's second chunk is spoilt before it is read back.
  spoil.skip = 3;
  // The ASSERT in here leaves only this callback. If the folder is not as expected the copy stays
  // unspoilt, and the check for an error after the backup fails as well.
  spoil.call = [&] {
    const auto folders = tree(dir / "b");
    // Only the copy exists at this point, so the README and manifest are written after the copy
    // has been made.
    ASSERT_EQ(folders.size(), 2u);  // the folder and its copy
    const fs::path copy = dir / "b" / folders[0] / "original.iso";
    const std::string byte = kit::read_file(copy).substr(1'048'576 + 5, 1);
    // Flipping one bit always changes the byte, whatever it was. Offset 1 MiB + 5 lies in the
    // second chunk, the one about to be read back.
    kit::patch_file(copy, 1'048'576 + 5, std::string(1, static_cast<char>(byte[0] ^ 0x10)));
  };
  std::expected<fs::path, SacdError> r;
  {
    // The plan covers just the backup call, so the checks after it read the folder with no fault
    // armed.
    fault::Scoped armed(spoil);
    r = create_full_file_backup_with_progress(dir / "a.iso", dir / "b", {});
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::BackupPayloadCorrupt{}));
  EXPECT_EQ(tree(dir / "b"), std::vector<std::string>{});
}

// Each case makes one run of one step fail, in a fresh temporary folder, and expects an Io error
// and an empty parent. There are 12 shared plans, plus 3 writes for a sector backup and 5 for a
// full copy, 32 cases in all.
TEST(Backups, AFaultAtAnyFileStepLeavesNoFolder) {
  struct Step {
    const char* name;
    fault::Plan plan;
  };
  // Every run of every step that writes the folder, by its position.
  std::vector<Step> steps;
  // Both kinds of backup make three files: the payload, the README and the manifest. Creating,
  // syncing and closing are therefore each tried at positions 0 to 2.
  for (std::size_t k = 0; k < 3; ++k) {
    steps.push_back({"create", {fault::Step::Create, ENOSPC, 0, k}});
    steps.push_back({"sync", {fault::Step::Sync, EIO, 0, k}});
    steps.push_back({"close", {fault::Step::Close, EIO, 0, k}});
  }
  for (std::size_t k = 0; k < 2; ++k) steps.push_back({"folder sync", {fault::Step::SyncFolder, EIO, 0, k}});
  steps.push_back({"image read", {fault::Step::Read, EIO, 0, 0}});
  for (const bool full : {false, true}) {
    // sectors.bin goes out in one buffered write; the copy in three chunks.
    std::vector<Step> all = steps;
    // The README and the manifest take one write each. With them a sector backup has 1 + 2 writes
    // and a full copy 3 + 2.
    for (std::size_t k = 0; k < (full ? 5u : 3u); ++k) all.push_back({"write", {fault::Step::Write, ENOSPC, 5, k}});
    for (const auto& s : all) {
      SCOPED_TRACE(std::string(full ? "full file, " : "sectors, ") + s.name + " #" + std::to_string(s.plan.skip));
      kit::TempDir dir;
      kit::write_file(dir / "a.iso", pattern(2 * 1'048'576 + 10));
      fs::create_directory(dir / "b");
      std::expected<fs::path, SacdError> r;
      {
        fault::Scoped armed(s.plan);
        const std::vector<SectorRange> ranges = {{1, 2}, {3, 4}, {5, 6}};
        r = full ? create_full_file_backup_with_progress(dir / "a.iso", dir / "b", {})
                 : create_backup(dir / "a.iso", ranges, dir / "b", 0);
      }
      // A position beyond the last run of a step never fires and the backup succeeds, so this
      // catches counts that are too high. Counts that are too low go unnoticed: a new file or
      // write in the library needs the loops above extended.
      ASSERT_FALSE(r) << "the fault was not reached";
      EXPECT_TRUE(r.error().get_if<SacdError::Io>()) << r.error().debug();
      EXPECT_EQ(tree(dir / "b"), std::vector<std::string>{});
    }
  }
}

TEST(Backups, FolderThatCannotBeClaimedIsAnIoError) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", pattern(4096));
  kit::write_file(dir / "file", "x");
  // The parent would lie below an ordinary file, so the system itself refuses to make it, with no
  // fault armed.
  auto r = create_backup(dir / "a.iso", {}, dir / "file" / "b", 0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().get_if<SacdError::Io>());
  // Here the first folder creation is made to fail, and the parent "b" must not be left behind
  // either.
  fault::Scoped armed({fault::Step::CreateFolder, EACCES, 0, 0});
  auto f = create_full_file_backup_with_progress(dir / "a.iso", dir / "b", {});
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().get_if<SacdError::Io>());
  EXPECT_FALSE(fs::exists(dir / "b"));
}

// Times before 1970 are held at the epoch instead of giving a negative date. From the year 10000
// on the year takes five digits, so the compact form grows by one character. The case in between
// is the leap day of 2000, a century year that does have one.
TEST(Timestamps, ClockEdges) {
  struct Case {
    std::int64_t seconds;
    const char* compact;
    const char* iso;
  };
  const Case cases[] = {
      {-1, "19700101-000000", "1970-01-01T00:00:00Z"},
      {-86'400LL * 365 * 30, "19700101-000000", "1970-01-01T00:00:00Z"},
      {0, "19700101-000000", "1970-01-01T00:00:00Z"},
      {951'782'400, "20000229-000000", "2000-02-29T00:00:00Z"},
      {T_2025, "20250102-030405", "2025-01-02T03:04:05Z"},
      {253'402'300'799, "99991231-235959", "9999-12-31T23:59:59Z"},
      {253'402'300'800, "100000101-000000", "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    FixedClock clock(c.seconds);
    EXPECT_EQ(timestamp_compact(), c.compact);
    EXPECT_EQ(timestamp_iso(), c.iso);
  }
}

// A second attach replaces the first list and does not add to it. Audio at sector 200 needs
// 802,816 of the image's 819,200 bytes, so the second run also carries a fingerprint through both
// rewrites.
TEST(AttachBaseline, ReplacesTheBaselineAndKeepsTheBackupProvable) {
  kit::TempDir dir;
  const std::string image = pattern(400 * 2048);
  kit::write_file(dir / "a.iso", image);
  for (const std::uint32_t audio_lsn : {0U, 200U}) {
    SCOPED_TRACE(audio_lsn);
    auto folder = create_backup(dir / "a.iso", std::vector<SectorRange>{{510 - 300, 2}}, dir / "b", audio_lsn);
    ASSERT_TRUE(folder);
    const auto before = *parse_manifest(*folder / "manifest.json");
    using K = RecordedOutcome::Kind;
    ASSERT_TRUE(attach_baseline(*folder, {{"a.b", {K::Pass, ""}}, {"a.c", {K::Fail, "one"}}}));
    const std::vector<std::pair<std::string, RecordedOutcome>> second = {{"x.y", {K::Undecidable, "two"}}};
    ASSERT_TRUE(attach_baseline(*folder, second));
    const auto after = *parse_manifest(*folder / "manifest.json");
    EXPECT_EQ(after.baseline->outcomes, second);
    // With the baseline taken out the manifest must equal the one from before. The integrity value
    // does not cover the baseline, so it stays valid without being computed again.
    auto without = after;
    without.baseline.reset();
    EXPECT_EQ(without, before);
    EXPECT_EQ(tree(*folder), (std::vector<std::string>{"README.txt", "manifest.json", "sectors.bin"}));
    const auto oracle = run_oracle(*folder);
    EXPECT_EQ(oracle["integrity"].get<std::uint64_t>(), after.integrity.value());
    EXPECT_EQ(oracle["payload_hash"].get<std::uint64_t>(), after.payload_hash.value());
  }
}

// A folder without a manifest is refused and gets none. After that, an attach that fails while
// writing, syncing or renaming must keep the old manifest byte for byte.
TEST(AttachBaseline, MissingOrUnwritableManifestLeavesTheFolderAsItWas) {
  kit::TempDir dir;
  fs::create_directory(dir / "empty");
  auto r = attach_baseline(dir / "empty", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::BackupManifestMissing{}));
  EXPECT_EQ(tree(dir / "empty"), std::vector<std::string>{});

  kit::write_file(dir / "a.iso", pattern(4096));
  auto folder = create_backup(dir / "a.iso", {}, dir / "b", 0);
  ASSERT_TRUE(folder);
  const std::string old = kit::read_file(*folder / "manifest.json");
  // Rename is the step that puts the new manifest in place, so a failure there comes after the new
  // text has been written. The old file has to survive it, and the folder listing below shows that
  // no extra file stays behind.
  for (const auto step : {fault::Step::Write, fault::Step::Sync, fault::Step::Rename}) {
    fault::Scoped armed({step, ENOSPC, 10});
    EXPECT_FALSE(attach_baseline(*folder, {{"a.b", {RecordedOutcome::Kind::Pass, ""}}}));
    EXPECT_EQ(kit::read_file(*folder / "manifest.json"), old);
    EXPECT_EQ(tree(*folder), (std::vector<std::string>{"README.txt", "manifest.json", "sectors.bin"}));
  }
}

}  // namespace
