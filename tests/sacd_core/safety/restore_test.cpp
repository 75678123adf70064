// Restore: one row per refusal (the image untouched each time), the
// successes, faults at the writes, a proof that fails, the marker's life
// around a restore, the lock, and a kill at every write step.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

#include "crafted_backup.hpp"
#include "kit/image.hpp"
#include "safety_support.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/hash.hpp"
#include "sacd_core/safety/marker.hpp"
#include "sacd_core/safety/restore.hpp"

namespace {

using namespace safety_test;
using namespace sacd_core::backup;
using sacd_core::diag::Diag;
using sacd_core::error::SacdError;
namespace marker = sacd_core::marker;
namespace fault = sacd_core::io::fault;

// A two-channel disc whose audio (300 sectors) identifies it; `seed` changes
// the audio bytes only. Without `identifiable` the audio is one byte value
// throughout, which identifies nothing.
kit::Layout make_disc(const fs::path& path, std::uint8_t seed = 0, bool identifiable = true) {
  kit::DiscSpec spec;
  kit::TrackSpec track;
  track.sectors = 300;
  spec.stereo->tracks = {track};
  spec.tail_sectors = 2;  // a length change at the end leaves the areas whole
  spec.stereo->audio = [seed, identifiable](const kit::AreaLayout& a) {
    kit::Bytes b(std::size_t{a.audio_sectors} * 2048, 0x55);
    if (!identifiable) return b;
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = pattern_byte(i, static_cast<std::uint8_t>(seed + 1));
    return b;
  };
  return kit::write(spec, path);
}

// The sectors an edit would change: the Master TOC, a Master Text, and two
// sectors of the area's TOC.
std::vector<SectorRange> edit_ranges(const kit::Layout& layout) {
  return {{510, 1}, {511, 2}, {layout.areas.at(0).toc1, 2}};
}

// Scribbles over the ranges, as a write would.
void scribble(const fs::path& image, const std::vector<SectorRange>& ranges) {
  std::string bytes = kit::read_file(image);
  for (const auto& r : ranges) {
    for (std::uint64_t i = 0; i < r.count * 2048ULL; ++i) {
      const std::uint64_t at = r.start_lsn * 2048ULL + i;
      if (at < bytes.size()) bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    }
  }
  kit::write_file(image, bytes);
}

struct Fixture {
  kit::TempDir dir;
  fs::path image = dir / "a.iso";
  kit::Layout layout;
  std::string original;
  fs::path folder;

