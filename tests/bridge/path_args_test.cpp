// Path arguments through the bridge as the page sends them: every command
// that takes a path reads it the same way, so a path the system would read
// as another file never reaches a body, and a library row for a file whose
// name is not UTF-8 text names no file the page could open.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../app/lang_guard.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using orvisk::bridge::Bridge;
using orvisk::bridge::Reply;

const std::string PLAN =
    R"({"edits":[{"op":"SetMasterTextField","locale":0,"field":"AlbumTitle","value":"A New Album Title"}]})";

class PathArguments : public testing::Test {
 protected:
  bridge_test::NoShell shell;
  Bridge bridge{shell};
  kit::TempDir dir{"bridge-paths"};
  app_test::Lang lang{"en"};
  Reply run(std::string_view name, const json& args) { return bridge_test::run(bridge, name, args); }
};

// A path holding a NUL: the system reads it up to the NUL, which names the
// disc beside it. Each row puts it into one path argument of one command,
// the other arguments being good ones.
TEST_F(PathArguments, APathHoldingANulIsRefusedByEveryCommandBeforeItsBody) {
  const fs::path disc = dir / "disc.iso";
  kit::write(kit::sample_disc(), disc);
  fs::create_directory(dir / "backups");
  const std::string good = disc.string();
  const std::string folder = (dir / "backups").string();
  const std::string cut = good + std::string(1, '\0') + ".other";
  struct Row {
    std::string command;
    std::string key;  // the argument holding the NUL
    json args;        // the others
  };
  const json plan = json::parse(PLAN);
  const std::vector<Row> rows = {
      {"open_iso", "path", json::object()},
      {"read_editable", "isoPath", json::object()},
      {"dir_exists", "path", json::object()},
      {"detect_charset", "isoPath", {{"texts", json::array({"a"})}}},
      {"preview_changes", "isoPath", {{"plan", plan}}},
      {"save_iso", "isoPath", {{"plan", plan}, {"backupDir", folder}}},
      {"save_iso", "backupDir", {{"isoPath", good}, {"plan", plan}}},
      {"recheck_saved_iso", "isoPath", {{"expectedSize", 1}}},
      {"verify_iso", "isoPath", json::object()},
      {"verify_audio", "isoPath", {{"token", 1}}},
      {"describe_iso", "isoPath", {{"full", true}, {"ms", false}}},
      {"backup_only", "isoPath", {{"backupDir", folder}}},
      {"backup_only", "backupDir", {{"isoPath", good}}},
      {"backup_target", "backupFolder", json::object()},
      {"backup_kind", "backupFolder", json::object()},
      {"delete_backup", "backupFolder", json::object()},
      {"restore_preflight", "isoOverride", {{"backupFolder", folder}}},
      {"restore_backup", "backupFolder", json::object()},
      {"restore_backup", "isoOverride", {{"backupFolder", folder}}},
      {"scan_folder", "dir", json::object()},
      {"rescan_iso", "path", json::object()},
      {"diagnose_disc", "isoPath", json::object()},
      {"iso2064_convertible", "isoPath", json::object()},
      {"iso2064_convert", "isoPath", {{"overwrite", false}, {"allowUnreadable", false}}},
      {"extract_iso",
       "outDir",
       {{"isoPath", good}, {"format", "dsf"}, {"area", "stereo"}, {"overwrite", false}}},
      {"extract_preview", "isoPath", {{"outDir", folder}, {"area", "stereo"}, {"format", "dsf"}}},
      {"verify_extracted", "folders", {{"isoPath", good}}},
      {"meta_cover", "isoPath", {{"source", "discogs"}, {"coverRef", "https://i.discogs.com/a.jpg"}, {"overwrite", false}}},
      {"read_cover", "isoPath", json::object()},
      {"cover_target_exists", "isoPath", json::object()},
  };
  const std::string shown = json(cut).dump();
  for (const Row& r : rows) {
    json args = r.args;
    args[r.key] = r.key == "folders" ? json::array({cut}) : json(cut);
    const Reply reply = run(r.command, args);
    EXPECT_FALSE(reply.ok) << r.command << " " << reply.json;
    if (reply.ok) continue;
    EXPECT_EQ(json::parse(reply.json),
              "invalid args `" + r.key + "` for command `" + r.command + "`: invalid value: string " + shown +
                  ", expected a path without NUL")
        << r.command;
  }
  // Nothing was written beside the disc, and the disc reads as before.
  EXPECT_TRUE(fs::is_empty(dir / "backups"));
  EXPECT_TRUE(run("verify_iso", {{"isoPath", good}}).ok);
}

