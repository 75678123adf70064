/*
 * Gives each diagnostic a name, a message catalog key and a debug text. A diagnostic is a variant,
 * and its position in that variant picks the row of one table that holds both name and key. One
 * kind of diagnostic, the unreadable area sector, takes its key from the I/O error it carries
 * instead. The debug text is put together from whichever known fields the held type has.
 */
#include "sacd_core/base/diag.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

#include <array>

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::diag {
namespace {

// Both views point at string literals, so they stay valid for the whole run and can be handed out
// freely.
struct CodeInfo {
  std::string_view name;
  std::string_view key;
};

// Rows are found by variant index, so they must stand in the same order as the alternatives of
// Diag::Value. The array takes its size from the variant: a surplus row does not compile, but a
// forgotten one leaves an empty row at the end, and swapped rows go unnoticed by the compiler.
constexpr std::array<CodeInfo, std::variant_size_v<Diag::Value>> kCodes{{
    {"NoReadableArea", "diag.no_readable_area"},
    {"BackupRangeTooLarge", "diag.backup_range_too_large"},
    {"BackupRangeOverflow", "diag.backup_range_overflow"},
    {"IsoChangedDuringBackup", "diag.iso_changed_during_backup"},
    {"BackupManifestBuildFailed", "diag.backup_manifest_build_failed"},
    {"BackupCopyIncomplete", "diag.backup_copy_incomplete"},
    {"NotABackupFolder", "main.not_backup_folder"},
    {"BackupManifestMissing", "diag.backup_manifest_missing"},
    {"BackupManifestMissingShort", "diag.backup_manifest_missing_short"},
    {"BackupManifestDamaged", "diag.backup_manifest_damaged"},
    {"BackupSectorsMissing", "diag.backup_sectors_missing"},
    {"BackupSectorDataMissingForProof", "diag.backup_sector_data_missing_for_proof"},
    {"BackupSectorDataIntegrity", "diag.backup_sector_data_integrity"},
    {"BackupPayloadCorrupt", "diag.backup_payload_corrupt"},
    {"BackupProtectedByUnfinishedWrite", "diag.backup_protected_by_unfinished_write"},
    {"WriteAlreadyMarked", "diag.write_already_marked"},
    {"BackupManifestSectorMismatch", "diag.backup_manifest_sector_mismatch"},
    {"BackupIndexManifestDisagree", "diag.backup_index_manifest_disagree"},
    {"BackupSizeImplausible", "diag.backup_size_implausible"},
    {"BackupImageRolledBack", "diag.backup_image_rolled_back"},
    {"BackupImageRebuiltAfter", "diag.backup_image_rebuilt_after"},
    {"BackupSectorsFromOtherDisc", "diag.backup_sectors_from_other_disc"},
    {"BackupDiscMismatch", "diag.backup_disc_mismatch"},
    {"BackupIdentityUnverified", "diag.backup_identity_unverified"},
    {"BackupIdentityNoFingerprint", "diag.backup_identity_no_fingerprint"},
    {"BackupRangeInconsistent", "diag.backup_range_inconsistent"},
    {"FullBackupOriginalMissing", "diag.full_backup_original_missing"},
    {"FullBackupSizeMismatch", "diag.full_backup_size_mismatch"},
    {"RestoreTargetIsBackup", "diag.restore_target_is_backup"},
    {"RestoreSizeMismatch", "diag.restore_size_mismatch"},
    {"RestoreNotProven", "diag.restore_not_proven"},
    {"RestoreWouldTruncateRealData", "diag.restore_would_truncate"},
    {"RestoreContentMismatch", "diag.restore_content_mismatch"},
    {"TooManyBackupsOneTimestamp", "diag.too_many_backups_one_timestamp"},
    {"AreaTocNoMagic", "diag.area_toc_no_magic"},
    {"AreaTocOverlapsMaster", "diag.area_toc_overlaps_master"},
    {"AreaSectorUnreadable", ""},
    {"PathIsADirectory", "diag.path_is_a_directory"},
    {"PathIsNotARegularFile", "diag.path_is_not_a_regular_file"},
    {"PathNotUtf8", "diag.path_not_utf8"},
    {"RestoreTargetNotRegularFile", "diag.restore_target_not_regular_file"},
    {"RestoreInterrupted", "diag.restore_interrupted"},
    {"ImageBusy", "diag.image_busy"},
    {"BackupProtectionUnknown", "diag.backup_protection_unknown"},
    {"RestoreTargetNotSacd", "diag.restore_target_not_sacd"},
    {"RestoreBackupNotSacd", "diag.restore_backup_not_sacd"},
    {"BackupIdentityUnjudged", "diag.backup_identity_unjudged"},
    {"BackupAudioDiffers", "diag.backup_audio_differs"},
}};

// These overloads let Diag::debug format a field by its type alone: text is quoted and escaped,
// numbers are printed in decimal, and an I/O kind appears by name. A field of another type may
// need an overload of its own.
std::string field_debug(const std::string& v) { return debug_text::quoted(v); }
std::string field_debug(std::uint64_t v) { return fmt::format("{}", v); }
std::string field_debug(std::uint32_t v) { return fmt::format("{}", v); }
std::string field_debug(IoErrorKind v) { return std::string(name(v)); }

}  // namespace

std::string_view name(IoErrorKind k) {
  switch (k) {
    case IoErrorKind::Truncated: return "Truncated";
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::Other: return "Other";
  }
  // Reached only by a value outside the enumerators, which is treated like Other.
  return "Other";
}

// Relies on the Code values following the order of the table. at() throws std::out_of_range for a
// code beyond the last row, rather than reading past it.
std::string_view name(Diag::Code c) { return kCodes.at(static_cast<std::size_t>(c)).name; }

std::string_view Diag::name() const { return diag::name(code()); }

// Writes the name, then the fields in braces. The order of the tests below fixes the order of the
// output, whatever order a type declares its members in: an index of 3 and an lsn of 510 always
// read as index: 3, lsn: 510.
std::string Diag::debug() const {
  std::string out(name());
  std::vector<std::string> fields;
  std::visit(
      [&fields](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Each test is settled at compile time for the type at hand, so a type without the member
        // simply skips the line. A member whose name is not listed here is left out of the text
        // without any warning, so a new field name needs a line of its own.
        if constexpr (requires { v.detail; }) fields.push_back(fmt::format("detail: {}", field_debug(v.detail)));
        if constexpr (requires { v.index; }) fields.push_back(fmt::format("index: {}", field_debug(v.index)));
        if constexpr (requires { v.kind; }) fields.push_back(fmt::format("kind: {}", field_debug(v.kind)));
        if constexpr (requires { v.lsn; }) fields.push_back(fmt::format("lsn: {}", field_debug(v.lsn)));
        if constexpr (requires { v.names; }) fields.push_back(fmt::format("names: {}", field_debug(v.names)));
        if constexpr (requires { v.path; }) fields.push_back(fmt::format("path: {}", field_debug(v.path)));
        if constexpr (requires { v.backup; }) fields.push_back(fmt::format("backup: {}", field_debug(v.backup)));
        (void)sizeof(T);
      },
      value);
  // The doubled braces print as single ones. Without any fields the result is the bare name, with
  // no empty braces behind it.
  if (!fields.empty()) out += fmt::format(" {{ {} }}", fmt::join(fields, ", "));
  return out;
}

std::string_view Diag::key() const {
  // The table row for this type has an empty key, because the message depends on why the read
  // failed. The test must therefore come before the table lookup, or callers would get the empty
  // key.
  if (const auto* u = std::get_if<AreaSectorUnreadable>(&value)) {
    switch (u->kind) {
      case IoErrorKind::Truncated: return "diag.truncated";
      case IoErrorKind::NotFound: return "diag.io_not_found";
      case IoErrorKind::PermissionDenied: return "diag.io_permission_denied";
      case IoErrorKind::Other: return "diag.io_other_no_code";
    }
    return "diag.io_other_no_code";
  }
  // at() also covers a variant that lost its value in a failed assignment: its index is then
  // variant_npos, and the call throws.
  return kCodes.at(value.index()).key;
}

// The move constructor below is promised to be noexcept, so an exception inside it would end the
// program. The assertion turns an alternative whose move may throw into a compile error.
static_assert(std::is_nothrow_move_constructible_v<Diag::Value>);
// Defaulted here and not in the class, so the variant's code for copying, moving and destroying is
// generated in this file alone.
Diag::Diag(const Diag&) = default;
Diag::Diag(Diag&&) noexcept = default;
Diag& Diag::operator=(const Diag&) = default;
Diag& Diag::operator=(Diag&&) noexcept = default;
Diag::~Diag() = default;
bool Diag::operator==(const Diag&) const = default;

}  // namespace sacd_core::diag
