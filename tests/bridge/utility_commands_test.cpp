// The window's small commands: links, message re-rendering and the help
// panel's resize, through the bridge with a shell that records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <regex>
#include <nlohmann/json.hpp>

#include "../app/lang_guard.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "orvisk_bridge/commands.hpp"
#include "support.hpp"

namespace {

using orvisk::bridge::Bridge;
using orvisk::bridge::HelpPanelStep;
using orvisk::bridge::Reply;
using orvisk::bridge::WindowGeometry;

// A window the test moves by hand, and a browser that records.
class WindowShell : public bridge_test::NoShell {
 public:
  std::vector<std::string> opened;
  // When set, opening fails with this text and nothing is recorded in `opened`.
  std::optional<std::string> launch_error;
  std::optional<WindowGeometry> window;  // none: no window
  // Counts the calls that move or resize the window, so a test can tell "nothing asked" from
  // "asked for the size it already had".
  int placements = 0;

  std::expected<void, std::string> open_url(const std::string& url) override {
    if (launch_error) return std::unexpected(*launch_error);
    opened.push_back(url);
    return {};
  }
  std::expected<WindowGeometry, std::string> window_geometry() override {
    if (!window) return std::unexpected(std::string("no window here"));
    return *window;
  }
  // No `x` means the window stays where it is; the vertical position is ignored here. It reads
  // `window` without a check, so it needs a window to be set.
  std::expected<void, std::string> place_window(std::optional<std::int64_t> x, std::int64_t, std::int64_t inner_width,
                                                std::int64_t inner_height) override {
    ++placements;
    // Taken before the widths change, so the frame stays as wide as it was: 1210 outside and 1200
    // inside give 10, and an inner width of 1620 then makes 1630 outside.
    const std::int64_t frame = window->outer_width - window->inner_width;
    if (x) window->x = *x;
    window->inner_width = inner_width;
    window->inner_height = inner_height;
    window->outer_width = inner_width + frame;
    return {};
  }
};

Reply utility_call(Bridge& bridge, std::string_view name, const nlohmann::json& args) {
  return bridge_test::run(bridge, name, args);
}

std::string refusal_text_of(const Reply& r) { return bridge_test::refusal(r); }

// Only the pages the window links to reach the browser: any other address,
// web ones included, is refused before anything starts.
TEST(OpenUrl, OnlyTheProgramsOwnLinksReachTheBrowser) {
  const app_test::Lang lang("en");
  WindowShell shell;
  Bridge bridge(shell);
  // Many of these differ from an accepted link by one detail: the scheme, a longer path, a missing
  // last slash, capitals, a leading space, a fragment. All are refused, so an address has to match
  // exactly and is not tidied up first.
  for (const std::string url :
       {"https://example.org/", "http://orvisk.tamberlo.org/", "https://orvisk.tamberlo.org/x",
        "https://orvisk.tamberlo.org", "HTTPS://ORVISK.TAMBERLO.ORG/", " https://orvisk.tamberlo.org/",
        "https://donate.stripe.com/orvisk-eur#x", "mailto:someone@example.org", "file:///etc/passwd",
        "javascript:alert(1)", "", "/usr/bin/xterm", "http://example.org/a b;$(x)"}) {
    EXPECT_EQ(refusal_text_of(utility_call(bridge, "open_url", {{"url", url}})),
              "only the links the program itself shows can be opened")
        << url;
  }
  EXPECT_TRUE(shell.opened.empty());
  // Walks the command's own list, so a link added there is covered without a change here.
  for (const std::string_view url : orvisk::bridge::commands::OUTSIDE_ADDRESSES) {
    EXPECT_EQ(utility_call(bridge, "open_url", {{"url", url}}).json, "null") << url;
  }
  // Each address arrived once, in order and unaltered.
  EXPECT_EQ(shell.opened, std::vector<std::string>(orvisk::bridge::commands::OUTSIDE_ADDRESSES.begin(),
                                                   orvisk::bridge::commands::OUTSIDE_ADDRESSES.end()));
  {
    const app_test::Lang ru("ru");
    // The refusal is worded in the language active at the time of the call.
    EXPECT_EQ(refusal_text_of(utility_call(bridge, "open_url", {{"url", "ftp://x"}})),
              "открывать можно только ссылки, которые показывает сама программа");
  }
  // Needs an accepted address, as others are turned away before the browser is tried. The
  // launcher's own words are then the refusal.
  shell.launch_error = "no browser";
  EXPECT_EQ(refusal_text_of(utility_call(bridge, "open_url", {{"url", "https://orvisk.tamberlo.org/"}})), "no browser");
}

// The page names the same addresses it opens: every web address in its
// rule modules is one the window takes, and each one taken is named there.
TEST(OpenUrl, ThePageNamesExactlyTheAddressesTheWindowTakes) {
  std::string text;
  for (const char* module : {"shared/about-logic.js", "settings/pay-logic.js"}) {
    // Reads the page's sources from the source tree, so the test needs that tree where it runs.
    std::ifstream in(std::string(ORVISK_SOURCE_DIR) + "/frontend/" + module);
    ASSERT_TRUE(in.good()) << module;
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Finds addresses in single quotes only, with the group leaving the quotes out. An address
  // written in these modules with other quotes would not be counted as named.
  const std::regex address(R"('(https?://[^']*)')");
  std::vector<std::string> named;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), address); it != std::sregex_iterator(); ++it)
    named.push_back((*it)[1]);
  std::vector<std::string> taken(orvisk::bridge::commands::OUTSIDE_ADDRESSES.begin(),
                                 orvisk::bridge::commands::OUTSIDE_ADDRESSES.end());
  // Sorted because the order does not matter. Repeats do: an address named twice but listed once
  // makes the two sides differ.
  std::ranges::sort(named);
  std::ranges::sort(taken);
  EXPECT_EQ(named, taken);
}

