/*
 * Rebuilds the file-system bytes at the head and tail of a bridge disc whose areas have been laid
 * out afresh. transform_bridge_into re-imports the source and uses restore_block_length to undo
 * length changes in a copy of the edited disc, which gives the layout before the edit. Comparing
 * that compiled layout with the edited one yields a sector map, and the head and tail windows of
 * the source are rewritten through it. The results replace the first master region and the tail of
 * the edited disc. source_is_bridge and read_span stand apart as helpers that need just the source
 * path and, for the latter, a span.
 */
#include "sacd_core/layout/bridge_move.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/fs/transform.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/layout/bridge_windows.hpp"
#include "sacd_core/layout/compile.hpp"
#include "layout/regions.hpp"

namespace sacd_core::reflow {

namespace {

using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;
namespace tr = fs::transform;
using layout::regions::untyped_kind;

constexpr std::uint64_t SECTOR = geometry::SECTOR_SIZE;

ReflowError fs_error(fs::FsError e) { return ReflowError::FsTransform{std::move(e)}; }

// Rounds down: bytes past the last full sector are not counted.
std::uint64_t whole_sectors(const Region& r) { return r.byte_len() / SECTOR; }

// Gives an untyped or Track_Text region a new length in bytes; held bytes
// are cut or extended with zeros.
void set_length(Region& r, std::uint64_t bytes) {
  // A region of any other kind is left as it is, without an error, so callers settle the kind
  // before they call.
  if (auto* o = std::get_if<OpaqueRegion>(&r.value)) {
    o->len = bytes;
  } else if (auto* b = std::get_if<BytesRegion>(&r.value)) {
    b->bytes.resize(bytes, 0);
  } else if (auto* t = std::get_if<track_text::TrackText>(&r.value)) {
    t->block_len = bytes;
  }
}

// The region of `block` that starts exactly at sector `ptr` of the block.
std::optional<std::size_t> region_at_sector(std::span<const Region> block, std::uint64_t ptr) {
  // Region starts are running sums of the sizes before them. With sizes of 1, 2 and 4 sectors,
  // sector 3 gives index 2, while sector 2 lies inside the second region and gives nothing,
  // because the sum goes from 1 to 3.
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (at == ptr) return i;
    if (at > ptr) return std::nullopt;
    at += whole_sectors(block[i]);
  }
  return std::nullopt;
}

// The list region a block's web-link pointer names, when it names one.
std::optional<std::size_t> weblink_list(std::span<const Region> block) {
  if (block.empty()) return std::nullopt;
  const auto* toc = block.front().get_if<area_toc::AreaToc>();
  if (!toc) return std::nullopt;
  const auto& p = toc->list_pointers;
  // Zero means there is no list. A pointer at or before the Track_Text pointer is not accepted
  // either.
  if (p.track_weblink_list_ptr == 0 || p.track_weblink_list_ptr <= p.track_text_ptr) return std::nullopt;
  const auto i = region_at_sector(block, p.track_weblink_list_ptr);
  // The pointer must hit the start of a region, and that region must be an untyped list; otherwise
  // the block counts as having no web-link list.
  if (!i || untyped_kind(block[*i]) != OpaqueKind::AreaTocList) return std::nullopt;
  return i;
}

// Track_Text can be held as a parsed record or as an untyped region, and both forms count.
bool is_track_text(const Region& r) {
  return r.get_if<track_text::TrackText>() != nullptr || untyped_kind(r) == OpaqueKind::TrackText;
}

}  // namespace

// A source that cannot be opened or classified gives an error, which callers must keep apart from
// a plain false.
std::expected<bool, ReflowError> source_is_bridge(const std::filesystem::path& source) {
  auto src = fs::ByteSource::open(source);
  if (!src) return std::unexpected(fs_error(src.error()));
  auto answer = fs::classify::classify_checked(*src);
  if (!answer) return std::unexpected(fs_error(answer.error()));
  return *answer;
}

