/*
 * Pins the texts and keys that errors show to the outside. Diag codes are checked on their own and
 * again wrapped in a SacdError, which must pass on the code's debug form and key unchanged. The
 * SacdError kinds then get their own table of display text, debug text and key, and after that
 * come errors made from errno values and std::error_code. Both tables gather the variant indexes
 * they have visited and compare the count at the end, so a row that is dropped by mistake is
 * noticed.
 */
#include "sacd_core/base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "sacd_core/base/diag.hpp"

using sacd_core::diag::Diag;
using sacd_core::diag::IoErrorKind;
using sacd_core::error::SacdError;
using IoKind = SacdError::Io::Kind;

TEST(Diag, DebugFormAndCatalogKeyOfEveryCode) {
  struct Case {
    Diag diag;
    // A code without fields prints as its bare name; one with fields adds them in braces, with
    // texts quoted and escaped and numbers plain.
    std::string debug;
    // The key cannot be worked out from the debug name: NotABackupFolder sits under main. instead
    // of diag., and RestoreWouldTruncateRealData is cut to diag.restore_would_truncate.
    std::string key;
  };
  // Paths with quotes in them show that the debug form escapes its texts. The four
  // AreaSectorUnreadable rows are one code whose key follows the kind, using the same keys as the
  // matching SacdError kinds; with no error number to carry, Other maps to diag.io_other_no_code.
  const Case cases[] = {
      {Diag::NoReadableArea{}, "NoReadableArea", "diag.no_readable_area"},
      {Diag::BackupRangeTooLarge{}, "BackupRangeTooLarge", "diag.backup_range_too_large"},
      {Diag::BackupRangeOverflow{}, "BackupRangeOverflow", "diag.backup_range_overflow"},
      {Diag::IsoChangedDuringBackup{}, "IsoChangedDuringBackup", "diag.iso_changed_during_backup"},
      {Diag::BackupManifestBuildFailed{"disk full"}, "BackupManifestBuildFailed { detail: \"disk full\" }", "diag.backup_manifest_build_failed"},
      {Diag::BackupCopyIncomplete{}, "BackupCopyIncomplete", "diag.backup_copy_incomplete"},
      {Diag::NotABackupFolder{}, "NotABackupFolder", "main.not_backup_folder"},
      {Diag::BackupManifestMissing{}, "BackupManifestMissing", "diag.backup_manifest_missing"},
      {Diag::BackupManifestMissingShort{}, "BackupManifestMissingShort", "diag.backup_manifest_missing_short"},
      {Diag::BackupManifestDamaged{}, "BackupManifestDamaged", "diag.backup_manifest_damaged"},
      {Diag::BackupSectorsMissing{}, "BackupSectorsMissing", "diag.backup_sectors_missing"},
      {Diag::BackupSectorDataMissingForProof{}, "BackupSectorDataMissingForProof", "diag.backup_sector_data_missing_for_proof"},
      {Diag::BackupSectorDataIntegrity{}, "BackupSectorDataIntegrity", "diag.backup_sector_data_integrity"},
      {Diag::BackupPayloadCorrupt{}, "BackupPayloadCorrupt", "diag.backup_payload_corrupt"},
      {Diag::BackupProtectedByUnfinishedWrite{}, "BackupProtectedByUnfinishedWrite", "diag.backup_protected_by_unfinished_write"},
      {Diag::WriteAlreadyMarked{"backup_1, backup_2"}, "WriteAlreadyMarked { names: \"backup_1, backup_2\" }", "diag.write_already_marked"},
      {Diag::BackupManifestSectorMismatch{}, "BackupManifestSectorMismatch", "diag.backup_manifest_sector_mismatch"},
      {Diag::BackupIndexManifestDisagree{}, "BackupIndexManifestDisagree", "diag.backup_index_manifest_disagree"},
      {Diag::BackupSizeImplausible{}, "BackupSizeImplausible", "diag.backup_size_implausible"},
      {Diag::BackupImageRolledBack{"/m/a \"b\".iso"}, "BackupImageRolledBack { path: \"/m/a \\\"b\\\".iso\" }", "diag.backup_image_rolled_back"},
      {Diag::BackupImageRebuiltAfter{"/m/a \"b\".iso"}, "BackupImageRebuiltAfter { path: \"/m/a \\\"b\\\".iso\" }", "diag.backup_image_rebuilt_after"},
      {Diag::BackupSectorsFromOtherDisc{"/m/a \"b\".iso"}, "BackupSectorsFromOtherDisc { path: \"/m/a \\\"b\\\".iso\" }", "diag.backup_sectors_from_other_disc"},
      {Diag::BackupDiscMismatch{"/m/a \"b\".iso"}, "BackupDiscMismatch { path: \"/m/a \\\"b\\\".iso\" }", "diag.backup_disc_mismatch"},
      {Diag::BackupIdentityUnverified{"/m/a \"b\".iso"}, "BackupIdentityUnverified { path: \"/m/a \\\"b\\\".iso\" }", "diag.backup_identity_unverified"},
      {Diag::BackupIdentityNoFingerprint{"/m/a \"b\".iso"}, "BackupIdentityNoFingerprint { path: \"/m/a \\\"b\\\".iso\" }", "diag.backup_identity_no_fingerprint"},
      {Diag::BackupIdentityUnjudged{"/m/a.iso"}, "BackupIdentityUnjudged { path: \"/m/a.iso\" }", "diag.backup_identity_unjudged"},
      {Diag::BackupAudioDiffers{"/m/a.iso"}, "BackupAudioDiffers { path: \"/m/a.iso\" }", "diag.backup_audio_differs"},
      {Diag::BackupRangeInconsistent{7}, "BackupRangeInconsistent { index: 7 }", "diag.backup_range_inconsistent"},
      {Diag::FullBackupOriginalMissing{}, "FullBackupOriginalMissing", "diag.full_backup_original_missing"},
      {Diag::FullBackupSizeMismatch{}, "FullBackupSizeMismatch", "diag.full_backup_size_mismatch"},
      {Diag::RestoreTargetIsBackup{}, "RestoreTargetIsBackup", "diag.restore_target_is_backup"},
      {Diag::RestoreSizeMismatch{}, "RestoreSizeMismatch", "diag.restore_size_mismatch"},
      {Diag::RestoreNotProven{1234}, "RestoreNotProven { lsn: 1234 }", "diag.restore_not_proven"},
      {Diag::RestoreWouldTruncateRealData{1234}, "RestoreWouldTruncateRealData { lsn: 1234 }", "diag.restore_would_truncate"},
      {Diag::RestoreContentMismatch{}, "RestoreContentMismatch", "diag.restore_content_mismatch"},
      {Diag::TooManyBackupsOneTimestamp{}, "TooManyBackupsOneTimestamp", "diag.too_many_backups_one_timestamp"},
      {Diag::AreaTocNoMagic{1234}, "AreaTocNoMagic { lsn: 1234 }", "diag.area_toc_no_magic"},
      {Diag::AreaTocOverlapsMaster{1234}, "AreaTocOverlapsMaster { lsn: 1234 }", "diag.area_toc_overlaps_master"},
      {Diag::PathIsADirectory{}, "PathIsADirectory", "diag.path_is_a_directory"},
      {Diag::PathNotUtf8{"/m/b.iso"}, "PathNotUtf8 { path: \"/m/b.iso\" }", "diag.path_not_utf8"},
      {Diag::RestoreTargetNotRegularFile{"/m/fifo"}, "RestoreTargetNotRegularFile { path: \"/m/fifo\" }",
       "diag.restore_target_not_regular_file"},
      {Diag::RestoreInterrupted{"/m/a.iso", "/b/backup_1"},
       "RestoreInterrupted { path: \"/m/a.iso\", backup: \"/b/backup_1\" }", "diag.restore_interrupted"},
      {Diag::ImageBusy{"/m/a.iso"}, "ImageBusy { path: \"/m/a.iso\" }", "diag.image_busy"},
      {Diag::BackupProtectionUnknown{"/m"}, "BackupProtectionUnknown { path: \"/m\" }",
       "diag.backup_protection_unknown"},
      {Diag::RestoreTargetNotSacd{"/m/keys"}, "RestoreTargetNotSacd { path: \"/m/keys\" }",
       "diag.restore_target_not_sacd"},
      {Diag::RestoreBackupNotSacd{}, "RestoreBackupNotSacd", "diag.restore_backup_not_sacd"},
      {Diag::AreaSectorUnreadable{IoErrorKind::Truncated}, "AreaSectorUnreadable { kind: Truncated }",
       "diag.truncated"},
      {Diag::AreaSectorUnreadable{IoErrorKind::NotFound}, "AreaSectorUnreadable { kind: NotFound }",
       "diag.io_not_found"},
      {Diag::AreaSectorUnreadable{IoErrorKind::PermissionDenied},
       "AreaSectorUnreadable { kind: PermissionDenied }", "diag.io_permission_denied"},
      {Diag::AreaSectorUnreadable{IoErrorKind::Other}, "AreaSectorUnreadable { kind: Other }",
       "diag.io_other_no_code"},
  };
  // Holds variant indexes, so rows that differ only in their field values count once.
  std::set<std::size_t> codes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(c.diag.debug(), c.debug);
    EXPECT_EQ(c.diag.key(), c.key);
    // A localized error displays the code's debugging form, never a sentence.
    SacdError e = SacdError::localized(c.diag);
    EXPECT_EQ(e.display(), c.debug);
    // The wrapper adds its name in debug() only; display() above gives the bare form of the code.
    EXPECT_EQ(e.debug(), "Localized(" + c.debug + ")");
    EXPECT_EQ(e.catalog_key(), c.key);
    codes.insert(c.diag.value.index());
  }
  // The 50 rows hold 47 codes, as AreaSectorUnreadable appears four times. The number is written
  // out, so a row for a new code needs it raised too.
  EXPECT_EQ(codes.size(), 47U);
  // Fixes one code number, so that a change which shifts it is caught. It is not the row's place
  // in the table, which is 38 counted from zero.
  EXPECT_EQ(static_cast<int>(Diag(Diag::PathIsADirectory{}).code()), 37);
}