TEST(RenderSpecs, RendersEachMessageInTheAskedLanguageWhateverTheWindowShows) {
  const app_test::Lang lang("en");
  WindowShell shell;
  Bridge bridge(shell);
  // One message of each sort: a key alone, plain text, a key with an argument that is itself a
  // message, and a key nobody knows, which is shown as the key.
  const nlohmann::json specs = nlohmann::json::parse(R"([
    {"t":"keyed","c":{"key":"main.only_http_https","args":[]}},
    {"t":"raw","c":"as it is"},
    {"t":"keyed","c":{"key":"main.unknown_format","args":[["format",{"t":"raw","c":"wav"}]]}},
    {"t":"keyed","c":{"key":"no.such.key","args":[]}}
  ])");
  EXPECT_EQ(nlohmann::json::parse(utility_call(bridge, "render_specs", {{"lang", "ru"}, {"specs", specs}}).json),
            nlohmann::json::parse(R"(["открывать можно только ссылки http и https","as it is",)"
                                  R"("неизвестный формат: wav","no.such.key"])"));
  // The same specs in the other language; the entry at index 2 shows the argument put into the
  // English sentence.
  EXPECT_EQ(nlohmann::json::parse(utility_call(bridge, "render_specs", {{"lang", "en"}, {"specs", specs}}).json)[2],
            "unknown format: wav");
  // Rendering for an asked language must leave the window's own language alone.
  EXPECT_EQ(orvisk::i18n::ACTIVE.get(), "en");
  struct Row {
    nlohmann::json specs;
    std::string refusal;
  };
  // Each row fails one level deeper: no list, a list entry that is no message, a keyed message
  // whose content is no object, and an argument pair with one half missing.
  const std::vector<Row> rows = {
      {"x", "invalid args `specs` for command `render_specs`: invalid type: string \"x\", expected a sequence"},
      {nlohmann::json::array({1}),
       "invalid args `specs` for command `render_specs`: invalid type: number, expected adjacently tagged enum LocMsg"},
      {nlohmann::json::parse(R"([{"t":"keyed","c":"k"}])"),
       "invalid args `specs` for command `render_specs`: invalid type: string, expected struct variant LocMsg::Keyed"},
      {nlohmann::json::parse(R"([{"t":"keyed","c":{"key":"k","args":[["a"]]}}])"),
       "invalid args `specs` for command `render_specs`: invalid length 1, expected a tuple of size 2"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(refusal_text_of(utility_call(bridge, "render_specs", {{"lang", "en"}, {"specs", row.specs}})), row.refusal)
        << row.specs;
  }
}