  explicit Fixture(bool fingerprint = true, bool full = false) {
    layout = make_disc(image);
    original = kit::read_file(image);
    auto made = full ? create_full_file_backup_with_progress(image, dir / "backups", {})
                     : create_backup(image, edit_ranges(layout), dir / "backups",
                                     fingerprint ? layout.areas.at(0).audio_start : 0);
    if (!made) throw std::runtime_error(made.error().debug());
    folder = *made;
    // An edit of the album texts: the disc stays readable.
    if (!full) scribble(image, {{511, 2}});
  }
  void rewrite_manifest(const std::function<void(Manifest&)>& change) const {
    Manifest m = *parse_manifest(folder / "manifest.json");
    change(m);
    kit::write_file(folder / "manifest.json", *manifest_text(m));
  }
};

std::string error_name(const SacdError& e) {
  if (const auto* l = e.get_if<SacdError::Localized>()) return l->diag.debug();
  return e.debug();
}

TEST(Restore, RefusalsLeaveImageBackupAndMarkerAsTheyWere) {
  struct Row {
    const char* name;
    bool fingerprint;
    bool full;
    // Breaks something; returns the target to pass (nothing: the recorded one).
    std::function<std::optional<fs::path>(Fixture&)> set_up;
    std::function<SacdError(const Fixture&)> want;
  };
  const auto localized = [](Diag d) { return [d](const Fixture&) { return SacdError::localized(d); }; };
  const auto with_path = [](auto make) {
    return [make](const Fixture& f) { return SacdError::localized(make(f.image.string())); };
  };
  const std::vector<Row> rows = {
      {"no manifest", true, false, [](Fixture& f) { fs::remove(f.folder / "manifest.json"); return std::nullopt; },
       localized(Diag::BackupManifestMissing{})},
      {"damaged manifest", true, false, [](Fixture& f) { kit::write_file(f.folder / "manifest.json", "{"); return std::nullopt; },
       localized(Diag::BackupManifestDamaged{})},
      {"no sectors.bin", true, false, [](Fixture& f) { fs::remove(f.folder / "sectors.bin"); return std::nullopt; },
       localized(Diag::BackupSectorsMissing{})},
      {"image gone", true, false, [](Fixture& f) { fs::rename(f.image, f.dir / "moved"); return std::nullopt; },
       [](const Fixture& f) { return SacdError(SacdError::IsoMissing{f.image.string()}); }},
      {"given target gone", true, false, [](Fixture& f) -> std::optional<fs::path> { return f.dir / "moved.iso"; },
       [](const Fixture& f) { return SacdError(SacdError::IsoMissing{(f.dir / "moved.iso").string()}); }},
      {"target is a FIFO", true, false,
       [](Fixture& f) -> std::optional<fs::path> {
         ::mkfifo((f.dir / "fifo").c_str(), 0600);
         return f.dir / "fifo";
       },
       [](const Fixture& f) { return SacdError::localized(Diag::RestoreTargetNotRegularFile{(f.dir / "fifo").string()}); }},
      {"payload damaged", true, false,
       [](Fixture& f) {
         std::string b = kit::read_file(f.folder / "sectors.bin");
         b[100] ^= 1;
         kit::write_file(f.folder / "sectors.bin", b);
         return std::nullopt;
       },
       localized(Diag::BackupSectorDataIntegrity{})},
      {"manifest changed out of step", true, false,
       [](Fixture& f) -> std::optional<fs::path> {
         f.rewrite_manifest([](Manifest& m) { m.iso_path += ".old"; });
         return f.image;
       },
       localized(Diag::BackupManifestSectorMismatch{})},
      {"range count disagrees", true, false,
       [](Fixture& f) {
         f.rewrite_manifest([](Manifest& m) {
           m.ranges.push_back({0, 0});
           m.payload_hash.reset();
           m.integrity.reset();
         });
         return std::nullopt;
       },
       localized(Diag::BackupIndexManifestDisagree{})},
      {"range header disagrees", true, false,
       [](Fixture& f) {
         f.rewrite_manifest([](Manifest& m) {
           m.ranges[1].start_lsn += 1;
           m.payload_hash.reset();
           m.integrity.reset();
         });
         return std::nullopt;
       },
       localized(Diag::BackupRangeInconsistent{1})},
      // Whole sectors of the tail, so that the image still imports.
      {"fingerprint of the wrong length", true, false,
       [](Fixture& f) {
         f.rewrite_manifest([](Manifest& m) {
           m.fingerprint->len = 4096;
           m.integrity.reset();
         });
         return std::nullopt;
       },
       localized(Diag::BackupManifestDamaged{})},
      {"image a sector shorter, same audio", true, false,
       [](Fixture& f) { fs::resize_file(f.image, f.original.size() - 2048); return std::nullopt; },
       with_path([](std::string p) { return Diag::BackupImageRolledBack{p}; })},
      {"image grown past the allowance, same audio", true, false,
       [](Fixture& f) { fs::resize_file(f.image, f.original.size() + 262'144 + 2048); return std::nullopt; },
       with_path([](std::string p) { return Diag::BackupImageRebuiltAfter{p}; })},
      {"another disc of the same size", true, false,
       [](Fixture& f) { make_disc(f.image, 7); return std::nullopt; },
       with_path([](std::string p) { return Diag::BackupSectorsFromOtherDisc{p}; })},
      {"one byte shorter: no longer imports, so no audio identity", true, false,
       [](Fixture& f) { fs::resize_file(f.image, f.original.size() - 1); return std::nullopt; },
       localized(Diag::BackupSizeImplausible{})},
      {"grown, no fingerprint", false, false,
       [](Fixture& f) -> std::optional<fs::path> {
         fs::resize_file(f.image, f.original.size() + 262'145);
         return f.image;
       },
       localized(Diag::BackupSizeImplausible{})},
      {"no fingerprint, default target", false, false, [](Fixture&) { return std::nullopt; },
       with_path([](std::string p) { return Diag::BackupIdentityNoFingerprint{p}; })},
      {"data past the recorded end", true, false,
       [](Fixture& f) {
         kit::write_file(f.image, kit::read_file(f.image) + std::string(4096, '\0') + "x");
         return std::nullopt;
       },
       [](const Fixture& f) { return SacdError::localized(Diag::RestoreWouldTruncateRealData{f.original.size() / 2048 + 2}); }},
      {"full: no original.iso", true, true, [](Fixture& f) { fs::remove(f.folder / "original.iso"); return std::nullopt; },
       localized(Diag::FullBackupOriginalMissing{})},
      {"full: target is the copy through a link", true, true,
       [](Fixture& f) -> std::optional<fs::path> {
         fs::create_symlink(f.folder / "original.iso", f.dir / "link.iso");
         return f.dir / "link.iso";
       },
       localized(Diag::RestoreTargetIsBackup{})},
      {"full: target is the copy through a hard link", true, true,
       [](Fixture& f) -> std::optional<fs::path> {
         fs::create_hard_link(f.folder / "original.iso", f.dir / "hard.iso");
         return f.dir / "hard.iso";
       },
       localized(Diag::RestoreTargetIsBackup{})},
      {"full: copy shortened", true, true,
       [](Fixture& f) { fs::resize_file(f.folder / "original.iso", f.original.size() - 2048); return std::nullopt; },
       localized(Diag::FullBackupSizeMismatch{})},
      {"full: copy damaged", true, true,
       [](Fixture& f) {
         std::string b = kit::read_file(f.folder / "original.iso");
         b[5000] ^= 1;
         kit::write_file(f.folder / "original.iso", b);
         return std::nullopt;
       },
       localized(Diag::BackupPayloadCorrupt{})},
      // Found only once the copy has reached the audio: a damaged backup
      // still, not another disc's audio.
      {"full: copy damaged inside its audio", true, true,
       [](Fixture& f) {
         std::string b = kit::read_file(f.folder / "original.iso");
         b[std::uint64_t{f.layout.areas.at(0).audio_start} * 2048 + 100] ^= 1;
         kit::write_file(f.folder / "original.iso", b);
         return std::nullopt;
       },
       localized(Diag::BackupPayloadCorrupt{})},
      {"full: another disc", true, true, [](Fixture& f) { make_disc(f.image, 7); return std::nullopt; },
       with_path([](std::string p) { return Diag::BackupDiscMismatch{p}; })},
      // A backup with a fingerprint is shown without the identity warning, so
      // naming another file confirms nothing: its audio, compared with the
      // copy's, refuses it.
      {"full: unidentifiable disc elsewhere", true, true,
       [](Fixture& f) -> std::optional<fs::path> {
         f.rewrite_manifest([&](Manifest& m) {
           auto image = sacd_core::io::open_existing(f.image, false);
           m.fingerprint = read_fingerprint(*image, f.layout.areas.at(0).audio_start);
         });
         make_disc(f.dir / "other.iso", 0, false);
         return f.dir / "other.iso";
       },
       [](const Fixture& f) { return SacdError::localized(Diag::BackupAudioDiffers{(f.dir / "other.iso").string()}); }},
      // The fingerprints tell nothing; the audio compared byte for byte does.
      {"full: no fingerprint, other audio in its place, not named", true, true,
       [](Fixture& f) { make_disc(f.image, 0, false); return std::nullopt; },
       with_path([](std::string p) { return Diag::BackupAudioDiffers{p}; })},
      // A copy that fails its checksum is damaged, whatever its audio seems
      // to say of the disc it came from.
      {"full: copy damaged inside its fingerprint window", true, true,
       [](Fixture& f) {
         std::string b = kit::read_file(f.folder / "original.iso");
         b[(std::uint64_t{f.layout.areas.at(0).audio_start} + 100) * 2048 + 7] ^= 1;
         kit::write_file(f.folder / "original.iso", b);
         return std::nullopt;
       },
       localized(Diag::BackupPayloadCorrupt{})},
      {"full: copy damaged so that it reads as no disc", true, true,
       [](Fixture& f) {
         std::string b = kit::read_file(f.folder / "original.iso");
         for (std::size_t i = 510 * 2048; i < 540 * 2048; ++i) b[i] = 0;
         kit::write_file(f.folder / "original.iso", b);
         return std::nullopt;
       },
       localized(Diag::BackupPayloadCorrupt{})},
      {"full: the recorded image gone, no target named", true, true,
       [](Fixture& f) { fs::remove(f.image); return std::nullopt; },
       [](const Fixture& f) { return SacdError(SacdError::IsoMissing{f.image.string()}); }},
      {"full: a named file that is no disc", true, true,
       [](Fixture& f) -> std::optional<fs::path> {
         kit::write_file(f.dir / "notes.txt", pattern(100'000));
         return f.dir / "notes.txt";
       },
       [](const Fixture& f) { return SacdError::localized(Diag::RestoreTargetNotSacd{(f.dir / "notes.txt").string()}); }},
      {"a named file of the right length that is no disc", true, false,
       [](Fixture& f) -> std::optional<fs::path> {
         kit::write_file(f.dir / "notes.txt", pattern(f.original.size()));
         return f.dir / "notes.txt";
       },
       [](const Fixture& f) { return SacdError::localized(Diag::RestoreTargetNotSacd{(f.dir / "notes.txt").string()}); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f(row.fingerprint, row.full);
    const auto target = row.set_up(f);
    const std::string image_before = kit::read_file(f.image);
    const auto folder_before = tree(f.folder);
    const std::string manifest_before = kit::read_file(f.folder / "manifest.json");
    // What the preview finds, it names as the restore does.
    for (const auto audio : {Audio::Compared, Audio::LeftToTheRestore}) {
      if (const auto preview = identity_refusal(f.folder, target, audio)) {
        EXPECT_EQ(error_name(*preview), error_name(row.want(f))) << "preview";
      }
    }
    auto r = restore_inner(f.folder, target, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(error_name(r.error()), error_name(row.want(f)));
    EXPECT_EQ(kit::read_file(f.image), image_before);
    EXPECT_EQ(tree(f.folder), folder_before);
    EXPECT_EQ(kit::read_file(f.folder / "manifest.json"), manifest_before);
    EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));
  }
}

TEST(Restore, SectorBackupPutsTheImageBack) {
  struct Row {
    const char* name;
    std::function<void(Fixture&)> after_backup;
  };
  const Row rows[] = {
      {"scribbled ranges", [](Fixture&) {}},
      {"262,144 zero bytes appended are cut", [](Fixture& f) { fs::resize_file(f.image, f.original.size() + 262'144); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    row.after_backup(f);
    auto r = restore_inner(f.folder, std::nullopt, false);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->path, f.image.string());
    EXPECT_FALSE(r->marker_not_cleared);
    EXPECT_EQ(kit::read_file(f.image), f.original);
    EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));
  }
}

TEST(Restore, NoRangesCutsBackToTheRecordedLength) {
  kit::TempDir dir;
  make_disc(dir / "a.iso");
  const std::string image = kit::read_file(dir / "a.iso");
  auto folder = create_backup(dir / "a.iso", {}, dir / "b", 0);
  ASSERT_TRUE(folder);
  kit::write_file(dir / "a.iso", image + std::string(5000, '\0'));
  auto r = restore_inner(*folder, dir / "a.iso", false);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(kit::read_file(dir / "a.iso"), image);
}

TEST(Restore, RangesPastTheEndAreWrittenOnlyBelowIt) {
  kit::TempDir dir;
  make_disc(dir / "a.iso");
  const std::string image = kit::read_file(dir / "a.iso");
  const auto last = static_cast<std::uint32_t>(image.size() / 2048 - 1);
  const std::vector<SectorRange> ranges = {{2, 1}, {last - 1, 4}, {last + 30, 2}};
  auto folder = create_backup(dir / "a.iso", ranges, dir / "b", 0);
  ASSERT_TRUE(folder);
  scribble(dir / "a.iso", {{2, 1}, {last - 1, 2}});
  auto r = restore_inner(*folder, dir / "a.iso", false);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(kit::read_file(dir / "a.iso"), image);
}

// A backup that saves the first `count` sectors of the fingerprint window as
// the image holds them, and a Master Text sector, with the hash of the whole
// window as the fingerprint, as backups hashed it before saved sectors were
// left out.
CraftedBackup saving_window(const fs::path& image, std::uint32_t audio, std::uint32_t count) {
  const std::string bytes = kit::read_file(image);
  const std::uint32_t lsn = audio + 64;
  CraftedBackup c;
  c.m.iso_path = image.string();
  c.m.iso_size_before = bytes.size();
  c.m.ranges = {{511, 1}, {lsn, count}};
  c.payload = sectors_payload({{511, bytes.substr(511 * 2048, 2048)}, {lsn, bytes.substr(lsn * 2048ULL, count * 2048ULL)}});
  c.m.fingerprint = Fingerprint{lsn * 2048ULL, FINGERPRINT_LEN,
                                sacd_core::hash::fnv1a64(span_of(bytes.substr(lsn * 2048ULL, FINGERPRINT_LEN)))};
  return c;
}

// A backup made before saved window sectors were left out of the hash is
// judged by the whole window with its saved sectors laid over the image.
TEST(Restore, AnOlderBackupThatSavedPartOfTheWindowRestores) {
  kit::TempDir dir;
  const fs::path image = dir / "a.iso";
  const auto audio = make_disc(image).areas.at(0).audio_start;
  const std::string original = kit::read_file(image);
  const fs::path folder = dir / "backup_20250102-030405";
  write_crafted(folder, saving_window(image, audio, 64));
  scribble(image, {{511, 1}});
  EXPECT_FALSE(identity_refusal(folder, std::nullopt));
  auto r = restore_inner(folder, std::nullopt, false);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(kit::read_file(image), original);
}

// A disc whose only area holds fewer audio sectors than reach the end of the
// fingerprint window: past the track area lies the area's TOC-2, which an
// edit made since the backup rewrites. A genuine backup of it restores; where
// the track area leaves too little of the window, it cannot tell the disc
// and says so, never that the disc is another one.
TEST(Restore, AShortFirstAreaIsJudgedByItsTrackAreaOnly) {
  struct Case {
    const char* name;
    std::uint32_t audio_sectors;
    bool full;
    bool old_window;  // the manifest records the whole window, as older backups did
    std::optional<std::string> unnamed_refusal;
  };
  const Case cases[] = {
      {"full copy, window cut short", 150, true, false, std::nullopt},
      {"sectors, window cut short", 150, false, false, std::nullopt},
      // Its audio compared byte for byte tells the disc.
      {"full copy, too little left", 100, true, false, std::nullopt},
      {"sectors, too little left", 100, false, false, "BackupIdentityNoFingerprint"},
      {"sectors, older whole window", 150, false, true, "BackupIdentityUnjudged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::TempDir dir;
    const fs::path image = dir / "a.iso";
    kit::DiscSpec spec;
    kit::TrackSpec track;
    track.sectors = c.audio_sectors;
    spec.stereo->tracks = {track};
    spec.tail_sectors = 200;  // what follows the area, as a second area would
    spec.stereo->audio = [](const kit::AreaLayout& a) {
      kit::Bytes b(std::size_t{a.audio_sectors} * 2048);
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = pattern_byte(i, 1);
      return b;
    };
    const kit::Layout layout = kit::write(spec, image);
    const auto& area = layout.areas.at(0);
    ASSERT_LT(area.audio_sectors, 64U + WINDOW_SECTORS);
    const std::string original = kit::read_file(image);
    auto made = c.full ? create_full_file_backup_with_progress(image, dir / "backups", area.audio_start, {})
                       : create_backup(image, edit_ranges(layout), dir / "backups", area.audio_start);
    ASSERT_TRUE(made) << made.error().debug();
    const fs::path folder = *made;
    if (c.old_window) {
      auto file = sacd_core::io::open_existing(image, false);
      ASSERT_TRUE(file);
      const auto whole = read_fingerprint(*file, area.audio_start, edit_ranges(layout));
      ASSERT_TRUE(whole);
      Manifest m = *parse_manifest(folder / "manifest.json");
      m.fingerprint = whole;
      m.integrity.reset();
      kit::write_file(folder / "manifest.json", *manifest_text(m));
    }
    // A later save rewrote the area's TOC-2 and the album text.
    const std::vector<SectorRange> edit{{area.toc2 + 1, 1}, {511, 1}};
    scribble(image, edit);
    std::string expected = original;
    if (!c.full) {
      kit::write_file(dir / "expected.iso", original);
      scribble(dir / "expected.iso", {{area.toc2 + 1, 1}});
      expected = kit::read_file(dir / "expected.iso");
    }
    const auto refusal = identity_refusal(folder, std::nullopt);
    if (c.unnamed_refusal) {
      ASSERT_TRUE(refusal);
      EXPECT_NE(error_name(*refusal).find(*c.unnamed_refusal), std::string::npos) << error_name(*refusal);
      auto r = restore_inner(folder, std::nullopt, false);
      ASSERT_FALSE(r);
      EXPECT_NE(error_name(r.error()).find(*c.unnamed_refusal), std::string::npos) << error_name(r.error());
      // Named by the person, the file is taken as the backup's disc.
      r = restore_inner(folder, image, false);
      ASSERT_TRUE(r) << r.error().debug();
    } else {
      EXPECT_FALSE(refusal) << error_name(*refusal);
      auto r = restore_inner(folder, std::nullopt, false);
      ASSERT_TRUE(r) << r.error().debug();
    }
    EXPECT_EQ(kit::read_file(image), expected);
  }
}

// A backup folder made by hand, as someone could hand one over: whatever its
// manifest names, a restore writes only onto an SACD image, judges the disc by
// its own audio, writes only bytes that leave an SACD image, and makes a
// missing file only where the caller names it.
TEST(Restore, CraftedBackupsWriteNothingButAnImage) {
  const auto window_hash = [&](const fs::path& file, std::uint64_t at) {
    return sacd_core::hash::fnv1a64(span_of(kit::read_file(file).substr(at, FINGERPRINT_LEN)));
  };
  struct Row {
    const char* name;
    // Lays down the target; gives the backup, and the target to name.
    std::function<std::pair<CraftedBackup, std::optional<fs::path>>(const fs::path& dir, const fs::path& target)> craft;
    std::function<SacdError(const fs::path& target)> want;
    // The preview judges the target; a damaged manifest or payload it
    // leaves to the restore.
    bool previewed = true;
  };
  const std::string key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA someone-else\n";
  const auto full = [&](const fs::path& target, std::string payload) {
    Manifest m;
    m.iso_path = target.string();
    m.kind = BackupKind::FullFile;
    m.iso_size_before = payload.size();
    return CraftedBackup{m, std::move(payload)};
  };
  const auto audio_of = [](const fs::path& target) { return make_disc(target).areas.at(0).audio_start; };
  const auto unnamed = [](CraftedBackup c) { return std::pair{std::move(c), std::optional<fs::path>()}; };
  const std::vector<Row> rows = {
      {"full file: a missing target the manifest names",
       [&](const fs::path&, const fs::path& target) { return std::pair{full(target, key), std::optional<fs::path>()}; },
       [](const fs::path&) { return SacdError::localized(Diag::RestoreBackupNotSacd{}); }},
      {"full file: a missing target named, bytes that are no disc",
       [&](const fs::path&, const fs::path& target) { return std::pair{full(target, key), std::optional(target)}; },
       [](const fs::path&) { return SacdError::localized(Diag::RestoreBackupNotSacd{}); }},
      {"full file: a disc image over a named file that is no disc",
       [&](const fs::path& dir, const fs::path& target) {
         kit::write_file(target, key);
         make_disc(dir / "disc.iso");
         return std::pair{full(target, kit::read_file(dir / "disc.iso")), std::optional(target)};
       },
       [](const fs::path& target) { return SacdError::localized(Diag::RestoreTargetNotSacd{target.string()}); }},
      {"sectors: a file that is no disc, its own bytes as the fingerprint",
       [&](const fs::path&, const fs::path& target) {
         kit::write_file(target, pattern(600 * 2048));
         Manifest m;
         m.iso_path = target.string();
         m.iso_size_before = 600 * 2048;
         m.ranges = {{0, 1}};
         m.fingerprint = Fingerprint{4096, FINGERPRINT_LEN, window_hash(target, 4096)};
         return unnamed(CraftedBackup{m, sectors_payload({{0, key + std::string(2048 - key.size(), '\n')}})});
       },
       [](const fs::path& target) { return SacdError::localized(Diag::RestoreTargetNotSacd{target.string()}); }},
      {"sectors: a disc, a fingerprint window the manifest places off its audio",
       [&](const fs::path&, const fs::path& target) {
         make_disc(target);
         Manifest m;
         m.iso_path = target.string();
         m.iso_size_before = fs::file_size(target);
         m.ranges = {{520, 1}};
         m.fingerprint = Fingerprint{0, FINGERPRINT_LEN, window_hash(target, 0)};
         return unnamed(CraftedBackup{m, sectors_payload({{520, std::string(2048, 'x')}})});
       },
       [](const fs::path& target) { return SacdError::localized(Diag::BackupSectorsFromOtherDisc{target.string()}); }},
      {"sectors: the disc's own fingerprint, sectors that leave no disc",
       [&](const fs::path&, const fs::path& target) {
         const auto layout = make_disc(target);
         auto image = sacd_core::io::open_existing(target, false);
         Manifest m;
         m.iso_path = target.string();
         m.iso_size_before = fs::file_size(target);
         m.ranges = {{510, 1}, {520, 1}, {530, 1}};
         m.fingerprint = read_fingerprint(*image, layout.areas.at(0).audio_start);
         const std::string zero(2048, '\0');
         return unnamed(CraftedBackup{m, sectors_payload({{510, zero}, {520, zero}, {530, zero}})});
       },
       [](const fs::path&) { return SacdError::localized(Diag::RestoreBackupNotSacd{}); }},
      // The fingerprint window is what such a backup would write: a hash of
      // it says nothing of the disc, so only the person can vouch for it.
      {"sectors: the whole fingerprint window saved, the hash of its own bytes as the fingerprint",
       [&](const fs::path&, const fs::path& target) { return unnamed(forged_window(target, audio_of(target))); },
       [](const fs::path& target) { return SacdError::localized(Diag::BackupAudioDiffers{target.string()}); }},
      {"sectors: half the window saved, the fingerprint of the window as the restore would leave it",
       [&](const fs::path&, const fs::path& target) {
         const auto audio = audio_of(target);
         CraftedBackup c = changing_audio(target, audio, 64, 64);
         const std::string rest = kit::read_file(target).substr((audio + 128) * 2048ULL, 64 * 2048);
         c.m.fingerprint = Fingerprint{(audio + 64) * 2048ULL, FINGERPRINT_LEN,
                                       sacd_core::hash::fnv1a64(span_of(c.payload.substr(12) + rest))};
         return unnamed(c);
       },
       [](const fs::path& target) { return SacdError::localized(Diag::BackupAudioDiffers{target.string()}); }},
      // A copy of the same rip carries the disc's own fingerprint: only the
      // audio itself shows that the backup would change it.
      {"sectors: a copy of the same rip, its true fingerprint, changed audio sectors",
       [&](const fs::path&, const fs::path& target) { return unnamed(same_rip_sectors(target, audio_of(target))); },
       [](const fs::path& target) { return SacdError::localized(Diag::BackupAudioDiffers{target.string()}); }},
      {"full file: a copy of the same rip whose audio differs outside the fingerprint window",
       [&](const fs::path&, const fs::path& target) { return unnamed(same_rip_full_file(target, audio_of(target))); },
       [](const fs::path& target) { return SacdError::localized(Diag::BackupAudioDiffers{target.string()}); }},
      {"full file: the same, the target named",
       [&](const fs::path&, const fs::path& target) {
         return std::pair{same_rip_full_file(target, audio_of(target)), std::optional(target)};
       },
       [](const fs::path& target) { return SacdError::localized(Diag::BackupAudioDiffers{target.string()}); }},
      // Part of the window saved as it is: the rest of it, or the whole
      // window as an older backup hashed it, must match.
      {"sectors: half the window saved unchanged, a fingerprint neither hash gives",
       [&](const fs::path&, const fs::path& target) {
         CraftedBackup c = saving_window(target, audio_of(target), 64);
         c.m.fingerprint->hash ^= 1;
         return unnamed(c);
       },
       [](const fs::path& target) { return SacdError::localized(Diag::BackupSectorsFromOtherDisc{target.string()}); }},
      {"sectors: all but 28 window sectors saved unchanged: too little left to judge",
       [&](const fs::path&, const fs::path& target) { return unnamed(saving_window(target, audio_of(target), 100)); },
       [](const fs::path& target) { return SacdError::localized(Diag::BackupIdentityUnjudged{target.string()}); }},
      // The disc's audio found where the manifest does not place it: an image
      // rebuilt since, whose sectors the backup would no longer fit.
      {"sectors: the disc's own fingerprint recorded a sector off",
       [&](const fs::path&, const fs::path& target) {
         const auto audio = audio_of(target);
         CraftedBackup c = saving_window(target, audio, 64);
         c.m.ranges.pop_back();
         c.payload = sectors_payload({{511, kit::read_file(target).substr(511 * 2048, 2048)}});
         c.m.fingerprint = true_fingerprint(target, audio, c.m);
         c.m.fingerprint->offset += 2048;
         return unnamed(c);
       },
       [](const fs::path& target) { return SacdError::localized(Diag::BackupImageRebuiltAfter{target.string()}); }},
      // The later range would be written over the earlier, and neither proven.
      {"sectors: overlapping ranges of different bytes",
       [&](const fs::path&, const fs::path& target) { return unnamed(overlapping_ranges(target, audio_of(target))); },
       [](const fs::path&) { return SacdError::localized(Diag::BackupRangeInconsistent{1}); }, false},
      // A recorded path names one file wherever the program runs, and the
      // one the system opens.
      {"sectors: a NUL in the recorded path",
       [&](const fs::path&, const fs::path& target) {
         return unnamed(recording_path(target, audio_of(target), target.string() + std::string("\0.txt", 5)));
       },
       [](const fs::path&) { return SacdError::localized(Diag::BackupManifestDamaged{}); }, false},
      {"sectors: a relative recorded path",
       [&](const fs::path&, const fs::path& target) {
         return unnamed(recording_path(target, audio_of(target), fs::relative(target).string()));
       },
       [](const fs::path&) { return SacdError::localized(Diag::BackupManifestDamaged{}); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::TempDir dir;
    const fs::path target = dir / "keys";
    auto [crafted, named] = row.craft(dir.path(), target);
    const fs::path folder = dir / "backup_20250102-030405";
    write_crafted(folder, crafted);
    const bool existed = fs::exists(target);
    const std::string before = existed ? kit::read_file(target) : "";

    const auto refusal = identity_refusal(folder, named);
    auto r = restore_inner(folder, named, false);
    ASSERT_FALSE(r) << "wrote " << target;
    EXPECT_EQ(error_name(r.error()), error_name(row.want(target)));
    // The preview names the same refusal wherever the target is there to judge.
    if (existed && row.previewed) {
      EXPECT_EQ(refusal ? error_name(*refusal) : "none", error_name(row.want(target)));
    }
    EXPECT_EQ(fs::exists(target), existed);
    if (existed) {
      EXPECT_EQ(kit::read_file(target), before);
    }
    EXPECT_FALSE(fs::exists(marker::marker_path(target)));
  }
}

TEST(Restore, FullFileBackupToANamedAbsentPath) {
  Fixture f(true, true);
  auto r = restore_inner(f.folder, f.dir / "." / "new.iso", false);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(kit::read_file(f.dir / "new.iso"), f.original);
  for (const auto& name : tree(f.dir.path())) EXPECT_EQ(name.find(".restore-"), std::string::npos) << name;
  EXPECT_FALSE(fs::exists(marker::marker_path(f.dir / "new.iso")));
}

TEST(Restore, FullFileOverAnEditedImage) {
  Fixture f(true, true);
  scribble(f.image, {{511, 1}});
  auto r = restore_inner(f.folder, std::nullopt, false);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(kit::read_file(f.image), f.original);
  EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));
}

// A backup that carries nothing to identify the disc by goes onto an image
// that was moved once the caller names it: a caller does so only after the
// person was warned and confirmed.
TEST(Restore, ABackupWithoutAFingerprintGoesOntoAMovedImageTheCallerNames) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full file" : "sectors");
    kit::TempDir dir;
    const fs::path image = dir / "a.iso";
    // Audio of one byte value throughout: nothing identifies the disc.
    const auto layout = make_disc(image, 0, false);
    const std::string original = kit::read_file(image);
    auto folder = full ? create_full_file_backup_with_progress(image, dir / "backups", {})
                       : create_backup(image, edit_ranges(layout), dir / "backups", layout.areas.at(0).audio_start);
    ASSERT_TRUE(folder) << folder.error().debug();
    ASSERT_FALSE(parse_manifest(*folder / "manifest.json")->fingerprint);
    scribble(image, {{511, 1}});
    fs::rename(image, dir / "moved.iso");
    auto r = restore_inner(*folder, dir / "moved.iso", false);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(kit::read_file(dir / "moved.iso"), original);
    EXPECT_FALSE(fs::exists(marker::marker_path(dir / "moved.iso")));
  }
}

// The copy a full-file restore renames into place is what is judged, not
// "original.iso" before it is opened again: a backup without a checksum
// whose copy is swapped for another disc after the checks writes nothing.
TEST(Restore, AFullFileCopyIsJudgedJustBeforeItTakesTheImagesPlace) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& copy)> swap;
    Diag want;
  };
  const Row rows[] = {
      {"another disc", [](const fs::path& copy) { make_disc(copy, 7); }, Diag::BackupDiscMismatch{}},
      {"bytes that are no disc", [](const fs::path& copy) { kit::write_file(copy, pattern(fs::file_size(copy))); },
       Diag::RestoreBackupNotSacd{}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f(true, true);
    f.rewrite_manifest([](Manifest& m) { m.payload_hash.reset(); });
    scribble(f.image, {{511, 1}});
    const std::string before = kit::read_file(f.image);
    std::expected<Restored, SacdError> r;
    {
      // The image is locked once the backup has been checked, just before
      // the copy begins.
      fault::Scoped armed({fault::Step::Lock, 0, 0, 0, fault::Action::Call, [&] { row.swap(f.folder / "original.iso"); }});
      r = restore_inner(f.folder, std::nullopt, false);
    }
    ASSERT_FALSE(r) << "restored";
    Diag want = row.want;
    if (auto* d = std::get_if<Diag::BackupDiscMismatch>(&want.value)) d->path = f.image.string();
    EXPECT_EQ(error_name(r.error()), error_name(SacdError::localized(want)));
    EXPECT_EQ(kit::read_file(f.image), before);
    EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));
    for (const auto& name : tree(f.dir.path())) EXPECT_EQ(name.find(".restore-"), std::string::npos) << name;
  }
}

// A read that fails while the copy is judged leaves the image as it was,
// with no copy and no marker beside it.
TEST(Restore, AFullFileRestoreWithAFailingReadWritesNothing) {
  for (std::size_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    Fixture f(true, true);
    scribble(f.image, {{511, 1}});
    const std::string before = kit::read_file(f.image);
    std::expected<Restored, SacdError> r;
    {
      fault::Scoped armed({fault::Step::Read, EIO, 0, k});
      r = restore_inner(f.folder, std::nullopt, false);
    }
    if (r) {
      EXPECT_EQ(kit::read_file(f.image), f.original);
      break;
    }
    EXPECT_EQ(kit::read_file(f.image), before);
    EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));
    for (const auto& name : tree(f.dir.path())) EXPECT_EQ(name.find(".restore-"), std::string::npos) << name;
    ASSERT_LT(k, 10'000u);
  }
}

// A full-file restore reads the backup's copy once as it copies it, what it
// wrote once to prove it, and the image's audio once to compare it with the
// copy's; besides those it reads the tables and the fingerprint windows of
// the files it judges, a few MiB in all. It used to read the copy three
// times, what it wrote twice and the image's audio twice.
TEST(Restore, AFullFileRestoreReadsEachFileOnce) {
  kit::TempDir dir;
  const fs::path image = dir / "a.iso";
  kit::DiscSpec spec;
  kit::TrackSpec track;
  track.sectors = 4096;
  spec.stereo->tracks = {track};
  spec.stereo->audio = [](const kit::AreaLayout& a) {
    kit::Bytes b(std::size_t{a.audio_sectors} * 2048);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = pattern_byte(i, 3);
    return b;
  };
  const auto layout = kit::write(spec, image);
  const std::string original = kit::read_file(image);
  auto folder = create_full_file_backup_with_progress(image, dir / "backups", layout.areas.at(0).audio_start, {});
  ASSERT_TRUE(folder) << folder.error().debug();
  scribble(image, {{511, 1}});
  const std::uint64_t size = original.size();
  const std::uint64_t audio = std::uint64_t{layout.areas.at(0).audio_sectors} * 2048;
  constexpr std::uint64_t TABLES = 4 << 20;
  const std::uint64_t before = bytes_read_so_far();
  auto r = restore_inner(*folder, std::nullopt, false);
  const std::uint64_t read = bytes_read_so_far() - before;
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(kit::read_file(image), original);
  EXPECT_LE(read, 2 * size + audio + TABLES) << "image " << size << " bytes, audio " << audio;
}

TEST(Restore, MarkerOfThisBackupIsRemovedOnlyWithoutKeepMarker) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    Fixture f;
    ASSERT_TRUE(marker::arm(f.image, f.folder));
    auto r = restore_inner(f.folder, std::nullopt, keep);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(fs::exists(marker::marker_path(f.image)), keep);
  }
  Fixture f;
  ASSERT_TRUE(marker::arm(f.image, f.dir / "another_backup"));
  ASSERT_TRUE(restore_inner(f.folder, std::nullopt, false));
  EXPECT_EQ(marker::read_marker(marker::marker_path(f.image))->backup_folder, (f.dir / "another_backup").string());
}

