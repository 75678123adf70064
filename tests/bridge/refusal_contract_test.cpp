// The refusals the window reads, made by the real engine: each row lays down
// a kit disc, asks the bridge for the preview and the save of a plan, and
// compares the refusal record both send (its kind and values) and the
// preview's sentence in English and Russian with tests/data/engine_refusals.json.
// The page's rules read the same file (tests/frontend/refusal-contract.test.js)
// and show which words and which card each row gets, so a change of the
// engine's kinds or values fails here or there instead of silently sending
// the person to the wrong card.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../app/lang_guard.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/repairable.hpp"
#include "kit/temp.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "sacd_core/text/text.hpp"
#include "support.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sample disc's stereo area alone with one text channel, the disc's and
// the area's given (one title on the disc, one per track per area channel).
kit::DiscSpec one_area(std::vector<kit::TextChannel> disc, std::vector<kit::TextChannel> area) {
  kit::DiscSpec d = kit::sample_disc();
  d.multichannel.reset();
  d.master.channels.entries = std::move(disc);
  d.master.texts.assign(1, kit::MasterStrings{});
  d.master.texts[0][0] = "Album";
  d.stereo->track_text_sectors = 3;
  d.stereo->track_text_heap = 4096;
  d.stereo->area_text.assign(area.size(), {});
  for (auto& track : d.stereo->tracks) {
    track.text.clear();
    for (std::size_t c = 0; c < area.size(); ++c) track.text.push_back({{1, "Title"}});
  }
  d.stereo->channels.entries = std::move(area);
  return d;
}

void write_spec(const kit::DiscSpec& spec, const fs::path& to) { kit::write(spec, to); }

// The sample disc with bytes of its first area's Track Text signature spoiled
// in the TOC copies named.
void spoiled_track_text(const fs::path& to, bool toc1, bool toc2) {
  auto image = kit::build(kit::sample_disc());
  const auto& area = image.layout.areas.at(0);
  for (const auto& [copy, spoil] : {std::pair{area.toc1, toc1}, std::pair{area.toc2, toc2}})
    if (spoil) kit::patch(image.bytes, (std::uint64_t{copy} + area.block.track_text) * kit::kSector, "XXXXXXXX");
  kit::save(image.bytes, to);
}

// The sample disc whose album artist shares the album title's stored text in
// every copy of the first channel's Master Text.
void shared_master_text(const fs::path& to) {
  auto image = kit::build(kit::sample_disc());
  for (const std::uint64_t lsn : {511, 521, 531}) kit::patch(image.bytes, lsn * kit::kSector + 18, kit::be16(64));
  kit::save(image.bytes, to);
}

struct Row {
  const char* name;
  std::function<void(const fs::path&)> lay;
  const char* plan;
};

const char* const TRACK_TITLE = R"([{"op":"SetTrackField","area":0,"track":1,"locale":0,"field":"Title","value":"%s"}])";

std::string track_title(const std::string& value) {
  std::string plan = TRACK_TITLE;
  plan.replace(plan.find("%s"), 2, value);
  return plan;
}

