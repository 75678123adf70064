#pragma once
#include <filesystem>

namespace sacd_desktop {

// The per-user configuration folder: "orvisk" inside the platform's
// configuration base folder (platform::config_base). Computed afresh on every
// call; does not create the folder. Empty when no base folder can be found.
std::filesystem::path config_dir();

// Permissions of the configuration folder where this system creates it: it
// may hold the Discogs token and a library the desktop program loads.
inline constexpr unsigned CONFIG_FOLDER_MODE = 0700;

}  // namespace sacd_desktop