// A folder to write into that the person did not choose: empty, or relative
// to whatever folder the program was started in. Each is refused by the
// command before its body, and nothing is written anywhere.
TEST_F(PathArguments, AFolderToWriteIntoMustBeAbsolute) {
  const fs::path disc = dir / "disc.iso";
  kit::write(kit::sample_disc(), disc);
  const std::string good = disc.string();
  const std::string before = kit::read_file(disc);
  const json plan = json::parse(PLAN);
  struct Row {
    std::string command;
    std::string key;
    json args;
  };
  const std::vector<Row> rows = {
      {"save_iso", "backupDir", {{"isoPath", good}, {"plan", plan}}},
      {"backup_only", "backupDir", {{"isoPath", good}}},
      {"extract_iso", "outDir", {{"isoPath", good}, {"format", "dsf"}, {"area", "stereo"}, {"overwrite", false}}},
      // The file a restore writes onto when the person names one.
      {"restore_backup", "isoOverride", {{"backupFolder", (dir / "backup").string()}}},
  };
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  for (const Row& r : rows) {
    for (const std::string folder : {"", "out", "./out"}) {
      json args = r.args;
      args[r.key] = folder;
      const Reply reply = run(r.command, args);
      EXPECT_FALSE(reply.ok) << r.command << " " << folder;
      EXPECT_EQ(json::parse(reply.json), "invalid args `" + r.key + "` for command `" + r.command +
                                             "`: invalid value: string " + json(folder).dump() +
                                             ", expected an absolute path")
          << r.command;
    }
  }
  fs::current_path(cwd);
  EXPECT_EQ(kit::read_file(disc), before);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"disc.iso"});
}

// The arguments of a command are read within a budget of values for their
// length, as the online replies are: a long list of zeros is refused before
// it is held as a tree many times its size.
TEST_F(PathArguments, ArgumentsAreReadWithinABudget) {
  std::string zeros = R"({"isoPath":"/a.iso","texts":[)";
  for (int i = 0; i < 100'000; ++i) zeros += "0,";
  zeros += "0]}";
  const Reply r = bridge_test::run(bridge, "detect_charset", std::string_view(zeros));
  ASSERT_FALSE(r.ok);
  EXPECT_TRUE(json::parse(r.json).get<std::string>().starts_with(
      "invalid args `texts` for command `detect_charset`: too many values for arguments of this length"))
      << r.json;
}

// A call holds at most one limit of bytes, whatever it holds: arguments of
// one long text (a single value, which the budget of values lets through) are
// refused whole past it, with a sentence in the settings' language, and
// read as usual up to it.
TEST_F(PathArguments, ArgumentsPastTheByteLimitAreRefusedWhole) {
  constexpr std::size_t LIMIT = std::size_t{8} << 20;
  ASSERT_EQ(orvisk::bridge::CALL_BYTES_MAX, LIMIT);
  struct Row {
    std::size_t bytes;
    const char* language;
    std::string refusal;  // empty: read as usual
  };
  const std::vector<Row> rows = {
      {LIMIT, "en", ""},
      {LIMIT + 1, "en",
       "This request to the program is 8388609 bytes long, more than the 8388608 bytes one request may hold: it was "
       "refused and nothing was done."},
      {LIMIT + 5, "ru",
       "Этот запрос к программе занимает 8388613 байт - больше 8388608 байт, которые может занимать один запрос: он "
       "отклонён, ничего не сделано."},
      {LIMIT + 14, "ru",
       "Этот запрос к программе занимает 8388622 байта - больше 8388608 байт, которые может занимать один запрос: он "
       "отклонён, ничего не сделано."},
  };
  const std::string head = R"({"isoPath":"/)";
  const std::string tail = R"(.iso"})";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    app_test::Lang language(row.language);
    const std::string args = head + std::string(row.bytes - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(args.size(), row.bytes);
    const Reply r = bridge_test::run(bridge, "read_cover", std::string_view(args));
    if (row.refusal.empty()) {
      // The command ran: a file that is not there has no cover beside it.
      EXPECT_TRUE(r.ok) << r.json.substr(0, 200);
    } else {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(json::parse(r.json).get<std::string>(), row.refusal);
    }
  }
}

