#pragma once
// Does an image carry a bridge file system at all?
#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/io/source.hpp"

namespace sacd_core::fs::classify {

// True when sector 16 holds "CD001" or any of sectors 16..31 that lie wholly
// inside the image holds a UDF volume recognition identifier; an error only
// when a read fails.
FsResult<bool> classify_checked(const ByteSource& src);

// True when sector 16 holds "CD001" (whatever the descriptor type); every
// read failure counts as false.
bool has_iso9660_vd(const ByteSource& src);

// True when "BEA01", "NSR02", "NSR03" or "TEA01" is at byte 1 of `mark`.
bool is_udf_recognition_mark(std::span<const std::uint8_t> mark);

}  // namespace sacd_core::fs::classify
