#pragma once
// Names for temporary files that no other write of this process, of another
// process, or of a later process reusing the id can produce.
#include <atomic>
#include <cstdint>
#include <string>

#include "sacd_desktop/platform.hpp"

namespace sacd_desktop {

// Suffixes handed out so far by this process.
extern std::atomic<std::uint64_t> UNIQUE_SUFFIX_COUNTER;

// "<process id>-<counter before this call>-<nanoseconds since 1970>", in
// decimal without leading zeros. Never fails.
std::string unique_suffix();

// The suffix text from its three parts.
std::string format_suffix(std::uint32_t process_id, std::uint64_t counter, platform::u128 unix_ns);

}  // namespace sacd_desktop
