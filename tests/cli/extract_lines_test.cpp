// The lines an extraction prints as it goes: a skipped track names its area
// when the run covers more than one, in both languages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/extract/area.hpp"
#include "orvisk_cli/cli.hpp"

namespace {

namespace ex = orvisk::sacd::trevane::extract;

TEST(ExtractLines, ASkippedTrackNamesItsAreaWhenThereIsMoreThanOne) {
  struct Row {
    const char* lang;
    std::optional<std::string> area;
    const char* want;
  };
  const Row rows[] = {
      {"en", std::nullopt, "Skipped track 7: blank or corrupt audio (a defect of the rip)"},
      {"en", "Multichannel area", "Skipped track 7 (Multichannel area): blank or corrupt audio (a defect of the rip)"},
      {"ru", "Многоканальная область",
       "Трек 7 (Многоканальная область) пропущен: пустой или повреждённый звук (дефект рипа)"},
  };
  for (const auto& row : rows) {
    const std::string saved = orvisk::i18n::ACTIVE.get();
    orvisk::i18n::ACTIVE.set(row.lang);
    std::vector<std::uint64_t> pauses;
    const auto line = orvisk_cli::extract_progress_line(ex::event::TrackSkipped{7}, pauses, row.area);
    orvisk::i18n::ACTIVE.set(saved);
    EXPECT_EQ(line, std::optional<std::string>(row.want));
  }
}

}  // namespace