TEST(Restore, MarkerTiesARenamedImageToABackupWithoutFingerprint) {
  Fixture f(false);
  ASSERT_TRUE(marker::arm(f.image, f.folder));
  fs::rename(f.image, f.dir / "renamed.iso");
  auto r = restore_inner(f.folder, f.dir / "renamed.iso", false);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(kit::read_file(f.dir / "renamed.iso"), f.original);
  EXPECT_FALSE(fs::exists(marker::marker_path(f.image))) << "the marker found under the old name is removed";
}

TEST(Restore, AWriteFaultPutsTheSnapshotBack) {
  Fixture f;
  const std::string before = kit::read_file(f.image);
  std::expected<Restored, SacdError> r;
  {
    fault::Scoped armed({fault::Step::Write, ENOSPC, 1000, 1});  // range 2, part-way
    r = restore_inner(f.folder, std::nullopt, false);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::from_errno(ENOSPC));
  EXPECT_EQ(kit::read_file(f.image), before);
  EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));
}

TEST(Restore, AFailedWriteBackLeavesTheImageMarked) {
  Fixture f;
  std::expected<Restored, SacdError> r;
  {
    fault::Plan plan{fault::Step::Write, EIO, 0, 1};
    plan.sticky = true;
    fault::Scoped armed(plan);
    r = restore_inner(f.folder, std::nullopt, false);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::RestoreInterrupted{f.image.string(), f.folder.string()}));
  const auto m = marker::read_marker(marker::marker_path(f.image));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->backup_folder, f.folder.string());
  // The marker ties the image to the backup: restoring it again completes.
  ASSERT_TRUE(restore_inner(f.folder, std::nullopt, false));
  EXPECT_EQ(kit::read_file(f.image), f.original);
  EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));
}

