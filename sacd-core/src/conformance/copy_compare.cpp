/*
 * Compares the opaque members of a disc area's two Area TOC copies byte for byte and turns the
 * result into a check outcome. Both public questions run through compare_members:
 * toc_a_opaque_verdict stops at the first difference, toc_a_opaque_differences passes a list and
 * collects the name of each one. Structure is judged from the parsed area before the image is
 * opened, so a mismatch in shape is reported without any read. A failure to read stays apart from
 * a difference all the way to opaque_verdict_outcome.
 */
#include "sacd_core/conformance/copy_compare.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "conformance/read_text.hpp"
#include "sacd_core/layout/members.hpp"

namespace sacd_core::conformance {

// An empty optional means agreement, which leaves the caller free to go on to its next check. The
// cause is used for CannotCompare alone; in a Differ verdict it is only a filler.
std::optional<registry::CheckOutcome> opaque_verdict_outcome(const OpaqueVerdict& v, std::size_t area_number) {
  switch (v.kind) {
    case OpaqueVerdict::Kind::Agree: return std::nullopt;
    case OpaqueVerdict::Kind::Differ: return registry::CheckOutcome::fail(fmt::format("area {}: {}", area_number, v.text));
    case OpaqueVerdict::Kind::CannotCompare: return checks::ReaderError{v.cause, v.text}.outcome();
  }
  return std::nullopt;
}

// An empty name is the sign for a kind without a label here; compare_members then puts a generic
// phrase in its place.
std::string_view member_kind_name(read::OpaqueKind kind) {
  switch (kind) {
    case read::OpaqueKind::Trl1: return "Track_List_1 (SACDTRL1)";
    case read::OpaqueKind::Trl2: return "Track_List_2 (SACDTRL2)";
    case read::OpaqueKind::Igl: return "IGL (ISRC/genre list)";
    case read::OpaqueKind::Acc: return "Access_List";
    case read::OpaqueKind::TrackText: return "Track_Text";
    case read::OpaqueKind::AreaTocList: return "Index_List / Track_WebLink_List";
    default: return {};
  }
}

std::expected<checks::Bytes, checks::ReaderError> read_member_span(file::ReadFile& file, std::uint64_t offset,
                                                                    std::uint64_t len) {
  using Cause = checks::ReaderError::Cause;
  // The limit is tested before the buffer is sized, so an implausible length costs an error and
  // not a huge allocation. A length equal to the limit is still read.
  if (len > checks::kMaxListSpan)
    return std::unexpected(
        checks::ReaderError{Cause::Structure, fmt::format("Area TOC list region is implausibly large ({} bytes)", len)});
  checks::Bytes bytes(static_cast<std::size_t>(len), 0);
  if (auto r = read_at(file, offset, bytes); !r) return std::unexpected(checks::ReaderError{Cause::Read, r.error()});
  return bytes;
}

namespace {

// The comparison behind both questions: stops at the first member that
// differs, or, given `every`, names each one there and goes on.
OpaqueVerdict compare_members(const read::DiscArea& area, const std::filesystem::path& iso_path,
                              file::ReadObserver observer, std::shared_ptr<const file::SectorOverlay> overlay,
                              std::vector<std::string>* every) {
  using Cause = checks::ReaderError::Cause;
  using Kind = OpaqueVerdict::Kind;
  const auto cannot = [](Cause cause, std::string text) { return OpaqueVerdict{Kind::CannotCompare, std::move(text), cause}; };
  const auto first = authoring::toc_a_opaque_members(area.toc_1);
  const auto second = authoring::toc_a_opaque_members(area.toc_2);
  // Must come before the loop, which dereferences both lists.
  if (!first || !second) return cannot(Cause::Structure, "an Area TOC block holds a region with no source span");
  if (!authoring::toc_a_opaque_shape_matches(area))
    return {Kind::Differ,
            "the two copies carry a different set of opaque Area TOC members (Access_List / Index_List / "
            "Track_WebLink_List / IGL / Track_Text)",
            Cause::Read};
  auto file = file::ReadFile::open(iso_path);
  if (!file) return cannot(Cause::Read, open_failed(file.error()));
  // Observer and overlay are attached before the first read, so that each member read goes through
  // them.
  file->set_observer(std::move(observer));
  file->set_overlay(std::move(overlay));
  // A member an edit holds in memory is compared as it will be written, so
  // that an edited disc is judged before its save as it is after it.
  const auto bytes_of = [&](const authoring::UntypedMember& m) -> std::expected<checks::Bytes, checks::ReaderError> {
    // A member that is not opaque must carry its bytes in memory, since they are dereferenced
    // without a test.
    if (!m.opaque) return checks::Bytes(m.bytes->begin(), m.bytes->end());
    return read_member_span(*file, m.source_offset, m.len);
  };
  for (std::size_t i = 0; i < std::min(first->size(), second->size()); ++i) {
    const auto& a = (*first)[i];
    const auto& b = (*second)[i];
    // Two opaque members at one source offset are the same stretch of the image, so they are taken
    // as equal and neither is read.
    if (a.opaque && b.opaque && a.source_offset == b.source_offset) continue;
    auto bytes_a = bytes_of(a);
    if (!bytes_a) return cannot(bytes_a.error().cause, bytes_a.error().text);
    auto bytes_b = bytes_of(b);
    if (!bytes_b) return cannot(bytes_b.error().cause, bytes_b.error().text);
    if (*bytes_a != *bytes_b) {
      std::string_view name = member_kind_name(a.kind);
      if (name.empty()) name = "an untyped Area TOC member";
      if (!every) return {Kind::Differ, fmt::format("the {} differs between the copies", name), Cause::Read};
      every->emplace_back(name);
    }
  }
  return {};
}

}  // namespace

OpaqueVerdict toc_a_opaque_verdict(const read::DiscArea& area, const std::filesystem::path& iso_path,
                                   file::ReadObserver observer,
                                   std::shared_ptr<const file::SectorOverlay> overlay) {
  return compare_members(area, iso_path, std::move(observer), std::move(overlay), nullptr);
}

// The verdict itself is dropped, so the list holds the names gathered up to the point where the
// comparison ended. Use toc_a_opaque_verdict to tell agreement from a comparison that could not be
// made.
std::vector<std::string> toc_a_opaque_differences(const read::DiscArea& area, const std::filesystem::path& iso_path) {
  if (!authoring::toc_a_opaque_shape_matches(area)) return {"the set of lists"};
  std::vector<std::string> every;
  (void)compare_members(area, iso_path, {}, nullptr, &every);
  return every;
}

}  // namespace sacd_core::conformance