std::vector<Row> rows() {
  static const std::string ja_title = track_title("\u30bd\u30e9");
  static const std::string plain_title = track_title("Zwei");
  const auto sample = [](const fs::path& p) { write_spec(kit::sample_disc(), p); };
  return {
      {"char_track_title", [](const fs::path& p) { write_spec(one_area({{"en", 1}}, {{"en", 1}}), p); }, ja_title.c_str()},
      {"char_album_title", sample, R"([{"op":"SetMasterTextField","locale":0,"field":"AlbumTitle","value":"\u0416"}])"},
      {"char_catalog", sample, R"([{"op":"SetAlbumCatalogNumber","value":"\u00e9"}])"},
      {"normalize", [](const fs::path& p) { write_spec(kit::textless_disc(), p); },
       R"([{"op":"SetAlbumSet","size":1,"sequence":1}])"},
      {"normalize_carries_text",
       [](const fs::path& p) {
         auto d = kit::textless_disc();
         d.master.texts[0][0] = "Album";
         write_spec(d, p);
       },
       R"([{"op":"SetAlbumSet","size":1,"sequence":1}])"},
      {"broken_mirror", [](const fs::path& p) { spoiled_track_text(p, false, true); }, plain_title.c_str()},
      {"track_text_unreadable", [](const fs::path& p) { spoiled_track_text(p, true, true); }, plain_title.c_str()},
      {"shared_text", shared_master_text, R"([{"op":"SetMasterTextField","locale":0,"field":"AlbumTitle","value":"New"}])"},
      {"area_channel_choice", [](const fs::path& p) { write_spec(one_area({{"de", 2}}, {{"de", 3}, {"de", 1}}), p); },
       plain_title.c_str()},
      {"area_channel_contested",
       [](const fs::path& p) { write_spec(one_area({{"de", 2}, {"de", 6}}, {{"de", 1}}), p); }, plain_title.c_str()},
      {"area_channel_per_tab",
       [](const fs::path& p) { write_spec(one_area({{"de", 2}, {"de", 6}}, {{"de", 1}, {"de", 3}}), p); },
       plain_title.c_str()},
      {"language_without_disc_text", [](const fs::path& p) { write_spec(one_area({{"en", 1}}, {{"en", 1}}), p); },
       R"([{"op":"AddLocale","language":"ja","char_set":"RisShiftJis"},)"
       R"({"op":"SetTrackField","area":0,"track":1,"locale":1,"field":"Title","value":"\u3072\u304b\u308a"}])"},
      // An area listing fewer channels than the disc, lined up with it for
      // a language added: the disc's other language is left with no text there.
      {"stranded_channel",
       [](const fs::path& p) {
         auto d = one_area({{"en", 2}, {"de", 2}}, {{"en", 2}});
         d.master.texts.assign(2, kit::MasterStrings{});
         d.master.texts[0][0] = "Album";
         d.master.texts[1][0] = "Album";
         write_spec(d, p);
       },
       R"([{"op":"EnsureAreaTextChannels"},{"op":"AddLocale","language":"fr","char_set":"Iso8859_1"},)"
       R"({"op":"SetMasterTextField","locale":2,"field":"AlbumTitle","value":"Album"},)"
       R"({"op":"SetTrackField","area":0,"track":1,"locale":2,"field":"Title","value":"Titre"}])"},
      {"set_to_two_byte", sample, R"([{"op":"SetLocaleHeader","locale":0,"language":"en","char_set":"RisShiftJis"}])"},
      {"invalid_isrc", sample, R"([{"op":"SetTrackIsrc","area":0,"track":1,"value":"USABC05"}])"},
      {"invalid_date", sample, R"([{"op":"SetDiscDate","year":2023,"month":2,"day":30}])"},
      {"invalid_album_set", sample, R"([{"op":"SetAlbumSet","size":1,"sequence":2}])"},
      {"not_an_image", [](const fs::path& p) { kit::write_file(p, std::string(600 * kit::kSector, '\0')); },
       R"([{"op":"SetAlbumSet","size":1,"sequence":1}])"},
  };
}

json contract() {
  std::ifstream in(std::string(ORVISK_TEST_DATA_DIR) + "/engine_refusals.json");
  return json::parse(in);
}

class RefusalContract : public testing::Test {
 protected:
  bridge_test::NoShell shell;
  orvisk::bridge::Bridge bridge{shell};
  kit::TempDir dir{"refusal-contract"};

  json call(std::string_view name, const json& args, bool want_ok) {
    const auto reply = bridge_test::run(bridge, name, args, 300s);
    EXPECT_EQ(reply.ok, want_ok) << name << ": " << reply.json;
    return json::parse(reply.json);
  }
};

TEST_F(RefusalContract, TheEngineSendsEachRefusalTheWindowReadsByItsKind) {
  const json file = contract();
  json made = json::array();
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    const fs::path image = dir.path() / (std::string(row.name) + ".iso");
    const fs::path backups = dir.path() / (std::string(row.name) + "-backups");
    fs::create_directories(backups);
    row.lay(image);
    const std::string before = kit::read_file(image);
    const json plan = {{"edits", json::parse(row.plan)}};
    json preview;
    json message = json::object();
    for (const char* lang : {"en", "ru"}) {
      const app_test::Lang chosen(lang);
      preview = call("preview_changes", {{"isoPath", image.string()}, {"plan", plan}}, true);
      EXPECT_FALSE(preview["ok"]);
      message[lang] = preview["refused"];
    }
    const json saved = call("save_iso", {{"isoPath", image.string()}, {"plan", plan}, {"backupDir", backups.string()}}, false);
    EXPECT_EQ(saved["refusal"], preview["refusal"]) << "the save refuses as its preview did";
    EXPECT_EQ(kit::read_file(image), before) << "nothing is written";
    made.push_back({{"name", row.name}, {"refusal", preview["refusal"]}, {"message", message}});
  }
  EXPECT_EQ(made, file["rows"]) << "the engine now sends:\n" << made.dump(2);
}