TEST(Restore, AProofThatFailsKeepsTheMarker) {
  Fixture f;
  std::expected<Restored, SacdError> r;
  {
    // Just before the length is set, something else changes a restored sector.
    fault::Scoped armed({fault::Step::Truncate, 0, 0, 0, fault::Action::Call, [&] {
                           const int fd = ::open(f.image.c_str(), O_WRONLY | O_CLOEXEC);
                           ASSERT_EQ(::pwrite(fd, "!", 1, 511 * 2048 + 7), 1);
                           ::close(fd);
                         }});
    r = restore_inner(f.folder, std::nullopt, false);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::RestoreNotProven{511}));
  EXPECT_TRUE(marker::read_marker(marker::marker_path(f.image)));
}

TEST(Restore, AHeldLockRefusesWithImageBusy) {
  Fixture f;
  const int fd = ::open(f.image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string before = kit::read_file(f.image);
  auto r = restore_inner(f.folder, std::nullopt, false);
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::ImageBusy{f.image.string()}));
  EXPECT_EQ(kit::read_file(f.image), before);
}

TEST(Restore, MarkerThatCannotBeRemovedIsReported) {
  Fixture f;
  ASSERT_TRUE(marker::arm(f.image, f.folder));
  std::expected<Restored, SacdError> r;
  {
    fault::Scoped armed({fault::Step::SyncFolder, EIO, 0, 0});
    r = restore_inner(f.folder, std::nullopt, false);
  }
  ASSERT_TRUE(r) << r.error().debug();
  ASSERT_TRUE(r->marker_not_cleared);
  EXPECT_EQ(r->marker_not_cleared->marker, marker::marker_path(f.image));
  EXPECT_EQ(r->marker_not_cleared->error, SacdError::from_errno(EIO));
}

