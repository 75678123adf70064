#pragma once
// Writes a whole file so that a reader sees the old file or the new one, never
// a mixture: the bytes go to a temporary file beside the target, are flushed
// to the storage device and renamed over the target, and the folder entry is
// flushed too.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace sacd_desktop {

struct AtomicWriteOptions {
  unsigned file_mode = 0666;    // permissions of the new file (before the umask)
  unsigned folder_mode = 0777;  // permissions of folders created on the way
};

// Creates the target's missing parent folders, then writes `bytes` to
// "<path>.<unique_suffix>.tmp" (created exclusively), flushes it, renames it
// over `path` and flushes the folder. On failure the temporary file is
// removed, the target is left as it was and the error of the failed step is
// returned. A failure to flush the folder after the rename is reported too,
// though the target then already holds the new bytes.
std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes,
                                                  const AtomicWriteOptions& options = {});
std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                                  const AtomicWriteOptions& options = {});

}  // namespace sacd_desktop
