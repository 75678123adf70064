// A save whose bytes went down but cannot be read back, through the save
// pipeline's catalogue seam: the edit command's eight lines, its exit code,
// the marker it leaves, and the refusal of the next edit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "orvisk_cli/cli.hpp"
#include "run_cli.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/safety/marker.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::lines_of;
namespace writeback = orvisk::sacd::trevane::writeback;

using cli_test::run_in_process;

}  // namespace

TEST(EditUnverified, EightLinesExitTwoAndTheMarkerStays) {
  kit::TempDir dir{"edit-unverified"};
  const fs::path img = dir / "disc.iso";
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  kit::write(spec, img);

  cli_test::Result r;
  {
    int runs = 0;
    // The first run is the baseline; every later one cannot read the image.
    writeback::testing::set_catalogue([&runs](const sacd_core::read::Disc& disc, const fs::path& image) {
      auto o = sacd_core::conformance::registry::validate_targets(disc, image, {});
      if (++runs >= 2) o[3].second = sacd_core::conformance::registry::CheckOutcome::io_unavailable("read failed");
      return o;
    });
    r = run_in_process({"edit", img.string(), "--set", "album-title", "Unchecked"});
    writeback::testing::set_catalogue({});
  }
  EXPECT_EQ(r.code, 2);
  const auto err = lines_of(r.err);
  ASSERT_EQ(err.size(), 8u) << r.err;
  EXPECT_EQ(err[0], "edit: " + orvisk::i18n::t("writeback.unverified_head"));
  for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(err[i].starts_with("  ") && err[i][2] != ' ') << err[i];
  EXPECT_EQ(err[4], "  What you can do (nothing was done for you):");
  EXPECT_EQ(err[5], "    check the image again:  orvisk-cli verify \"" + img.string() + "\"");
  EXPECT_TRUE(err[6].starts_with("    roll back from the copy: orvisk-cli restore \"")) << err[6];
  const std::string marker = sacd_core::marker::marker_path(img).string();
  EXPECT_EQ(err[7], "    leave it as it is:      do nothing. The next edit of this image will be refused while the file " +
                        marker + " is beside it.");
  EXPECT_TRUE(fs::exists(marker));

  // The next edit is refused while the marker is there.
  const auto next = run_in_process({"edit", img.string(), "--set", "album-title", "Again"});
  EXPECT_EQ(next.code, 1);
  const auto next_err = lines_of(next.err);
  ASSERT_EQ(next_err.size(), 1u) << next.err;
  EXPECT_TRUE(next_err[0].starts_with("edit: an earlier save of this image did not finish.")) << next_err[0];
  EXPECT_TRUE(fs::exists(marker));
}
