/*
 * Runs the settings file through load, read_file and save in a temporary configuration folder, and
 * checks both the values and what is left on disk. A missing file gives plain defaults, while a
 * damaged one gives defaults with the update check off, so the two can be told apart by that flag.
 * Saving over a damaged file first keeps the old bytes in a copy beside it, and if that copy
 * cannot be made the save fails and the old file stays. The tests share the process environment,
 * so the fixture puts APPDATA back after each one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "kit/files.hpp"
#include "kit/temp.hpp"
#include "orvisk/settings.hpp"
#include "sacd_desktop/platform.hpp"

namespace {

using orvisk::settings::Settings;

// Points APPDATA at a fresh folder for one test.
class SettingsFile : public ::testing::Test {
 protected:
  // The old value is copied into a string before setenv runs, as the pointer from getenv may not
  // survive the change. An APPDATA that was not set leaves saved_ empty.
  void SetUp() override {
    if (const char* old = std::getenv("APPDATA")) saved_ = old;
    ::setenv("APPDATA", dir_.path().c_str(), 1);
  }
  // An unset variable and one set to an empty string are different states, so the first is removed
  // again rather than set to "".
  void TearDown() override {
    if (saved_) {
      ::setenv("APPDATA", saved_->c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
  }
  std::filesystem::path folder() const { return dir_ / "orvisk"; }
  std::filesystem::path file() const { return folder() / "settings.json"; }
  // The folder is made first because a fresh temporary folder has no "orvisk" in it; making it
  // again does no harm, so a test may call this repeatedly to replace the file.
  void put(const std::string& bytes) {
    std::filesystem::create_directories(folder());
    kit::write_file(file(), bytes);
  }

  // googletest builds a new fixture object for each test, so files from one test are not seen by
  // the next.
  kit::TempDir dir_;
  // Holds a value only if APPDATA was set before the test.
  std::optional<std::string> saved_;
};

// What a damaged file reads as: the defaults, with the update check off.
Settings damaged_defaults() {
  Settings s;
  s.checkUpdates = false;
  return s;
}

// Defaults apart from the language. Since the update check stays on here, a result equal to this
// shows both that the file was read and that it was not taken as damaged.
Settings russian() {
  Settings s;
  s.language = "ru";
  return s;
}

TEST_F(SettingsFile, PathIsInTheConfigurationFolder) { EXPECT_EQ(orvisk::settings::settings_path(), file()); }

TEST_F(SettingsFile, MissingFileGivesDefaults) {
  EXPECT_EQ(orvisk::settings::load(), Settings{});
  // The second load finds the folder but no file in it, which must count as missing just as a
  // missing folder does.
  std::filesystem::create_directories(folder());
  EXPECT_EQ(orvisk::settings::load(), Settings{});
  EXPECT_FALSE(std::filesystem::exists(file()));  // load creates nothing
}

TEST_F(SettingsFile, Corpus) {
  Settings all;
  all.discogsToken = "tok en";
  all.blockTrackMismatch = false;
  // The spaces around the code must come back untouched: load does not trim text values.
  all.language = " ru ";
  all.checkUpdates = false;
  all.albumFolderMask = "%album%";
  all.trackFileMask = "%title%";
  all.editMasterFileMask = "EM";
  all.replaceUnsupportedChars = false;
  Settings token_only;
  token_only.discogsToken = "tok";

  struct Case {
    const char* name;
    std::string text;
    Settings expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", damaged_defaults()},
      {"whitespace only", " \t\r\n ", damaged_defaults()},
      {"only language", R"({"language": "ru"})", russian()},
      {"whitespace around", " \n\t{\"language\":\"ru\"}\r\n ", russian()},
      {"byte order mark", "\xEF\xBB\xBF{\"language\": \"ru\"}", damaged_defaults()},
      {"all keys, any order, compact",
       R"({"replaceUnsupportedChars":false,"editMasterFileMask":"EM","trackFileMask":"%title%",)"
       R"("albumFolderMask":"%album%","checkUpdates":false,"language":" ru ","blockTrackMismatch":false,)"
       R"("discogsToken":"tok en"})",
       all},
      {"flag as text", R"({"language": "ru", "checkUpdates": "false"})", damaged_defaults()},
      {"flag null", R"({"language": "ru", "checkUpdates": null})", damaged_defaults()},
      {"flag as number", R"({"blockTrackMismatch": 0})", damaged_defaults()},
      {"text as flag", R"({"language": true})", damaged_defaults()},
      {"text null", R"({"discogsToken": null})", damaged_defaults()},
      {"text as object", R"({"discogsToken": {}})", damaged_defaults()},
      {"text as array", R"({"albumFolderMask": ["x"]})", damaged_defaults()},
      {"wrong type after good keys", R"({"language": "ru", "discogsToken": "t", "trackFileMask": 5})", damaged_defaults()},
      {"known key twice", R"({"language": "ru", "language": "ru"})", damaged_defaults()},
      {"known key twice via escape", R"({"language": "ru", "\u006canguage": "en"})", damaged_defaults()},
      {"unknown key twice", R"({"x": 1, "x": 2, "language": "ru"})", russian()},
      {"unknown keys of every kind",
       R"({"n": -1.5e3, "a": [1, [true], {"language": 5}], "o": {"checkUpdates": "x", "deep": {"k": null}},)"
       R"( "z": null, "language": "ru", "s": "t", "b": false})",
       russian()},
      {"nested known names are not keys", R"({"o": {"language": "xx", "language": "yy"}, "discogsToken": "tok"})",
       token_only},
      {"wrong case", R"({"Language": "ru", "DiscogsToken": 1, "discogsToken": "tok"})", token_only},
      {"escaped text", R"({"discogsToken": "t\u006fk"})", token_only},
      {"trailing text", R"({"language": "ru"} x)", damaged_defaults()},
      {"second value", R"({"language": "ru"} {})", damaged_defaults()},
      {"trailing comma", R"({"language": "ru",})", damaged_defaults()},
      {"unterminated", R"({"language": "ru")", damaged_defaults()},
      {"top-level array", R"(["tok", false, "ru"])", damaged_defaults()},
      {"top-level string", R"("ru")", damaged_defaults()},
      {"top-level number", "1", damaged_defaults()},
      {"top-level null", "null", damaged_defaults()},
      {"top-level true", "true", damaged_defaults()},
      {"invalid UTF-8 in a value", "{\"language\": \"ru\", \"discogsToken\": \"\xff\"}", damaged_defaults()},
      {"invalid UTF-8 in an unknown value", "{\"language\": \"ru\", \"x\": \"\xc3\x28\"}", damaged_defaults()},
      {"invalid UTF-8 outside strings", "{\"language\": \"ru\"}\xff", damaged_defaults()},
      {"lone surrogate escape", R"({"language": "ru", "x": "\ud800"})", damaged_defaults()},
      {"comment", "{\"language\": \"ru\" /* c */}", damaged_defaults()},
  };
  for (const auto& c : cases) {
    // Replaces the file of the case before, so each load sees its own text alone.
    put(c.text);
    EXPECT_EQ(orvisk::settings::load(), c.expected) << c.name;
  }
}