TEST(UncoveredTruncationGaps, Table) {
  struct Case {
    std::uint64_t r, c;
    std::vector<ByteRange> ranges;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> want;
  };
  const Case cases[] = {
      {100, 100, {}, {}},
      {100, 50, {{0, 200}}, {}},
      {100, 200, {}, {{100, 200}}},
      {100, 200, {{120, 10}, {110, 5}, {125, 20}}, {{100, 110}, {115, 120}, {145, 200}}},
      {100, 200, {{0, 300}}, {}},
      {100, 200, {{150, 0}}, {{100, 200}}},
  };
  for (const auto& c : cases) EXPECT_EQ(uncovered_truncation_gaps(c.r, c.c, c.ranges), c.want);
}

// --- a kill at every write step ---------------------------------------------

// Runs a user restore in a child killed at `plan`; true when the child was
// killed (false: it finished before reaching the step).
bool restore_killed_at(const fs::path& folder, const std::optional<fs::path>& target, const fault::Plan& plan) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    fault::arm(plan);
    auto r = restore_inner(folder, target, false);
    ::_exit(r ? 0 : 3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST(Restore, KilledAtAnyWriteStepTheImageIsOldRestoredOrMarked) {
  for (const bool full : {false, true}) {
    for (const auto step : {fault::Step::Write, fault::Step::Sync, fault::Step::Truncate, fault::Step::Rename,
                            fault::Step::SyncFolder}) {
      for (std::size_t k = 0;; ++k) {
        SCOPED_TRACE(std::string(full ? "full file" : "sectors") + ", step " +
                     std::to_string(static_cast<int>(step)) + " #" + std::to_string(k));
        Fixture f(true, full);
        if (full) scribble(f.image, {{511, 1}});
        const std::string before = kit::read_file(f.image);
        fault::Plan plan{step, 0, step == fault::Step::Write ? 700u : 0u, k, fault::Action::Kill};
        if (!restore_killed_at(f.folder, std::nullopt, plan)) break;
        const std::string now = kit::read_file(f.image);
        const bool marked = marker::read_marker(marker::marker_path(f.image)).has_value();
        EXPECT_TRUE(now == before || now == f.original || marked);
        for (const auto& name : tree(f.dir.path())) {
          const bool expected = name == "a.iso" || name.starts_with("backups") ||
                                name == "a.iso.unfinished-write.json" || name.starts_with("a.iso.restore-");
          EXPECT_TRUE(expected) << name;
        }
        if (marked) {
          auto again = restore_inner(f.folder, std::nullopt, false);
          ASSERT_TRUE(again) << again.error().debug();
          EXPECT_EQ(kit::read_file(f.image), f.original);
          EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));
        }
      }
    }
  }
}

}  // namespace
