#include "orvisk_bridge/commands.hpp"
#include "sacd_core/base/tool.hpp"

namespace orvisk {

namespace build {
// When this build was configured, decimal Unix seconds (generated).
extern const char* const BUILT;
}  // namespace build

namespace {

constexpr const char* ARCH =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#else
    "unknown";
#endif

constexpr const char* SYSTEM =
#if defined(__linux__)
    "linux";
#else
    "unknown";
#endif

}  // namespace

BackendInfo backend_info() {
  return BackendInfo{"Orvisk", std::string(sacd_core::tool::PROGRAM_VERSION), "Orvisk maintainers",
                     std::string(ARCH) + "-" + SYSTEM, build::BUILT};
}

}  // namespace orvisk
