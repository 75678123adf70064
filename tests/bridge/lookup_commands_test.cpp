// The lookup and cover commands through the bridge: their arguments, the
// cover beside an image, and the refusals that need no service at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "kit/files.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "support.hpp"

namespace lookup_commands_test {

namespace fs = std::filesystem;
using orvisk::bridge::Reply;

Reply lookup_call(std::string_view name, const nlohmann::json& args) {
  bridge_test::NoShell shell;
  orvisk::bridge::Bridge bridge(shell);
  return bridge_test::run(bridge, name, args);
}

nlohmann::json lookup_ok(const Reply& r) {
  EXPECT_TRUE(r.ok) << r.json;
  return nlohmann::json::parse(r.json);
}

TEST(LookupCommands, CoverBesideTheImageShownAndCounted) {
  kit::TempDir dir;
  const std::string image = (dir / "disc.iso").string();
  EXPECT_EQ(lookup_ok(lookup_call("read_cover", {{"isoPath", image}})), "");
  EXPECT_EQ(lookup_ok(lookup_call("cover_target_exists", {{"isoPath", image}})), false);
  kit::write_file(dir / "cover.png", "png");
  EXPECT_EQ(lookup_ok(lookup_call("read_cover", {{"isoPath", image}})), "data:image/png;base64,cG5n");
  EXPECT_EQ(lookup_ok(lookup_call("cover_target_exists", {{"isoPath", image}})), true);
  EXPECT_EQ(lookup_ok(lookup_call("read_cover", {{"isoPath", "disc.iso"}})), "");
  EXPECT_TRUE(bridge_test::refusal(lookup_call("cover_target_exists", {{"isoPath", std::string("a\0/b.iso", 8)}}))
                  .starts_with("invalid args `isoPath` for command `cover_target_exists`: "));
}

TEST(LookupCommands, RefusedBeforeAnyRequest) {
  kit::TempDir dir;
  const std::string image = (dir / "disc.iso").string();
  auto cover = [&](const char* source, const char* ref, const std::string& iso) {
    return bridge_test::refusal(lookup_call("meta_cover", {{"source", source}, {"coverRef", ref}, {"isoPath", iso}, {"overwrite", false}}));
  };
  EXPECT_EQ(cover("discogs", "https://i.discogs.com/a.jpg", "disc.iso"), orvisk::i18n::t("main.iso_no_parent"));
  EXPECT_EQ(cover("musicbrainz", "https://i.discogs.com/a.jpg", image), orvisk::i18n::t("mb.cover_not_caa_url"));
  EXPECT_EQ(cover("discogs", "", image), orvisk::i18n::t("discogs.no_cover"));
  EXPECT_EQ(cover("discogs", "http://i.discogs.com/a.jpg", image), orvisk::i18n::t("discogs.cover_not_https"));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // A cover already there is kept unless the person agreed.
  kit::write_file(dir / "cover.jpg", "mine");
  EXPECT_EQ(cover("discogs", "https://i.discogs.com/a.jpg", image),
            orvisk::i18n::t_args("main.cover_exists", {{"path", (dir / "cover.jpg").string()}}));
  EXPECT_EQ(kit::read_file(dir / "cover.jpg"), "mine");

  EXPECT_EQ(bridge_test::refusal(lookup_call("meta_fetch", {{"source", "discogs"}, {"id", "https://www.discogs.com/master/678"}})),
            orvisk::i18n::t("main.discogs_master_link"));
  EXPECT_EQ(bridge_test::refusal(lookup_call("meta_fetch", {{"source", "anything"}, {"id", "abc"}})),
            orvisk::i18n::t("main.no_discogs_release_id"));
  // Nothing to search by: an empty list, no request.
  EXPECT_EQ(lookup_ok(lookup_call("meta_search", {{"source", "musicbrainz"}, {"artist", "Artist alone"}, {"album", " "},
                                                  {"catalogs", nlohmann::json::array({" ", ""})}})),
            nlohmann::json::array());
  // Every argument is read: `overwrite` too.
  EXPECT_NE(bridge_test::refusal(lookup_call("meta_cover", {{"source", "discogs"}, {"coverRef", ""}, {"isoPath", image}})).find("overwrite"),
            std::string::npos);
  EXPECT_NE(bridge_test::refusal(lookup_call("meta_search", {{"source", "discogs"}, {"artist", ""}, {"album", ""}, {"catalogs", "x"}})).find("catalogs"),
            std::string::npos);
}

}  // namespace lookup_commands_test