// Builds a window from the horizontal numbers that decide the outcome; the top edge and the height
// are fixed. All are in the same pixels, while `scale` is what turns the panel's width into them.
WindowGeometry window_at(std::int64_t x, std::int64_t outer, std::int64_t inner, std::int64_t monitor_left,
                         std::int64_t monitor_width, double scale = 1, bool maximised = false) {
  WindowGeometry g;
  g.scale = scale;
  g.x = x;
  g.y = 40;
  g.outer_width = outer;
  g.inner_width = inner;
  g.inner_height = 800;
  g.maximised = maximised;
  g.monitor = WindowGeometry::Monitor{monitor_left, monitor_width};
  return g;
}

TEST(HelpPanel, TheWindowWidensOnItsMonitorAndNarrowsBackNeverBelowItsMinimum) {
  struct Row {
    std::string name;
    bool open;
    double panel;
    WindowGeometry window;
    // Whether an earlier opening widened the window; shutting gives width back only then.
    bool grew_before;
    std::optional<std::int64_t> move_x;
    // Empty means the size is left alone, as an empty `move_x` leaves the position.
    std::optional<std::int64_t> inner_width;
    // What has to be remembered for the next call. It can be true with the width unchanged, as in
    // the rows where the panel counts as none.
    bool grew;
  };
  // A copy whose monitor is unknown; without its edges there is no telling whether the wider
  // window would fit, so the row expects no change.
  WindowGeometry no_monitor = window_at(0, 1210, 1200, 0, 1920);
  no_monitor.monitor.reset();
  // Worked: at 600, 1210 + 420 = 1630 wide ends at 2230, past 1920, so x becomes 1920 - 1630 =
  // 290. On the narrow monitor 1420 exceeds 1300 and nothing happens. Shutting gives 1620 - 420 =
  // 1200. The minimum applies to the outer width, 1000 times the scale: 1200 - 420 = 780 is raised
  // to 1000 - 10 of frame = 990, and at scale 2 to 2000.
  const std::vector<Row> rows = {
      {"room on the right", true, 420, window_at(100, 1210, 1200, 0, 1920), false, std::nullopt, 1620, true},
      {"moved left to stay on screen", true, 420, window_at(600, 1210, 1200, 0, 1920), false, 290, 1620, true},
      {"second monitor keeps its left edge", true, 420, window_at(1920, 1210, 1200, 1920, 1640), false, std::nullopt,
       1620, true},
      {"moved back to the monitor's left edge", true, 420, window_at(1930, 1210, 1200, 1920, 1630), false, 1920, 1620,
       true},
      {"narrow monitor", true, 420, window_at(0, 1000, 1000, 0, 1300), false, std::nullopt, std::nullopt, false},
      {"maximised", true, 420, window_at(0, 1920, 1920, 0, 1920, 1, true), false, std::nullopt, std::nullopt, false},
      {"no monitor known", true, 420, no_monitor, false, std::nullopt, std::nullopt, false},
      {"scale 2 doubles the panel", true, 420, window_at(0, 2400, 2400, 0, 3840, 2), false, std::nullopt, 3240, true},
      {"a panel below one pixel is none", true, 0.4, window_at(0, 1210, 1200, 0, 1920), false, std::nullopt, 1200,
       true},
      {"a panel that is no number is none", true, std::nan(""), window_at(0, 1210, 1200, 0, 1920), false,
       std::nullopt, 1200, true},
      {"shut after widening", false, 420, window_at(0, 1630, 1620, 0, 1920), true, std::nullopt, 1200, false},
      {"shut without widening", false, 420, window_at(0, 1630, 1620, 0, 1920), false, std::nullopt, std::nullopt,
       false},
      {"shut while maximised", false, 420, window_at(0, 1920, 1920, 0, 1920, 1, true), true, std::nullopt,
       std::nullopt, false},
      {"never below the minimum", false, 420, window_at(0, 1210, 1200, 0, 1920), true, std::nullopt, 990, false},
      {"the minimum scales too", false, 420, window_at(0, 2200, 2200, 0, 3840, 2), true, std::nullopt, 2000, false},
  };
  for (const Row& row : rows) {
    // The step is computed from its arguments alone, so all cases run without a shell or a bridge.
    const HelpPanelStep step = orvisk::bridge::help_panel_step(row.open, row.panel, row.window, row.grew_before);
    EXPECT_EQ(step.move_x, row.move_x) << row.name;
    EXPECT_EQ(step.inner_width, row.inner_width) << row.name;
    EXPECT_EQ(step.grew, row.grew) << row.name;
  }
}

