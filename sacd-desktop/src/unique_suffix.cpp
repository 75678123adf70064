/*
 * Joins the process id, a process-wide counter and the time in nanoseconds into a suffix; the
 * counter tells apart calls that read the same time.
 */
#include "sacd_desktop/unique_suffix.hpp"

#include <fmt/format.h>

namespace sacd_desktop {

std::atomic<std::uint64_t> UNIQUE_SUFFIX_COUNTER{0};

namespace {

std::string u128_decimal(platform::u128 v) {
  if (v == 0) return "0";
  std::string digits;
  while (v != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return {digits.rbegin(), digits.rend()};
}

}  // namespace

std::string format_suffix(std::uint32_t process_id, std::uint64_t counter, platform::u128 unix_ns) {
  return fmt::format("{}-{}-{}", process_id, counter, u128_decimal(unix_ns));
}

std::string unique_suffix() {
  // Relaxed order is enough: the increment is atomic, and no other data is published through it.
  const std::uint64_t counter = UNIQUE_SUFFIX_COUNTER.fetch_add(1, std::memory_order_relaxed);
  return format_suffix(platform::process_id(), counter, platform::unix_time_ns());
}

}  // namespace sacd_desktop
