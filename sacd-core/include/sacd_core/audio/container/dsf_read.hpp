#pragma once
// Opens a DSF file for the checks: its head and its tag as raw bytes. Nothing
// is validated here; buffers grow as bytes arrive, never from a size the file
// claims, and anything but a regular file is refused without blocking.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "sacd_core/base/error.hpp"

namespace sacd_core::audio::container::dsf_read {

// The largest ID3v2 tag: a 10-byte header and a 28-bit size.
inline constexpr std::uint64_t kMaxTagBytes = 10 + ((1U << 28) - 1);

struct DsfFile {
  std::vector<std::uint8_t> head;       // 92 bytes, more for a longer fmt chunk, fewer for a short file
  std::vector<std::uint8_t> tag_bytes;  // from the metadata pointer on; empty without a usable pointer
  std::uint64_t file_size = 0;

  static std::expected<DsfFile, sacd_core::error::SacdError> open(const std::filesystem::path& path);
};

}  // namespace sacd_core::audio::container::dsf_read
