/*
 * Drives Bridge::handle with command names and JSON argument text, then checks the JSON reply, the
 * thread it arrives on and what destruction waits for. call() turns the callback into a blocking
 * wait, so a test reads like a plain function call; tests about timing use handle directly.
 * FakeShell takes the place of the window, and its `picked` field decides what each picker
 * answers. The shell is declared before the Bridge that refers to it, so it outlives commands
 * still running when the Bridge goes.
 */
#include "orvisk_bridge/bridge.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "../app/lang_guard.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "support.hpp"

namespace {

using orvisk::bridge::Bridge;
using orvisk::bridge::Reply;
using orvisk::bridge::Shell;
using namespace std::chrono_literals;

// A shell whose pickers answer what the test says, optionally only once the
// test lets them.
class FakeShell : public Shell {
 public:
  // Shared by all three pickers; nullopt reaches the page as JSON null. Pickers read it without a
  // lock from another thread, so set it before the command starts.
  std::optional<std::string> picked;
  std::string folder_title;
  // Must stay above `released`: members are initialised in declaration order, and the constructor
  // takes the future from this promise. It can be set once per shell.
  std::promise<void> release;
  std::shared_future<void> released;
  bool wait_for_release = false;
  // Counts pick_iso calls only. It is atomic because pick_iso runs off the test's thread.
  std::atomic<int> picks{0};

  FakeShell() : released(release.get_future().share()) {}
  void emit(std::string_view, std::string_view) override {}
  // The count rises before the wait, so a picker that is still open has already been counted.
  std::optional<std::string> pick_iso() override {
    ++picks;
    if (wait_for_release) released.wait();
    return picked;
  }
  std::optional<std::string> pick_folder(std::string_view title) override {
    folder_title = std::string(title);
    return picked;
  }
  std::optional<std::string> pick_new_iso(std::string_view, std::string_view) override { return picked; }
};

struct Answer {
  Reply reply;
  std::thread::id thread;
};

// Calls the bridge and waits for the one answer.
Answer call(Bridge& bridge, std::string_view name, std::string_view args) {
  // Shared with the callback, because the waiting thread can wake and return while set_value is
  // still finishing on the other thread. A promise local to this function could be destroyed under
  // it.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  const bool handled = bridge.handle(name, args, [promise](Reply r) {
    promise->set_value(Answer{std::move(r), std::this_thread::get_id()});
  });
  EXPECT_TRUE(handled) << name;
  // With no callback to come, get() below would block for good.
  if (!handled) return {};
  EXPECT_EQ(future.wait_for(60s), std::future_status::ready) << name;
  return future.get();
}

std::string rejection_text(const Reply& r) { return bridge_test::refusal(r); }

TEST(Bridge, UnknownNamesAreNotHandledAndNeverAnswered) {
  FakeShell shell;
  Bridge bridge(shell);
  // Each name is one step from a real one: letter case, a trailing space, a newline. The lookup
  // has to be exact, with no trimming or folding.
  for (const std::string_view name : {"Open_ISO", "open_iso ", "", "backend_info\n", "Save_iso"}) {
    bool answered = false;
    EXPECT_FALSE(bridge.handle(name, "{}", [&](Reply) { answered = true; })) << name;
    EXPECT_FALSE(answered) << name;
  }
}

TEST(Bridge, SyncCommandsAnswerOnTheCallingThreadBeforeHandleReturns) {
  FakeShell shell;
  Bridge bridge(shell);
  // Written by the callback and read straight after handle returns, with no wait and no lock. That
  // works only because this command answers on the calling thread.
  std::optional<Reply> got;
  std::thread::id on;
  ASSERT_TRUE(bridge.handle("backend_info", "{}", [&](Reply r) {
    got = std::move(r);
    on = std::this_thread::get_id();
  }));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(on, std::this_thread::get_id());
  ASSERT_TRUE(got->ok);
  const auto j = nlohmann::ordered_json::parse(got->json);
  // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them
  // and hide a changed order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "version", "author", "build_target", "built"}));
  EXPECT_EQ(j["app"], "Orvisk");
  EXPECT_EQ(j["version"], "2.12.0");
  const std::string built = j["built"];
  EXPECT_FALSE(built.empty());
  EXPECT_EQ(built.find_first_not_of("0123456789"), std::string::npos) << built;
  // dump() without an indent writes no spaces, so equality rules out padding in the reply.
  EXPECT_EQ(j.dump(), got->json) << "compact";
}

