#pragma once
// The closed list of structured diagnostic codes carried by
// SacdError::Localized. Most are refusals of the backup, restore and
// unfinished-write marker operations; a few come from opening an image.
// Their sentences live in the message catalogs; `key` names the entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace sacd_core::diag {

// The kind of input/output failure a diagnostic can carry.
enum class IoErrorKind : std::uint8_t { Truncated, NotFound, PermissionDenied, Other };

std::string_view name(IoErrorKind k);

struct Diag {
  enum class Code : std::uint8_t {
    NoReadableArea,
    BackupRangeTooLarge,
    BackupRangeOverflow,
    IsoChangedDuringBackup,
    BackupManifestBuildFailed,
    BackupCopyIncomplete,
    NotABackupFolder,
    BackupManifestMissing,
    BackupManifestMissingShort,
    BackupManifestDamaged,
    BackupSectorsMissing,
    BackupSectorDataMissingForProof,
    BackupSectorDataIntegrity,
    BackupPayloadCorrupt,
    BackupProtectedByUnfinishedWrite,
    WriteAlreadyMarked,
    BackupManifestSectorMismatch,
    BackupIndexManifestDisagree,
    BackupSizeImplausible,
    BackupImageRolledBack,
    BackupImageRebuiltAfter,
    BackupSectorsFromOtherDisc,
    BackupDiscMismatch,
    BackupIdentityUnverified,
    BackupIdentityNoFingerprint,
    BackupRangeInconsistent,
    FullBackupOriginalMissing,
    FullBackupSizeMismatch,
    RestoreTargetIsBackup,
    RestoreSizeMismatch,
    RestoreNotProven,
    RestoreWouldTruncateRealData,
    RestoreContentMismatch,
    TooManyBackupsOneTimestamp,
    AreaTocNoMagic,
    AreaTocOverlapsMaster,
    AreaSectorUnreadable,
    PathIsADirectory,
    PathIsNotARegularFile,
    PathNotUtf8,
    RestoreTargetNotRegularFile,
    RestoreInterrupted,
    ImageBusy,
    BackupProtectionUnknown,
    RestoreTargetNotSacd,
    RestoreBackupNotSacd,
    BackupIdentityUnjudged,
    BackupAudioDiffers,
  };

  struct NoReadableArea {
    bool operator==(const NoReadableArea&) const = default;
  };
  struct BackupRangeTooLarge {
    bool operator==(const BackupRangeTooLarge&) const = default;
  };
  struct BackupRangeOverflow {
    bool operator==(const BackupRangeOverflow&) const = default;
  };
  struct IsoChangedDuringBackup {
    bool operator==(const IsoChangedDuringBackup&) const = default;
  };
  struct BackupManifestBuildFailed {
    std::string detail;
    bool operator==(const BackupManifestBuildFailed&) const = default;
  };
  struct BackupCopyIncomplete {
    bool operator==(const BackupCopyIncomplete&) const = default;
  };
  struct NotABackupFolder {
    bool operator==(const NotABackupFolder&) const = default;
  };
  struct BackupManifestMissing {
    bool operator==(const BackupManifestMissing&) const = default;
  };
  struct BackupManifestMissingShort {
    bool operator==(const BackupManifestMissingShort&) const = default;
  };
  struct BackupManifestDamaged {
    bool operator==(const BackupManifestDamaged&) const = default;
  };
  struct BackupSectorsMissing {
    bool operator==(const BackupSectorsMissing&) const = default;
  };
  struct BackupSectorDataMissingForProof {
    bool operator==(const BackupSectorDataMissingForProof&) const = default;
  };
  struct BackupSectorDataIntegrity {
    bool operator==(const BackupSectorDataIntegrity&) const = default;
  };
  struct BackupPayloadCorrupt {
    bool operator==(const BackupPayloadCorrupt&) const = default;
  };
  struct BackupProtectedByUnfinishedWrite {
    bool operator==(const BackupProtectedByUnfinishedWrite&) const = default;
  };
  struct WriteAlreadyMarked {
    std::string names;
    bool operator==(const WriteAlreadyMarked&) const = default;
  };
  struct BackupManifestSectorMismatch {
    bool operator==(const BackupManifestSectorMismatch&) const = default;
  };
  struct BackupIndexManifestDisagree {
    bool operator==(const BackupIndexManifestDisagree&) const = default;
  };
  struct BackupSizeImplausible {
    bool operator==(const BackupSizeImplausible&) const = default;
  };
  struct BackupImageRolledBack {
    std::string path;
    bool operator==(const BackupImageRolledBack&) const = default;
  };
  struct BackupImageRebuiltAfter {
    std::string path;
    bool operator==(const BackupImageRebuiltAfter&) const = default;
  };
  struct BackupSectorsFromOtherDisc {
    std::string path;
    bool operator==(const BackupSectorsFromOtherDisc&) const = default;
  };
  struct BackupDiscMismatch {
    std::string path;
    bool operator==(const BackupDiscMismatch&) const = default;
  };
  struct BackupIdentityUnverified {
    std::string path;
    bool operator==(const BackupIdentityUnverified&) const = default;
  };
  struct BackupIdentityNoFingerprint {
    std::string path;
    bool operator==(const BackupIdentityNoFingerprint&) const = default;
  };
  struct BackupIdentityUnjudged {
    std::string path;
    bool operator==(const BackupIdentityUnjudged&) const = default;
  };
  struct BackupAudioDiffers {
    std::string path;
    bool operator==(const BackupAudioDiffers&) const = default;
  };
  struct BackupRangeInconsistent {
    std::size_t index{};
    bool operator==(const BackupRangeInconsistent&) const = default;
  };
  struct FullBackupOriginalMissing {
    bool operator==(const FullBackupOriginalMissing&) const = default;
  };
  struct FullBackupSizeMismatch {
    bool operator==(const FullBackupSizeMismatch&) const = default;
  };
  struct RestoreTargetIsBackup {
    bool operator==(const RestoreTargetIsBackup&) const = default;
  };
  struct RestoreSizeMismatch {
    bool operator==(const RestoreSizeMismatch&) const = default;
  };
  struct RestoreNotProven {
    std::uint64_t lsn{};
    bool operator==(const RestoreNotProven&) const = default;
  };
  struct RestoreWouldTruncateRealData {
    std::uint64_t lsn{};
    bool operator==(const RestoreWouldTruncateRealData&) const = default;
  };
  struct RestoreContentMismatch {
    bool operator==(const RestoreContentMismatch&) const = default;
  };
  struct TooManyBackupsOneTimestamp {
    bool operator==(const TooManyBackupsOneTimestamp&) const = default;
  };
  struct AreaTocNoMagic {
    std::uint32_t lsn{};
    bool operator==(const AreaTocNoMagic&) const = default;
  };
  struct AreaTocOverlapsMaster {
    std::uint32_t lsn{};
    bool operator==(const AreaTocOverlapsMaster&) const = default;
  };
  struct AreaSectorUnreadable {
    IoErrorKind kind{};
    bool operator==(const AreaSectorUnreadable&) const = default;
  };
  struct PathIsADirectory {
    bool operator==(const PathIsADirectory&) const = default;
  };
  // A FIFO, device or socket where a disc image was expected.
  struct PathIsNotARegularFile {
    bool operator==(const PathIsNotARegularFile&) const = default;
  };
  // A path whose name cannot be written down in UTF-8, where it must be
  // recorded (a backup's manifest names the image it protects).
  struct PathNotUtf8 {
    std::string path;
    bool operator==(const PathNotUtf8&) const = default;
  };
  // The restore target is a folder, FIFO, device or socket.
  struct RestoreTargetNotRegularFile {
    std::string path;
    bool operator==(const RestoreTargetNotRegularFile&) const = default;
  };
  // A restore began writing and could not finish or prove it; the image's
  // unfinished-write marker names `backup`, which can put it back.
  struct RestoreInterrupted {
    std::string path;
    std::string backup;
    bool operator==(const RestoreInterrupted&) const = default;
  };
  // Another writer holds the image.
  struct ImageBusy {
    std::string path;
    bool operator==(const ImageBusy&) const = default;
  };
  // Whether an unfinished write still depends on a backup cannot be told:
  // `path` (the folder to look for markers in, or the backup folder itself)
  // could not be read.
  struct BackupProtectionUnknown {
    std::string path;
    bool operator==(const BackupProtectionUnknown&) const = default;
  };
  // The file a restore would write is not an SACD image: a restore replaces
  // nothing else.
  struct RestoreTargetNotSacd {
    std::string path;
    bool operator==(const RestoreTargetNotSacd&) const = default;
  };
  // The bytes a restore would leave do not read as an SACD image.
  struct RestoreBackupNotSacd {
    bool operator==(const RestoreBackupNotSacd&) const = default;
  };