TEST(HelpPanel, TheCommandWidensThenNarrowsBackAndForgetsAWideningAMaximiseUndid) {
  WindowShell shell;
  Bridge bridge(shell);
  // With no window the shell's own sentence comes back, and the opening leaves nothing to undo.
  EXPECT_EQ(refusal_text_of(utility_call(bridge, "help_panel", {{"open", true}, {"panel", 420}})), "no window here");
  shell.window = window_at(100, 1210, 1200, 0, 1920);
  ASSERT_EQ(utility_call(bridge, "help_panel", {{"open", true}, {"panel", 420}}).json, "null");
  EXPECT_EQ(shell.window->inner_width, 1620);
  ASSERT_EQ(utility_call(bridge, "help_panel", {{"open", false}, {"panel", 420}}).json, "null");
  EXPECT_EQ(shell.window->inner_width, 1200);
  // Shutting again: the widening was taken back already.
  ASSERT_EQ(utility_call(bridge, "help_panel", {{"open", false}, {"panel", 420}}).json, "null");
  EXPECT_EQ(shell.window->inner_width, 1200);
  // One call for the opening and one for the first shut; the second shut did not touch the window.
  EXPECT_EQ(shell.placements, 2);

  ASSERT_EQ(utility_call(bridge, "help_panel", {{"open", true}, {"panel", 420}}).json, "null");
  // Maximised while still widened, so the shut that follows must not resize it, yet must forget
  // the widening.
  shell.window->maximised = true;
  ASSERT_EQ(utility_call(bridge, "help_panel", {{"open", false}, {"panel", 420}}).json, "null");
  shell.window->maximised = false;
  // The flag went with the shut while maximised: nothing more is narrowed.
  ASSERT_EQ(utility_call(bridge, "help_panel", {{"open", false}, {"panel", 420}}).json, "null");
  EXPECT_EQ(shell.window->inner_width, 1620);
  // Only the second opening was added to the count, so the width of 1620 stays.
  EXPECT_EQ(shell.placements, 3);
  // A number is not taken for a boolean, not even 1.
  EXPECT_EQ(refusal_text_of(utility_call(bridge, "help_panel", {{"open", 1}, {"panel", 420}})),
            "invalid args `open` for command `help_panel`: invalid type: integer `1`, expected a boolean");
}

TEST(ValidateTextCharset, NamesWhatTheSetCannotStore) {
  bridge_test::NoShell shell;
  Bridge bridge(shell);
  struct Row {
    std::string set;
    std::vector<std::string> texts;
    std::string reply;
  };
  // `badChars` has one list for each text, in the same order, and names a character once however
  // often it occurs: three ellipses give one entry. The literal is split before `ber` because `b`
  // and `e` are hex digits and would be read as part of the escape.
  const Row rows[] = {
      {"Iso646", {"Abc", "\xC3\x9C" "ber"}, R"({"charsetCode":1,"badChars":[[],["Ü"]]})"},
      {"Iso8859_1", {"Abc", "\xC3\x9C" "ber"}, R"({"charsetCode":2,"badChars":[[],[]]})"},
      {"Iso8859_1", {"a\xE2\x80\xA6 b\xE2\x80\xA6 c\xE2\x80\xA6\xE3\x81\xAE"}, R"({"charsetCode":2,"badChars":[["…","の"]]})"},
      {"RisShiftJis", {"\xE2\x80\xA6\xE3\x81\xAE", "A"}, R"({"charsetCode":3,"badChars":[[],[]]})"},
      {"Iso8859_1Esc", {}, R"({"charsetCode":7,"badChars":[]})"},
  };
  for (const Row& row : rows) {
    const Reply r = utility_call(bridge, "validate_text_charset", {{"texts", row.texts}, {"charSet", row.set}});
    EXPECT_TRUE(r.ok) << row.set;
    EXPECT_EQ(r.json, row.reply) << row.set;
  }
}

