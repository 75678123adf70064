#pragma once
// Proves that the ISO 9660 and UDF inventories name the same files at the
// same sectors.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/fs/iso9660.hpp"

namespace sacd_core::fs::crosscheck {

struct FileSpan {
  std::uint32_t start_lsn = 0;
  std::uint64_t sectors = 0;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> runs;
  bool operator==(const FileSpan&) const = default;
};

// The span of one file's extents (an empty extent list has none).
FileSpan file_span(const std::vector<iso9660::Extent>& extents);
// "FileSpan { start_lsn: 544, sectors: 12, runs: [(544, 10), (600, 2)] }"
std::string debug_span(const FileSpan& s);

// Nothing when the two lists agree, else the first difference. Every listed
// file takes part; two empty files (no sector in either tree) agree wherever
// each tree records them.
FsResult<void> cross_check_inventories(const std::vector<FsFile>& iso, const std::vector<FsFile>& udf);

}  // namespace sacd_core::fs::crosscheck
