/*
 * Decodes a path's native string and encodes it as UTF-8.
 */
#include "orvisk/path_text.hpp"

#include "sacd_core/text/utf8.hpp"

namespace orvisk {

std::string path_text(const std::filesystem::path& path) {
  return sacd_core::utf8::encode(sacd_core::utf8::decode(path.native()));
}

}  // namespace orvisk
