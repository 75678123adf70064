/*
 * Hashes a whole file with FNV-1a through a 1 MiB buffer, so memory use does not grow with the
 * file; a read of zero bytes ends the loop, and open and read errors go back unchanged.
 */
#include "sacd_core/safety/hash.hpp"

#include <vector>

#include "sacd_core/io/write.hpp"

namespace sacd_core::hash {

std::expected<std::uint64_t, std::error_code> fnv1a64_file(const std::filesystem::path& path) {
  auto file = io::open_existing(path, false);
  if (!file) return std::unexpected(file.error());
  std::vector<std::uint8_t> buffer(1 << 20);
  Fnv1a64 h;
  std::uint64_t at = 0;
  for (;;) {
    auto n = io::pread_all(*file, at, buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    h.update(std::span(buffer.data(), *n));
    at += *n;
  }
  return h.value();
}

}  // namespace sacd_core::hash
