#pragma once
// How an area's two TOC blocks relate: which members each holds, in what
// order, with which sizes, and whether their contents agree. Nothing here
// changes a disc; the mirror operations choose between a member-by-member
// sync and a rebuild with these answers and prove their result with them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/image/read.hpp"

namespace sacd_core::authoring {

// Where one member of a TOC block starts (from the caller's start offset),
// what kind it is (typed records count as the untyped kind of the same name),
// and its byte length. Pads are not members.
struct MemberSpan {
  std::uint64_t offset = 0;
  read::OpaqueKind kind{};
  std::uint64_t len = 0;
  bool operator==(const MemberSpan&) const = default;
};

// An untyped list of a block: an Opaque (with its source offset) or Bytes
// region of kind Trl1, Trl2, Igl, Acc, TrackText or AreaTocList.
struct UntypedMember {
  bool opaque = false;
  std::uint64_t source_offset = 0;  // meaningful when opaque
  std::uint64_t len = 0;
  read::OpaqueKind kind{};
  const std::vector<std::uint8_t>* bytes = nullptr;  // the block's own bytes, when not opaque
  bool operator==(const UntypedMember&) const = default;
};

// Nothing when the block holds a streamed tail (or an offset overflows).
std::optional<std::vector<MemberSpan>> toc_a_member_spans(std::span<const read::Region> block, std::uint64_t start);
std::optional<std::vector<UntypedMember>> toc_a_opaque_members(std::span<const read::Region> block);

// The untyped members of both blocks agree in number, kinds and lengths.
bool toc_a_opaque_shape_matches(const read::DiscArea& area);
// One block holds a typed Track_Text, ISRC and genre list, TRL1 or TRL2 and
// the other does not.
bool toc_a_pair_incomplete(const read::DiscArea& area);
// Both blocks hold the same member kinds in the same order.
bool toc_a_member_order_matches(const read::DiscArea& area);
// TOC-2 does not say what TOC-1 says: a typed member pair differs, or the
// member order does not match.
bool toc_a_pair_differs(const read::DiscArea& area);
// The typed members whose two copies differ, by their names in the format
// ("Area_TOC", "Track_Text", ...), then "the order of the members" when that
// differs.
std::vector<std::string> toc_a_pair_differences(const read::DiscArea& area);

}  // namespace sacd_core::authoring
