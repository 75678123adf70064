#include "sacd_core/conformance/copy_compare.hpp"

#include <fmt/format.h>

#include "conformance/read_text.hpp"

namespace sacd_core::conformance {

std::optional<registry::CheckOutcome> opaque_verdict_outcome(const OpaqueVerdict& v, std::size_t area_number) {
  switch (v.kind) {
    case OpaqueVerdict::Kind::Agree: return std::nullopt;
    case OpaqueVerdict::Kind::Differ: return registry::CheckOutcome::fail(fmt::format("area {}: {}", area_number, v.text));
    case OpaqueVerdict::Kind::CannotCompare: return checks::ReaderError{v.cause, v.text}.outcome();
  }
  return std::nullopt;
}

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
  if (len > checks::kMaxListSpan)
    return std::unexpected(
        checks::ReaderError{Cause::Structure, fmt::format("Area TOC list region is implausibly large ({} bytes)", len)});
  checks::Bytes bytes(static_cast<std::size_t>(len), 0);
  if (auto r = read_at(file, offset, bytes); !r) return std::unexpected(checks::ReaderError{Cause::Read, r.error()});
  return bytes;
}

}  // namespace sacd_core::conformance
