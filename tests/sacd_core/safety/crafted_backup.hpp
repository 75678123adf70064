#pragma once
// Backup folders made by hand, as someone could hand one over: a manifest
// and payload of their choosing, with the checksums anyone can compute for
// them. Shared by the restore tests of the library and of both programs.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kit/files.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/hash.hpp"

namespace safety_test {

struct CraftedBackup {
  sacd_core::backup::Manifest m;
  std::string payload;  // "original.iso" or "sectors.bin"
};

inline std::span<const std::uint8_t> span_of(const std::string& s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// "sectors.bin" of these ranges: first sector and bytes (whole sectors).
inline std::string sectors_payload(const std::vector<std::pair<std::uint32_t, std::string>>& ranges) {
  std::string out;
  const auto u32 = [&out](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
  };
  u32(static_cast<std::uint32_t>(ranges.size()));
  for (const auto& [lsn, bytes] : ranges) {
    u32(lsn);
    u32(static_cast<std::uint32_t>(bytes.size() / 2048));
    out += bytes;
  }
  return out;
}

// Writes the folder with a payload hash and, for a sector backup, an
// integrity value that fit.
inline void write_crafted(const std::filesystem::path& folder, CraftedBackup c) {
  namespace backup = sacd_core::backup;
  std::filesystem::create_directories(folder);
  c.m.payload_hash = sacd_core::hash::fnv1a64(span_of(c.payload));
  if (c.m.kind == backup::BackupKind::Sectors)
    c.m.integrity = backup::manifest_integrity(c.m.iso_path, c.m.iso_size_before, c.m.kind, c.m.ranges, c.m.fingerprint,
                                               span_of(c.payload));
  kit::write_file(folder / (c.m.kind == backup::BackupKind::FullFile ? "original.iso" : "sectors.bin"), c.payload);
  kit::write_file(folder / "manifest.json", *backup::manifest_text(c.m));
}

// A sector backup of the disc at `image` (its audio starting at `audio`)
// that saves `count` sectors from `at` sectors into the audio, each byte
// changed, recording the image's path and length.
inline CraftedBackup changing_audio(const std::filesystem::path& image, std::uint32_t audio, std::uint32_t at,
                                    std::uint32_t count) {
  const std::uint32_t lsn = audio + at;
  std::string bytes = kit::read_file(image).substr(lsn * 2048ULL, count * 2048ULL);
  for (auto& c : bytes) c = static_cast<char>(c ^ 0x3c);
  CraftedBackup c;
  c.m.iso_path = image.string();
  c.m.iso_size_before = std::filesystem::file_size(image);
  c.m.ranges = {{lsn, count}};
  c.payload = sectors_payload({{lsn, bytes}});
  return c;
}

// The fingerprint a backup made by this program records for its ranges.
inline std::optional<sacd_core::backup::Fingerprint> true_fingerprint(const std::filesystem::path& image,
                                                                      std::uint32_t audio,
                                                                      const sacd_core::backup::Manifest& m) {
  auto file = sacd_core::io::open_existing(image, false);
  return sacd_core::backup::read_fingerprint(*file, audio, m.ranges);
}

// The whole fingerprint window saved with bytes of its own choosing, and
// the hash of those bytes as the fingerprint.
inline CraftedBackup forged_window(const std::filesystem::path& image, std::uint32_t audio) {
  CraftedBackup c = changing_audio(image, audio, 64, 128);
  const std::string saved = c.payload.substr(12);
  c.m.fingerprint = sacd_core::backup::Fingerprint{(audio + 64) * 2048ULL, sacd_core::backup::FINGERPRINT_LEN,
                                                  sacd_core::hash::fnv1a64(span_of(saved))};
  return c;
}

// Ranges {audio + 10, 2} of 0x11 and {audio + 11, 2} of 0x22, with the
// disc's true fingerprint.
inline CraftedBackup overlapping_ranges(const std::filesystem::path& image, std::uint32_t audio) {
  CraftedBackup c;
  c.m.iso_path = image.string();
  c.m.iso_size_before = std::filesystem::file_size(image);
  c.m.ranges = {{audio + 10, 2}, {audio + 11, 2}};
  c.m.fingerprint = true_fingerprint(image, audio, c.m);
  c.payload = sectors_payload({{audio + 10, std::string(4096, '\x11')}, {audio + 11, std::string(4096, '\x22')}});
  return c;
}

// One audio sector changed, the disc's true fingerprint, and `recorded` as
// the path the manifest names.
inline CraftedBackup recording_path(const std::filesystem::path& image, std::uint32_t audio, std::string recorded) {
  CraftedBackup c = changing_audio(image, audio, 10, 1);
  c.m.fingerprint = true_fingerprint(image, audio, c.m);
  c.m.iso_path = std::move(recorded);
  return c;
}

// A copy of the same rip: one range of changed audio sectors before the
// fingerprint window, with the disc's true fingerprint.
inline CraftedBackup same_rip_sectors(const std::filesystem::path& image, std::uint32_t audio) {
  CraftedBackup c = changing_audio(image, audio, 0, 32);
  c.m.fingerprint = true_fingerprint(image, audio, c.m);
  return c;
}

// A full copy of the same rip whose audio differs from the image's outside
// the fingerprint window, with the disc's true fingerprint.
inline CraftedBackup same_rip_full_file(const std::filesystem::path& image, std::uint32_t audio) {
  namespace backup = sacd_core::backup;
  CraftedBackup c;
  c.payload = kit::read_file(image);
  for (std::uint64_t i = 0; i < 2048; ++i) c.payload[(audio + 10) * 2048ULL + i] ^= 0x3c;
  c.m.iso_path = image.string();
  c.m.kind = backup::BackupKind::FullFile;
  c.m.iso_size_before = c.payload.size();
  auto file = sacd_core::io::open_existing(image, false);
  c.m.fingerprint = backup::read_fingerprint(*file, audio);
  return c;
}

}  // namespace safety_test
