// The unfinished-write marker: where its probe window lies, its file form,
// arming once only (also across processes), nothing left by a failed arm, and
// which markers guard an image.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "kit/image.hpp"
#include "safety_support.hpp"
#include "sacd_core/base/tool.hpp"
#include "sacd_core/safety/hash.hpp"
#include "sacd_core/safety/marker.hpp"

namespace marker_test {

namespace {

using namespace safety_test;
using namespace sacd_core::marker;
using sacd_core::marker::Fingerprint;
using sacd_core::diag::Diag;
using sacd_core::error::SacdError;
namespace fault = sacd_core::io::fault;

using Stretches = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The window is 262,144 bytes, or 128 sectors of 2048. The first case works out as 10,000,000 +
// (1,000,000 - 262,144) / 2 = 10,368,928, rounded down to sector 5062, which is byte 10,366,976.
TEST(ProbeOffset, WindowCentredInTheFirstStretchThatHoldsIt) {
  struct Case {
    const char* name;
    // Each pair is a start and a length in bytes, not a start and an end.
    Stretches audio;
    std::uint64_t length;
    std::optional<std::uint64_t> want;
  };
  // When no stretch serves, the window starts at the middle of the file, rounded down to a sector,
  // and needs 524,288 bytes to fit behind it. The stretch at 1000 is just long enough, but
  // rounding would move the window to 0, before its start, so the middle is used. A stretch whose
  // end wraps past 2^64 is passed over too. With a fitting stretch the file length plays no part,
  // as the case with length 0 shows.
  const Case cases[] = {
      {"centred, rounded down to a sector", {{10'000'000, 1'000'000}}, 20'000'000, 10'366'976},
      {"a stretch one byte short is passed over", {{4096, 262'143}, {1'048'576, 262'144}}, 4'000'000, 1'048'576},
      {"stretch of exactly the window", {{2048, 262'144}}, 0, 2048},
      {"rounding would leave the stretch", {{1000, 262'144}}, 600'000, 300'000 / 2048 * 2048},
      {"no stretch, file of 512 KiB", {}, 524'288, 262'144},
      {"no stretch, file one byte smaller", {}, 524'287, std::nullopt},
      {"stretch whose end overflows", {{UINT64_MAX - 10, 300'000}}, 524'288, 262'144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe_offset(c.audio, c.length), c.want);
  }
}

// Works out the expected fingerprint hash from the bytes the test holds. The copy has a name
// because the span only points into it, and substr would shorten a window that ran past the end.
std::uint64_t hash_of(const std::string& bytes, std::uint64_t offset, std::uint64_t len) {
  const std::string w = bytes.substr(offset, len);
  return sacd_core::hash::fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(w.data()), w.size()));
}

TEST(Arm, WritesTheFiveKeysAndRefusesASecondArm) {
  kit::TempDir dir;
  // These seconds are 2025-01-02T03:04:05Z, the start time expected in the marker text below.
  FixedClock clock(1'735'787'045);
  sacd_core::tool::TOOL_VERSION.set("2.12.0");
  kit::DiscSpec spec;
  kit::TrackSpec track;
  // 300 sectors are 614,400 bytes, more than the window, so the probe can be centred in audio and
  // need not fall back to the middle of the file.
  track.sectors = 300;
  spec.stereo->tracks = {track};
  const kit::Layout layout = kit::write(spec, dir / "album.iso");
  const std::string image = kit::read_file(dir / "album.iso");
  const auto& area = layout.areas.at(0);
  const std::uint64_t a = std::uint64_t{area.audio_start} * 2048;
  const std::uint64_t n = std::uint64_t{area.audio_sectors} * 2048;
  // The same centring and rounding as in probe_offset, written out by hand. For an area of 300
  // sectors it skips (614,400 - 262,144) / 2 = 176,128 bytes, exactly 86 sectors.
  const std::uint64_t offset = (a + (n - 262'144) / 2) / 2048 * 2048;

  const auto path = arm(dir / "album.iso", dir / "backups" / "backup_1");
  ASSERT_TRUE(path) << path.error().debug();
  EXPECT_EQ(*path, dir / "album.iso.unfinished-write.json");
  // The paths are joined in without escaping, so this text matches only while the temporary
  // folder's name has no character that JSON must escape.
  const std::string want = "{\n  \"iso_path\": \"" + (dir / "album.iso").string() + "\",\n  \"backup_folder\": \"" +
                           (dir / "backups" / "backup_1").string() +
                           "\",\n  \"started\": \"2025-01-02T03:04:05Z\",\n  \"tool_version\": \"2.12.0\",\n"
                           "  \"fingerprint\": {\n    \"size\": " +
                           std::to_string(image.size()) + ",\n    \"offset\": " + std::to_string(offset) +
                           ",\n    \"hash\": " + std::to_string(hash_of(image, offset, 262'144)) + "\n  }\n}";
  const std::string first = kit::read_file(*path);
  EXPECT_EQ(first, want);

  auto again = arm(dir / "album.iso", dir / "other");
  ASSERT_FALSE(again);
  // The error names the backup folder of the first arm, read from the marker already there, and
  // not the folder passed in the refused call.
  EXPECT_EQ(again.error(), SacdError::localized(Diag::WriteAlreadyMarked{(dir / "backups" / "backup_1").string()}));
  EXPECT_EQ(kit::read_file(*path), first);

  // Takes the path of the image, not of the marker, and works out the marker's name itself.
  ASSERT_TRUE(clear(dir / "album.iso"));
  EXPECT_FALSE(std::filesystem::exists(*path));
  EXPECT_TRUE(clear(dir / "album.iso")) << "an absent marker counts as removed";
}

// These images are plain bytes with no disc structure, so the window comes from the middle of the
// file. Arming works without a fingerprint too, whether the image is too small by one byte or not
// there at all.
TEST(Arm, FingerprintFromTheFileMiddleOrNone) {
  kit::TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::uint64_t> size;  // nothing: no image at all
    std::optional<std::uint64_t> offset;
  };
  const Case cases[] = {
      {"no image", std::nullopt, std::nullopt},
      {"524,287 bytes", 524'287, std::nullopt},
      {"524,288 bytes", 524'288, 262'144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::TempDir d;
    const std::string image = c.size ? pattern(*c.size) : "";
    if (c.size) kit::write_file(d / "x.iso", image);
    // The backup folder is given as a relative path and does not exist. The marker must record it
    // as an absolute path, or it would point elsewhere once the current folder changed.
    ASSERT_TRUE(arm(d / "x.iso", "rel/backup"));
    const auto m = read_marker(d / "x.iso.unfinished-write.json");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->iso_path, (d / "x.iso").string());
    EXPECT_EQ(m->backup_folder, (std::filesystem::current_path() / "rel/backup").string());
    if (c.offset) {
      EXPECT_EQ(m->fingerprint, (Fingerprint{*c.size, *c.offset, hash_of(image, *c.offset, 262'144)}));
    } else {
      EXPECT_FALSE(m->fingerprint);
    }
  }
}

// An empty file under the marker's name still blocks arming. No backup folder can be read from it,
// so the error carries the path of the marker instead, and the file is left as it was.
TEST(Arm, OverADamagedMarkerNamesTheMarkerFile) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso.unfinished-write.json", "");
  auto r = arm(dir / "a.iso", dir / "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SacdError::localized(Diag::WriteAlreadyMarked{(dir / "a.iso.unfinished-write.json").string()}));
  EXPECT_EQ(kit::read_file(dir / "a.iso.unfinished-write.json"), "");
}

// Breaks each step of writing the marker in turn. Even when only the folder sync fails, with the
// file already written, the marker must be gone again, or a failed arm would block the next one.
TEST(Arm, AFailedWriteOrFlushLeavesNoMarker) {
  const fault::Plan plans[] = {
      {fault::Step::Create, EACCES}, {fault::Step::Write, ENOSPC, 7}, {fault::Step::Sync, EIO},
      {fault::Step::Close, EIO},     {fault::Step::SyncFolder, EIO},
  };
  for (const auto& p : plans) {
    SCOPED_TRACE(static_cast<int>(p.step));
    kit::TempDir dir;
    kit::write_file(dir / "a.iso", pattern(10'000));
    // Set after the image is written, so that the fault meets the steps of arm; it ends with the
    // loop body.
    fault::Scoped armed(p);
    auto r = arm(dir / "a.iso", dir / "b");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().get_if<SacdError::Io>());
    // Lists the whole folder, so a leftover temporary file would fail the test as well as a
    // leftover marker.
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"a.iso"});
  }
}

// Five rounds give the two processes several chances to overlap. A check for the file followed by
// a separate create could let both win.
TEST(Arm, TwoProcessesArmingAtOnceOneWins) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", pattern(600'000));
  for (int round = 0; round < 5; ++round) {
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // The child reports through its exit code: 0 for armed, 1 for refused by a marker, 2 for any
      // other error. It leaves by _exit so that it neither runs the remaining tests nor destroys
      // the objects it inherited, such as the folder still in use.
      if (pid == 0) {
        auto r = arm(dir / "a.iso", dir / ("backup_" + std::to_string(i)));
        if (r) ::_exit(0);
        const auto* l = r.error().get_if<SacdError::Localized>();
        ::_exit(l && l->diag.code() == Diag::Code::WriteAlreadyMarked ? 1 : 2);
      }
      children.push_back(pid);
    }
    int wins = 0, refused = 0;
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      // A comparison adds 0 or 1. An exit code of 2 counts in neither sum, so an unexpected error
      // shows up as a missing win or refusal.
      wins += WEXITSTATUS(status) == 0;
      refused += WEXITSTATUS(status) == 1;
    }
    EXPECT_EQ(wins, 1);
    EXPECT_EQ(refused, 1);
    const auto m = read_marker(dir / "a.iso.unfinished-write.json");
    ASSERT_TRUE(m) << "the winner's marker is whole";
    // Without this the next round would find the marker and both children would be refused.
    ASSERT_TRUE(clear(dir / "a.iso"));
  }
}

// A marker may lack its fingerprint, but one that is present must be complete. Unknown keys are
// skipped, a repeated known key is refused, and the array form goes by position.
TEST(ReadMarker, ToleratesOnlyWhatTheFormAllows) {
  const std::string base = R"("iso_path":"/a.iso","backup_folder":"/b","started":"s","tool_version":"v")";
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // Fills the text to exactly 65,536 bytes; the row after it puts one more space in the pad and
  // goes over the limit.
  const std::string big_pad(65'536 - ("{" + base + R"(,"pad":""})").size(), ' ');
  const Case cases[] = {
      {"no fingerprint key", "{" + base + "}", true},
      {"extra key", "{" + base + R"(,"x":{"y":[1]}})", true},
      {"iso_path twice", "{" + base + R"(,"iso_path":"/c"})", false},
      {"array forms", R"(["/a.iso","/b","s","v",[1,2,3]])", true},
      {"fingerprint with a key missing", "{" + base + R"(,"fingerprint":{"size":1,"offset":2}})", false},
      {"exactly 64 KiB", "{" + base + R"(,"pad":")" + big_pad + "\"}", true},
      {"one byte more", "{" + base + R"(,"pad":")" + big_pad + " \"}", false},
      {"not UTF-8 outside strings", "{" + base + "}\xff", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::TempDir dir;
    kit::write_file(dir / "m.json", c.text);
    EXPECT_EQ(read_marker(dir / "m.json").has_value(), c.reads);
  }
  kit::TempDir dir;
  kit::write_file(dir / "m.json", R"(["/a.iso","/b","s","v",{"hash":3,"size":1,"offset":2}])");
  // The object's keys stand in another order than the fields, so hash 3 has to land in the last
  // place by name: size 1, offset 2, hash 3.
  EXPECT_EQ(read_marker(dir / "m.json"), (Marker{"/a.iso", "/b", "s", "v", Fingerprint{1, 2, 3}, {}}));
}

// The image's own marker counts even if damaged. Another marker counts only when the image it is
// named after is gone, and then if its fingerprint matches or if it cannot be read and so cannot
// be ruled out.
TEST(GuardFor, WhichMarkersConcernAnImage) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> set_up;  // in the folder; the image is b.iso
    std::string hit;                                            // marker file name, "" for none
    bool readable;
  };
  // 600,000 bytes is above the 524,288 needed for a probe window, so each marker armed here has a
  // fingerprint to compare.
  const std::string image = pattern(600'000, 3);
  const auto put_image = [&](const std::filesystem::path& d, const char* name) { kit::write_file(d / name, image); };
  // The assertion leaves only this lambda when it fails, not the test.
  const auto arm_as = [&](const std::filesystem::path& d, const char* name) {
    put_image(d, name);
    ASSERT_TRUE(arm(d / name, d / "backup"));
  };
  const Case cases[] = {
      {"own marker", [&](auto d) { arm_as(d, "b.iso"); }, "b.iso.unfinished-write.json", true},
      {"moved from a.iso",
       [&](auto d) {
         arm_as(d, "a.iso");
         // The marker keeps its old name, so only the fingerprint can tie it to b.iso.
         std::filesystem::rename(d / "a.iso", d / "b.iso");
       },
       "a.iso.unfinished-write.json", true},
      {"a copy of a.iso", [&](auto d) {
         arm_as(d, "a.iso");
         // Both files hold the same bytes, but a.iso is still in place, so the marker belongs to
         // it.
         put_image(d, "b.iso");
       }, "", false},
      {"damaged own marker", [&](auto d) {
         put_image(d, "b.iso");
         kit::write_file(d / "b.iso.unfinished-write.json", "{");
       }, "b.iso.unfinished-write.json", false},
      {"damaged orphan marker", [&](auto d) {
         put_image(d, "b.iso");
         kit::write_file(d / "gone.iso.unfinished-write.json", "{");
       }, "gone.iso.unfinished-write.json", false},
      {"damaged marker of an image that is there", [&](auto d) {
         put_image(d, "b.iso");
         put_image(d, "c.iso");
         kit::write_file(d / "c.iso.unfinished-write.json", "{");
       }, "", false},
      {"marker of another image", [&](auto d) {
         // Same size as b.iso but other content, so the two differ only in the hash of the window.
         // Removing c.iso makes its marker a candidate that the fingerprint then has to reject.
         kit::write_file(d / "c.iso", pattern(600'000, 4));
         ASSERT_TRUE(arm(d / "c.iso", d / "backup"));
         std::filesystem::remove(d / "c.iso");
         put_image(d, "b.iso");
       }, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::TempDir dir;
    c.set_up(dir.path());
    const Guard g = guard_for(dir / "b.iso");
    if (c.hit.empty()) {
      EXPECT_TRUE(std::holds_alternative<NoMarker>(g));
      continue;
    }
    const auto* hit = std::get_if<Hit>(&g);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->file, dir / c.hit);
    EXPECT_EQ(hit->marker.has_value(), c.readable);
    // find_for gives a value only for a marker that can be read; a damaged one is seen through
    // guard_for alone.
    EXPECT_EQ(find_for(dir / "b.iso").has_value(), c.readable);
  }
}

// A bare file name has an empty parent path, which cannot be listed as it stands, so the current
// folder is listed as "." and the hit carries that prefix.
TEST(GuardFor, BareNameListsTheCurrentFolder) {
  kit::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  kit::write_file("gone.iso.unfinished-write.json", "x");
  kit::write_file("b.iso", "y");
  const Guard g = guard_for("b.iso");
  // The current folder belongs to the whole process. It is put back before the assertions, since
  // one that fails leaves the test at once.
  std::filesystem::current_path(previous);
  const auto* hit = std::get_if<Hit>(&g);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->file, std::filesystem::path(".") / "gone.iso.unfinished-write.json");
}

TEST(GuardFor, AnUnlistableFolderIsAnErrorUnlessTheOwnMarkerReads) {
  kit::TempDir dir;
  kit::write_file(dir / "b.iso", pattern(4096));
  {
    fault::Scoped armed({fault::Step::List, EACCES});
    // With no marker of its own, the image might still be guarded by another one in the folder, so
    // a failed listing must not be taken for NoMarker.
    EXPECT_EQ(guard_for(dir / "b.iso"), Guard(ListingFailed{"PermissionDenied"}));
  }
  ASSERT_TRUE(arm(dir / "b.iso", dir / "bk"));
  // Set only after arming, so the fault meets guard_for alone. The image's own marker is found by
  // its name, and no listing is needed once it reads.
  fault::Scoped armed({fault::Step::List, EACCES});
  const Guard g = guard_for(dir / "b.iso");
  ASSERT_TRUE(std::holds_alternative<Hit>(g));
  EXPECT_TRUE(std::get<Hit>(g).marker);
}

}  // namespace

}  // namespace marker_test
