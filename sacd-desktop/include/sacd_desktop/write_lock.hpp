#pragma once
#include <mutex>

namespace sacd_desktop::write_lock {

// Held for the whole body of every desktop command that writes an image or a
// backup, so that at most one of them runs at a time. It guards no data.
extern std::mutex WRITE;

}  // namespace sacd_desktop::write_lock
