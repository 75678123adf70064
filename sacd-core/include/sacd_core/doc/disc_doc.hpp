#pragma once
// The image map: the "SACD IMAGE MAP" document that accounts for every
// sector of an image in four sections (the head against the volume layout,
// the file-system area at the head, the image region by region, totals with
// a sector balance), and the counts behind its totals.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <utility>

#include "sacd_core/doc/doc_args.hpp"
#include "sacd_core/doc/print.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/file.hpp"

namespace sacd_core::disc_doc {

struct DocCounts {
  std::uint64_t blocks_described = 0;
  std::uint64_t sectors_described = 0;
  std::uint64_t not_parsed_bytes = 0;
  std::uint64_t reserved_bytes = 0;
  std::uint64_t refusals = 0;
  std::uint64_t unassigned_sectors = 0;
  std::uint64_t fs_head_sectors = 0;
  std::uint64_t fs_head_unnamed = 0;
  std::uint64_t fs_tail_sectors = 0;
  std::uint64_t fs_tail_unnamed = 0;
  std::uint64_t fs_parsed = 0;
  std::uint64_t fs_not_parsed = 0;
  std::uint64_t fs_not_parsed_bytes = 0;
  std::uint64_t fs_reserved_bytes = 0;
  std::uint64_t zero_sectors = 0;
  std::uint64_t audio_sectors = 0;
  std::uint64_t audio_detailed = 0;
  std::uint64_t total_sectors = 0;
  std::uint64_t balance_sum = 0;
  // (major, minor) of the Master TOC; none without one.
  std::optional<std::pair<std::uint8_t, std::uint8_t>> spec_version;
  bool operator==(const DocCounts&) const = default;
};

// The checks made before any output: an image of 2064-byte sectors, then an
// asked range that touches no audio sector.
std::optional<DocRefusal> refusal_before_map(const std::filesystem::path& image_path, const read::Disc& disc,
                                             const DocArgs& args);

// Writes the map of the image `disc` was imported from to `out`. Every
// handle opened on the image carries `observer`. Nothing is written when the
// result is a refusal of `refusal_before_map` or the image does not open.
std::expected<DocCounts, DocRefusal> write_disc_doc(const std::filesystem::path& image_path, const read::Disc& disc,
                                                    const DocArgs& args, DocSink& out,
                                                    file::ReadObserver observer = {});

}  // namespace sacd_core::disc_doc
