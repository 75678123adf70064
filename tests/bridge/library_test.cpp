// The commands that find discs, through the bridge as the page calls them:
// the library list of a folder tree (exact rows and order), one row read
// again, why an image does not open, and the conversion of a raw 2064-byte
// rip with its questions and refusals.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

#include "../app/lang_guard.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/raw_frames.hpp"
#include "kit/temp.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "orvisk_bridge/commands.hpp"
#include "support.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_desktop/write_lock.hpp"

// A named namespace: the fixture is a base of the tests, and this file is
// compiled together with others that have shells of their own.
namespace library_test {

namespace fs = std::filesystem;
using nlohmann::json;
using orvisk::bridge::Bridge;
using orvisk::bridge::Reply;
using namespace std::chrono_literals;

const std::string kNotDecoded = "the disc image did not decode into a recognised SACD layout";
const std::string kShort =
    "This ISO is incomplete or damaged - it ends before the disc structures the reader needs. It may be a partial "
    "download or a corrupted copy.";
const std::string kNotSacd =
    "This file is not a SACD disc image - it has no SACD master directory. Make sure it is an SACD ISO, not a CD, DVD "
    "or Blu-ray image.";
const std::string kRip =
    "This is a raw rip with 2064-byte sectors (DVD data frames), not a standard SACD ISO. It can be converted into a "
    "standard ISO - the original file is left untouched.";
const std::string kUnreadableFolder = "this folder could not be read - any discs inside it are missing from this list";

class LibraryCommands : public testing::Test {
 protected:
  bridge_test::NoShell shell;
  Bridge bridge{shell};
  kit::TempDir dir{"bridge-library"};
  app_test::Lang lang{"en"};