TEST(ValidateTextCharset, RefusesNamesOutsideTheSevenSets) {
  bridge_test::NoShell shell;
  Bridge bridge(shell);
  // Names match exactly, capitals included, and the refusal repeats the name as it was given.
  for (const std::string name : {"iso646", "Reserved", "", "ISO8859_1"})
    EXPECT_EQ(refusal_text_of(utility_call(bridge, "validate_text_charset", {{"texts", std::vector<std::string>{"a"}}, {"charSet", name}})),
              "unknown charset name: " + name);
  // A single text is not taken as a list of one.
  EXPECT_FALSE(utility_call(bridge, "validate_text_charset", {{"texts", "a"}, {"charSet", "Iso646"}}).ok);
}

TEST(Transliterate, AllOrNothing) {
  bridge_test::NoShell shell;
  Bridge bridge(shell);
  struct Row {
    std::vector<std::string> texts;
    std::string reply;
  };
  // Latin and empty texts pass through unchanged, and the results keep the order of the input.
  // When the batch is stopped the list is empty, so there is never a half-converted result to use
  // by mistake.
  const Row rows[] = {
      {{"Старый Вечер", "Blue Meridian", ""}, R"({"unsupported":false,"texts":["Stary Vecher","Blue Meridian",""]})"},
      {{"Blue", "Ёлка"}, R"({"unsupported":false,"texts":["Blue","Yolka"]})"},
      // One Ukrainian letter stops the whole batch, Russian included.
      {{"Старый", "Її"}, R"({"unsupported":true,"texts":[]})"},
      {{}, R"({"unsupported":false,"texts":[]})"},
  };
  for (const Row& row : rows) {
    const Reply r = utility_call(bridge, "transliterate", {{"texts", row.texts}});
    // A batch that cannot be converted is still an ok reply; `unsupported` carries that news. Only
    // arguments of the wrong type are refused, as below.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.json, row.reply);
  }
  EXPECT_FALSE(utility_call(bridge, "transliterate", {{"texts", "Старый"}}).ok);
}

TEST(DetectCharsetCommand, AnswersEveryKeyInOrderAndNeverFails) {
  // The reason is a sentence in the active language, so the language is fixed for the comparison.
  app_test::Lang en("en");
  bridge_test::NoShell shell;
  Bridge bridge(shell);
  // Neither the missing image nor the null country stops the answer: the kana alone decides for
  // Japanese.
  const Reply kana = utility_call(bridge, "detect_charset",
                                  {{"texts", {"\u3042"}}, {"isoPath", "/nonexistent/x.iso"}, {"releaseCountry", nullptr}});
  EXPECT_TRUE(kana.ok);
  EXPECT_EQ(kana.json,
            R"({"noSingleCharset":false,"mixedScripts":false,"scriptTableLacks":false,"unsupportedScript":false,)"
            R"("badChars":[],"charset":"RisShiftJis","confidence":"High","language":"ja",)"
            R"("reason":"Japanese - kana present","alternatives":["GbChinese","KscKorean"],"advisory":""})");
  // This character is shared by Chinese and Japanese, so the text alone does not settle the set;
  // with the release country `TW` the answer is Big5. An empty image path is accepted.
  const Reply han = utility_call(bridge, "detect_charset", {{"texts", {"\u4E2D"}}, {"isoPath", ""}, {"releaseCountry", "TW"}});
  EXPECT_EQ(nlohmann::json::parse(han.json)["charset"], "Big5");
  // Only badly formed arguments are refused: here keys are missing, and below the country is a
  // number where a text or null is taken.
  EXPECT_FALSE(utility_call(bridge, "detect_charset", {{"texts", {"a"}}}).ok);
  EXPECT_FALSE(utility_call(bridge, "detect_charset", {{"texts", {"a"}}, {"isoPath", "/x"}, {"releaseCountry", 7}}).ok);
}

}  // namespace
