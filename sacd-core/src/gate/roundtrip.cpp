/*
 * Checks a file against a list of typed and opaque regions laid out in sectors. Typed regions are
 * emitted again and compared byte for byte with what the file holds, while opaque stretches are
 * only hashed, since there is no parsed form to emit. The hashes can be taken at the source
 * offsets or at the layout positions, and comparing the two shows whether a copy kept its content.
 * All positions come from `layout::region_lsns`, so the order of the regions decides where each is
 * expected.
 */
#include "sacd_core/gate/roundtrip.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "sacd_core/layout/compile.hpp"
#include "sacd_core/safety/hash.hpp"
#include "sacd_core/safety/parallel_hash.hpp"

namespace sacd_core::roundtrip {
namespace {

constexpr std::uint64_t SECTOR = 2048;
constexpr std::size_t CHUNK = 1 << 20;

SacdError end_of_file() { return SacdError::Io{SacdError::Io::Kind::Other, std::nullopt, "unexpected end of file"}; }

// Reads exactly `out.size()` bytes at `at`.
std::expected<void, SacdError> read_exact(io::File& file, std::uint64_t at, std::span<std::uint8_t> out) {
  auto n = io::pread_all(file, at, out);
  if (!n) return std::unexpected(SacdError::from_error_code(n.error()));
  // A short read is not an error for `pread_all`, so it is turned into one here; otherwise the
  // rest of the buffer would be compared or hashed with stale content.
  if (*n != out.size()) return std::unexpected(end_of_file());
  return {};
}

// Returns the index of the first unequal byte, or the full length of `a` when none differs. `b`
// must be at least as long as `a`, because only the end of `a` is checked.
std::size_t first_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
}

}  // namespace

// The last return covers whatever the tests above did not match, so a new region type without its
// own line would be labelled as a streamed tail.
std::string_view label(const read::Region& r) {
  using namespace read;
  if (r.get_if<OpaqueRegion>()) return "opaque";
  if (r.get_if<master_toc::MasterToc>()) return "master TOC";
  if (r.get_if<MasterTextRegion>()) return "master text";
  if (r.get_if<area_toc::AreaToc>()) return "area TOC";
  if (r.get_if<trl1::Trl1>()) return "Trl1";
  if (r.get_if<trl2::Trl2>()) return "Trl2";
  if (r.get_if<igl::IsrcGenreList>()) return "IGL";
  if (r.get_if<track_text::TrackText>()) return "track text";
  if (r.get_if<BytesRegion>()) return "bytes";
  return "streamed tail";
}

// Only an opaque region gives an empty optional, meaning that it has no bytes of its own to
// compare; an emit that fails gives an error instead. A type not named here falls to the last
// branch and must offer `emit()`.
std::expected<std::optional<std::vector<std::uint8_t>>, SacdError> typed_region_bytes(const read::Region& region) {
  return std::visit(
      [](const auto& v) -> std::expected<std::optional<std::vector<std::uint8_t>>, SacdError> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, read::OpaqueRegion>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<T, read::BytesRegion>) {
          return v.bytes;
        } else if constexpr (std::is_same_v<T, read::StreamedTail>) {
          return std::unexpected(SacdError::malformed(
              "StreamedTail region is unexpected in the in-place sector-diff round-trip (only the grow/relocate "
              "assemble path produces it)"));
        } else if constexpr (std::is_same_v<T, read::MasterTextRegion>) {
          auto b = v.content.emit();
          if (!b) return std::unexpected(b.error());
          return *std::move(b);
        } else {
          auto b = v.emit();
          if (!b) return std::unexpected(b.error());
          return *std::move(b);
        }
      },
      region.value);
}

// Has three outcomes: an empty optional when everything matches, a text describing the first
// mismatch, and an error when reading or emitting failed. A mismatch is therefore a successful
// call, and callers must look at the optional too.
std::expected<std::optional<std::string>, SacdError> typed_regions_match_with(std::span<const read::Region> regions,
                                                                               io::File& file, bool opaque_may_move) {
  const auto lsns = layout::region_lsns(regions);
  std::vector<std::uint8_t> back;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const auto& r = regions[i];
    const std::uint64_t p = lsns[i] * SECTOR;
    if (const auto* tail = r.get_if<read::StreamedTail>()) {
      // Covers just the file system part of the tail; the padding after it is left to the hashes
      // of `opaque_stretches`.
      back.resize(tail->fs_bytes.size());
      if (auto ok = read_exact(file, p, back); !ok) return std::unexpected(ok.error());
      if (back != tail->fs_bytes)
        return fmt::format("streamed tail {} at LSN {} does not hold the transformed file system (first diff at byte +{})",
                           i, lsns[i], first_difference(back, tail->fs_bytes));
      continue;
    }
    if (const auto* o = r.get_if<read::OpaqueRegion>()) {
      // The content is not read here. When regions must stay in place, the stored offset has to
      // equal the layout position: a region laid out at LSN 510 must be stored at 510 * 2048 =
      // 1044480.
      if (!opaque_may_move && o->offset != p)
        return fmt::format("opaque region {} ({}) stored offset {} != layout position {}", i, label(r), o->offset, p);
      continue;
    }
    auto want = typed_region_bytes(r);
    if (!want) return std::unexpected(want.error());
    // The optional is filled at this point, because opaque regions, the one case that leaves it
    // empty, have already been passed over.
    const auto& bytes = **want;
    // Compared before reading: the layout placed all later regions by `byte_len()`, so an emit of
    // another length would run into its neighbour or leave a gap.
    if (bytes.size() != r.byte_len())
      return fmt::format("typed region {} ({}) emits {} bytes but its layout length is {} - parse/emit is not byte-exact",
                         i, label(r), bytes.size(), r.byte_len());
    back.resize(bytes.size());
    if (auto ok = read_exact(file, p, back); !ok) return std::unexpected(ok.error());
    if (back != bytes)
      return fmt::format("typed region {} ({}) at LSN {} re-emits differently (first diff at byte +{})", i, label(r),
                         lsns[i], first_difference(back, bytes));
  }
  return std::nullopt;
}

