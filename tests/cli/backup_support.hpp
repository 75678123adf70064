#pragma once
// What the backup, restore and delete-backup rows share: a two-area disc
// whose audio can tie a backup to it, the folder the backup command printed,
// cmp as the judge of identical images, and the rows of refused command lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"

namespace cli_test {

// The sample disc with enough audio for a disc fingerprint, and an
// Access_List in the multichannel blocks, so that the two areas' Track_Text
// blocks lie at different distances from their Area TOCs.
inline kit::DiscSpec fingerprinted_disc() {
  kit::DiscSpec d = kit::sample_disc();
  for (auto* area : {&*d.stereo, &*d.multichannel})
    for (auto& track : area->tracks) track.sectors = 120;
  d.multichannel->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                           kit::BlockItem::TrackText};
  // Room after the last TOC-2 block for its whole 69-sector range.
  d.zero_tail_sectors = 64;
  return d;
}

// The folder of a "Backup created: <folder>" line.
inline std::filesystem::path printed_folder(const std::string& out) {
  const std::string prefix = "Backup created: ";
  if (!out.starts_with(prefix) || !out.ends_with("\n")) return {};
  return out.substr(prefix.size(), out.size() - prefix.size() - 1);
}

// Whether cmp finds the two files identical.
inline bool cmp_identical(const std::filesystem::path& a, const std::filesystem::path& b) {
  return kit::run_command("cmp -s " + kit::shell_quote(a.string()) + " " + kit::shell_quote(b.string())).exit_code ==
         0;
}

// One wrong command line: refused with exit 2 and `err`, followed by the
// usage text on standard output when `usage` is set.
struct Refusal {
  std::vector<std::string> args;
  std::string err;
  bool usage = false;
};

inline void expect_refusals(const std::vector<Refusal>& rows) {
  const std::string usage = orvisk::i18n::t_in("en", "cli.usage");
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const auto r = run_cli(row.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, row.usage ? usage : "");
  }
}

}  // namespace cli_test
