#pragma once
// Names for temporary files; the library's io layer makes them.
#include "sacd_core/io/write.hpp"
#include "sacd_desktop/platform.hpp"

namespace sacd_desktop {

using sacd_core::io::format_suffix;
using sacd_core::io::unique_suffix;
using sacd_core::io::UNIQUE_SUFFIX_COUNTER;

}  // namespace sacd_desktop