  std::future<Reply> start(std::string_view name, const json& args) {
    return bridge_test::start(bridge, name, args.dump());
  }
  Reply run(std::string_view name, const json& args) { return bridge_test::run(bridge, name, args); }
  static json reply(const Reply& r) {
    EXPECT_TRUE(r.ok) << r.json;
    return json::parse(r.json);
  }
  static std::string sentence(const Reply& r) { return bridge_test::refusal(r); }
  Reply convert(const fs::path& p, bool overwrite, bool allow) {
    return run("iso2064_convert", {{"isoPath", p.string()}, {"overwrite", overwrite}, {"allowUnreadable", allow}});
  }
};

// The row of a kit sample disc at `p`, as the page receives it.
json sample_row(const fs::path& p) {
  return {{"path", p.string()},  {"name", p.filename().string()}, {"artist", "The Test Kit Ensemble"},
          {"album", "Orvisk Sampler"}, {"isMch", true},          {"trackCount", 3},
          {"mchTrackCount", 2},    {"hasTrackText", true},  {"hasGenre", true},               {"isRepairable", false},
          {"hasCaps", false},      {"error", ""},                    {"errorSpec", nullptr}};
}

json error_row(const fs::path& p, const std::string& error, const json& spec) {
  return {{"path", p.string()},  {"name", p.filename().string()}, {"artist", ""},   {"album", ""},
          {"isMch", false},      {"trackCount", 0},               {"mchTrackCount", 0},
          {"hasTrackText", false},
          {"hasGenre", false},   {"isRepairable", false},         {"hasCaps", false},
          {"error", error},      {"errorSpec", spec}};
}

json keyed(const std::string& key) { return {{"t", "keyed"}, {"c", {{"key", key}, {"args", json::array()}}}}; }

// A rip of the kit sample disc in raw 2064-byte frames.
void write_rip(const fs::path& p) {
  const kit::Image image = kit::build(kit::sample_disc());
  const kit::Bytes raw = kit::wrap_2064(image.bytes, 5);
  kit::write_file(p, std::string(raw.begin(), raw.end()));
}

// A plain data ISO (ISO 9660, no SACD areas) made by xorriso, large enough
// to reach where an SACD image has its Master TOC.
void write_data_iso(const fs::path& p) {
  const fs::path content = p.parent_path() / (p.filename().string() + ".content");
  fs::create_directories(content);
  kit::write_file(content / "data.bin", std::string(3u << 20, 'd'));
  const std::string cmd = fmt::format("xorriso -as mkisofs -quiet -o '{}' '{}' >/dev/null 2>&1", p.string(), content.string());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_GT(fs::file_size(p), 600u * 2048u);
}

// Raw frames of noise that carry the Master TOC signature where a rip has it:
// taken for a rip, but its conversion is no SACD image.
void write_noise_rip(const fs::path& p) {
  std::mt19937_64 rng(3);
  std::string bytes(600 * kit::kRawFrame, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  bytes.replace(510 * kit::kRawFrame + 12, 8, "SACDMTOC");
  kit::write_file(p, bytes);
}

// The walk runs as nobody, who may not list a folder without permissions
// (this suite runs as root, who may list any).
TEST_F(LibraryCommands, ScanListsTheTreeInPathOrderWithUnreadableFoldersFirst) {
  const fs::path root = dir / "lib";
  const auto put = [&](const std::string& rel) {
    fs::create_directories((root / rel).parent_path());
    kit::write(kit::sample_disc(), root / rel);
    return root / rel;
  };
  const auto file = [&](const std::string& rel, const std::string& bytes) {
    fs::create_directories((root / rel).parent_path());
    kit::write_file(root / rel, bytes);
    return root / rel;
  };
  const fs::path upper = put("x.ISO");
  const fs::path b = put("b.iso");
  const fs::path capital_b = put("B/a.iso");
  const fs::path text = file("text.iso", "no disc");
  const fs::path rip = root / "rip.iso";
  write_rip(rip);
  file(".iso", "a bare name");
  file("c.iso.bak", "not an image name");
  std::string deep = "d1";
  for (int k = 2; k <= 8; ++k) deep += "/d" + std::to_string(k);
  const fs::path deep8 = put(deep + "/eight.iso");
  put(deep + "/d9/nine.iso");
  fs::create_symlink(root / "loop-b", root / "loop-a");
  fs::create_symlink(root / "loop-a", root / "loop-b");
  fs::create_directory_symlink("..", root / "B" / "up");
  fs::create_symlink(b, root / "link.iso");
  ASSERT_EQ(mkfifo((root / "pipe.iso").c_str(), 0644), 0);
  put("locked/inside.iso");
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (e.is_symlink()) continue;
    fs::permissions(e.path(), e.is_directory() ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec
                                               : fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root / "locked", fs::perms::none);

  // The body runs in a child that has dropped to nobody; its reply comes back
  // through a pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const Reply r = orvisk::bridge::commands::scan_folder(root.string());
    const std::string out = (r.ok ? "1" : "0") + r.json;
    if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  fs::permissions(root / "locked", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(got.substr(0, 1), "1") << got;

  const json not_regular = error_row(
      root / "pipe.iso",
      "This is not a regular file (a pipe, a device or a socket), not a disc image - give the path of an .iso file.",
      keyed("diag.path_is_not_a_regular_file"));
  const json want = json::array({
      error_row(root / "locked", kUnreadableFolder, keyed("scan.folder_unreadable")),
      sample_row(capital_b),
      sample_row(b),
      sample_row(deep8),
      not_regular,
      error_row(rip, kRip, keyed("diag.rip_2064")),
      error_row(text, kNotSacd, keyed("diag.not_sacd")),
      sample_row(upper),
  });
  EXPECT_EQ(json::parse(got.substr(1)), want);
}

// A backup beside a disc holds a copy of it, not a disc of the library: the
// full copy of a rebuild save and a sector backup are both passed over, as
// `delete-backup` recognises them (the manifest names an image and the folder
// holds nothing else). A folder of the person's own that merely holds such
// files beside others is read, and the scan of a backup itself says what it is.
TEST_F(LibraryCommands, ScanPassesOverTheProgramsOwnBackupsOnly) {
  const fs::path lib = dir / "lib";
  const fs::path disc = lib / "disc.iso";
  fs::create_directories(lib);
  kit::write(kit::sample_disc(), disc);
  const auto full = sacd_core::backup::create_full_file_backup_with_progress(disc, lib, [](auto) {});
  ASSERT_TRUE(full) << full.error().debug();
  ASSERT_TRUE(fs::exists(*full / "original.iso"));
  const std::vector<sacd_core::backup::SectorRange> ranges{{510, 30}};
  const auto sectors = sacd_core::backup::create_backup(disc, ranges, lib / "backups", 0);
  ASSERT_TRUE(sectors) << sectors.error().debug();
  // A manifest that names no image.
  fs::create_directories(lib / "notes");
  kit::write_file(lib / "notes" / "manifest.json", "{}");
  kit::write(kit::sample_disc(), lib / "notes" / "copy.iso");
  kit::write_file(lib / "notes" / "sectors.bin", "x");
  // A backup's files copied into a folder of discs.
  fs::create_directories(lib / "shelf");
  fs::copy_file(*full / "manifest.json", lib / "shelf" / "manifest.json");
  fs::copy_file(*full / "original.iso", lib / "shelf" / "original.iso");
  kit::write(kit::sample_disc(), lib / "shelf" / "live.iso");
  // A sector backup whose folder holds a disc besides.
  fs::copy(*sectors, lib / "keep");
  kit::write(kit::sample_disc(), lib / "keep" / "kept.iso");

  EXPECT_EQ(reply(run("scan_folder", {{"dir", lib.string()}})),
            json::array({sample_row(disc), sample_row(lib / "keep" / "kept.iso"), sample_row(lib / "notes" / "copy.iso"),
                         sample_row(lib / "shelf" / "live.iso"), sample_row(lib / "shelf" / "original.iso")}));

  const std::string image = disc.string();
  for (const fs::path& backup : {*full, *sectors}) {
    EXPECT_EQ(sentence(run("scan_folder", {{"dir", backup.string()}})),
              "this folder is a backup Orvisk made of " + image +
                  ", not a folder of discs - the copy of the disc it keeps is not listed. To put the disc back from "
                  "it, restore the backup.")
        << backup;
  }
  orvisk::i18n::ACTIVE.set("ru");
  EXPECT_EQ(sentence(run("scan_folder", {{"dir", full->string()}})),
            "эта папка - резервная копия, которую Orvisk сделал для " + image +
                ", а не папка с дисками - хранящаяся в ней копия диска в список не входит. Чтобы вернуть диск из неё, "
                "восстановите резервную копию.");
}

TEST_F(LibraryCommands, ScanRefusesWhatIsNoFolder) {
  kit::write_file(dir / "disc.iso", "x");
  fs::create_directory(dir / "empty");
  fs::create_directory_symlink(dir / "empty", dir / "link to folder");
  for (const std::string& path : {(dir / "disc.iso").string(), (dir / "missing").string(), std::string("")})
    EXPECT_EQ(sentence(run("scan_folder", {{"dir", path}})), "not a folder: " + path);
  EXPECT_TRUE(sentence(run("scan_folder", {{"dir", dir.path().string() + std::string(1, '\0') + "x"}}))
                  .starts_with("invalid args `dir` for command `scan_folder`: "));
  // A link to a folder given as the folder itself is followed.
  EXPECT_EQ(reply(run("scan_folder", {{"dir", (dir / "link to folder").string()}})), json::array());
  orvisk::i18n::ACTIVE.set("ru");
  EXPECT_EQ(sentence(run("scan_folder", {{"dir", "/nowhere"}})), "это не папка: /nowhere");
}

// A disc is untitled only when no text channel titles a track: the sample's
// Japanese channel titles every track while its English one may not.
TEST_F(LibraryCommands, TitlesInAnyTextChannelCount) {
  struct Case {
    std::string name;
    bool english, japanese;
  };
  for (const Case& c : {Case{"both.iso", true, true}, Case{"japanese only.iso", false, true},
                       Case{"english only.iso", true, false}, Case{"none.iso", false, false}}) {
    kit::DiscSpec spec = kit::sample_disc();
    for (kit::AreaSpec* a : {&*spec.stereo, &*spec.multichannel}) {
      for (auto& t : a->tracks) {
        if (!c.english) t.text[0][0].text = "";
        if (!c.japanese) t.text[1][0].text = "";
      }
    }
    const fs::path disc = dir / c.name;
    kit::write(spec, disc);
    EXPECT_EQ(reply(run("rescan_iso", {{"path", disc.string()}}))["hasTrackText"], c.english || c.japanese) << c.name;
  }
}

TEST_F(LibraryCommands, RescanReadsOneRowAndAVanishedImageIsAnErrorRow) {
  const fs::path disc = dir / "disc.iso";
  kit::DiscSpec spec = kit::sample_disc();
  for (auto& t : spec.stereo->tracks) t.text[0][0].text = "INTRODUCTION";
  kit::write(spec, disc);
  json row = sample_row(disc);
  row["hasCaps"] = true;
  EXPECT_EQ(reply(run("rescan_iso", {{"path", disc.string()}})), row);

  fs::remove(disc);
  const json gone = reply(run("rescan_iso", {{"path", disc.string()}}));
  EXPECT_EQ(gone["errorSpec"]["c"]["key"], "diag.io_not_found");
  EXPECT_NE(gone["error"].get<std::string>(), "");
  EXPECT_EQ(gone["trackCount"], 0);
}

// The open's refusal says what the file is, and the diagnosis speaks only
// where there is more to say: the same rule as the library list's rows.
TEST_F(LibraryCommands, OpenAndDiagnoseSayWhatAFileIs) {
  write_rip(dir / "rip.iso");
  kit::write_file(dir / "text.iso", "no disc at all");
  kit::write_file(dir / "zeros.iso", std::string(600 * 2048, '\0'));
  write_data_iso(dir / "data.iso");
  kit::write(kit::sample_disc(), dir / "good.iso");
  // An SACD image cut short after its Master TOC, before its areas' tables:
  // incomplete, as a file cut before the Master TOC is, with no diagnosis.
  const kit::Image cut = kit::build(kit::sample_disc());
  kit::write_file(dir / "cut.iso", std::string(cut.bytes.begin(), cut.bytes.begin() + 520 * 2048));
  ASSERT_EQ(mkfifo((dir / "pipe.iso").c_str(), 0644), 0);
  struct Row {
    std::string name;
    json diagnosis;
    std::string refusal;  // of open_iso; empty: it opens
  };
  const std::vector<Row> rows = {
      {"missing.iso", nullptr, ""},     {"", nullptr, ""},           {"pipe.iso", nullptr, ""},
      {"good.iso", nullptr, ""},        {"text.iso", nullptr, kNotSacd}, {"zeros.iso", nullptr, kNotSacd},
      {"data.iso", nullptr, kNotSacd},  {"rip.iso", kNotDecoded, kRip},
  };
  for (const Row& r : rows) {
    const std::string path = (dir / r.name).string();
    EXPECT_EQ(reply(run("diagnose_disc", {{"isoPath", path}})), r.diagnosis) << r.name;
    const Reply opened = run("open_iso", {{"path", path}});
    if (r.name == "good.iso") {
      EXPECT_TRUE(opened.ok) << opened.json;
    }
    if (!r.refusal.empty()) {
      EXPECT_EQ(sentence(opened), r.refusal) << r.name;
    }
  }
  const Reply cut_open = run("open_iso", {{"path", (dir / "cut.iso").string()}});
  ASSERT_FALSE(cut_open.ok);
  EXPECT_EQ(sentence(cut_open), kShort);
  EXPECT_EQ(reply(run("diagnose_disc", {{"isoPath", (dir / "cut.iso").string()}})), nullptr);
  orvisk::i18n::ACTIVE.set("ru");
  EXPECT_EQ(reply(run("diagnose_disc", {{"isoPath", (dir / "rip.iso").string()}})), kNotDecoded);
  const std::string ru = sentence(run("open_iso", {{"path", (dir / "data.iso").string()}}));
  EXPECT_TRUE(ru.starts_with("Этот файл не образ диска SACD")) << ru;
}

TEST_F(LibraryCommands, ConvertibleOnlyForARawRip) {
  write_rip(dir / "rip.iso");
  kit::write(kit::sample_disc(), dir / "good.iso");
  for (const auto& [name, want] : std::vector<std::pair<std::string, bool>>{
           {"rip.iso", true}, {"good.iso", false}, {"missing.iso", false}, {"", false}})
    EXPECT_EQ(reply(run("iso2064_convertible", {{"isoPath", (dir / name).string()}})), want) << name;
}

TEST_F(LibraryCommands, ConvertWritesBesideTheRipAndAsksBeforeReplacing) {
  const fs::path rip = dir / "Album.live.iso";
  write_rip(rip);
  const std::string rip_bytes = kit::read_file(rip);
  const fs::path out = dir / "Album.live (standard 2048).iso";
  const json done = {{"needsOverwrite", false}, {"path", out.string()}, {"needsAllowUnreadable", false},
                     {"writtenUnreadable", false}};
  EXPECT_EQ(reply(convert(rip, false, false)), done);
  EXPECT_EQ(kit::read_bytes(out), kit::build(kit::sample_disc()).bytes);
  EXPECT_TRUE(reply(run("open_iso", {{"path", out.string()}})).is_object());

  kit::write_file(out, "an older conversion");
  json asks = done;
  asks["needsOverwrite"] = true;
  EXPECT_EQ(reply(convert(rip, false, true)), asks);
  EXPECT_EQ(kit::read_file(out), "an older conversion");
  EXPECT_EQ(reply(convert(rip, true, false)), done);
  EXPECT_EQ(kit::read_bytes(out), kit::build(kit::sample_disc()).bytes);
  EXPECT_EQ(kit::read_file(rip), rip_bytes);
  EXPECT_EQ(kit::list_names(dir.path()), (std::vector<std::string>{"Album.live (standard 2048).iso", "Album.live.iso"}));
}

TEST_F(LibraryCommands, ConvertRefusesWhatIsNoRipAndAnOutputThatIsTheSource) {
  kit::write(kit::sample_disc(), dir / "good.iso");
  for (const char* name : {"good.iso", "missing.iso"}) {
    EXPECT_EQ(sentence(convert(dir / name, true, true)), "this is not a 2064-byte-sector image") << name;
  }
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"good.iso"});

  const fs::path rip = dir / "rip.iso";
  write_rip(rip);
  const std::string rip_bytes = kit::read_file(rip);
  fs::create_symlink(rip, dir / "rip (standard 2048).iso");
  for (const bool overwrite : {false, true})
    EXPECT_EQ(sentence(convert(rip, overwrite, false)),
              "the converted output would be this image itself - rename the source first");
  EXPECT_EQ(kit::read_file(rip), rip_bytes);
  orvisk::i18n::ACTIVE.set("ru");
  EXPECT_EQ(sentence(convert(dir / "good.iso", false, false)), "это не образ с секторами по 2064 байта");
}

TEST_F(LibraryCommands, AConversionThatDoesNotReadBackIsWrittenOnlyWhenAllowed) {
  const fs::path rip = dir / "noise.iso";
  write_noise_rip(rip);
  const fs::path out = dir / "noise (standard 2048).iso";
  json want = {{"needsOverwrite", false}, {"path", out.string()}, {"needsAllowUnreadable", true},
               {"writtenUnreadable", false}};
  EXPECT_EQ(reply(convert(rip, false, false)), want);
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"noise.iso"});
  want["needsAllowUnreadable"] = false;
  want["writtenUnreadable"] = true;
  EXPECT_EQ(reply(convert(rip, false, true)), want);
  EXPECT_EQ(fs::file_size(out), 600u * 2048u);
}

TEST_F(LibraryCommands, AConversionWaitsForAWriteInProgress) {
  const fs::path rip = dir / "rip.iso";
  write_rip(rip);
  std::future<Reply> answer;
  {
    const std::lock_guard save(sacd_desktop::write_lock::WRITE);
    answer = start("iso2064_convert", {{"isoPath", rip.string()}, {"overwrite", false}, {"allowUnreadable", false}});
    EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(dir / "rip (standard 2048).iso"));
  }
  ASSERT_EQ(answer.wait_for(120s), std::future_status::ready);
  EXPECT_TRUE(reply(answer.get())["path"].is_string());
  EXPECT_TRUE(fs::exists(dir / "rip (standard 2048).iso"));
}

TEST_F(LibraryCommands, ArgumentsAreCheckedBeforeAnyWork) {
  EXPECT_EQ(sentence(run("iso2064_convert", {{"isoPath", "x.iso"}, {"overwrite", false}})),
            "invalid args `allowUnreadable` for command `iso2064_convert`: command iso2064_convert missing required key allowUnreadable");
  EXPECT_EQ(sentence(run("scan_folder", {{"dir", 3}})),
            "invalid args `dir` for command `scan_folder`: invalid type: integer `3`, expected a string");
}

}  // namespace library_test