// A refusal that carries a language names it in both languages' sentences,
// and when it carries an area too, that area.
TEST_F(RefusalContract, EveryRefusalNamesItsLanguageAndArea) {
  const json file = contract();
  int named = 0;
  for (const auto& row : file["rows"]) {
    const json& args = row["refusal"]["args"];
    for (const char* lang : {"en", "ru"}) {
      const std::string sentence = row["message"][lang];
      if (args.contains("language") && args["language"].is_string()) {
        EXPECT_NE(sentence.find(args["language"].get<std::string>()), std::string::npos) << row["name"] << " " << lang;
      }
      if (args.contains("language") && args.contains("area") && args["area"].is_number()) {
        const app_test::Lang chosen(lang);
        const std::string area = orvisk::i18n::t(args["area"] == 0 ? "meta.stereo" : "meta.multichannel");
        EXPECT_NE(sentence.find(area), std::string::npos) << row["name"] << " " << lang << ": " << sentence;
      }
    }
    if (args.contains("language") && args.contains("area")) ++named;
  }
  EXPECT_GE(named, 2);
}

// The disc of a remedy row: one area, the disc's channels and the area's
// ({language, charSet} wire names), one title a channel.
kit::DiscSpec remedy_disc(const json& row) {
  const auto channels = [](const json& list) {
    std::vector<kit::TextChannel> out;
    for (const auto& c : list) {
      const auto set = sacd_core::text::CharSet::from_wire_name(c.at(1).get<std::string>());
      out.push_back({c.at(0).get<std::string>(), set ? set->disc_code() : std::uint8_t{0}});
    }
    return out;
  };
  auto d = one_area(channels(row.at("disc")), channels(row.at("area")));
  d.master.texts.assign(row.at("disc").size(), kit::MasterStrings{});
  for (auto& texts : d.master.texts) texts[0] = "Album";
  return d;
}

// Every remedy the page offers for a character refusal (the channel it picks
// from the detector's answer and the tabs, tests/frontend/refusal-contract.test.js)
// is a plan the engine takes, where the text typed under the tab is refused.
TEST_F(RefusalContract, EveryRemedyThePageOffersTheEngineTakes) {
  const json file = contract();
  ASSERT_FALSE(file["remedies"].empty());
  for (const auto& row : file["remedies"]) {
    SCOPED_TRACE(row["name"].get<std::string>());
    const fs::path image = dir.path() / (row["name"].get<std::string>() + ".iso");
    write_spec(remedy_disc(row), image);
    const json typed = call("preview_changes", {{"isoPath", image.string()}, {"plan", {{"edits", row["typed"]}}}}, true);
    EXPECT_FALSE(typed["ok"]) << typed.dump();
    EXPECT_EQ(typed["refusal"]["kind"], "CharacterNotInCharset") << typed.dump();
    if (row["remedy"].is_null()) continue;
    const json remedy = call("preview_changes", {{"isoPath", image.string()}, {"plan", {{"edits", row["remedy"]}}}}, true);
    EXPECT_TRUE(remedy["ok"]) << remedy.dump();
  }
}

// The engine's answer about the channels a plan's staged edits leave (the
// bridge's plan_channels) for each row of "channels", as the page reads it
// (tests/frontend/refusal-contract.test.js): the answer is the file's, and a
// text it places nowhere is what the save of that plan refuses.
TEST_F(RefusalContract, TheEngineSaysWhereEachTabsTextLands) {
  const json file = contract();
  json made = json::array();
  for (const auto& row : file["channels"]) {
    const std::string name = row["name"];
    SCOPED_TRACE(name);
    const fs::path image = dir.path() / (name + ".iso");
    write_spec(remedy_disc(row), image);
    const json plan = {{"edits", row["plan"]}};
    // The page asks about the channel edits alone, as it stages them.
    json staged = json::array();
    for (const auto& e : row["plan"])
      if (e["op"] != "SetTrackField" && e["op"] != "SetMasterTextField") staged.push_back(e);
    const json answer = call("plan_channels", {{"isoPath", image.string()}, {"plan", {{"edits", staged}}}}, true);
    const json preview = call("preview_changes", {{"isoPath", image.string()}, {"plan", plan}}, true);
    if (row["unplaced"].empty()) {
      EXPECT_TRUE(preview["ok"]) << preview.dump();
    } else {
      EXPECT_EQ(preview["refusal"]["kind"], "AreaLacksLanguage") << preview.dump();
    }
    json out = row;
    out["answer"] = answer;
    made.push_back(out);
  }
  EXPECT_EQ(made, file["channels"]) << "the engine now answers:\n" << made.dump(2);
}

}  // namespace
