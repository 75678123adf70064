// The settings dialog's commands as the page calls them through the bridge.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../app/lang_guard.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "support.hpp"

namespace {

using orvisk::bridge::Bridge;
using orvisk::bridge::Reply;

// Takes the arguments as raw text, because some tests send what a `json` object cannot hold, such
// as the same key twice.
Reply settings_call(Bridge& bridge, std::string_view name, std::string_view args) {
  return bridge_test::run(bridge, name, args);
}

std::string refusal_of(const Reply& r) { return bridge_test::refusal(r); }

// Binary mode keeps each byte as it is on the disk. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A configuration base of the test's own, put back afterwards.
class SettingsCommands : public testing::Test {
 protected:
  kit::TempDir base{"bridge-save-settings"};
  // Empty when the variable was not set at all, which is not the same as set to an empty text;
  // TearDown needs the difference.
  std::optional<std::string> saved_appdata;
  bridge_test::NoShell shell;
  Bridge bridge{shell};
  // The path the commands are expected to use under the base. The bridge is built before SetUp
  // changes the variable, so the tests also rely on the folder being looked up when a command
  // runs.
  std::filesystem::path file() const { return base / "orvisk" / "settings.json"; }

  void SetUp() override {
    // Copied into a string at once, since the pointer from `getenv` may no longer hold after
    // `setenv`.
    if (const char* old = std::getenv("APPDATA")) saved_appdata = old;
    ::setenv("APPDATA", base.path().c_str(), 1);
  }
  void TearDown() override {
    // A variable that was not there before is removed again, not left behind empty.
    if (saved_appdata) {
      ::setenv("APPDATA", saved_appdata->c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
  }
};

TEST_F(SettingsCommands, AnEmptyRecordWritesEveryDefaultOwnerOnlyAndSwitchesToEnglish) {
  // Started in Russian so that finding English at the end proves a change; a record without a
  // language means the default, `en`.
  const app_test::Lang lang("ru");
  const Reply r = settings_call(bridge, "save_settings", R"({"cfg":{}})");
  ASSERT_TRUE(r.ok) << r.json;
  // `null` says no damaged file had to be kept; otherwise the reply is an object with `keptAs`.
  EXPECT_EQ(r.json, "null");
  // The exact bytes: this key order, two spaces of indent and no line break at the end.
  EXPECT_EQ(file_text(file()),
            "{\n"
            "  \"discogsToken\": \"\",\n"
            "  \"blockTrackMismatch\": true,\n"
            "  \"language\": \"en\",\n"
            "  \"checkUpdates\": true,\n"
            "  \"albumFolderMask\": \"\",\n"
            "  \"trackFileMask\": \"\",\n"
            "  \"editMasterFileMask\": \"\",\n"
            "  \"replaceUnsupportedChars\": true\n"
            "}");
  EXPECT_EQ(orvisk::i18n::ACTIVE.get(), "en");
  struct stat st{};
  // Fatal, because after a failed call `st` would not describe this file.
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600. The folder below has
  // 0700, as its owner needs the search bit to reach what is inside.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((base / "orvisk").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsCommands, WhatIsSavedComesBackUnchangedAndUnknownKeysAreSkipped) {
  const app_test::Lang lang("en");
  // Written in the compact form and key order that `get_settings` answers with, so one string
  // serves as input and as expected output. No value is a default, and the spaces around `%album%`
  // must survive.
  const std::string record =
      R"({"discogsToken":"tok \"q\" ü","blockTrackMismatch":false,"language":"ru","checkUpdates":false,)"
      R"("albumFolderMask":"  %album%  ","trackFileMask":"%track%","editMasterFileMask":"EM",)"
      R"("replaceUnsupportedChars":false})";
  // Cuts the record's closing brace, adds a key the program does not know and closes both objects
  // again.
  ASSERT_TRUE(settings_call(bridge, "save_settings", R"({"cfg":)" + record.substr(0, record.size() - 1) +
                                                         R"(,"future":[1,{"x":2}]}})")
                  .ok);
  // Byte for byte the record without `future`: quotes still escaped, `ü` still written as itself.
  EXPECT_EQ(settings_call(bridge, "get_settings", "{}").json, record);
  EXPECT_EQ(orvisk::i18n::ACTIVE.get(), "ru");
}

TEST_F(SettingsCommands, ABadRecordIsRefusedBeforeAnythingChanges) {
  const app_test::Lang lang("en");
  // A valid save first, with a mask that is not the default, so that a file reset to defaults
  // would be noticed as well.
  ASSERT_TRUE(settings_call(bridge, "save_settings", R"({"cfg":{"trackFileMask":"%title%"}})").ok);
  const std::string before = file_text(file());
  struct Row {
    std::string args;
    std::string refusal;
  };
  // The first two rows put a valid `"language":"ru"` ahead of the fault. A save that applied
  // fields while reading them would have switched the language by then, which the loop would see.
  const std::vector<Row> rows = {
      {R"({"cfg":{"language":"ru","language":"ru"}})",
       "invalid args `cfg` for command `save_settings`: duplicate field `language`"},
      {R"({"cfg":{"language":"ru","checkUpdates":"no"}})",
       "invalid args `cfg` for command `save_settings`: invalid type: string \"no\", expected a boolean"},
      {R"({"cfg":{"language":7}})",
       "invalid args `cfg` for command `save_settings`: invalid type: integer `7`, expected a string"},
      {R"({"cfg":"ru"})", "invalid args `cfg` for command `save_settings`: invalid type: string \"ru\", expected struct Settings"},
      {R"({})", "invalid args `cfg` for command `save_settings`: command save_settings missing required key cfg"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(refusal_of(settings_call(bridge, "save_settings", row.args)), row.refusal) << row.args;
    EXPECT_EQ(file_text(file()), before) << row.args;
    EXPECT_EQ(orvisk::i18n::ACTIVE.get(), "en") << row.args;
  }
}

TEST_F(SettingsCommands, ARefusedWriteKeepsTheFileAndTheLanguage) {
  const app_test::Lang lang("ru");
  // The configuration folder is a file: nothing can be written inside it.
  std::ofstream(base / "orvisk") << "not a folder";
  const std::string refusal = refusal_of(settings_call(bridge, "save_settings", R"({"cfg":{"language":"en"}})"));
  // Worked out while Russian is active, so it matches only if the refusal was worded before any
  // switch to the English the record asked for.
  EXPECT_EQ(refusal, orvisk::diag_render::render_error(sacd_core::error::SacdError::from_errno(ENOTDIR)));
  {
    // Shows that the sentence differs between the languages; if it did not, the check above would
    // prove nothing. The guard's scope ends before the active language is looked at again.
    const app_test::Lang en("en");
    EXPECT_NE(refusal, orvisk::diag_render::render_error(sacd_core::error::SacdError::from_errno(ENOTDIR)));
  }
  EXPECT_EQ(orvisk::i18n::ACTIVE.get(), "ru");
  EXPECT_EQ(file_text(base / "orvisk"), "not a folder");
}

TEST_F(SettingsCommands, ADamagedFileIsNamedToThePageAndTheSaveNamesItsKeptCopy) {
  const app_test::Lang lang("ru");
  // The comma before the last brace is the fault. The brace is the 47th character: `rfind` gives
  // 46 counted from 0, and the message counts from 1.
  const std::string typo = R"({"discogsToken": "tok", "checkUpdates": false,})";
  std::filesystem::create_directories(base / "orvisk");
  std::ofstream(file()) << typo;
  const auto read = nlohmann::ordered_json::parse(settings_call(bridge, "get_settings", "{}").json);
  // What could be read is still used: `checkUpdates` is false here although its default is true.
  // The token is the exception and comes back empty.
  EXPECT_EQ(read["checkUpdates"], false);
  EXPECT_EQ(read["discogsToken"], "");
  EXPECT_EQ(read["damaged"]["path"], file().string());
  // Worded in the interface language of the moment.
  EXPECT_EQ(read["damaged"]["reason"],
            orvisk::i18n::t_args("main.settings_damaged_syntax", {{"position", std::to_string(typo.rfind('}') + 1)}}));

  const Reply saved = settings_call(bridge, "save_settings", R"({"cfg":{"language":"en"}})");
  ASSERT_TRUE(saved.ok) << saved.json;
  // The save goes through although the old file was damaged, and tells where that file's text
  // went.
  const auto kept = nlohmann::json::parse(saved.json);
  ASSERT_TRUE(kept.contains("keptAs")) << saved.json;
  const std::filesystem::path copy = kept["keptAs"].get<std::string>();
  EXPECT_EQ(copy.parent_path(), base / "orvisk");
  // The copy is the damaged text itself, stray comma included, not a repaired version.
  EXPECT_EQ(file_text(copy), typo);
  // A sound file now: no ninth key, and the next save keeps nothing.
  EXPECT_FALSE(nlohmann::json::parse(settings_call(bridge, "get_settings", "{}").json).contains("damaged"));
  EXPECT_EQ(settings_call(bridge, "save_settings", R"({"cfg":{}})").json, "null");
}

// The page reads its language from the file, which may have changed since
// the program started: a disc opened after that has its warnings in the
// page's language, whichever language the program started in.
TEST_F(SettingsCommands, TheLanguageReadForThePageWordsWhatTheBackEndSendsNext) {
  const auto disc = base / "two-areas.iso";
  kit::write(kit::sample_disc(), disc);
  for (const std::string_view language : {"ru", "en"}) {
    SCOPED_TRACE(language);
    // Starts in the other language each time, so only reading the settings can have brought in the
    // one expected below.
    const app_test::Lang started(language == "ru" ? "en" : "ru");
    std::filesystem::create_directories(base / "orvisk");
    // The temporary stream closes at the end of the statement, so the text is on the disk before
    // the command reads it. Truncating matters in the second round, when the file already exists.
    std::ofstream(file(), std::ios::trunc) << R"({"language":")" << language << R"("})";
    const auto read = nlohmann::json::parse(settings_call(bridge, "get_settings", "{}").json);
    EXPECT_EQ(read["language"], language);
    const Reply opened = settings_call(bridge, "open_iso", nlohmann::json{{"path", disc.string()}}.dump());
    ASSERT_TRUE(opened.ok) << opened.json;
    const auto warnings = nlohmann::json::parse(opened.json)["warnings"];
    // `t_in` words the message in a named language whatever is active. The whole list is compared:
    // the sample disc gives exactly this one warning.
    EXPECT_EQ(warnings, nlohmann::json::array({orvisk::i18n::t_in(language, "diag.stereo_mch_titles_differ")}));
  }
}

TEST_F(SettingsCommands, MaskInfoListsTheVariablesInOrderWithTheBuiltInMasks) {
  // Compared as text to hold the order: nine variables for the whole album, then seven that change
  // with each track. One piece uses the delimiter `j` because the text itself contains `)"`, which
  // would end a plain raw string.
  EXPECT_EQ(settings_call(bridge, "mask_info", "{}").json,
            R"({"placeholders":[{"token":"%albumartist%","perTrack":false},{"token":"%album%","perTrack":false},)"
            R"({"token":"%year%","perTrack":false},{"token":"%catalog%","perTrack":false},)"
            R"({"token":"%disc%","perTrack":false},{"token":"%genre%","perTrack":false},)"
            R"({"token":"%publisher%","perTrack":false},{"token":"%area%","perTrack":false},)"
            R"({"token":"%format%","perTrack":false},{"token":"%track%","perTrack":true},)"
            R"({"token":"%totaltracks%","perTrack":true},{"token":"%title%","perTrack":true},)"
            R"({"token":"%artist%","perTrack":true},{"token":"%composer%","perTrack":true},)"
            R"({"token":"%lyricist%","perTrack":true},{"token":"%isrc%","perTrack":true}],)"
            R"j("defaultAlbumFolder":"%albumartist% - %album% (%year%)","defaultTrackFile":"%track% - %title%",)j"
            R"("defaultEditMaster":"Edit Master"})");
}

TEST_F(SettingsCommands, MaskPreviewRendersTheExampleAlbumByScope) {
  struct Row {
    std::string mask;
    std::string scope;
    std::string name;
  };
  // A blank mask, spaces included, means the built-in one. Track files get `.dsf` and the edit
  // master `.dff`, a folder gets no ending. The slash in `%track%/%totaltracks%` becomes `_`,
  // giving `01_09`. A scope without a rule of its own, `anything`, is named like a track file, and
  // an unknown variable stays as typed.
  const std::vector<Row> rows = {
      {"", "albumFolder", "Example Artist - Example Album (1985)"},
      {"   ", "albumFolder", "Example Artist - Example Album (1985)"},
      {"   ", "trackFile", "01 - Example Title.dsf"},
      {"", "trackFile", "01 - Example Title.dsf"},
      {"", "editMaster", "Edit Master.dff"},
      // A per-track variable has nothing to fill outside a track file: the
      // fallback stands in for a name without a letter or digit.
      {"%title%", "albumFolder", "Example Album"},
      {"%title%", "editMaster", "Edit Master.dff"},
      {"%track%/%totaltracks% %isrc%", "trackFile", "01_09 ZZX992600001.dsf"},
      {"%genre% - %catalog% [%publisher%] %area% %format% %disc%", "albumFolder",
       "Rock - EX-001 [Example Records] Stereo DSF 1"},
      {"%composer% & %lyricist%", "anything", "Example Writer & Example Writer.dsf"},
      {"%unknown%", "albumFolder", "%unknown%"},
  };
  for (const Row& row : rows) {
    const Reply r = settings_call(bridge, "mask_preview", nlohmann::json{{"mask", row.mask}, {"scope", row.scope}}.dump());
    ASSERT_TRUE(r.ok) << r.json;
    EXPECT_EQ(nlohmann::json::parse(r.json), row.name) << row.mask << " / " << row.scope;
  }
  // A scope that is left out is refused, unlike one that is merely unknown.
  EXPECT_EQ(refusal_of(settings_call(bridge, "mask_preview", R"({"mask":"x"})")),
            "invalid args `scope` for command `mask_preview`: command mask_preview missing required key scope");
}

}  // namespace
