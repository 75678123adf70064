/*
 * Turns a finished scan's two flags into a verdict, where undecided outranks both pass and not
 * applicable.
 */
#include "sacd_core/conformance/scan.hpp"

namespace sacd_core::conformance::checks {

CheckOutcome scan_verdict(bool applicable, bool undecided, std::string why) {
  if (undecided) return CheckOutcome::undecidable(std::move(why));
  return applicable ? CheckOutcome::pass() : CheckOutcome::not_applicable();
}

}  // namespace sacd_core::conformance::checks
