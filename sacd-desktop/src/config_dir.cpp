/*
 * Places the program's own folder under the platform's configuration base; no base gives an empty
 * path.
 */
#include "sacd_desktop/config_dir.hpp"

#include "sacd_desktop/platform.hpp"

namespace sacd_desktop {

std::filesystem::path config_dir() {
  std::filesystem::path base = platform::config_base();
  if (base.empty()) return {};
  return base / "orvisk";
}

}  // namespace sacd_desktop
