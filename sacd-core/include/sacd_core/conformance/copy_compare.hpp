#pragma once
// Comparing the two copies of an area's TOC block on the bytes of the image:
// the verdict on their untyped members, the exact span reads it is built on,
// and how a verdict becomes a catalogue outcome.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/conformance/readers.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/file.hpp"

namespace sacd_core::conformance {

// How the untyped members of an area's TOC-1 and TOC-2 blocks relate.
struct OpaqueVerdict {
  enum class Kind : std::uint8_t { Agree, Differ, CannotCompare };
  Kind kind = Kind::Agree;
  std::string text;  // Differ: the first differing member; CannotCompare: why
  // CannotCompare only: whether the obstacle is a read failure or the
  // structure of the blocks.
  checks::ReaderError::Cause cause = checks::ReaderError::Cause::Read;
  bool operator==(const OpaqueVerdict&) const = default;
};

// Compares the untyped members (lists kept as raw bytes) of the area's TOC-1
// and TOC-2 blocks on the bytes of the image at `iso_path`, opened once with
// `observer` and the sectors of `overlay` laid over it. Members that start at
// the same offset are the same bytes and are not read. A block holding a
// region with no span in the image, a member held in memory or a span too
// large is a structural CannotCompare; a failed open, seek or read is a read
// one.
OpaqueVerdict toc_a_opaque_verdict(const read::DiscArea& area, const std::filesystem::path& iso_path,
                                   file::ReadObserver observer = {},
                                   std::shared_ptr<const file::SectorOverlay> overlay = {});
// The name of every untyped member whose two copies differ ("the set of
// lists" when the blocks carry different ones); nothing where they agree or
// cannot be compared.
std::vector<std::string> toc_a_opaque_differences(const read::DiscArea& area, const std::filesystem::path& iso_path);

// The catalogue outcome of area n's verdict (n from 1): nothing for Agree
// (the check goes on), Fail "area {n}: {text}" for Differ, and for
// CannotCompare IoUnavailable (a read failure) or Undecidable (a structural
// obstacle) with the verdict's text.
std::optional<registry::CheckOutcome> opaque_verdict_outcome(const OpaqueVerdict& v, std::size_t area_number);

// The name of an untyped TOC member's kind in the verdict texts
// ("Access_List", "Track_List_1 (SACDTRL1)", ...); empty for other kinds.
std::string_view member_kind_name(read::OpaqueKind kind);

// Reads a member's `len` bytes at `offset`: a span over 4 MiB is refused as
// structural, without reading, with "Area TOC list region is implausibly
// large ({len} bytes)"; seek and read failures carry their texts.
std::expected<checks::Bytes, checks::ReaderError> read_member_span(file::ReadFile& file, std::uint64_t offset,
                                                                    std::uint64_t len);

}  // namespace sacd_core::conformance