// Text that is not UTF-8 cannot cross as a JSON argument at all: the reader
// refuses the call, naming the argument.
TEST_F(PathArguments, ArgumentsThatAreNotUtf8AreRefusedBeforeAnyBody) {
  for (const char* command : {"verify_iso", "describe_iso"}) {
    const std::string args = std::string(R"({"isoPath":"/a/caf)") + "\xE9" + R"(.iso"})";
    const Reply r = bridge_test::run(bridge, command, std::string_view(args));
    ASSERT_FALSE(r.ok) << command;
    EXPECT_TRUE(json::parse(r.json).get<std::string>().starts_with(std::string("invalid args `isoPath` for command `") +
                                                                   command + "`: "))
        << r.json;
  }
}

// Two discs whose names differ only where one holds a byte that is not
// UTF-8 and the other U+FFFD: the second is listed as it is, the first is an
// error row that names no file, with the picker's sentence. The same holds
// for an image inside a folder whose name is not UTF-8, whose own name is
// still shown.
TEST_F(PathArguments, ALibraryRowForANameThatIsNotUtf8IsAnErrorRowThatOpensNothing) {
  const fs::path bad = dir / "caf\xE9.iso";
  const fs::path real = dir / "caf\xEF\xBF\xBD.iso";
  kit::write(kit::sample_disc(), bad);
  kit::write(kit::sample_disc(), real);
  fs::create_directory(dir / "d\xFF");
  kit::write(kit::sample_disc(), dir / "d\xFF" / "inner.iso");

  const auto refused_row = [](const std::string& name, const std::string& escaped, const std::string& lang) {
    const std::string sentence =
        lang == "ru" ? "Этот путь нельзя использовать: его имя не является текстом в кодировке UTF-8: " + escaped +
                           ". Переименуйте файл или папку и попробуйте снова."
                     : "This path cannot be used because its name is not valid UTF-8 text: " + escaped +
                           ". Rename the file or folder and try again.";
    return json{{"path", ""},         {"name", name},         {"artist", ""},
                {"album", ""},        {"isMch", false},       {"trackCount", 0},
                {"mchTrackCount", 0}, {"hasTrackText", false}, {"hasGenre", false}, {"isRepairable", false},
                {"hasCaps", false},   {"error", sentence},
                {"errorSpec", {{"t", "keyed"},
                               {"c", {{"key", "gui.path_not_utf8"}, {"args", json::array({json::array({"path", {{"t", "raw"}, {"c", escaped}}})})}}}}}};
  };
  const Reply r = run("scan_folder", {{"dir", dir.path().string()}});
  ASSERT_TRUE(r.ok) << r.json;
  const json rows = json::parse(r.json);
  ASSERT_EQ(rows.size(), 3u) << rows.dump(2);
  EXPECT_EQ(rows[0], refused_row("", dir.path().string() + "/caf\\xE9.iso", "en"));
  EXPECT_EQ(rows[1]["path"], real.string());
  EXPECT_EQ(rows[1]["error"], "");
  EXPECT_EQ(rows[1]["artist"], "The Test Kit Ensemble");
  EXPECT_EQ(rows[2], refused_row("inner.iso", dir.path().string() + "/d\\xFF/inner.iso", "en"));

  const app_test::Lang ru("ru");
  const json again = json::parse(run("scan_folder", {{"dir", dir.path().string()}}).json);
  EXPECT_EQ(again[0], refused_row("", dir.path().string() + "/caf\\xE9.iso", "ru"));
}

}  // namespace
