// The lines the edit command prints at the end of a run.
#include <gtest/gtest.h>

#include "english_messages.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/edit.hpp"

using namespace orvisk_cli;
using sacd_core::edit_types::EditError;


TEST(EditReport, WarningLines) {
  cli_test::EnglishMessages en;
  EXPECT_EQ(warning_lines({"a", "b"}, {"c"}),
            (std::vector<std::string>{"The disc arrived this way - the save did not cause it.", "Warning: a",
                                      "Warning: b", "Warning: c"}));
  EXPECT_EQ(warning_lines({}, {"a", "b", "c"}),
            (std::vector<std::string>{"Warning: a", "Warning: b", "Warning: c"}));
  EXPECT_TRUE(warning_lines({}, {}).empty());
}

TEST(EditReport, RefusalHints) {
  cli_test::EnglishMessages en;
  const EditError normalize = EditError::EmptyTextChannelsRequireNormalizeFirst{0};
  const EditError shared = EditError::AliasedPositionsRequireRepairFirst{{16}};
  const EditError other = EditError::InvalidIsrc{"x"};
  const std::vector<std::string> tip{"  Tip: re-run with --normalize to bring the disc to standard first."};
  EXPECT_EQ(refusal_hint(normalize), tip);
  EXPECT_EQ(refusal_hint(EditError::PlanEditFailed{3, EditError(EditError::PlanEditFailed{0, normalize})}), tip);
  EXPECT_EQ(refusal_hint(shared),
            (std::vector<std::string>{
                "  Add --repair-shared-text to the same command: the repair runs first, then your changes."}));
  EXPECT_TRUE(refusal_hint(other).empty());
  EXPECT_TRUE(refusal_hint(EditError::PlanEditFailed{1, other}).empty());
}

TEST(EditReport, StructuralDiagnosticAndAdvice) {
  cli_test::EnglishMessages en;
  const auto lines = structural_diagnostic("layout check failed (1): x");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "edit: this disc cannot be safely edited yet.");
  EXPECT_EQ(lines[1], "  We refuse so as not to damage an irreplaceable disc image.");
  EXPECT_EQ(lines[3], "  Technical detail:");
  EXPECT_EQ(lines[4], "    layout check failed (1): x");
  EXPECT_EQ(repair_standard_advice(), (std::vector<std::string>{"  Bring the disc to the standard first:",
                                                                "    orvisk-cli edit <image.iso> --repair-standard"}));
}
