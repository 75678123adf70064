#pragma once
// The comparison of the three copies of the Master TOC area (sectors 510-539),
// sector group by sector group, on the bytes of the image file.
#include <vector>

#include "sacd_core/describe/disc_model.hpp"
#include "sacd_core/io/cross_copy.hpp"
#include "sacd_core/io/file.hpp"

namespace sacd_core::cross_copy {

// The groups whose readable copies disagree, in the order Master TOC,
// Master_Text channels 0 to 7, Manuf_Info. A group with fewer than two
// readable copies cannot drift. When any of the 30 reads fails, one
// CrossCopyBackupUnreadable is appended to `issues`. Never fails.
std::vector<disc_model::DiscWarning> cross_copy_check(file::ReadFile& file,
                                                      std::vector<disc_model::ReaderIssue>& issues);

}  // namespace sacd_core::cross_copy
