/*
 * Checks that paths which are valid UTF-8 reach the wire byte for byte, while others yield a
 * localised refusal with the bad bytes spelled out, both singly and in the JSON built for a drop.
 */
#include <gtest/gtest.h>

#include "../app/lang_guard.hpp"
#include "orvisk_bridge/bridge.hpp"

namespace {

using orvisk::bridge::drop_payload;
using orvisk::bridge::path_to_wire;

TEST(WirePath, TextPathsCrossUnchanged) {
  // Backslashes, doubled slashes and "./" must not be normalised, and an empty path still counts
  // as a path, not a refusal.
  for (const std::string p : {"/music/a.iso", "/музыка/Диск 1.ISO", "C:\\not\\a\\separator.iso", "/a//b/./c.iso", ""}) {
    const auto w = path_to_wire(p);
    ASSERT_TRUE(w.path.has_value()) << p;
    EXPECT_EQ(*w.path, p);
    EXPECT_TRUE(w.refusal.empty());
  }
}

TEST(WirePath, PathsThatAreNotUtf8AreRefusedShowingEveryByteThatIsNot) {
  const app_test::Lang en("en");
  struct Row {
    std::string path;
    std::string shown;
  };
  // Raw strings hold the escapes as visible characters: byte E9 is shown as the four characters
  // \xE9, while the valid pair D0 B8 stays и.
  const Row rows[] = {
      {"/music/caf\xE9.iso", R"(/music/caf\xE9.iso)"},
      // A cut-off sequence, a surrogate and an overlong form; good text beside them stays.
      {"/d\xD0\xB8\xD1/\xED\xA0\x80/\xC0\xAF.iso", R"(/dи\xD1/\xED\xA0\x80/\xC0\xAF.iso)"},
  };
  for (const Row& r : rows) {
    const auto w = path_to_wire(r.path);
    EXPECT_FALSE(w.path.has_value());
    EXPECT_EQ(w.refusal, "This path cannot be used because its name is not valid UTF-8 text: " + r.shown +
                             ". Rename the file or folder and try again.");
  }
}

TEST(WirePath, DropsCarryTheTextPathsAndARefusalForEachOther) {
  const app_test::Lang ru("ru");
  EXPECT_EQ(drop_payload({}), R"({"paths":[],"refused":[]})");
  // The backslash is doubled because the refusal sits inside a JSON string.
  EXPECT_EQ(drop_payload({"/a/b.iso", "/a/\xFF.iso", "/a/<c>.dat"}),
            R"({"paths":["/a/b.iso","/a/<c>.dat"],"refused":["Этот путь нельзя использовать: его имя не является )"
            R"(текстом в кодировке UTF-8: /a/\\xFF.iso. Переименуйте файл или папку и попробуйте снова."]})");
}

}  // namespace