TEST(Bridge, PoolCommandsAnswerLaterFromAWorker) {
  kit::TempDir dir{"bridge-pool"};
  FakeShell shell;
  Bridge bridge(shell);
  const Answer a = call(bridge, "dir_exists", nlohmann::json{{"path", dir.path().string()}}.dump());
  EXPECT_NE(a.thread, std::this_thread::get_id());
  EXPECT_EQ(a.reply.json, "true");
}

TEST(Bridge, ArgumentErrorsRejectBeforeTheBodyRuns) {
  FakeShell shell;
  Bridge bridge(shell);
  EXPECT_EQ(rejection_text(call(bridge, "open_iso", "{}").reply),
            "invalid args `path` for command `open_iso`: command open_iso missing required key path");
  EXPECT_EQ(rejection_text(call(bridge, "open_iso", R"({"path":null})").reply),
            "invalid args `path` for command `open_iso`: invalid type: null, expected a string");
  // `path` is present but this command reads `isoPath`; a key that belongs to another command is
  // no substitute.
  EXPECT_EQ(rejection_text(call(bridge, "read_editable", R"({"path":"/x.iso"})").reply),
            "invalid args `isoPath` for command `read_editable`: command read_editable missing required key isoPath");
  EXPECT_EQ(rejection_text(call(bridge, "pick_folder", R"({"title":1})").reply),
            "invalid args `title` for command `pick_folder`: invalid type: integer `1`, expected a string");
  // No refused call got as far as pick_iso.
  EXPECT_EQ(shell.picks.load(), 0);
}

TEST(Bridge, ABodyWaitingForThePersonHoldsUpNoOtherCommand) {
  kit::TempDir dir{"bridge-wait"};
  FakeShell shell;
  shell.wait_for_release = true;
  shell.picked = "/music/a.iso";
  Bridge bridge(shell);
  std::promise<Reply> picked;
  // handle has to return while the picker still blocks; run on this thread, the wait would never
  // end, since the release comes further down.
  ASSERT_TRUE(bridge.handle("pick_iso", "{}", [&](Reply r) { picked.set_value(std::move(r)); }));
  // Several folder checks while the picker is open: all answered.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(call(bridge, "dir_exists", nlohmann::json{{"path", dir.path().string()}}.dump()).reply.json, "true");
  }
  auto future = picked.get_future();
  // A zero wait only looks at the state: the picker is still open after twenty answers, so none of
  // them depended on it closing.
  EXPECT_EQ(future.wait_for(0s), std::future_status::timeout);
  shell.release.set_value();
  EXPECT_EQ(future.get().json, R"("/music/a.iso")");
}

TEST(Bridge, DestructionWaitsForRunningCommandsAndEveryCallIsAnsweredOnce) {
  kit::TempDir dir{"bridge-end"};
  FakeShell shell;
  std::atomic<int> answers{0};
  {
    // The inner block ends the Bridge before the count is read. None of the 40 answers is waited
    // for here, so reaching 40 depends on the destructor letting queued and running commands
    // finish.
    Bridge bridge(shell);
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(bridge.handle("dir_exists", nlohmann::json{{"path", dir.path().string()}}.dump(),
                                [&](Reply) { ++answers; }));
    }
  }
  EXPECT_EQ(answers.load(), 40);
}

TEST(Bridge, PickersAnswerThePathNullOrARefusal) {
  FakeShell shell;
  Bridge bridge(shell);
  shell.picked = std::nullopt;
  EXPECT_EQ(call(bridge, "pick_iso", "{}").reply.json, "null");
  shell.picked = "/music/Ünïcode <b>.iso";
  // Empty argument text counts as no arguments. The reply also keeps the accented letters and the
  // angle brackets unescaped.
  EXPECT_EQ(call(bridge, "pick_iso", "").reply.json, R"("/music/Ünïcode <b>.iso")");
  EXPECT_EQ(call(bridge, "pick_folder", R"({"title":"Choose a backup folder"})").reply.json,
            R"("/music/Ünïcode <b>.iso")");
  EXPECT_EQ(shell.folder_title, "Choose a backup folder");
  // A name that is not UTF-8 never reaches the page in a form that would
  // name another file.
  shell.picked = std::string("/music/caf\xE9.iso");
  // The lone byte E9 is not valid UTF-8. The refusal shows it as the four characters \xE9, which
  // the raw string below spells out.
  const std::string refusal = rejection_text(call(bridge, "pick_iso", "{}").reply);
  EXPECT_NE(refusal.find(R"(/music/caf\xE9.iso)"), std::string::npos) << refusal;
}

