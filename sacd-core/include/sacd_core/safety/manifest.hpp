#pragma once
// A backup folder's record ("manifest.json"), its integrity value and its
// read-me: the text forms written into every backup folder and read back
// before a backup is trusted.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sacd_core::backup {

enum class BackupKind : std::uint8_t { Sectors, FullFile };

// "sectors" or "full_file".
std::string_view kind_word(BackupKind k);

struct SectorRange {
  std::uint32_t start_lsn = 0;
  std::uint32_t count = 0;
  bool operator==(const SectorRange&) const = default;
};

// A block of the disc's audio that ties a backup to its disc.
struct Fingerprint {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  std::uint64_t hash = 0;
  bool operator==(const Fingerprint&) const = default;
};

// A stored check outcome; kinds numbered as the catalogue's outcomes.
struct RecordedOutcome {
  enum class Kind : std::uint8_t { Pass, Fail, NotApplicable, Undecidable, IoUnavailable };
  Kind kind = Kind::Pass;
  std::string message;  // empty for Pass and NotApplicable
  bool operator==(const RecordedOutcome&) const = default;
};

struct BaselineRecord {
  std::vector<std::pair<std::string, RecordedOutcome>> outcomes;
  bool operator==(const BaselineRecord&) const = default;
};

struct Manifest {
  std::string iso_path;
  std::uint64_t iso_size_before = 0;
  std::string timestamp;
  std::string tool_version;
  BackupKind kind = BackupKind::Sectors;
  std::vector<SectorRange> ranges;
  std::optional<Fingerprint> fingerprint;
  std::optional<std::uint64_t> payload_hash;
  std::optional<std::uint64_t> integrity;
  std::optional<BaselineRecord> baseline;
  bool operator==(const Manifest&) const = default;
};

// The pretty JSON text of the manifest (no final line break); the error is
// the writer's message (a text that is not UTF-8).
std::expected<std::string, std::string> manifest_text(const Manifest& m);

// The manifest in a text by the strict reading rules (object or array forms,
// own keys once, unknown keys skipped, exact unsigned integers); nothing on
// any damage.
std::optional<Manifest> parse_manifest_text(std::string_view text);

// FNV-1a 64 over the identity record of a backup followed by its payload.
std::uint64_t manifest_integrity(std::string_view iso_path, std::uint64_t iso_size_before, BackupKind kind,
                                 std::span<const SectorRange> ranges, const std::optional<Fingerprint>& fingerprint,
                                 std::span<const std::uint8_t> payload);

// The read-me for people, CR LF line ends.
std::string readme_text(const Manifest& m);

}  // namespace sacd_core::backup
