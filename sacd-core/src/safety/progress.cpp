/*
 * Gives each save phase its fixed text name; a value outside the listed phases falls back to
 * "assembling" instead of failing.
 */
#include "sacd_core/safety/progress.hpp"

namespace sacd_core::save {

std::string_view wire_name(SaveProgress::Phase p) {
  switch (p) {
    case SaveProgress::Phase::Assembling: return "assembling";
    case SaveProgress::Phase::Verifying: return "verifying";
    case SaveProgress::Phase::BackingUp: return "backingUp";
    case SaveProgress::Phase::Finalizing: return "finalizing";
  }
  return "assembling";
}

}  // namespace sacd_core::save
