// The window reads some engine refusals by their fixed English parts (which
// area, which language, which channels; which character could not be stored).
// tests/data/engine_refusals.tsv holds each form as the engine words it; this
// test renders the same errors and the front end's recognisers read that
// file, so rewording a refusal fails here instead of silently breaking the
// window's questions.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "sacd_core/records/edit_types.hpp"

namespace {

using E = sacd_core::edit_types::EditError;

std::map<std::string, std::string> contract_refusals() {
  std::ifstream in(std::string(ORVISK_TEST_DATA_DIR) + "/engine_refusals.tsv");
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

}  // namespace

TEST(EngineRefusalContract, TheWindowReadsTheWordsTheEngineWrites) {
  const auto file = contract_refusals();
  const std::map<std::string, E> rendered = {
      {"choice", E{E::AreaChannelAmbiguous{1, {'d', 'e'}, {{0, 1}, {2, 3}}, 1}}},
      {"choice_bytes", E{E::AreaChannelAmbiguous{0, {32, 32}, {{1, 2}, {2, 1}, {3, 6}}, 0}}},
      {"contested", E{E::AreaChannelAmbiguous{1, {'d', 'e'}, {{2, 3}}, 2}}},
      {"per_tab", E{E::AreaChannelAmbiguous{0, {'e', 'n'}, {{1, 2}, {3, 3}}, 2}}},
      {"per_tab_many", E{E::AreaChannelAmbiguous{1, {'z', 'h'}, {{0, 5}, {1, 6}, {4, 2}}, 3}}},
      {"char_in_tab", E{sacd_core::text::CharacterNotInCharset{"TrackText.Title", U'\u3042', 1, 0}}},
      {"char_no_tab", E{sacd_core::text::CharacterNotInCharset{"Album_Title", U'\u00E9', 1, std::nullopt}}},
      {"char_catalog", E{sacd_core::text::CharacterNotInCharset{"Album_CATALOG_Number", U'\u00E9', 1, std::nullopt}}},
  };
  EXPECT_EQ(file.size(), rendered.size());
  for (const auto& [name, error] : rendered) {
    ASSERT_TRUE(file.contains(name)) << name;
    EXPECT_EQ(error.display(), file.at(name)) << name;
  }
}