TEST(SacdError, DisplayDebugAndKeyOfEveryVariant) {
  struct Case {
    SacdError error;
    std::string display;
    std::string debug;
    // Empty when the error has no catalog entry, as with Malformed, which carries its own text.
    std::optional<std::string> key;
  };
  // For Io the kind decides the display text: NotFound and PermissionDenied have fixed sentences,
  // and only Other shows the system's message. An Other without an error number leaves the code
  // field out of debug() and changes its key from diag.io_other to diag.io_other_no_code.
  const Case cases[] = {
      {SacdError::Io{IoKind::NotFound, 2, "No such file or directory"},
       "The file could not be found - it may have been moved or deleted.",
       "Io { kind: NotFound, code: 2, message: \"No such file or directory\" }", "diag.io_not_found"},
      {SacdError::Io{IoKind::PermissionDenied, 13, "Permission denied"},
       "Access to the file was denied - it may be open in another program, or read-only.",
       "Io { kind: PermissionDenied, code: 13, message: \"Permission denied\" }", "diag.io_permission_denied"},
      {SacdError::Io{IoKind::Other, 5, "Input/output error"}, "Could not access the file: Input/output error",
       "Io { kind: Other, code: 5, message: \"Input/output error\" }", "diag.io_other"},
      {SacdError::Io{IoKind::Other, std::nullopt, "stream broke"}, "Could not access the file: stream broke",
       "Io { kind: Other, message: \"stream broke\" }", "diag.io_other_no_code"},
      {SacdError::NotSacd{},
       "This file is not a SACD disc image - it has no SACD master directory. Make sure it is an SACD ISO, "
       "not a CD, DVD or Blu-ray image.",
       "NotSacd", "diag.not_sacd"},
      {SacdError::Truncated{},
       "This ISO is incomplete or damaged - it ends before the disc structures the reader needs. It may be "
       "a partial download or a corrupted copy.",
       "Truncated", "diag.truncated"},
      {SacdError::Malformed{"missing SACDMTOC magic"}, "missing SACDMTOC magic",
       "Malformed(\"missing SACDMTOC magic\")", std::nullopt},
      {SacdError::IsoMissing{"/m/disc.iso"},
       "the original ISO is no longer at /m/disc.iso - use \"Locate ISO\u2026\" to point at where it is now",
       "IsoMissing(\"/m/disc.iso\")", "diag.iso_missing"},
      {SacdError::localized(Diag::AreaTocNoMagic{1234}), "AreaTocNoMagic { lsn: 1234 }",
       "Localized(AreaTocNoMagic { lsn: 1234 })", "diag.area_toc_no_magic"},
      {SacdError::localized(Diag::NotABackupFolder{}), "NotABackupFolder", "Localized(NotABackupFolder)",
       "main.not_backup_folder"},
  };
  std::set<std::size_t> kinds;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    auto key = c.error.catalog_key();
    // The key is copied into a std::string, so that both sides have the same optional type and two
    // empty optionals compare equal.
    EXPECT_EQ(key ? std::optional<std::string>(std::string(*key)) : std::nullopt, c.key);
    kinds.insert(c.error.value().index());
  }
  // The size is taken from the variant itself, so adding a kind without adding a row fails here.
  // Four Io rows and two Localized rows count once each.
  EXPECT_EQ(kinds.size(), std::variant_size_v<SacdError::Value>);
}

