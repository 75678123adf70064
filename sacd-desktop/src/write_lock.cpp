/*
 * Defines a single mutex shared across the program.
 */
#include "sacd_desktop/write_lock.hpp"

namespace sacd_desktop::write_lock {

std::mutex WRITE;

}  // namespace sacd_desktop::write_lock