namespace {

// One stretch `opaque_hashes` reads: its position in the list, where it lies
// and how long it is.
struct Stretch {
  std::size_t index;
  std::uint64_t at;
  std::uint64_t len;
};

// Lists the stretches that are copied and not emitted: opaque regions and the padding of streamed
// tails. The flag changes only `at`; which stretches appear, their order and their lengths are the
// same for both values, and `opaque_hashes_both` pairs them on that basis.
std::vector<Stretch> opaque_stretches(std::span<const read::Region> regions, bool at_layout_positions) {
  const auto lsns = layout::region_lsns(regions);
  std::vector<Stretch> out;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const auto& r = regions[i];
    const std::uint64_t p = lsns[i] * SECTOR;
    if (const auto* o = r.get_if<read::OpaqueRegion>()) {
      out.push_back({i, at_layout_positions ? p : o->offset, o->len});
    } else if (const auto* t = r.get_if<read::StreamedTail>(); t && t->pad_len != 0) {
      // At its layout position the padding follows directly after the file system bytes of the
      // same tail, hence the added size. A tail without padding yields no stretch.
      out.push_back({i, at_layout_positions ? p + t->fs_bytes.size() : t->pad_src_offset, t->pad_len});
    }
  }
  return out;
}

}  // namespace

// Hashes each stretch by itself and returns it with the index of its region. `progress` receives
// the running total over all stretches, so its last value equals `opaque_total_bytes`.
std::expected<OpaqueHashes, SacdError> opaque_hashes(std::span<const read::Region> regions, io::File& file,
                                                     bool at_layout_positions,
                                                     const std::function<void(std::uint64_t)>& progress) {
  OpaqueHashes out;
  std::vector<std::uint8_t> chunk;
  std::uint64_t hashed = 0;
  for (const Stretch& s : opaque_stretches(regions, at_layout_positions)) {
    hash::Fnv1a64 h;
    // The buffer never exceeds 1 MiB. A stretch of 2.5 MiB is read as two full pieces and one of
    // half a MiB; one of length 0 reads nothing but still gets an entry, so indices stay
    // comparable.
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, s.len)));
    for (std::uint64_t done = 0; done < s.len;) {
      const auto piece = std::span(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, s.len - done)));
      if (auto ok = read_exact(file, s.at + done, piece); !ok) return std::unexpected(ok.error());
      h.update(piece);
      done += piece.size();
      hashed += piece.size();
      if (progress) progress(hashed);
    }
    out.emplace_back(s.index, h.value());
  }
  return out;
}

// Gives the hashes of the source at its stored offsets first and those of the written file at the
// layout positions second. It does not compare them; that is left to the caller.
std::expected<std::pair<OpaqueHashes, OpaqueHashes>, SacdError> opaque_hashes_both(
    std::span<const read::Region> regions, io::File& source, io::File& written,
    const std::function<void(std::uint64_t)>& progress) {
  const auto before = opaque_stretches(regions, false);
  const auto after = opaque_stretches(regions, true);
  // A stretch and its copy are one pair, hashed side by side on one thread.
  std::vector<std::pair<hash::FileRange, hash::FileRange>> pairs;
  // Both lists come from the same regions, so entry k of one is the counterpart of entry k of the
  // other.
  for (std::size_t k = 0; k < before.size(); ++k)
    pairs.emplace_back(hash::FileRange{&source, before[k].at, before[k].len},
                       hash::FileRange{&written, after[k].at, after[k].len});
  auto hashes = hash::hash_range_pairs_parallel(pairs, 0, progress);
  if (!hashes) {
    // An early end of file is kept apart from a system error, so it reaches the caller as the same
    // error that `read_exact` gives.
    if (hashes.error().end_of_file) return std::unexpected(end_of_file());
    return std::unexpected(SacdError::from_error_code(hashes.error().error));
  }
  std::pair<OpaqueHashes, OpaqueHashes> out;
  for (std::size_t k = 0; k < before.size(); ++k) {
    out.first.emplace_back(before[k].index, (*hashes)[k].first);
    out.second.emplace_back(after[k].index, (*hashes)[k].second);
  }
  return out;
}

// Counts the same bytes that `opaque_stretches` selects; a tail without padding adds 0, so it
// needs no test here.
std::uint64_t opaque_total_bytes(std::span<const read::Region> regions) {
  std::uint64_t total = 0;
  for (const auto& r : regions) {
    if (const auto* o = r.get_if<read::OpaqueRegion>()) total += o->len;
    if (const auto* t = r.get_if<read::StreamedTail>()) total += t->pad_len;
  }
  return total;
}

}  // namespace sacd_core::roundtrip
