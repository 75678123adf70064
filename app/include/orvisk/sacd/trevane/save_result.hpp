#pragma once
// What a save hands back: the report of a save that stood, or why it did not
// (a refusal sentence, the plan's own edit error, or a write that was flushed
// but could not be read back, with everything known about it).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sacd_core/records/edit_types.hpp"

namespace orvisk::model {

// The in-place path wrote `sectors` 2048-byte sectors.
struct SectorPatch {
  std::uint64_t sectors = 0;
  bool operator==(const SectorPatch&) const = default;
};
// The rebuild path replaced the whole image.
struct FullRewrite {
  bool operator==(const FullRewrite&) const = default;
};
using WriteMethod = std::variant<SectorPatch, FullRewrite>;

struct SaveReport {
  bool ok = true;
  std::string backup_path;
  WriteMethod write_method = SectorPatch{};
  std::uint64_t iso_size_after = 0;
  // The gate's lines about what the disc already had come first.
  std::vector<std::string> warnings;
  std::size_t pre_existing_warning_count = 0;
  std::vector<std::string> collateral;
  bool operator==(const SaveReport&) const = default;
};

// The front end's form: "ok", "backupPath", "writeMethod" ({"kind":
// "sectorPatch","sectors":n} or {"kind":"fullRewrite"}), "isoSizeAfter",
// "warnings", "preExistingWarningCount", "collateral".
nlohmann::ordered_json to_json(const SaveReport& report);

}  // namespace orvisk::model

namespace orvisk::sacd::trevane::writeback {

// The backup as checked just after a write could not be read back.
struct BackupCheck {
  struct Intact {
    bool has_checksum;  // the manifest records a payload hash
    bool operator==(const Intact&) const = default;
  };
  struct Damaged {
    std::string why;
    bool operator==(const Damaged&) const = default;
  };
  struct Unreadable {
    std::string why;
    bool operator==(const Unreadable&) const = default;
  };
  std::variant<Intact, Damaged, Unreadable> value;
  bool operator==(const BackupCheck&) const = default;
};

// A write that was flushed but could not be read back; its marker stays.
struct UnverifiedWrite {
  std::string iso_path;
  std::string why;
  std::string backup_path;
  std::string marker_path;
  std::optional<std::string> rollback_blocked;  // nothing: a roll-back can be done now
  BackupCheck backup_check;
  std::uint64_t sectors = 0;
  std::uint64_t iso_size_expected = 0;
  std::uint32_t attempts = 0;

  // The sentences in the user's language.
  std::string edit_line() const;
  std::string backup_line() const;
  // The head line, the edit, the backup and the roll-back, in that order.
  std::vector<std::string> lines() const;
  bool operator==(const UnverifiedWrite&) const = default;
};

struct Refused {
  std::string sentence;
  bool operator==(const Refused&) const = default;
};
struct EditRefused {
  sacd_core::edit_types::EditError error;
  bool operator==(const EditRefused&) const = default;
};
struct Unverified {
  UnverifiedWrite write;
  bool operator==(const Unverified&) const = default;
};
using SaveError = std::variant<Refused, EditRefused, Unverified>;

}  // namespace orvisk::sacd::trevane::writeback
