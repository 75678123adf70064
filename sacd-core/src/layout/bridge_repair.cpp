/*
 * Offers two repairs for bridge discs, one for lengths and positions in the file system and one
 * for UDF descriptor checksums. Both refuse a disc that is not an image and hand back a non-bridge
 * disc unchanged. The first runs transform_bridge_into on the disc as it stands and compares the
 * result with the source bytes to tell whether anything changed. The second patches an in-memory
 * copy of the first master region. Results come back in a new Disc.
 */
#include "sacd_core/layout/bridge_repair.hpp"

#include <fmt/format.h>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/layout/bridge_move.hpp"

namespace sacd_core::reflow {

namespace {

using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;

ReflowError io_error(std::string text) { return ReflowError::FsTransform{fs::FsError::io(std::move(text))}; }

// Whether `bytes` are exactly the source's bytes at [offset, offset + size).
std::expected<bool, ReflowError> same_as_source(const read::Disc& disc, std::uint64_t offset,
                                                const std::vector<std::uint8_t>& bytes) {
  auto read = read_span(disc.source_iso, offset, bytes.size());
  if (!read) return std::unexpected(io_error(read.error()));
  return *read == bytes;
}

}  // namespace

std::expected<std::pair<read::Disc, bool>, ReflowError> repair_bridge_toc_lengths(const read::Disc& disc) {
  if (disc.is_not_an_image()) return std::unexpected(ReflowError::Unrecognised{});
  auto bridge = source_is_bridge(disc.source_iso);
  if (!bridge) return std::unexpected(bridge.error());
  if (!*bridge) return std::pair{disc, false};
  auto rewritten = transform_bridge_into(disc.source_iso, disc);
  if (!rewritten) return std::unexpected(rewritten.error());
  // Starts as false so that a head which cannot be compared, being of another kind or another
  // size, counts as changed.
  bool unchanged = false;
  const auto* head = disc.master.empty() ? nullptr : disc.master.front().get_if<OpaqueRegion>();
  const auto* new_head = rewritten->master.empty() ? nullptr : rewritten->master.front().get_if<BytesRegion>();
  if (head && new_head && new_head->bytes.size() == head->len) {
    auto same = same_as_source(disc, head->offset, new_head->bytes);
    if (!same) return std::unexpected(same.error());
    unchanged = *same;
  }
  // Without a tail, the answer from the head stands.
  if (unchanged && disc.tail) {
    const auto* tail = disc.tail->get_if<OpaqueRegion>();
    const auto* streamed = rewritten->tail ? rewritten->tail->get_if<read::StreamedTail>() : nullptr;
    // The rewritten bytes may be shorter than the old tail, since the rest is padding taken from
    // the source. Just the rewritten part needs comparing.
    unchanged = tail && streamed && tail->len >= streamed->fs_bytes.size();
    if (unchanged) {
      auto same = same_as_source(disc, tail->offset, streamed->fs_bytes);
      if (!same) return std::unexpected(same.error());
      unchanged = *same;
    }
  }
  // The rewritten disc is returned even when the flag is false; its bytes then equal the source's
  // but are held in memory.
  return std::pair{std::move(*rewritten), !unchanged};
}

std::expected<std::pair<read::Disc, std::vector<std::uint64_t>>, ReflowError> repair_udf_descriptor_crcs(
    const read::Disc& disc) {
  using Result = std::pair<read::Disc, std::vector<std::uint64_t>>;
  if (disc.is_not_an_image()) return std::unexpected(ReflowError::Unrecognised{});
  auto bridge = source_is_bridge(disc.source_iso);
  if (!bridge) return std::unexpected(bridge.error());
  if (!*bridge) return Result{disc, {}};
  auto src = fs::ByteSource::open(disc.source_iso);
  if (!src) {
    return std::unexpected(
        io_error(fmt::format("cannot open the image to repair its UDF descriptors: {}", src.error().display())));
  }
  // A missing anchor means there is nothing to repair, not an error.
  auto anchor = fs::udf::Avdp::parse_at(*src, 256);
  if (!anchor) return Result{disc, {}};
  std::vector<std::uint64_t> offsets;
  for (const auto extent : {anchor->main_vds, anchor->reserve_vds}) {
    auto descs = fs::udf::read_vds_extent(*src, extent);
    // An extent that cannot be read is skipped, so descriptors in the other one are still
    // repaired.
    if (!descs) continue;
    for (const auto& d : *descs) offsets.push_back(fs::udf::vol_desc_offset(d));
  }
  if (offsets.empty() || disc.master.empty()) return Result{disc, {}};
  std::vector<std::uint8_t> bytes;
  // `base` is the source offset of bytes[0]. It stays zero for a region already held in memory.
  std::uint64_t base = 0;
  if (const auto* o = disc.master.front().get_if<OpaqueRegion>()) {
    auto read = read_span(disc.source_iso, o->offset, o->len);
    if (!read) return std::unexpected(io_error(read.error()));
    bytes = std::move(*read);
    base = o->offset;
  } else if (const auto* b = disc.master.front().get_if<BytesRegion>()) {
    bytes = b->bytes;
  } else {
    return Result{disc, {}};
  }
  std::vector<std::uint64_t> repaired;
  for (const std::uint64_t t : offsets) {
    // The order of the tests keeps the unsigned subtractions from wrapping. In a four-sector
    // buffer with base 0, a descriptor at the start of sector 4 passes the first two tests, but
    // zero bytes remain, so it is skipped.
    if (t < base || t - base > bytes.size() || bytes.size() - (t - base) < geometry::SECTOR_SIZE) continue;
    std::span<std::uint8_t, geometry::SECTOR_SIZE> sector(bytes.data() + (t - base), geometry::SECTOR_SIZE);
    // The list holds sector numbers, not byte offsets.
    if (fs::udf::repair_descriptor_crc_in_place(sector)) repaired.push_back(t / geometry::SECTOR_SIZE);
  }
  // Returning the original disc keeps its first region in its old form when no checksum needed
  // repair.
  if (repaired.empty()) return Result{disc, {}};
  read::Disc out = disc;
  out.master.front() = BytesRegion{OpaqueKind::PreMaster, std::move(bytes)};
  return Result{std::move(out), std::move(repaired)};
}

}  // namespace sacd_core::reflow
