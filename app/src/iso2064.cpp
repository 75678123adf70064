#include "orvisk/iso2064.hpp"

#include <cstring>
#include <fstream>

namespace orvisk::iso2064 {

bool is_2064_image(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  if (size <= MASTER_TOC_SIGNATURE_OFFSET + 7 || size % FRAME_BYTES != 0) return false;
  char sig[8];
  in.seekg(static_cast<std::streamoff>(MASTER_TOC_SIGNATURE_OFFSET));
  if (!in.read(sig, sizeof sig)) return false;
  return std::memcmp(sig, "SACDMTOC", 8) == 0;
}

}  // namespace orvisk::iso2064