// The original errno must survive next to the kind, because several numbers share a kind: EACCES
// and EPERM both become PermissionDenied, and EIO falls under Other.
TEST(SacdError, IoFromPlatformErrors) {
  struct Case {
    int err;
    IoKind kind;
  };
  for (auto c : {Case{ENOENT, IoKind::NotFound}, Case{EACCES, IoKind::PermissionDenied},
                 Case{EPERM, IoKind::PermissionDenied}, Case{EIO, IoKind::Other}}) {
    SacdError e = SacdError::from_errno(c.err);
    const auto* io = e.get_if<SacdError::Io>();
    // Stops the test before the pointer is used, in case the error is not an Io.
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->kind, c.kind);
    EXPECT_EQ(io->code, c.err);
    EXPECT_FALSE(io->message.empty());
  }
  // The wording after the colon is the one glibc gives for EIO, so it depends on the platform's C
  // library.
  EXPECT_EQ(SacdError::from_errno(EIO).display(), "Could not access the file: Input/output error");
  // With a number present the key is diag.io_other and not the variant for errors without one.
  EXPECT_EQ(SacdError::from_errno(EIO).catalog_key(), "diag.io_other");

  // make_error_code on an errc value gives the generic category, whose numbers are errno values;
  // that is why the code can be compared with ENOENT below.
  SacdError from_ec = SacdError::from_error_code(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(from_ec.get_if<SacdError::Io>()->kind, IoKind::NotFound);
  EXPECT_EQ(from_ec.get_if<SacdError::Io>()->code, ENOENT);
}

TEST(SacdError, DebugFormEscapesWhatCannotBePrintedAsIs) {
  // Texts are quoted with escapes; bytes that are not UTF-8 show as \x{..}.
  EXPECT_EQ(SacdError::malformed("tab\there \"q\" \\ \xE2\x80\xA8 \xFF end").debug(),
            "Malformed(\"tab\\there \\\"q\\\" \\\\ \\u{2028} \\x{ff} end\")");
  // A printable letter outside ASCII stays as it is: C3 A9 is one character. The second C3 starts
  // a two-byte sequence that never ends, so it is shown as a byte.
  EXPECT_EQ(SacdError::malformed("caf\xC3\xA9 \xC3").debug(), "Malformed(\"caf\xC3\xA9 \\x{c3}\")");
}
