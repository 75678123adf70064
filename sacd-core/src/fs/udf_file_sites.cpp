// The pointer, checksum and Area TOC length sites of the UDF file layer.
#include <fmt/format.h>

#include "fs/bytes.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace sacd_core::fs::udf_file {

namespace {

using sites::ChecksumSite;
using sites::PointerSite;
using sites::SiteKind;
using sites::U32Le;

// Every refusal in this unit goes out as the `unrecognised` kind, which keeps it apart from read
// errors, since those are passed on as they came.
std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }

// The runs of a File Entry's pieces, as absolute sectors.
void push_runs(const FileEntry& fe, std::uint32_t partition_start, const std::string& path, sites::SiteLists& out) {
  // Positions count blocks from the partition start, so `partition_start` is added, in 64 bits so
  // that the sum cannot wrap. The empty path stands for the root and is shown as "/".
  for (std::size_t i = 0; i < fe.pieces.size(); ++i) {
    out.runs.push_back({std::uint64_t{fe.pieces[i].position} + partition_start, fe.pieces[i].length,
                        fmt::format("UDF {} extent {}", path.empty() ? "/" : path, i)});
  }
}

}  // namespace

// Returns the name unchanged; `walk_udf_sites` passes each name through here when it builds the
// child path that `toc_file_from_bridge_path` is asked about.
std::string strip_udf_name(const std::string& name) { return name; }

// Decides from the recorded value which numbering a tag uses, because the two kinds are listed as
// different sites. With a partition start of 300 and block 5, a recorded 5 is listed as a
// partition block and 305 as an absolute LSN; anything else is refused. Should the partition start
// be 0, both numbers agree and the partition block wins.
FsResult<void> push_tag_location_site(const ByteSource& src, std::uint64_t tag_offset, std::uint64_t block,
                                      std::uint32_t partition_start, const std::string& label,
                                      std::vector<PointerSite>& pointers) {
  auto tag = src.read_at(tag_offset, 16);
  if (!tag) return std::unexpected(tag.error());
  const std::uint64_t T = bytes::le32(*tag, 12);
  const std::uint64_t absolute = block + partition_start;
  const std::string name = label + ".tag_location";
  if (T == block) {
    pointers.push_back({U32Le{tag_offset + 12}, name, block, SiteKind::PartitionBlock});
  } else if (T == absolute) {
    pointers.push_back({U32Le{tag_offset + 12}, name, absolute, SiteKind::AbsoluteLsn});
  } else {
    return refuse(fmt::format("{} Tag Location {} matches neither block {} nor absolute LSN {}", label, T, block, absolute));
  }
  return {};
}

// Lists what a File Entry holds itself: the position field of each piece, its Tag Location and its
// checksum. The runs are left to the caller, which treats Area TOC files differently. On an error
// the sites already pushed stay in `out`, so the lists are of use only after success.
FsResult<void> emit_fe_sites(const ByteSource& src, const FileEntry& fe, std::uint32_t partition_start,
                             sites::SiteLists& out) {
  for (std::size_t i = 0; i < fe.pieces.size(); ++i) {
    out.pointers.push_back({U32Le{fe.pieces[i].site}, fmt::format("UDF.FE@{}.extent{}", fe.offset, i),
                            fe.pieces[i].position, SiteKind::PartitionBlock});
  }
  if (auto r = push_tag_location_site(src, fe.offset, fe.block, partition_start, fmt::format("UDF.FE@{}", fe.offset),
                                      out.pointers);
      !r) {
    return r;
  }
  out.checksums.push_back(sites::checksum_site(fe.offset, fe.crc_length));
  return {};
}

// Lists the three fields that state an Area TOC file's size: its length in bytes, the length of
// its single extent and its count of recorded blocks. All checks come before the first push, so a
// refusal leaves `out` untouched.
FsResult<void> emit_toc_length_sites(const FileEntry& fe, sites::TocFile file, const std::string& path,
                                     std::vector<sites::TocLengthSite>& out) {
  if (fe.pieces.size() != 1) {
    return refuse(fmt::format(
        "UDF: {} is recorded in {} extents; the standard fixes the length of the file, not of a piece of it - "
        "refusing to rewrite it",
        path, fe.pieces.size()));
  }
  const AllocPiece& p = fe.pieces[0];
  if (p.extent_type != 0) {
    return refuse(fmt::format(
        "UDF: {} is recorded in a piece of extent type {} (not \"recorded and allocated\") - refusing to rewrite its "
        "length",
        path, p.extent_type));
  }
  // `site` is the byte of the descriptor's position field, and the Extent Length fills the four
  // bytes before it. A site at byte 100 puts the length at 96; a site below 4 would put it before
  // the start of the image.
  if (p.site < 4) {
    return refuse(fmt::format("UDF: {} allocation descriptor at byte {} leaves no room for its Extent Length", path, p.site));
  }
  out.push_back({sites::UdfInformationLength{fe.offset + 56}, fmt::format("UDF FE {} information_length", path),
                 fe.information_length, file});
  out.push_back({sites::UdfExtentLength{p.site - 4}, fmt::format("UDF FE {} extent_length", path), p.length, file});
  out.push_back({sites::UdfBlocksRecorded{fe.offset + 64}, fmt::format("UDF FE {} logical_blocks_recorded", path),
                 fe.logical_blocks_recorded, file});
  return {};
}

