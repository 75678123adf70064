/*
 * Compares the file lists read from a disc's ISO 9660 and UDF trees and refuses the disc if they
 * disagree. Each list becomes a map from an upper-cased path to a FileSpan, which describes where
 * the data lies in sectors. The maps must hold the same paths, and each pair of spans must match
 * in start, size and runs. The first difference found ends the check with an error.
 */
#include "sacd_core/fs/crosscheck.hpp"
#include "sacd_core/base/geometry.hpp"

#include <map>

#include <fmt/format.h>

namespace sacd_core::fs::crosscheck {

namespace {


std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }

// Folds ASCII letters only; other bytes, including those of multi-byte UTF-8 characters, stay as
// they are.
std::string fold_key(const std::string& path) {
  std::string k = path;
  for (char& c : k) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return k;
}

std::string debug_key(const std::string& key) {
  std::string out = "\"";
  for (const char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

std::string debug_runs(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& runs) {
  std::string out = "[";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("({}, {})", runs[i].first, runs[i].second);
  }
  return out + "]";
}

FsResult<std::map<std::string, FileSpan>> build_map(const std::vector<FsFile>& files, const char* tree) {
  std::map<std::string, FileSpan> m;
  for (const auto& f : files) {
    std::string key = fold_key(f.path);
    // Paths that differ only in letter case collide here too. Keeping either one would hide the
    // other from the comparison.
    if (m.contains(key)) {
      return refuse(fmt::format(
          "FS cross-check: {} tree has two files normalising to {} (e.g. version-suffix duplicates) - refusing to "
          "guess which extent set is authoritative",
          tree, debug_key(key)));
    }
    m.emplace(std::move(key), file_span(f.extents));
  }
  return m;
}

}  // namespace

// Rounds each extent up to whole sectors and joins neighbours, so the same data split differently
// compares equal. With 2048-byte sectors, 5000 bytes at 100 take 3 sectors; a further 2048 bytes
// at 103 extend that run to (100, 4).
FileSpan file_span(const std::vector<iso9660::Extent>& extents) {
  FileSpan s;
  if (extents.empty()) return s;
  s.start_lsn = extents.front().start;
  for (const auto& e : extents) {
    const std::uint64_t count = (std::uint64_t{e.length} + geometry::SECTOR_SIZE - 1) / geometry::SECTOR_SIZE;
    s.sectors += count;
    // An empty extent adds no run, so it cannot separate two runs that touch.
    if (count == 0) continue;
    if (!s.runs.empty() && std::uint64_t{s.runs.back().first} + s.runs.back().second == e.start) {
      s.runs.back().second += count;
    } else {
      s.runs.emplace_back(e.start, count);
    }
  }
  return s;
}

std::string debug_span(const FileSpan& s) {
  return fmt::format("FileSpan {{ start_lsn: {}, sectors: {}, runs: {} }}", s.start_lsn, s.sectors,
                     debug_runs(s.runs));
}

FsResult<void> cross_check_inventories(const std::vector<FsFile>& iso, const std::vector<FsFile>& udf) {
  auto iso_map = build_map(iso, "ISO9660");
  if (!iso_map) return std::unexpected(iso_map.error());
  auto udf_map = build_map(udf, "UDF");
  if (!udf_map) return std::unexpected(udf_map.error());
  // Both directions are checked, which also guarantees that the lookup with at() further down
  // finds its key.
  for (const auto& [key, span] : *iso_map) {
    if (!udf_map->contains(key)) {
      return refuse(fmt::format("FS cross-check: file {} is in the ISO9660 tree but not the UDF tree", debug_key(key)));
    }
  }
  for (const auto& [key, span] : *udf_map) {
    if (!iso_map->contains(key)) {
      return refuse(fmt::format("FS cross-check: file {} is in the UDF tree but not the ISO9660 tree", debug_key(key)));
    }
  }
  for (const auto& [key, a] : *iso_map) {
    const FileSpan& b = udf_map->at(key);
    // An empty file has no place: ISO 9660 records an empty extent somewhere,
    // UDF records no extent at all, and both mean the same file.
    if (a.sectors == 0 && b.sectors == 0) continue;
    if (a.start_lsn != b.start_lsn || a.sectors != b.sectors) {
      return refuse(fmt::format("FS cross-check: file {} differs - ISO9660 {} vs UDF {}", debug_key(key),
                                debug_span(a), debug_span(b)));
    }
    // Start and total can agree while the data does not: runs (100, 2), (200, 2) and (100, 1),
    // (300, 3) both start at 100 and span 4 sectors.
    if (a.runs != b.runs) {
      return refuse(fmt::format(
          "FS cross-check: file {} starts at the same LSN and spans the same {} sector(s) in both file systems, but "
          "its data lies in different places - ISO9660 runs {} vs UDF runs {}",
          debug_key(key), a.sectors, debug_runs(a.runs), debug_runs(b.runs)));
    }
  }
  return {};
}

}  // namespace sacd_core::fs::crosscheck
