#include "orvisk/iso2064.hpp"

#include <array>
#include <cstring>

#include "sacd_core/io/file.hpp"

namespace orvisk::iso2064 {

bool is_2064_image(const std::filesystem::path& path) {
  // The file layer takes regular files only and never blocks on a pipe.
  auto file = sacd_core::file::ReadFile::open(path);
  if (!file) return false;
  const uint64_t size = file->size();
  if (size <= MASTER_TOC_SIGNATURE_OFFSET + 7 || size % FRAME_BYTES != 0) return false;
  std::array<std::uint8_t, 8> sig{};
  if (!file->seek(MASTER_TOC_SIGNATURE_OFFSET) || !file->read_exact(sig)) return false;
  return std::memcmp(sig.data(), "SACDMTOC", sig.size()) == 0;
}

}  // namespace orvisk::iso2064
