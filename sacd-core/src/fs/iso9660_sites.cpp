// The pointer and Area TOC length sites of the ISO 9660 directory tree.
#include <fmt/format.h>

#include "sacd_core/fs/iso9660.hpp"

namespace sacd_core::fs::iso9660 {

namespace {

std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }

}  // namespace

FsResult<void> collect_dir_record_sites(const ByteSource& src, std::uint64_t block_size, std::uint32_t extent_lba,
                                        std::uint32_t data_length, std::set<std::uint32_t>& visited,
                                        std::uint64_t depth, const std::string& path,
                                        std::vector<sites::PointerSite>& pointers,
                                        std::vector<sites::TocLengthSite>& toc_lengths, WalkBudget* budget) {
  using sites::BothEndian32;
  using sites::SiteKind;
  WalkBudget fresh;
  if (budget == nullptr) budget = &fresh;
  if (depth > MAX_DEPTH) return refuse(fmt::format("ISO9660 directory nesting exceeds {} (malformed or cyclic)", MAX_DEPTH));
  if (data_length > MAX_DIR_BYTES) {
    return refuse(fmt::format("ISO9660 directory claims {} bytes, above the {}-byte limit", data_length, MAX_DIR_BYTES));
  }
  if (!visited.insert(extent_lba).second) {
    return refuse(fmt::format("ISO9660 directory extent LBA {} visited twice (cyclic tree)", extent_lba));
  }
  if (data_length == 0 || block_size == 0) return {};
  std::uint64_t pos = block_size * extent_lba;
  if (auto spent = budget->spend_bytes(src, pos, data_length); !spent) return spent;
  const std::uint64_t end = pos + data_length;
  while (pos < end) {
    auto parsed = DirRecord::parse(src, pos);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) {
      pos = (pos / block_size + 1) * block_size;
      continue;
    }
    if (auto spent = budget->spend_entry(src); !spent) return spent;
    const DirRecord& rec = **parsed;
    pointers.push_back({BothEndian32{pos + 2, pos + 6}, fmt::format("dirrec@{}.extent", pos), rec.extent_lba,
                        SiteKind::AbsoluteLsn});
    pointers.push_back({BothEndian32{pos + 10, pos + 14}, fmt::format("dirrec@{}.data_len", pos), rec.data_length,
                        SiteKind::Unchanged});
    if (rec.file_id.size() == 1 && (rec.file_id[0] == 0x00 || rec.file_id[0] == 0x01)) {
      pos += rec.len_dr;
      continue;
    }
    const std::string child = path + "/" + file_id_to_name(rec.file_id);
    if (rec.is_directory) {
      if (auto r = collect_dir_record_sites(src, block_size, rec.extent_lba, rec.data_length, visited, depth + 1,
                                            child, pointers, toc_lengths, budget);
          !r) {
        return r;
      }
    } else if (const auto toc = sites::toc_file_from_bridge_path(child)) {
      for (const auto& s : toc_lengths) {
        if (s.label.find(child) != std::string::npos) {
          return refuse(fmt::format(
              "ISO9660: {} is recorded in more than one directory record; the standard fixes the length of the file, "
              "not of a piece of it - refusing to rewrite it",
              child));
        }
      }
      toc_lengths.push_back({sites::IsoDataLength{pos + 10, pos + 14}, fmt::format("ISO9660 dirrec {}", child),
                             rec.data_length, *toc});
    }
    pos += rec.len_dr;
  }
  return {};
}

}  // namespace sacd_core::fs::iso9660
