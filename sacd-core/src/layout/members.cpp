/*
 * Lists the members of an Area TOC block and compares an area's TOC-1 with its TOC-2. Parsed
 * records are compared by value, untyped lists only by kind and length, and the sequence of
 * members by kind. A block with a streamed tail has no member list, so the functions that need one
 * return nothing or report a mismatch. Everything here only reads the area.
 */
#include "sacd_core/layout/members.hpp"

#include <limits>

namespace sacd_core::authoring {

using read::OpaqueKind;
using read::Region;

namespace {

// A parsed record and an unparsed region of the same kind give the same answer, so the order check
// does not depend on how a member is held. Padding and other regions give nothing and drop out of
// the member lists.
std::optional<OpaqueKind> member_kind(const Region& r) {
  if (const auto* o = r.get_if<read::OpaqueRegion>()) {
    if (o->kind == OpaqueKind::AreaTocPad) return std::nullopt;
    return o->kind;
  }
  if (const auto* b = r.get_if<read::BytesRegion>()) {
    if (b->kind == OpaqueKind::AreaTocPad) return std::nullopt;
    return b->kind;
  }
  if (r.get_if<master_toc::MasterToc>()) return OpaqueKind::MasterToc;
  if (r.get_if<read::MasterTextRegion>()) return OpaqueKind::MasterText;
  if (r.get_if<area_toc::AreaToc>()) return OpaqueKind::AreaToc;
  if (r.get_if<trl1::Trl1>()) return OpaqueKind::Trl1;
  if (r.get_if<trl2::Trl2>()) return OpaqueKind::Trl2;
  if (r.get_if<igl::IsrcGenreList>()) return OpaqueKind::Igl;
  if (r.get_if<track_text::TrackText>()) return OpaqueKind::TrackText;
  return std::nullopt;
}

bool is_untyped_list_kind(OpaqueKind k) {
  return k == OpaqueKind::Trl1 || k == OpaqueKind::Trl2 || k == OpaqueKind::Igl || k == OpaqueKind::Acc ||
         k == OpaqueKind::TrackText || k == OpaqueKind::AreaTocList;
}

bool has_tail(std::span<const Region> block) {
  for (const auto& r : block)
    if (r.get_if<read::StreamedTail>()) return true;
  return false;
}

template <class T>
const T* first_of(std::span<const Region> block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<T>()) return t;
  return nullptr;
}

// True when exactly one side has a parsed T; a record absent from both sides counts as complete.
template <class T>
bool pair_incomplete(const read::DiscArea& a) {
  return (first_of<T>(a.toc_1) == nullptr) != (first_of<T>(a.toc_2) == nullptr);
}

// A record found on one side only is no difference here; pair_incomplete covers that case.
template <class T>
bool pair_differs(const read::DiscArea& a) {
  const T* x = first_of<T>(a.toc_1);
  const T* y = first_of<T>(a.toc_2);
  return x && y && !(*x == *y);
}

std::optional<std::vector<OpaqueKind>> member_kinds(std::span<const Region> block) {
  if (has_tail(block)) return std::nullopt;
  std::vector<OpaqueKind> out;
  for (const auto& r : block)
    if (auto k = member_kind(r)) out.push_back(*k);
  return out;
}

}  // namespace

std::optional<std::vector<MemberSpan>> toc_a_member_spans(std::span<const Region> block, std::uint64_t start) {
  std::vector<MemberSpan> out;
  std::uint64_t at = start;
  for (const auto& r : block) {
    if (r.get_if<read::StreamedTail>()) return std::nullopt;
    const std::uint64_t len = r.byte_len();
    // Padding gets no span but still advances the position. From start 0, a member of 2048 bytes
    // followed by 4096 bytes of padding puts the next member at 6144.
    if (auto k = member_kind(r)) out.push_back({at, *k, len});
    // Tested before the addition, which would otherwise wrap round to a small position.
    if (at > std::numeric_limits<std::uint64_t>::max() - len) return std::nullopt;
    at += len;
  }
  return out;
}

// An entry either gives an offset and length in the source image or points at bytes held by the
// block. Such a pointer is good only while the block keeps that region unchanged.
std::optional<std::vector<UntypedMember>> toc_a_opaque_members(std::span<const Region> block) {
  std::vector<UntypedMember> out;
  for (const auto& r : block) {
    if (r.get_if<read::StreamedTail>()) return std::nullopt;
    if (const auto* o = r.get_if<read::OpaqueRegion>(); o && is_untyped_list_kind(o->kind))
      out.push_back({true, o->offset, o->len, o->kind});
    else if (const auto* b = r.get_if<read::BytesRegion>(); b && is_untyped_list_kind(b->kind))
      out.push_back({false, 0, b->bytes.size(), b->kind, &b->bytes});
  }
  return out;
}

// Compares position by position, without looking at contents. Equal shapes let the mirror code
// copy the lists one for one; two blocks without untyped lists match too.
bool toc_a_opaque_shape_matches(const read::DiscArea& area) {
  const auto a = toc_a_opaque_members(area.toc_1);
  const auto b = toc_a_opaque_members(area.toc_2);
  if (!a || !b || a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i)
    if ((*a)[i].kind != (*b)[i].kind || (*a)[i].len != (*b)[i].len) return false;
  return true;
}

// The Area TOC record is not part of this test, so callers check for it themselves.
bool toc_a_pair_incomplete(const read::DiscArea& area) {
  return pair_incomplete<track_text::TrackText>(area) || pair_incomplete<igl::IsrcGenreList>(area) ||
         pair_incomplete<trl1::Trl1>(area) || pair_incomplete<trl2::Trl2>(area);
}

bool toc_a_member_order_matches(const read::DiscArea& area) {
  const auto a = member_kinds(area.toc_1);
  const auto b = member_kinds(area.toc_2);
  // A block whose members cannot be listed fails the match, even if the other block fails the same
  // way.
  return a && b && *a == *b;
}

// The names are meant for display. Differing contents of untyped lists are not reported, since
// only parsed records and the member order are compared.
std::vector<std::string> toc_a_pair_differences(const read::DiscArea& area) {
  std::vector<std::string> out;
  if (pair_differs<area_toc::AreaToc>(area)) out.emplace_back("Area_TOC");
  if (pair_differs<track_text::TrackText>(area)) out.emplace_back("Track_Text");
  if (pair_differs<igl::IsrcGenreList>(area)) out.emplace_back("IGL (ISRC/genre list)");
  if (pair_differs<trl1::Trl1>(area)) out.emplace_back("Track_List_1 (SACDTRL1)");
  if (pair_differs<trl2::Trl2>(area)) out.emplace_back("Track_List_2 (SACDTRL2)");
  if (!toc_a_member_order_matches(area)) out.emplace_back("the order of the members");
  return out;
}

// Makes the same comparisons as toc_a_pair_differences but stops at the first hit and builds no
// strings. A record type added to one belongs in the other as well.
bool toc_a_pair_differs(const read::DiscArea& area) {
  if (pair_differs<area_toc::AreaToc>(area) || pair_differs<track_text::TrackText>(area) ||
      pair_differs<igl::IsrcGenreList>(area) || pair_differs<trl1::Trl1>(area) || pair_differs<trl2::Trl2>(area))
    return true;
  return !toc_a_member_order_matches(area);
}

}  // namespace sacd_core::authoring