TEST(Bridge, GetSettingsGivesTheFileOrTheDefaultsInKeyOrder) {
  kit::TempDir dir{"bridge-settings"};
  // The text is copied because setenv may invalidate the pointer from getenv. The pointer itself
  // is kept to tell later whether the variable was set.
  const char* old = std::getenv("APPDATA");
  const std::string saved = old ? old : "";
  ::setenv("APPDATA", dir.path().c_str(), 1);
  FakeShell shell;
  Bridge bridge(shell);
  // The folder is still empty, so every value here is a default.
  EXPECT_EQ(call(bridge, "get_settings", "{}").reply.json,
            R"({"discogsToken":"","blockTrackMismatch":true,"language":"en","checkUpdates":true,)"
            R"("albumFolderMask":"","trackFileMask":"","editMasterFileMask":"","replaceUnsupportedChars":true})");
  std::filesystem::create_directories(dir / "orvisk");
  // Only two keys are written; the reply below fills in the others from the defaults. The unnamed
  // stream closes at the end of the statement, so the file is complete before it is read. The same
  // Bridge sees the new file, so settings are not fixed when it is built.
  std::ofstream(dir / "orvisk" / "settings.json") << R"({"language": "ru", "trackFileMask": "%track%"})";
  EXPECT_EQ(call(bridge, "get_settings", "{}").reply.json,
            R"({"discogsToken":"","blockTrackMismatch":true,"language":"ru","checkUpdates":true,)"
            R"("albumFolderMask":"","trackFileMask":"%track%","editMasterFileMask":"","replaceUnsupportedChars":true})");
  // Start-up takes its language from the same file.
  const app_test::Lang guard("en");
  EXPECT_EQ(orvisk::bridge::start_up(), "ru");
  EXPECT_EQ(orvisk::i18n::ACTIVE.get(), "ru");
  // The cause is a sentence of the same language, never English inside Russian.
  EXPECT_EQ(orvisk::bridge::window_fault_text("ru", {"startup.cause_display_unopened", {{"display", ":9"}}}, false),
            "Окно Orvisk не открылось: не удалось открыть дисплей :9. Программа не может запуститься.");
  // The last argument chooses the sentence: false above gives a window that did not open, true
  // gives one that stopped working, with the warning about unsaved changes.
  EXPECT_EQ(orvisk::bridge::window_fault_text("en", {"startup.cause_page_process_crashed", {}}, true),
            "The Orvisk window stopped working: the process that shows the page ended unexpectedly. Changes that were "
            "not saved are lost; start the application again.");
  // A variable that was not set is removed again, since set-but-empty is a different state for
  // code that reads it.
  if (old) {
    ::setenv("APPDATA", saved.c_str(), 1);
  } else {
    ::unsetenv("APPDATA");
  }
}

TEST(Bridge, DirExistsFollowsLinksAndAnswersFalseForEverythingElse) {
  kit::TempDir dir{"bridge-dir"};
  std::filesystem::create_directories(dir / "folder");
  std::ofstream(dir / "file.iso") << "x";
  std::filesystem::create_directory_symlink(dir / "folder", dir / "link");
  FakeShell shell;
  Bridge bridge(shell);
  // Returns the raw JSON text, so one comparison can tell true, false and a quoted refusal apart.
  const auto exists = [&](const std::string& p) {
    return call(bridge, "dir_exists", nlohmann::json{{"path", p}}.dump()).reply.json;
  };
  EXPECT_EQ(exists((dir / "folder").string()), "true");
  EXPECT_EQ(exists((dir / "folder").string() + "/"), "true");
  EXPECT_EQ(exists((dir / "link").string()), "true");
  EXPECT_EQ(exists((dir / "file.iso").string()), "false");
  EXPECT_EQ(exists((dir / "missing").string()), "false");
  EXPECT_EQ(exists(""), "false");
  // The NUL would end the name early and name the folder itself: the
  // argument is refused before any answer.
  EXPECT_TRUE(exists((dir / "folder").string() + std::string(1, '\0') + "x").starts_with("\"invalid args `path`"));
}

}  // namespace