TEST_F(SettingsFile, ADamagedFileIsNamedWithWhyAndTurnsTheUpdateCheckOff) {
  struct Case {
    std::string text;
    const char* reason;
  };
  // Byte positions count from 1: the comma after false is byte 23 and the brace that cannot follow
  // it is byte 24. The last text is 1048577 spaces, which would be a syntax error as well; the
  // size is the reason given, so it takes precedence over the parse.
  const std::vector<Case> cases = {
      {"{\"checkUpdates\": false,}", "JSON syntax error at byte 24"},
      {"{\"language\": 1}", "the value of \"language\" has the wrong type"},
      {std::string((1 << 20) + 1, ' '), "it is far larger than a settings file can be"},
  };
  for (const auto& c : cases) {
    put(c.text);
    const auto loaded = orvisk::settings::read_file();
    EXPECT_EQ(loaded.settings, damaged_defaults()) << c.reason;
    // Stops the test here on failure, because the next lines read through the optional.
    ASSERT_TRUE(loaded.damage.has_value()) << c.reason;
    EXPECT_EQ(loaded.damage->path, file());
    EXPECT_EQ(orvisk::loc_msg::render(loaded.damage->reason, "en"), c.reason);
  }
  // An update check turned off by a sound file is not damage, even though the flag then has the
  // value that damage gives.
  put(R"({"checkUpdates": false})");
  EXPECT_FALSE(orvisk::settings::read_file().damage.has_value());
  // With the file gone there is again no damage, and the update check is back on.
  std::filesystem::remove(file());
  EXPECT_FALSE(orvisk::settings::read_file().damage.has_value());
  EXPECT_TRUE(orvisk::settings::read_file().settings.checkUpdates);
}

