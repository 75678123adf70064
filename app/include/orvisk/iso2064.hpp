#pragma once
// Images whose sectors are raw 2064-byte DVD data frames (12-byte header, 2048
// user bytes, 4-byte error-detection code) rather than 2048-byte sectors.
#include <cstdint>
#include <filesystem>

namespace orvisk::iso2064 {

inline constexpr uint64_t FRAME_BYTES = 2064;
inline constexpr uint64_t FRAME_USER_OFFSET = 12;
// Where the Master TOC signature lies in such a file: frame 510, user byte 0.
inline constexpr uint64_t MASTER_TOC_SIGNATURE_OFFSET = 510 * FRAME_BYTES + FRAME_USER_OFFSET;

// True when the file is larger than the signature's end, a whole number of
// 2064-byte frames, and carries "SACDMTOC" where frame 510's user data starts.
bool is_2064_image(const std::filesystem::path& path);

}  // namespace orvisk::iso2064
