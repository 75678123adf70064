/*
 * Compares the three on-disc copies of the Master TOC, of each Master Text sector and of
 * Manuf_Info byte for byte, and returns a warning per set that differs. Copies that cannot be read
 * are left out of the comparison and reported together as one issue.
 */
#include "sacd_core/describe/cross_copy.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace sacd_core::cross_copy {

std::vector<disc_model::DiscWarning> cross_copy_check(file::ReadFile& file,
                                                      std::vector<disc_model::ReaderIssue>& issues) {
  bool unreadable = false;
  const auto drifts = [&](std::array<std::uint64_t, 3> lsns) {
    std::vector<std::vector<std::uint8_t>> copies;
    for (std::uint64_t lsn : lsns) {
      if (auto s = try_read_sector(file, lsn)) {
        copies.push_back(std::move(*s));
      } else {
        unreadable = true;
      }
    }
    // Equal to the first means all pairs are equal.
    return std::ranges::any_of(copies, [&](const auto& c) { return c != copies.front(); });
  };
  std::vector<disc_model::DiscWarning> out;
  if (drifts({510, 520, 530})) out.emplace_back(disc_model::DiscWarning::MasterTocCrossCopyMismatch{});
  for (std::uint8_t c = 0; c < 8; ++c) {
    // Channel c lies c sectors after 511, 521 and 531, so c = 7 compares 518, 528 and 538.
    if (drifts({511U + c, 521U + c, 531U + c}))
      out.emplace_back(disc_model::DiscWarning::MasterTextCrossCopyMismatch{c});
  }
  if (drifts({519, 529, 539})) out.emplace_back(disc_model::DiscWarning::ManufInfoCrossCopyMismatch{});
  if (unreadable) issues.emplace_back(disc_model::ReaderIssue::CrossCopyBackupUnreadable{});
  return out;
}

}  // namespace sacd_core::cross_copy
