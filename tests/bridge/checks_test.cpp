// The window's checks and backup folders through the bridge, on kit discs:
// the replies' keys and their order, the audio check's one-at-a-time rule and
// its stop by token, backup ranges, and the warnings before a restore.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "../app/lang_guard.hpp"
#include "../cli/backup_support.hpp"
#include "../sacd_core/safety/crafted_backup.hpp"
#include "kit/files.hpp"
#include "support.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/writer/backup_restore.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "orvisk_bridge/images_in_use.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"

namespace {

using nlohmann::json;
using orvisk::bridge::Bridge;
using orvisk::bridge::Reply;
using sacd_core::backup::SectorRange;
namespace fs = std::filesystem;
namespace writer = orvisk::sacd::writer;
using namespace std::chrono_literals;

// Keeps every event and lets a test act inside the sending of one.
class ChecksShell : public bridge_test::RecordingShell {
 public:
  // The event is recorded before the hook runs, so a hook that blocks still leaves its event in
  // the list. The hook runs inside the send and therefore holds up the command that is sending.
  void emit(std::string_view event, std::string_view payload) override {
    RecordingShell::emit(event, payload);
    if (on_event) on_event();
  }
  // Empty unless a test sets it. Set it before the command starts, because emit reads it without a
  // lock.
  std::function<void()> on_event;
};

// Takes the keys in the order of the text. A sorted parse would make a reordered reply look right.
std::vector<std::string> keys_of(const std::string& reply) {
  const auto parsed = nlohmann::ordered_json::parse(reply);
  std::vector<std::string> out;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) out.push_back(it.key());
  return out;
}

// Shared setup for tests that go through the bridge. The shell is declared before the bridge that
// refers to it, and so outlives it. The folder is removed before the bridge is destroyed, so a
// test must wait for its commands, as run() does.
class CheckCommands : public testing::Test {
 protected:
  ChecksShell shell;
  Bridge bridge{shell};
  kit::TempDir dir{"bridge-checks"};
  app_test::Lang lang{"en"};
  // Only a path: nothing exists here until a test writes a disc. It is built from `dir`, so it has
  // to come after it.
  fs::path image = dir / "disc.iso";

  // Waits for the answer, with a limit of 300 seconds because whole images are read.
  Reply run(std::string_view name, const json& args) { return bridge_test::run(bridge, name, args, 300s); }
};