  using Value = std::variant<
      NoReadableArea,
      BackupRangeTooLarge,
      BackupRangeOverflow,
      IsoChangedDuringBackup,
      BackupManifestBuildFailed,
      BackupCopyIncomplete,
      NotABackupFolder,
      BackupManifestMissing,
      BackupManifestMissingShort,
      BackupManifestDamaged,
      BackupSectorsMissing,
      BackupSectorDataMissingForProof,
      BackupSectorDataIntegrity,
      BackupPayloadCorrupt,
      BackupProtectedByUnfinishedWrite,
      WriteAlreadyMarked,
      BackupManifestSectorMismatch,
      BackupIndexManifestDisagree,
      BackupSizeImplausible,
      BackupImageRolledBack,
      BackupImageRebuiltAfter,
      BackupSectorsFromOtherDisc,
      BackupDiscMismatch,
      BackupIdentityUnverified,
      BackupIdentityNoFingerprint,
      BackupRangeInconsistent,
      FullBackupOriginalMissing,
      FullBackupSizeMismatch,
      RestoreTargetIsBackup,
      RestoreSizeMismatch,
      RestoreNotProven,
      RestoreWouldTruncateRealData,
      RestoreContentMismatch,
      TooManyBackupsOneTimestamp,
      AreaTocNoMagic,
      AreaTocOverlapsMaster,
      AreaSectorUnreadable,
      PathIsADirectory,
      PathIsNotARegularFile,
      PathNotUtf8,
      RestoreTargetNotRegularFile,
      RestoreInterrupted,
      ImageBusy,
      BackupProtectionUnknown,
      RestoreTargetNotSacd,
      RestoreBackupNotSacd,
      BackupIdentityUnjudged,
      BackupAudioDiffers>;

  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  Diag(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: codes convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  Diag(const Diag&);
  Diag(Diag&&) noexcept;
  Diag& operator=(const Diag&);
  Diag& operator=(Diag&&) noexcept;
  ~Diag();

  Code code() const { return static_cast<Code>(value.index()); }

  // The code's name ("AreaTocNoMagic").
  std::string_view name() const;

  // The debugging form: the name, and for a code with fields
  // " { field: value, ... }" (texts quoted).
  std::string debug() const;

  // The message-catalog key of the code's sentence. AreaSectorUnreadable is
  // worded as the SacdError its kind stands for: "diag.truncated",
  // "diag.io_not_found", "diag.io_permission_denied" or
  // "diag.io_other_no_code".
  std::string_view key() const;

  bool operator==(const Diag&) const;
};

std::string_view name(Diag::Code c);

}  // namespace sacd_core::diag
