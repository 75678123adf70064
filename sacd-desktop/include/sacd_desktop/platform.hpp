#pragma once
// The few operating-system services the helpers need besides the library's
// file layer (sacd_core/io/write.hpp): the per-user configuration base folder,
// the process id and the system clock.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "sacd_core/io/write.hpp"

namespace sacd_desktop::platform {

using sacd_core::io::u128;

// The folder under which the per-user configuration folder lives:
// "APPDATA" when it is an absolute path in valid UTF-8; otherwise
// $XDG_CONFIG_HOME when it is an absolute path; otherwise ~/.config (home
// from $HOME when absolute, else the password database). Empty when no home
// can be found. Never the shared temporary folder: it is writable by every
// user on this platform.
std::filesystem::path config_base();

// The folder under which the per-user state folder lives (what a program
// keeps of its own runs, such as the trace of a crash): $XDG_STATE_HOME when
// it is an absolute path, otherwise ~/.local/state. Empty when no home can
// be found.
std::filesystem::path state_base();

// The file primitives live in the library's io layer; the helpers use them
// under their old names.
using sacd_core::io::create_exclusive;
using sacd_core::io::create_folders;
using sacd_core::io::File;
using sacd_core::io::read_small_file;
using sacd_core::io::remove_quietly;
using sacd_core::io::rename_replace;
using sacd_core::io::sync;
using sacd_core::io::sync_folder;
using sacd_core::io::write_all;
namespace fault = sacd_core::io::fault;

using sacd_core::io::process_id;
using sacd_core::io::unix_time_ns;


}  // namespace sacd_desktop::platform
