#pragma once
// The catalogue before and after a write: whether the write made the disc
// worse, what the edit declared differently, and whether a restored image
// answers its stored baseline as before.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/safety/manifest.hpp"

namespace sacd_core::writegate {

using conformance::registry::CatalogId;
using conformance::registry::CheckOutcome;

// One catalogue run, in catalogue order.
using Outcomes = std::vector<std::pair<CatalogId, CheckOutcome>>;

struct Baseline {
  Outcomes outcomes;
  // The stored form: every outcome with its message.
  backup::BaselineRecord to_record() const;
};

struct InPlace {
  bool operator==(const InPlace&) const = default;
};
struct InPlaceDeclared {
  bool charsets_changed = false;
  bool album_sequence_changed = false;
  bool weblink_lists_changed = false;
  bool area_toc_pad_changed = false;
  bool operator==(const InPlaceDeclared&) const = default;
};
struct Rebuild {
  bool operator==(const Rebuild&) const = default;
};
using WritePath = std::variant<InPlace, InPlaceDeclared, Rebuild>;

// InPlace when the two layouts declare the same things, else InPlaceDeclared.
WritePath in_place_for(std::span<const read::Region> before, std::span<const read::Region> after);

struct StillFailing {
  std::string id, message;
  bool operator==(const StillFailing&) const = default;
};
struct ExcusedNotApplicable {
  std::string id;
  bool operator==(const ExcusedNotApplicable&) const = default;
};
struct StillUndecided {
  std::string id, message;
  bool operator==(const StillUndecided&) const = default;
};
using GateWarning = std::variant<StillFailing, ExcusedNotApplicable, StillUndecided>;

struct Violation {
  std::string id, message;
  bool operator==(const Violation&) const = default;
};
struct Blinded {
  std::string id;
  bool operator==(const Blinded&) const = default;
};
struct Unparseable {
  std::string id, message;
  bool operator==(const Unparseable&) const = default;
};
struct MissingId {
  std::string id;
  bool operator==(const MissingId&) const = default;
};
using DeltaReason = std::variant<Violation, Blinded, Unparseable, MissingId>;

struct IoDecline {
  std::string text;
  std::string id;
  bool after = false;
  bool operator==(const IoDecline&) const = default;
};

struct Passed {
  std::vector<GateWarning> warnings;
  bool operator==(const Passed&) const = default;
};
struct Refused {
  std::vector<DeltaReason> reasons;
  bool operator==(const Refused&) const = default;
};
struct Unreadable {
  std::vector<IoDecline> declines;
  bool operator==(const Unreadable&) const = default;
};
using GateVerdict = std::variant<Passed, Refused, Unreadable>;

// Nothing when no outcome is unreadable; else one decline per unreadable check.
std::optional<std::vector<IoDecline>> baseline_is_usable(const Outcomes& outcomes);

// The Master TOC's declared text channels: N and per channel (present, code).
struct DeclaredSets {
  std::uint8_t count = 0;
  std::vector<std::pair<bool, std::uint8_t>> channels;
  bool operator==(const DeclaredSets&) const = default;
};
std::optional<DeclaredSets> declared_sets(std::span<const read::Region> regions);

// (LSN of each Area TOC, whether it declares a web-link list), layout order.
std::vector<std::pair<std::uint64_t, bool>> declared_weblink_lists(std::span<const read::Region> regions);

GateVerdict delta(const Outcomes& baseline, const Outcomes& after, const WritePath& path);

// The result of comparing a fresh run with a stored baseline.
struct ChangedCheckSet {
  std::vector<std::string> only_in_record;
  std::vector<std::string> only_in_run;
  bool operator==(const ChangedCheckSet&) const = default;
};
struct Differing {
  std::string id;
  backup::RecordedOutcome stored;
  backup::RecordedOutcome current;
  bool operator==(const Differing&) const = default;
};
using BaselineComparison = std::variant<ChangedCheckSet, std::vector<Differing>>;

BaselineComparison compare_to_baseline(const backup::BaselineRecord& record, const Outcomes& outcomes);

}  // namespace sacd_core::writegate