TEST_F(SettingsFile, DeepNestingInUnknownKeyIsHandled) {
  // 100000 nested arrays could exhaust the stack of a parser that calls itself for each level. The
  // known key stands after them, so the skipping must also end at the right place.
  put("{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + ", \"language\": \"ru\"}");
  EXPECT_EQ(orvisk::settings::load(), russian());
}

TEST_F(SettingsFile, UnreadableFileGivesDefaults) {
  // Reading a folder as a file fails without any text to judge, and this counts as plain defaults,
  // with the update check left on, not as damage.
  std::filesystem::create_directories(file());  // a folder where the file should be
  EXPECT_EQ(orvisk::settings::load(), Settings{});
}

TEST_F(SettingsFile, SaveWritesTheExactLayoutAndLoadsBack) {
  Settings s;
  s.discogsToken = "a\"b\\c\nd";
  s.blockTrackMismatch = false;
  s.language = "ru";
  s.checkUpdates = true;
  s.albumFolderMask = "%albumartist% – альбом";
  s.trackFileMask = "";
  s.editMasterFileMask = "EM\x01";
  s.replaceUnsupportedChars = false;
  // Under mask 022, files and folders created with the usual modes would come out as 0644 and
  // 0755, so the 0600 and 0700 checked below must come from save itself. The mask belongs to the
  // whole process and is put back before the first assertion that could leave the test.
  const mode_t old_mask = ::umask(022);
  const auto saved = orvisk::settings::save(s);
  ::umask(old_mask);
  ASSERT_TRUE(saved);
  // Pins the order of the keys, the indent of two spaces and the absence of a line feed after the
  // last brace.
  EXPECT_EQ(kit::read_file(file()),
            "{\n"
            "  \"discogsToken\": \"a\\\"b\\\\c\\nd\",\n"
            "  \"blockTrackMismatch\": false,\n"
            "  \"language\": \"ru\",\n"
            "  \"checkUpdates\": true,\n"
            "  \"albumFolderMask\": \"%albumartist% – альбом\",\n"
            "  \"trackFileMask\": \"\",\n"
            "  \"editMasterFileMask\": \"EM\\u0001\",\n"
            "  \"replaceUnsupportedChars\": false\n"
            "}");
  EXPECT_EQ(orvisk::settings::load(), s);

  // The folder is created owner-only and the file, which may hold the token,
  // is readable by its owner only.
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsFile, DefaultsRoundTrip) {
  ASSERT_TRUE(orvisk::settings::save(Settings{}));
  EXPECT_EQ(orvisk::settings::load(), Settings{});
  // Nothing but the settings file may be left in the folder, so a temporary file that save forgot
  // would show up here.
  EXPECT_EQ(std::vector<std::string>{"settings.json"}, kit::list_names(folder()));
}

TEST_F(SettingsFile, UnwritableSaveKeepsTheOldFile) {
  put(R"({"language": "ru"})");
  // The configuration folder's path is blocked by a file: nothing can be written.
  ::setenv("APPDATA", (dir_ / "orvisk" / "settings.json").c_str(), 1);
  // The folder to create now lies below settings.json, which is a regular file, so the system
  // answers "not a directory". APPDATA must point back at the real folder before the old file can
  // be loaded again.
  const auto saved = orvisk::settings::save(Settings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), std::errc::not_a_directory);
  ::setenv("APPDATA", dir_.path().c_str(), 1);
  EXPECT_EQ(orvisk::settings::load(), russian());
}

