/*
 * Adds up element 2 of the entries in the master text and track text lists into one 32-bit total.
 */
#include "sacd_core/records/decode_warning.hpp"

namespace sacd_core::decode_warning {

std::uint32_t RepairReport::total_slots_de_aliased() const {
  std::uint32_t total = 0;
  for (const auto& c : master_text) total += c[2];
  for (const auto& c : track_text) total += c[2];
  return total;
}

}  // namespace sacd_core::decode_warning
