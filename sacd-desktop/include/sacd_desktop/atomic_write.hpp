#pragma once
// Whole-file writes that a reader sees as the old file or the new one; the
// library's io layer makes them.
#include "sacd_core/io/write.hpp"

namespace sacd_desktop {

using sacd_core::io::atomic_write;
using sacd_core::io::AtomicWriteOptions;

}  // namespace sacd_desktop