TEST_F(SettingsFile, DamagedFileIsKeptBesideTheNewOneAndToldOnce) {
  const std::string typo = "{\"language\": \"ru\",}";  // one stray comma
  put(typo);
  ASSERT_EQ(orvisk::settings::load(), damaged_defaults());

  // The damage is found by save itself and does not depend on the load above; the caller learns of
  // it through the returned value.
  const auto first = orvisk::settings::save(russian());
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->kept_damaged.has_value());
  const auto damaged = *first->kept_damaged;
  EXPECT_EQ(damaged.parent_path(), folder());
  // Only the start of the name is fixed; the rest differs between copies, as the third save below
  // shows.
  EXPECT_TRUE(damaged.filename().string().starts_with("settings.json.damaged-")) << damaged;
  // The copy must hold the old bytes exactly, since the user may want to repair the typo and take
  // the settings back.
  EXPECT_EQ(kit::read_file(damaged), typo);
  EXPECT_EQ(orvisk::settings::load(), russian());
  struct stat st {};
  ASSERT_EQ(::stat(damaged.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it may hold the token
  const auto notice = first->notice();
  ASSERT_TRUE(notice.has_value());
  // The message has to name the full path of the copy in every language tried, or the user could
  // not find it.
  EXPECT_EQ(orvisk::loc_msg::render(*notice, "en"),
            "the settings file could not be read, so it was replaced; the old file is kept as " + damaged.string());
  EXPECT_NE(orvisk::loc_msg::render(*notice, "ru").find(damaged.string()), std::string::npos);

  // The next save replaces a sound file: nothing to keep, nothing to say, and
  // the kept copy stays as it was.
  const auto second = orvisk::settings::save(Settings{});
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->kept_damaged.has_value());
  EXPECT_FALSE(second->notice().has_value());
  EXPECT_EQ(kit::read_file(damaged), typo);

  // A later damaged file gets a copy of its own; the older copy stays.
  put("{\"checkUpdates\": yes}");
  const auto third = orvisk::settings::save(Settings{});
  ASSERT_TRUE(third && third->kept_damaged);
  // A reused name would overwrite the first copy and lose what it held.
  EXPECT_NE(*third->kept_damaged, damaged);
  EXPECT_EQ(kit::read_file(*third->kept_damaged), "{\"checkUpdates\": yes}");
  EXPECT_EQ(kit::read_file(damaged), typo);
  // The current settings file and the two kept copies.
  EXPECT_EQ(kit::list_names(folder()).size(), 3u);
}

TEST_F(SettingsFile, DamagedFileThatCannotBeKeptIsNotReplaced) {
  const std::string typo = "{\"language\": ru}";
  put(typo);
  namespace fault = sacd_desktop::platform::fault;
  // The lambda limits the armed fault to the save, so the reads that follow work on an undisturbed
  // file system.
  const auto saved = [] {
    fault::Scoped armed({fault::Step::Create, ENOSPC});
    return orvisk::settings::save(russian());
  }();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), std::errc::no_space_on_device);
  // Replacing the file without a copy would lose its text for good, so the failed save must leave
  // it as it was, and the folder listing must show no half-made copy.
  EXPECT_EQ(kit::read_file(file()), typo);
  EXPECT_EQ(std::vector<std::string>{"settings.json"}, kit::list_names(folder()));
}

TEST_F(SettingsFile, OversizedFileIsMovedAsideWhole) {
  const std::string huge((1 << 20) + 1, ' ');
  put(huge);
  const auto saved = orvisk::settings::save(russian());
  // The file is too large for load to accept, yet its copy must still be complete: all 1048577
  // bytes are compared below.
  ASSERT_TRUE(saved && saved->kept_damaged);
  EXPECT_EQ(saved->kept_damaged->parent_path(), folder());
  EXPECT_EQ(kit::read_file(*saved->kept_damaged), huge);
  EXPECT_EQ(orvisk::settings::load(), russian());
}

TEST_F(SettingsFile, SoundFileIsReplacedWithoutACopy) {
  // The new settings differ from the old ones, but a file that could be read needs no copy; only
  // damage calls for one.
  put(R"({"language": "ru"})");
  const auto saved = orvisk::settings::save(Settings{});
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->kept_damaged.has_value());
  EXPECT_EQ(std::vector<std::string>{"settings.json"}, kit::list_names(folder()));
}

}  // namespace