// Walks one directory depth first: its own File Entry and runs come first, then each File
// Identifier Descriptor, and then what that descriptor leads to. `visited` and `budget` are passed
// by reference through the whole recursion, so their totals cover the tree and not a single
// directory.
FsResult<void> walk_udf_sites(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block,
                              const std::string& path, std::uint32_t depth, std::set<std::uint32_t>& visited,
                              WalkBudget& budget, sites::SiteLists& out) {
  auto fe = enter_directory(src, partition_start, block, depth, visited);
  if (!fe) return std::unexpected(fe.error());
  if (auto r = emit_fe_sites(src, *fe, partition_start, out); !r) return r;
  push_runs(*fe, partition_start, path, out);
  auto data = read_directory(src, partition_start, *fe, budget);
  if (!data) return std::unexpected(data.error());
  const std::uint64_t info = fe->information_length;
  std::uint64_t pos = 0;
  while (pos < info) {
    const DirSpan* span = nullptr;
    auto parsed = fid_at(*data, pos, &span);
    if (!parsed) return std::unexpected(parsed.error());
    const DirSpan& s = *span;
    // An empty result without an error ends this directory early, and it is tested before an entry
    // is charged to the budget.
    if (!*parsed) break;
    if (auto spent = budget.spend_entry(src); !spent) return spent;
    const Fid& f = **parsed;
    const std::uint64_t end = pos + f.length;
    if (end > info) return refuse("UDF FID crosses the directory Information Length boundary (malformed)");
    if (f.icb.partition != 0) return refuse("UDF FID ICB partition reference != 0 (single-partition assumption)");
    // Field addresses are worked out as image offset plus a constant, which holds only while the
    // descriptor lies within one extent. In a span that starts at 0 and is 2048 long, a descriptor
    // at 2028 of length 40 ends at 2068 and is refused before any of its sites are listed.
    if (end > s.data_offset + s.length) {
      return refuse(fmt::format(
          "UDF FID at image byte {} spans a directory extent boundary; its fields have no single image address, so "
          "this image cannot be safely rewritten (refused)",
          f.offset));
    }
    out.pointers.push_back(
        {U32Le{f.offset + 24}, fmt::format("UDF.FID@{}.icb", f.offset), f.icb.location, SiteKind::PartitionBlock});
    // The block is derived from where the descriptor's first byte lies in the image: byte 1234944
    // is sector 603, which is block 303 when the partition starts at 300.
    if (auto r = push_tag_location_site(src, f.offset, f.offset / geometry::SECTOR_SIZE - partition_start, partition_start,
                                        fmt::format("UDF.FID@{}", f.offset), out.pointers);
        !r) {
      return r;
    }
    out.checksums.push_back(sites::checksum_site(f.offset, f.crc_length));
    // Moves on before the `continue` statements below; otherwise a parent or deleted entry would
    // be parsed again without end.
    pos = end;
    // Parent and deleted entries still occupy the directory and carry a tag, so their sites are
    // listed above, but what they point to is not entered.
    if (f.is_parent || f.is_deleted) continue;
    const std::string child = path + "/" + strip_udf_name(f.name);
    if (f.is_directory) {
      if (auto r = walk_udf_sites(src, partition_start, f.icb.location, child, depth + 1, visited, budget, out); !r) {
        return r;
      }
      continue;
    }
    auto file = enter_file(src, partition_start, f.icb.location, visited);
    if (!file) return std::unexpected(file.error());
    if (auto r = emit_fe_sites(src, *file, partition_start, out); !r) return r;
    // An Area TOC file gets length sites in place of runs, so `out.runs` holds directories and the
    // remaining files only.
    if (const auto toc = sites::toc_file_from_bridge_path(child)) {
      if (auto r = emit_toc_length_sites(*file, *toc, child, out.toc_lengths); !r) return r;
    } else {
      push_runs(*file, partition_start, child, out);
    }
  }
  return {};
}

// Resolves the File Set Descriptor, lists the two pointers that lead to it and to the root
// directory, then walks the tree from the root. The first error drops everything gathered so far.
FsResult<sites::SiteLists> udf_file_sites(const ByteSource& src, udf::ExtentAd vds) {
  auto r = resolve_fsd(src, vds);
  if (!r) return std::unexpected(r.error());
  const std::uint32_t P = r->partition_start;
  const Fsd& F = r->fsd;
  sites::SiteLists out;
  // This pointer lies inside the Logical Volume Descriptor, whose checksum is not listed here;
  // `emit_descriptor_sites` lists one for each such descriptor it is given.
  out.pointers.push_back(
      {U32Le{r->lvd.offset + 252}, "UDF.LVD.contents_use.fsd_block", F.block, SiteKind::PartitionBlock});
  out.pointers.push_back({U32Le{F.offset + 404}, "UDF.FSD.root_dir_icb", F.root_icb.location, SiteKind::PartitionBlock});
  if (auto t = push_tag_location_site(src, F.offset, F.block, P, "UDF.FSD", out.pointers); !t) {
    return std::unexpected(t.error());
  }
  out.checksums.push_back(sites::checksum_site(F.offset, F.crc_length));
  // One set and one budget serve the whole walk; making them anew per directory would lose track
  // of entries reached by two paths and of the total work.
  std::set<std::uint32_t> visited;
  WalkBudget budget;
  if (auto w = walk_udf_sites(src, P, F.root_icb.location, "", 0, visited, budget, out); !w) {
    return std::unexpected(w.error());
  }
  return out;
}

}  // namespace sacd_core::fs::udf_file
