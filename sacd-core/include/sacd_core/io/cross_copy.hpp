#pragma once
// Raw reads of the sector copies an image stores more than once.
#include <cstdint>
#include <optional>
#include <vector>

#include "sacd_core/io/file.hpp"

namespace sacd_core::cross_copy {

// The 2048 bytes at LSN x 2048 of `file`, or nothing when the seek or the read
// fails or the file ends first; the error itself is dropped. The file
// position afterwards is wherever the attempt ended.
std::optional<std::vector<std::uint8_t>> try_read_sector(file::ReadFile& file, std::uint64_t lsn);

}  // namespace sacd_core::cross_copy