TEST_F(CheckCommands, RepliesCarryTheirKeysInOrder) {
  kit::write(kit::conformant_disc(), image);
  const Reply verified = run("verify_iso", {{"isoPath", image.string()}});
  ASSERT_TRUE(verified.ok) << verified.json;
  EXPECT_EQ(keys_of(verified.json),
            (std::vector<std::string>{"ok", "readable", "titledTracks", "output", "outputKinds", "outputColumn", "conformant",
                                      "violations", "audioViolations", "unreadable", "undecidable", "checksRun", "checksPassed"}));
  const json v = json::parse(verified.json);
  EXPECT_EQ(v["conformant"], true);
  // An exact count, so a check that silently stops running on this disc is noticed.
  EXPECT_EQ(v["checksRun"], 318);
  EXPECT_GT(v["titledTracks"].get<int>(), 0);

  const Reply described = run("describe_iso", {{"isoPath", image.string()}, {"full", true}, {"ms", false}});
  ASSERT_TRUE(described.ok) << described.json;
  EXPECT_EQ(keys_of(described.json), (std::vector<std::string>{"text", "kinds", "column"}));
  const json d = json::parse(described.json);
  const std::string text = d["text"];
  // `kinds` holds one entry for each line of the text. Counting newlines also requires the last
  // line to end in one.
  EXPECT_EQ(d["kinds"].size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  // The short report is the one the verification embeds.
  const Reply brief = run("describe_iso", {{"isoPath", image.string()}, {"full", false}, {"ms", false}});
  // Both replies must carry the same text, so the short report cannot be changed for one command
  // alone.
  EXPECT_EQ(json::parse(brief.json)["text"], v["output"]);

  const Reply audio = run("verify_audio", {{"isoPath", image.string()}, {"token", 11}});
  ASSERT_TRUE(audio.ok) << audio.json;
  EXPECT_EQ(keys_of(audio.json), (std::vector<std::string>{"cancelled", "clean", "lines", "unreadable", "notices", "seekIndex"}));
  EXPECT_EQ(json::parse(audio.json)["clean"], true);
  ASSERT_FALSE(shell.events.empty());
  EXPECT_EQ(shell.events.back().first, "audio-check-progress");
  // The last event must report completion, or a progress bar would stop short of its end.
  EXPECT_EQ(shell.events.back().second["done"], shell.events.back().second["total"]);
}

TEST_F(CheckCommands, AFileThatIsNoDiscIsAFailureReportOrARefusal) {
  // Eight sectors of one repeated byte. The file can be opened and read, but sector 510, where the
  // first master copy is backed up from, lies far past its end.
  kit::write_file(image, std::string(2048 * 8, '\x5a'));
  const json v = json::parse(run("verify_iso", {{"isoPath", image.string()}}).json);
  // verify_iso reports this as a result with its own `ok` set to false. `conformant` is null
  // instead of false because no check ran to decide it.
  EXPECT_EQ(v["ok"], false);
  EXPECT_EQ(v["output"], orvisk::i18n::t("verify.reread_failed"));
  EXPECT_TRUE(v["conformant"].is_null());
  EXPECT_EQ(v["checksRun"], 0);
  // These two commands have no report to give for such a file, so the call itself is refused, with
  // a plain string as the reply.
  for (const auto& [name, args] : {std::pair<const char*, json>{"verify_audio", {{"isoPath", image.string()}, {"token", 5}}},
                                   {"describe_iso", {{"isoPath", image.string()}, {"full", false}, {"ms", false}}}}) {
    const Reply r = run(name, args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(json::parse(r.json), orvisk::i18n::t("main.not_sacd_image")) << name;
  }
  // The refused audio check left the next one free to start.
  kit::write(kit::sample_disc(), image);
  EXPECT_TRUE(run("verify_audio", {{"isoPath", image.string()}, {"token", 6}}).ok);
}

TEST_F(CheckCommands, AnAudioCheckStopsAtItsOwnTokenOnly) {
  kit::write(kit::conformant_disc(), image);
  // Sent before the check starts: it stops at its first progress call.
  EXPECT_EQ(run("cancel_audio_check", {{"token", 42}}).json, "null");
  const json stopped = json::parse(run("verify_audio", {{"isoPath", image.string()}, {"token", 42}}).json);
  // The reply is compared whole: a stopped check keeps the full set of keys with empty lists, and
  // `clean` is false because nothing was established.
  EXPECT_EQ(stopped, json::parse(R"({"cancelled":true,"clean":false,"lines":[],"unreadable":[],"notices":[],"seekIndex":[]})"));
  // Another token stops nothing.
  const json full = json::parse(run("verify_audio", {{"isoPath", image.string()}, {"token", 43}}).json);
  EXPECT_EQ(full["cancelled"], false);
  EXPECT_EQ(full["clean"], true);
}

TEST_F(CheckCommands, ASecondAudioCheckIsRefusedWhileOneRuns) {
  kit::write(kit::conformant_disc(), image);
  // Two signals: first_event tells the test that the check is running, go_on lets that check
  // continue.
  std::promise<void> first_event;
  std::promise<void> go_on;
  auto released = go_on.get_future().share();
  bool once = false;
  shell.on_event = [&] {
    // Later events pass straight through. Setting first_event a second time would throw inside the
    // send.
    if (once) return;
    once = true;
    first_event.set_value();
    released.wait();
  };
  auto first = bridge_test::start(bridge, "verify_audio", json{{"isoPath", image.string()}, {"token", 7}}.dump());
  // Without this wait the second check could start first, and the wrong one would be refused.
  first_event.get_future().wait();
  const Reply second = run("verify_audio", {{"isoPath", image.string()}, {"token", 8}});
  // Released before the replies are examined, because an exception there would leave the first
  // check waiting and the bridge waiting for it.
  go_on.set_value();
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(json::parse(second.json), orvisk::i18n::t("audio.already_running"));
  EXPECT_TRUE(first.get().ok);
}

TEST_F(CheckCommands, ChecksRefuseAnImageBeingWritten) {
  kit::write(kit::sample_disc(), image);
  {
    // The extra "." makes this path differ as text from the one the commands get, so the match has
    // to be made on the file and not on the spelling. The mark lasts until the end of the block,
    // after which the same check is accepted.
    const orvisk::bridge::ImageBeingWritten writing(dir / "." / "disc.iso");
    for (const auto& [name, args] : {std::pair<const char*, json>{"verify_iso", {{"isoPath", image.string()}}},
                                     {"verify_audio", {{"isoPath", image.string()}, {"token", 9}}}}) {
      const Reply r = run(name, args);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(json::parse(r.json), orvisk::i18n::t("gui.image_being_written")) << name;
    }
  }
  EXPECT_TRUE(run("verify_iso", {{"isoPath", image.string()}}).ok);
}

// ---- backup ranges ----

std::uint32_t text_offset(const kit::AreaLayout& a) { return a.block.track_text; }

TEST(BackupRanges, CoverTheMasterCopiesAndEachAreaUpToItsTrackText) {
  kit::TempDir dir("backup-ranges");
  const fs::path image = dir / "disc.iso";
  const kit::Layout two = kit::write(cli_test::fingerprinted_disc(), image);
  auto got = writer::backup_ranges(image);
  ASSERT_TRUE(got.has_value());
  // Each range is a first sector and a count. The three master copies touch one another, 510 to
  // 539, but stay separate ranges.
  std::vector<SectorRange> want{{510, 10}, {520, 10}, {530, 10}};
  // Ranges follow the layout's area order, TOC-1 before TOC-2. The track text offset counts from
  // the start of its own copy, so one length serves both.
  for (const auto& a : two.areas) {
    want.push_back({a.toc1, text_offset(a) + 32});
    want.push_back({a.toc2, text_offset(a) + 32});
  }
  EXPECT_EQ(got->ranges, want);
  // With two areas the fingerprint is taken at the first one's audio.
  EXPECT_EQ(got->fingerprint_lsn, two.areas.at(0).audio_start);

  kit::DiscSpec mch_only = kit::sample_disc();
  // Without stereo the only area left is the multichannel one, so areas.at(0) now means that area
  // and the fingerprint moves to its audio.
  mch_only.stereo.reset();
  mch_only.zero_tail_sectors = 80;
  const kit::Layout one = kit::write(mch_only, image);
  got = writer::backup_ranges(image);
  ASSERT_TRUE(got.has_value());
  const auto& m = one.areas.at(0);
  // Both copies are expected at full length, which needs a file that reaches past the last range,
  // since ranges are cut at the end of the file.
  EXPECT_EQ(got->ranges, (std::vector<SectorRange>{{510, 10}, {520, 10}, {530, 10}, {m.toc1, text_offset(m) + 32}, {m.toc2, text_offset(m) + 32}}));
  EXPECT_EQ(got->fingerprint_lsn, m.audio_start);
}

TEST(BackupRanges, WithoutTrackTextTheStandardDistanceIsTaken) {
  kit::TempDir dir("backup-ranges");
  const fs::path image = dir / "disc.iso";
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  // The block order lists no track text, and the loop below clears the tracks' own text too, so
  // there is no position to measure up to.
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  for (auto& track : spec.stereo->tracks) track.text.clear();
  spec.zero_tail_sectors = 80;
  const kit::Layout layout = kit::write(spec, image);
  auto got = writer::backup_ranges(image);
  ASSERT_TRUE(got.has_value());
  // Three master copies and the two TOC copies of the single area; checked first because the lines
  // below index into the list.
  ASSERT_EQ(got->ranges.size(), 5U);
  // Both copies get the same fixed length of 69 sectors when there is no track text.
  EXPECT_EQ(got->ranges[3], (SectorRange{layout.areas[0].toc1, 69}));
  EXPECT_EQ(got->ranges[4], (SectorRange{layout.areas[0].toc2, 69}));
}

TEST(BackupRanges, AreCutAtTheEndOfTheFile) {
  kit::TempDir dir("backup-ranges");
  const fs::path image = dir / "disc.iso";
  kit::DiscSpec spec = kit::sample_disc();
  const kit::Layout layout = kit::write(spec, image);
  const auto& last = layout.areas.back();
  // The file ends five sectors into the last TOC-2 range.
  fs::resize_file(image, (std::uint64_t{last.toc2} + 5) * 2048);
  auto got = writer::backup_ranges(image);
  ASSERT_TRUE(got.has_value());
  // The file now holds toc2 + 5 sectors, so the last range keeps its start and shrinks to 5.
  EXPECT_EQ(got->ranges.back(), (SectorRange{last.toc2, 5}));
  // For a file of 22 sectors, {10, 4} ends at 14 and stays whole, {20, 4} would end at 24 and
  // becomes {20, 2}, and {30, 4} starts past the end and is dropped.
  EXPECT_EQ(writer::clip_ranges({{10, 4}, {20, 4}, {30, 4}}, 22), (std::vector<SectorRange>{{10, 4}, {20, 2}}));
}

// ---- restore warnings ----

void rewrite_manifest(const fs::path& folder, const std::function<void(json&)>& change) {
  // Edits a finished backup as a user or an older program might have left it. The parse sorts the
  // keys, so the file comes back in alphabetical order.
  json m = json::parse(kit::read_file(folder / "manifest.json"));
  change(m);
  kit::write_file(folder / "manifest.json", m.dump(2));
}

TEST_F(CheckCommands, RestorePreflightNamesWhatABackupCannotProve) {
  kit::write(cli_test::fingerprinted_disc(), image);
  const Reply made = run("backup_only", {{"isoPath", image.string()}, {"backupDir", (dir / "backups").string()}});
  ASSERT_TRUE(made.ok) << made.json;
  const fs::path folder = json::parse(made.json).get<std::string>();
  // An untouched backup raises no warning, so those below come from the edit alone.
  EXPECT_EQ(run("restore_preflight", {{"backupFolder", folder.string()}}).json, "[]");

  // Each null takes away one proof: the fingerprint ties the backup to its disc, the payload hash
  // vouches for the saved bytes. They give one warning each, identity first.
  rewrite_manifest(folder, [](json& m) {
    m["fingerprint"] = nullptr;
    m["payload_hash"] = nullptr;
  });
  // A null override means the same as none: the image recorded in the backup is used.
  const Reply warned = run("restore_preflight", {{"backupFolder", folder.string()}, {"isoOverride", nullptr}});
  EXPECT_EQ(json::parse(warned.json),
            (json::array({{{"kind", "identity"}, {"text", orvisk::i18n::t("cli.restore_identity_unverified")}},
                          {{"kind", "payload"}, {"text", orvisk::i18n::t("cli.restore_payload_unverified")}}})));
  EXPECT_EQ(keys_of(json::parse(warned.json)[0].dump()), (std::vector<std::string>{"kind", "text"}));
  // A folder that does not exist gives an empty list, not a refusal, so an empty list alone does
  // not prove that a restore will work.
  EXPECT_EQ(run("restore_preflight", {{"backupFolder", (dir / "nothing").string()}}).json, "[]");
  // With the image gone there is no disc to doubt: the restore names it
  // missing, and nothing is written until the person picks a place.
  fs::remove(image);
  EXPECT_EQ(json::parse(run("restore_preflight", {{"backupFolder", folder.string()}}).json),
            (json::array({{{"kind", "payload"}, {"text", orvisk::i18n::t("cli.restore_payload_unverified")}}})));
}

TEST_F(CheckCommands, RestorePreflightWarnsOfAnOldBackupOfAGrownTrackText) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  // The text is made six sectors long so that a range can end partway through it.
  spec.stereo->track_text_sectors = 6;
  const auto area = kit::write(spec, image).areas.at(0);
  const std::uint32_t text = area.toc1 + area.block.track_text;
  // Made directly through the core, since backup_only would choose ranges that cover the text. The
  // second range runs from TOC-1 to three sectors into the track text: if the text starts 10
  // sectors after TOC-1, the length is 13, and the last three of its six sectors are not saved.
  auto folder = sacd_core::backup::create_backup(image, std::vector<SectorRange>{{510, 10}, {area.toc1, text - area.toc1 + 3}},
                                                 dir / "backups", 0);
  ASSERT_TRUE(folder.has_value());
  const json warned = json::parse(run("restore_preflight", {{"backupFolder", folder->string()}}).json);
  // Other warnings may follow, but the one about coverage has to come first.
  ASSERT_GE(warned.size(), 1U);
  EXPECT_EQ(warned[0]["kind"], "coverage");
  EXPECT_NE(warned[0]["text"].get<std::string>().find("LSN " + std::to_string(area.toc1)), std::string::npos);
}

// ---- backup, restore, trash ----

// A restore whose image is gone names the button the window offers next: a
// sector backup goes onto the image where it now is, a full copy into a file
// the person picks.
TEST_F(CheckCommands, AMissingImageNamesTheButtonOfferedForItsBackup) {
  kit::write(cli_test::fingerprinted_disc(), image);
  const Reply made = run("backup_only", {{"isoPath", image.string()}, {"backupDir", (dir / "backups").string()}});
  ASSERT_TRUE(made.ok) << made.json;
  const std::string sectors = json::parse(made.json);
  fs::create_directories(dir / "full");
  const auto full = sacd_core::backup::create_full_file_backup_with_progress(image, dir / "full", [](auto) {});
  ASSERT_TRUE(full) << full.error().debug();
  // Removed only after both backups exist, so the two fail for the same reason and differ only in
  // the advice given.
  fs::remove(image);
  const std::string at = image.string();
  struct Row {
    std::string folder, lang, message;
  };
  const Row rows[] = {
      {sectors, "en", "the original ISO is no longer at " + at + " - use \"Locate ISO…\" to point at where it is now"},
      {sectors, "ru", "исходного ISO больше нет по пути " + at + " - укажите его новое место кнопкой «Указать ISO…»"},
      {full->string(), "en",
       "the original ISO is no longer at " + at +
           " - use \"Choose where…\" to write the disc from this backup into a file you pick"},
      {full->string(), "ru",
       "исходного ISO больше нет по пути " + at +
           " - нажмите «Выбрать место…», чтобы записать диск из этой копии в выбранный вами файл"},
  };
  // The language is switched for each row before the command runs, because the message is composed
  // in the language active at that time.
  for (const Row& row : rows) {
    const app_test::Lang in(row.lang.c_str());
    const Reply missing = run("restore_backup", {{"backupFolder", row.folder}});
    ASSERT_FALSE(missing.ok);
    // `kind` stays the same in both languages, so the window can choose what to offer without
    // reading the message.
    EXPECT_EQ(json::parse(missing.json), (json{{"kind", "iso_missing"}, {"message", row.message}})) << row.folder;
  }
}

TEST_F(CheckCommands, BackupNowThenRestoreGivesTheBytesBackAndTheRealPath) {
  kit::write(cli_test::fingerprinted_disc(), image);
  const std::string original = kit::read_file(image);
  const Reply made = run("backup_only", {{"isoPath", image.string()}, {"backupDir", (dir / "backups").string()}});
  ASSERT_TRUE(made.ok) << made.json;
  const std::string folder = json::parse(made.json);
  // The path comes from the backup itself, so the window can show where a restore would go before
  // starting one.
  EXPECT_EQ(json::parse(run("backup_target", {{"backupFolder", folder}}).json), image.string());
  EXPECT_EQ(json::parse(run("backup_kind", {{"backupFolder", folder}}).json), "sectors");

  // Byte 200 of sector 510 lies in the first saved range, so the backup is able to undo this
  // change. The audio is left alone and still matches the fingerprint.
  kit::patch_file(image, 510 * 2048 + 200, std::string("changed"));
  const Reply restored = run("restore_backup", {{"backupFolder", folder}});
  ASSERT_TRUE(restored.ok) << restored.json;
  EXPECT_EQ(keys_of(restored.json), (std::vector<std::string>{"path", "warnings"}));
  EXPECT_EQ(json::parse(restored.json)["path"], image.string());
  EXPECT_TRUE(cli_test::cmp_identical(image, dir / "disc.iso"));
  // The whole file is compared, which also shows that nothing outside the saved ranges was
  // altered.
  EXPECT_EQ(kit::read_file(image), original);

  // Moved away: the kind tells the window to offer a search; the override
  // then restores the moved file.
  const fs::path moved = dir / "moved.iso";
  fs::rename(image, moved);
  // Without an override only the recorded path is tried, and it is now empty.
  const Reply missing = run("restore_backup", {{"backupFolder", folder}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(json::parse(missing.json)["kind"], "iso_missing");
  EXPECT_EQ(keys_of(missing.json), (std::vector<std::string>{"kind", "message"}));
  const Reply located = run("restore_backup", {{"backupFolder", folder}, {"isoOverride", moved.string()}});
  ASSERT_TRUE(located.ok) << located.json;
  // The reply names the file that was really written, not the path in the backup.
  EXPECT_EQ(json::parse(located.json)["path"], moved.string());

  // Another disc in the place of the image: refused, and nothing written.
  kit::DiscSpec other = cli_test::fingerprinted_disc();
  // Other track lengths give a different disc with a valid structure of its own, so the refusal
  // cannot come from a damaged image.
  for (auto& track : other.stereo->tracks) track.sectors = 200;
  kit::write(other, image);
  const std::string other_bytes = kit::read_file(image);
  const Reply wrong = run("restore_backup", {{"backupFolder", folder}});
  ASSERT_FALSE(wrong.ok);
  // Not iso_missing: a file is there, so offering a search for it would be the wrong help.
  EXPECT_EQ(json::parse(wrong.json)["kind"], "error");
  EXPECT_EQ(kit::read_file(image), other_bytes);
}

// A restore whose write fails puts the image back, and the window is told
// so in either language, not only that a file could not be accessed.
TEST_F(CheckCommands, ARestoreWhoseWriteFailsSaysTheImageIsAsItWas) {
  kit::write(cli_test::fingerprinted_disc(), image);
  const Reply made = run("backup_only", {{"isoPath", image.string()}, {"backupDir", (dir / "backups").string()}});
  ASSERT_TRUE(made.ok) << made.json;
  const std::string folder = json::parse(made.json);
  kit::patch_file(image, 510 * 2048 + 200, std::string("changed"));
  // Taken after the patch: a failed restore has to return the image to its state just before,
  // changed bytes included, not to the original disc.
  const std::string before = kit::read_file(image);
  const std::pair<const char*, const char*> rows[] = {
      {"en", "The image is as it was before the restore; the backup folder was not changed."},
      {"ru", "Образ остался таким, каким был до восстановления; папка резервной копии не изменена."},
  };
  for (const auto& [lang, says] : rows) {
    const app_test::Lang in(lang);
    Reply failed;
    {
      // Makes writes fail as on a full disk. The block limits it to this one restore, so the
      // comparisons after it and the next round run normally.
      const sacd_core::io::fault::Scoped full({sacd_core::io::fault::Step::Write, ENOSPC, 0, 0});
      failed = run("restore_backup", {{"backupFolder", folder}});
    }
    ASSERT_FALSE(failed.ok);
    const json reply = json::parse(failed.json);
    EXPECT_EQ(reply["kind"], "error");
    // Only the ending is compared, since the cause of the failure comes before it.
    EXPECT_TRUE(reply["message"].get<std::string>().ends_with(says)) << reply["message"];
    // The unchanged bytes also give the second language the same starting point.
    EXPECT_EQ(kit::read_file(image), before);
  }
}

// The backups made by hand to get past a restore's checks, restored by the
// window without an override: refused, nothing written, no marker left.
TEST_F(CheckCommands, CraftedSectorBackupsAreRefusedBeforeAnyWrite) {
  // One crafted backup: `craft` receives the image and the first audio sector, and `key` names the
  // message expected in the refusal.
  struct Row {
    const char* name;
    std::function<safety_test::CraftedBackup(const fs::path& image, std::uint32_t audio)> craft;
    std::string key;
  };
  const std::vector<Row> rows = {
      {"the whole fingerprint window saved, the hash of its own bytes as the fingerprint", safety_test::forged_window,
       "diag.backup_audio_differs"},
      {"a copy of the same rip, its true fingerprint, changed audio sectors", safety_test::same_rip_sectors,
       "diag.backup_audio_differs"},
      {"a full copy of the same rip whose audio differs", safety_test::same_rip_full_file, "diag.backup_audio_differs"},
      {"overlapping ranges of different bytes", safety_test::overlapping_ranges, "diag.backup_range_inconsistent"},
      {"a NUL in the recorded path",
       [](const fs::path& at, std::uint32_t audio) {
         // The explicit length of 5 is needed because a plain string would end at the NUL. Code
         // that treats the path as a C string would see just the image's own name, so the recorded
         // path has to be refused as a whole.
         return safety_test::recording_path(at, audio, at.string() + std::string("\0.txt", 5));
       },
       "diag.backup_manifest_damaged"},
      {"a relative recorded path",
       [](const fs::path& at, std::uint32_t audio) {
         // This path leads to the right image, but only from the current working directory. It is
         // refused even though it would work here.
         return safety_test::recording_path(at, audio, fs::relative(at).string());
       },
       "diag.backup_manifest_damaged"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh disc for each row, so that one row's outcome cannot carry over to the next.
    const auto layout = kit::write(cli_test::fingerprinted_disc(), image);
    const fs::path folder = dir / row.name;
    safety_test::write_crafted(folder, row.craft(image, layout.areas.at(0).audio_start));
    const std::string before = kit::read_file(image);
    const Reply r = run("restore_backup", {{"backupFolder", folder.string()}});
    ASSERT_FALSE(r.ok) << r.json;
    EXPECT_EQ(json::parse(r.json),
              (json{{"kind", "error"},
                    {"message", orvisk::i18n::t_args(row.key, {{"path", image.string()}, {"index", "1"}})}}));
    // A refusal that came after a partial write would show up as a difference here.
    EXPECT_EQ(kit::read_file(image), before);
    EXPECT_FALSE(fs::exists(sacd_core::marker::marker_path(image)));
  }
}

// A backup without a fingerprint, its image moved: located, the window asks
// with the identity warning; the Restore press sends the chosen file, which
// is the confirmation.
TEST_F(CheckCommands, ABackupWithoutAFingerprintGoesOntoTheLocatedImage) {
  kit::write(cli_test::fingerprinted_disc(), image);
  const std::string original = kit::read_file(image);
  const Reply made = run("backup_only", {{"isoPath", image.string()}, {"backupDir", (dir / "backups").string()}});
  ASSERT_TRUE(made.ok) << made.json;
  const std::string folder = json::parse(made.json);
  // The payload hash is left in place, so the preflight below gives the identity warning and no
  // payload warning.
  rewrite_manifest(folder, [](json& m) {
    m["fingerprint"] = nullptr;
    m["integrity"] = nullptr;
  });
  kit::patch_file(image, 510 * 2048 + 200, std::string("changed"));
  const fs::path moved = dir / "moved.iso";
  fs::rename(image, moved);
  // The preflight gets the same override as the restore, so its warning is about the file that
  // will be written.
  EXPECT_EQ(json::parse(run("restore_preflight", {{"backupFolder", folder}, {"isoOverride", moved.string()}}).json),
            (json::array({{{"kind", "identity"}, {"text", orvisk::i18n::t("cli.restore_identity_unverified")}}})));
  // The warning does not block: the call succeeds with no extra argument to confirm it.
  const Reply located = run("restore_backup", {{"backupFolder", folder}, {"isoOverride", moved.string()}});
  ASSERT_TRUE(located.ok) << located.json;
  // The patched bytes were put right at the new place, and the file equals the original from end
  // to end.
  EXPECT_EQ(kit::read_file(moved), original);
}

// A full copy one byte of which decayed: the preflight says what the
// restore would refuse, the damaged copy, in the active language, so the
// window says it instead of asking; nothing is written.
TEST_F(CheckCommands, RestorePreflightSaysADamagedFullCopyIsRefused) {
  const auto layout = kit::write(cli_test::fingerprinted_disc(), image);
  const auto folder =
      sacd_core::backup::create_full_file_backup_with_progress(image, dir / "full", layout.areas.at(0).audio_start, {});
  ASSERT_TRUE(folder.has_value());
  std::string copy = kit::read_file(*folder / "original.iso");
  // Flips one bit in the 71st audio sector, so the copy keeps its length and only its content can
  // give it away. The widening to 64 bits keeps the byte offset from overflowing.
  copy[(std::uint64_t{layout.areas.at(0).audio_start} + 70) * 2048 + 7] ^= 1;
  kit::write_file(*folder / "original.iso", copy);
  const std::string before = kit::read_file(image);
  for (const char* lang : {"en", "ru"}) {
    const app_test::Lang in(lang);
    // Built inside the loop because restore_failure gives its text in the active language. The
    // whole list is compared, so the refusal stands alone, without warnings beside it.
    const json says = json::array({{{"kind", "refusal"},
                                    {"text", writer::restore_failure(sacd_core::error::SacdError::localized(
                                                 sacd_core::diag::Diag::BackupPayloadCorrupt{}))}}});
    EXPECT_EQ(json::parse(run("restore_preflight", {{"backupFolder", folder->string()}}).json), says) << lang;
    // Naming the image outright changes nothing: the fault lies in the backup, not in the choice
    // of target.
    EXPECT_EQ(json::parse(run("restore_preflight", {{"backupFolder", folder->string()}, {"isoOverride", image.string()}}).json),
              says)
        << lang;
  }
  EXPECT_EQ(kit::read_file(image), before);
}

// The path a backup records leads through a link: the preflight names the
// file the restore writes, first.
TEST_F(CheckCommands, RestorePreflightNamesTheFileALinkLeadsTo) {
  kit::write(cli_test::fingerprinted_disc(), image);
  const fs::path link = dir / "link.iso";
  fs::create_symlink(image, link);
  // The backup is made through the link, so the recorded path is the link's and not the file's.
  const Reply made = run("backup_only", {{"isoPath", link.string()}, {"backupDir", (dir / "backups").string()}});
  ASSERT_TRUE(made.ok) << made.json;
  const std::string folder = json::parse(made.json);
  EXPECT_EQ(json::parse(run("restore_preflight", {{"backupFolder", folder}}).json),
            (json::array({{{"kind", "writes"},
                           {"text", orvisk::i18n::t_args("cli.restore_writes_file",
                                                         {{"file", image.string()}, {"path", link.string()}})}}})));
  // The override names the real file, so the path shown and the file written are the same and
  // there is nothing to point out.
  EXPECT_EQ(run("restore_preflight", {{"backupFolder", folder}, {"isoOverride", image.string()}}).json, "[]");
}

TEST_F(CheckCommands, DeleteBackupMovesTheFolderToTheTrashOnly) {
  kit::write(cli_test::fingerprinted_disc(), image);
  const fs::path data_home = dir / "xdg-data";
  fs::create_directories(data_home);
  // Points the trash into the test's own folder; without it the backup would land in the trash of
  // whoever runs the test.
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  const Reply made = run("backup_only", {{"isoPath", image.string()}, {"backupDir", (dir / "backups").string()}});
  ASSERT_TRUE(made.ok) << made.json;
  const fs::path folder = json::parse(made.json).get<std::string>();
  // The parent folder holds a backup but is not one itself. Accepting it would take away all the
  // backups inside.
  const Reply not_ours = run("delete_backup", {{"backupFolder", (dir / "backups").string()}});
  EXPECT_FALSE(not_ours.ok);
  EXPECT_TRUE(fs::exists(folder));
  const Reply deleted = run("delete_backup", {{"backupFolder", folder.string()}});
  ASSERT_TRUE(deleted.ok) << deleted.json;
  EXPECT_FALSE(fs::exists(folder));
  // The folder keeps its name under Trash/files, where a file manager can find and restore it.
  // Checking only that it left its old place would not tell a move from a deletion.
  EXPECT_TRUE(fs::exists(data_home / "Trash" / "files" / folder.filename())) << "the folder went elsewhere than the trash";
  // The variable belongs to the whole process, and later tests would otherwise be sent to a folder
  // that has been removed.
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
