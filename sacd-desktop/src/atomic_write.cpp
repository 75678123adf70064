#include "sacd_desktop/atomic_write.hpp"

#include "sacd_desktop/platform.hpp"
#include "sacd_desktop/unique_suffix.hpp"

namespace sacd_desktop {

std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes,
                                                  const AtomicWriteOptions& options) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    if (auto made = platform::create_folders(folder, options.folder_mode); !made) return made;
  }

  // Appended piece by piece: `"." + std::string` makes GCC 12 warn
  // (-Wrestrict, a false positive) in optimised builds.
  std::filesystem::path temp = path;
  temp += ".";
  temp += unique_suffix();
  temp += ".tmp";

  auto file = platform::create_exclusive(temp, options.file_mode);
  if (!file) return std::unexpected(file.error());

  // From here on the temporary file is ours: every failure removes it.
  if (auto written = platform::write_all(*file, bytes); !written) {
    (void)file->close();
    platform::remove_quietly(temp);
    return written;
  }
  return sacd_core::io::publish(*file, temp, path);
}

std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                                  const AtomicWriteOptions& options) {
  return atomic_write(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options);
}

}  // namespace sacd_desktop
