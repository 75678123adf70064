#pragma once
// The order of verdicts inside one check, shared by every family: an
// unreadable read ends the check, the first failure in scan order wins, an
// item that could not be judged is remembered with its text, and a pass may
// need at least one tested item.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks {

using registry::CheckOutcome;

// The tail of every scan: Undecidable with `why` when `undecided`, else Pass
// when `applicable`, else NotApplicable.
CheckOutcome scan_verdict(bool applicable, bool undecided, std::string why);

// Whether a scan that tested nothing passes (Always) or is not applicable
// (NeedsItem).
enum class PassNeeds : bool { Always, NeedsItem };

// What a scan has met so far, short of an ending outcome.
class Scan {
 public:
  explicit Scan(PassNeeds needs = PassNeeds::Always) : needs_(needs) {}
  // An item could not be judged; the first text is kept.
  void undecided(std::string_view why) {
    if (!why_) why_ = std::string(why);
  }
  // An item was judged and held.
  void tested() { tested_ = true; }
  bool any_tested() const { return tested_; }
  CheckOutcome verdict() const {
    return scan_verdict(tested_ || needs_ == PassNeeds::Always, why_.has_value(), why_.value_or(std::string{}));
  }

 private:
  PassNeeds needs_;
  bool tested_ = false;
  std::optional<std::string> why_;
};

// An outcome that ends a scan at once (Fail, IoUnavailable, or whatever a
// reader handed back), or nothing to go on.
using Stop = std::optional<CheckOutcome>;

// Runs `body(scan)`; an outcome it returns ends the check, otherwise the
// scan's verdict does.
template <class Body>
CheckOutcome run_scan(PassNeeds needs, Body&& body) {
  Scan scan(needs);
  if (Stop stop = std::forward<Body>(body)(scan)) return std::move(*stop);
  return scan.verdict();
}

}  // namespace sacd_core::conformance::checks