// Returns exactly `length` bytes or an error, not a shortened vector. Failures after the open are
// gathered in `failure` so that they all pass through the one close.
std::expected<std::vector<std::uint8_t>, std::string> read_span(const std::filesystem::path& source,
                                                                std::uint64_t offset, std::uint64_t length) {
  auto opened = file::open_regular(source);
  if (!opened) return std::unexpected(fmt::format("open {}: {}", source.string(), opened.error().display()));
  const int fd = opened->fd;
  std::vector<std::uint8_t> out;
  std::string failure;
  // The size limit is tested before the vector is allocated. The offset test subtracts from the
  // largest off_t because offset + length could wrap.
  if (length > fs::source::READ_WINDOW_LIMIT) {
    failure = fmt::format("read {} bytes at {}: more than one read may take", length, offset);
  } else if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - length) {
    failure = fmt::format("read {} bytes at {}: the span ends past the largest file offset", length, offset);
  } else {
    out.resize(length);
    std::uint64_t done = 0;
    // pread may return fewer bytes than asked for, so each pass carries on from `done`. An
    // interrupted call is repeated, and a return of zero means end of file, which has to stop the
    // loop or it would never finish.
    while (done < length) {
      const ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = fmt::format("read {} bytes at {}: {}", length, offset, std::strerror(errno));
        break;
      }
      if (n == 0) {
        failure = fmt::format("read {} bytes at {}: the file ends after {} of them", length, offset, done);
        break;
      }
      done += static_cast<std::uint64_t>(n);
    }
  }
  ::close(fd);
  if (!failure.empty()) return std::unexpected(failure);
  return out;
}

// Makes `block` span as many sectors as `reference` in three steps: the Track_Text length, the
// web-link list length, then the last region for whatever is still lacking. After an error the
// block may be partly changed; transform_bridge_into passes in a copy and drops it in that case.
std::expected<void, std::string> restore_block_length(std::vector<Region>& block,
                                                      std::span<const Region> reference) {
  auto e = block_sectors(reference, false);
  if (!e) return std::unexpected(e.error().display());
  // Both lengths stay zero when the source has no such region, so one that the edit added shrinks
  // to nothing.
  std::uint64_t weblink_bytes = 0;
  if (const auto i = weblink_list(reference)) weblink_bytes = whole_sectors(reference[*i]) * SECTOR;
  std::uint64_t text_bytes = 0;
  for (const auto& r : reference) {
    if (is_track_text(r)) {
      text_bytes = whole_sectors(r) * SECTOR;
      break;
    }
  }
  for (auto& r : block) {
    if (auto* t = std::get_if<track_text::TrackText>(&r.value)) {
      t->block_len = text_bytes;
      break;
    }
  }
  if (const auto i = weblink_list(block)) set_length(block[*i], weblink_bytes);
  auto g = block_sectors(block, false);
  if (!g) return std::unexpected(g.error().display());
  if (*g > *e) {
    return std::unexpected(fmt::format(
        "the edited block spans {} Sectors against {} in the source after Track_Text and the web-link list got their "
        "source lengths back - it grew by something else",
        *g, *e));
  }
  if (*g < *e) {
    // Just these kinds may absorb a shortfall. Stretching another kind would hide a change in
    // length that this function cannot explain.
    const bool takes = !block.empty() && (block.back().get_if<track_text::TrackText>() != nullptr ||
                                          untyped_kind(block.back()) == OpaqueKind::AreaTocList ||
                                          untyped_kind(block.back()) == OpaqueKind::AreaTocPad);
    if (!takes) {
      return std::unexpected(fmt::format(
          "the edited block spans {} Sectors against {} in the source and does not end in a pad, a list or "
          "Track_Text that could take the difference",
          *g, *e));
    }
    // If the source spans 32 sectors, the block 29 and its last region 4, that region is set to 4
    // + 32 - 29 = 7 sectors.
    set_length(block.back(), (whole_sectors(block.back()) + *e - *g) * SECTOR);
  }
  return {};
}

