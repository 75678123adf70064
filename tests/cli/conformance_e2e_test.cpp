// End-to-end rows for `orvisk-cli conformance`.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/raw_frames.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/cli.hpp"
#include "orvisk_cli/reports.hpp"
#include "run_cli.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/image/read.hpp"

using cli_test::file_hash;
using cli_test::lines_of;
using cli_test::run_cli;

namespace {

namespace registry = sacd_core::conformance::registry;

struct Fixture {
  kit::TempDir dir{"conformance-e2e"};
  std::string image = (dir / "disc.iso").string();
  std::string raw2064 = (dir / "raw2064.iso").string();
  Fixture() {
    kit::write(kit::sample_disc(), image);
    kit::save(kit::wrap_2064(kit::build(kit::sample_disc()).bytes, 3), raw2064);
  }
};

Fixture& fx() {
  static Fixture f;
  return f;
}

std::size_t count_prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

TEST(ConformanceE2e, ArgumentsAreRefusedBeforeTheImageIsRead) {
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string later = "is not available in this build yet - run the command without it\n";
  const std::vector<Row> rows = {
      {{"conformance", "disc.iso", "--bogus"}, "conformance: unknown flag: --bogus\n"},
      {{"conformance", "a.iso", "b.iso"}, "conformance: extra argument: b.iso\n"},
      {{"conformance", "a.iso", "--dsf", "x.dsf", "--dsf", "y.dsf"}, "conformance: --dsf is given twice - give it once\n"},
      {{"conformance", "a.iso", "--dsf"}, "conformance: key --dsf requires a value\n"},
      {{"conformance", fx().image, "--dsf", "a.dsf"}, "conformance: --dsf " + later},
      {{"conformance", "--dff", "b.dff", fx().image}, "conformance: --dff " + later},
      {{"conformance", fx().image, "--edit-master", "m.dff"}, "conformance: --edit-master " + later},
  };
  for (const auto& row : rows) {
    const auto r = run_cli(row.args);
    EXPECT_EQ(r.code, 2) << row.err;
    EXPECT_TRUE(r.err.starts_with(row.err)) << r.err;
    EXPECT_EQ(r.out, "") << row.err;
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"conformance"},
                                                std::vector<std::string>{"conformance", "--all"}}) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "conformance: no path to the .iso image given\n\n");
    EXPECT_EQ(r.out, orvisk_cli::usage());
  }
}

TEST(ConformanceE2e, CountsHintsAndCatalogueLines) {
  orvisk::i18n::ACTIVE.set("en");
  const auto before = file_hash(fx().image);
  const auto disc = sacd_core::read::import_iso(fx().image);
  ASSERT_TRUE(disc.has_value());
  const auto results = registry::validate_targets(*disc, std::filesystem::path(fx().image), {});
  const auto counts = orvisk_cli::reports::conformance_counts(results, registry::CATALOGUE_SIZE);
  const auto findings = sacd_core::conformance::scan_path(fx().image);

  const auto plain = run_cli({"conformance", fx().image});
  const auto all = run_cli({"conformance", "--all", fx().image});
  for (const auto* r : {&plain, &all}) {
    EXPECT_EQ(r->code, orvisk_cli::reports::conformance_code(counts, std::nullopt));
    EXPECT_EQ(r->err, "");
    const auto lines = lines_of(r->out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Conformance report for " + fx().image);
    EXPECT_EQ(lines[1], std::to_string(counts.total) + " checks: " + std::to_string(counts.pass) + " pass, " +
                            std::to_string(counts.fail) + " fail, " + std::to_string(counts.na) + " n/a, " +
                            std::to_string(counts.undec) + " undecided, " + std::to_string(counts.io) +
                            " unreadable");
    EXPECT_EQ(lines.back(), "The audio was checked only at the start of each area.");
    EXPECT_EQ(count_prefixed(lines, "      Technical detail: "), counts.fail);
    EXPECT_EQ(count_prefixed(lines, "I/O   "), counts.io);
    EXPECT_EQ(count_prefixed(lines, "UNDEC "), counts.undec);
  }
  EXPECT_EQ(plain.code, 1) << "the sample disc breaks structural rules";
  const auto plain_lines = lines_of(plain.out);
  const auto all_lines = lines_of(all.out);
  EXPECT_EQ(count_prefixed(plain_lines, "PASS  ") + count_prefixed(plain_lines, "  finding "), 0u);
  EXPECT_EQ(count_prefixed(all_lines, "PASS  "), counts.pass);
  EXPECT_EQ(count_prefixed(all_lines, "N/A   "), counts.na);
  EXPECT_EQ(count_prefixed(all_lines, "  finding "), findings.size());
  EXPECT_EQ(file_hash(fx().image), before);
}

TEST(ConformanceE2e, AFileThatIsNoSacdImage) {
  const auto r = run_cli({"conformance", fx().raw2064});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "conformance: file not recognised as a SACD image\nconformance: " +
                       orvisk::i18n::t_in("en", "cli.hint_2064_convert") + "\n");
}

}  // namespace