std::expected<read::Disc, ReflowError> transform_bridge_into(const std::filesystem::path& source, read::Disc relaid) {
  auto imported = read::import_iso(source);
  if (!imported) {
    return std::unexpected(fs_error(fs::FsError::unrecognised(
        fmt::format("re-import of source for FS remap failed: {}", imported.error().display()))));
  }
  const read::Disc& S = *imported;
  // `relaid` stays untouched while this copy is turned back, because both layouts are compiled
  // below.
  read::Disc P = relaid;
  for (std::size_t l = 0; l < P.areas.size(); ++l) {
    if (l >= S.areas.size()) {
      return std::unexpected(ReflowError::MalformedLayout{fmt::format(
          "area {}: the re-imported source has no such area - the pre-edit layout cannot be derived", l)});
    }
    if (auto r = restore_block_length(P.areas[l].toc_1, S.areas[l].toc_1); !r) {
      return std::unexpected(ReflowError::MalformedLayout{fmt::format("area {}, TOC-1: {}", l, r.error())});
    }
    if (auto r = restore_block_length(P.areas[l].toc_2, S.areas[l].toc_2); !r) {
      return std::unexpected(ReflowError::MalformedLayout{fmt::format("area {}, TOC-2: {}", l, r.error())});
    }
  }
  // The windows found from P are read out of the source file, so its first master region and tail
  // must be the source's own, not ones the edit may have replaced.
  if (!P.master.empty() && !S.master.empty()) P.master.front() = S.master.front();
  P.tail = S.tail;

  // The order of the two layouts matters: the map leads from positions before the edit to
  // positions after it.
  const auto before = layout::compile_layout(P);
  const auto after = layout::compile_layout(relaid);
  auto map = tr::lsn_map_between(before, after);
  if (!map) return std::unexpected(fs_error(map.error()));

  auto src = fs::ByteSource::open(source);
  if (!src) return std::unexpected(fs_error(src.error()));
  auto collected = tr::collect_bridge_sites(*src);
  if (!collected) return std::unexpected(fs_error(collected.error()));
  const auto& sites = collected->sites;
  // Taken from the edited disc, not from P, because the rewritten file system has to state the new
  // lengths.
  const tr::TocLengths lengths = tr::toc_lengths_from_disc(relaid.master);

  auto head = tr::head_region(P.master);
  if (!head) return std::unexpected(fs_error(head.error()));
  auto tail = tr::tail_region(P.tail);
  if (!tail) return std::unexpected(fs_error(tail.error()));
  // Splits the tail into a part holding file-system data, which is rewritten in memory, and
  // padding, which is carried on as a source offset and length.
  auto bounded = tr::bounded_fs_tail(*tail, src->len(), sites);
  if (!bounded) return std::unexpected(fs_error(bounded.error()));
  const tr::Window tail_fs{bounded->fs_start, bounded->fs_len};
  // Both windows are checked against the collected sites before either one is rewritten.
  if (auto r = tr::coverage_guard(sites, *head, tail_fs); !r) return std::unexpected(fs_error(r.error()));

  auto new_head = tr::transform_window(*src, *head, sites, lengths, *map, collected->partition_start);
  if (!new_head) return std::unexpected(fs_error(new_head.error()));
  auto new_tail = tr::transform_window(*src, tail_fs, sites, lengths, *map, collected->partition_start);
  if (!new_tail) return std::unexpected(fs_error(new_tail.error()));

  if (relaid.master.empty()) {
    return std::unexpected(fs_error(fs::FsError::unrecognised("relaid disc has no master regions")));
  }
  relaid.master.front() = BytesRegion{OpaqueKind::PreMaster, std::move(*new_head)};
  // The padding keeps its source position, so it is not loaded here and can be copied from the
  // source when the image is written.
  relaid.tail = read::StreamedTail{std::move(*new_tail), bounded->pad_start, bounded->pad_len};
  return relaid;
}

}  // namespace sacd_core::reflow
