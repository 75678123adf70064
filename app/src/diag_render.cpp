#include "orvisk/diag_render.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstring>

#include "orvisk/i18n.hpp"

namespace orvisk::diag_render {
namespace {

using loc_msg::LocMsg;
using sacd_core::diag::Diag;
using sacd_core::error::SacdError;

LocMsg io_msg(const SacdError::Io& io) {
  if (io.kind == SacdError::Io::Kind::NotFound) return LocMsg::keyed("diag.io_not_found");
  if (io.kind == SacdError::Io::Kind::PermissionDenied) return LocMsg::keyed("diag.io_permission_denied");
  if (io.code) return LocMsg::keyed("diag.io_other", {{"code", LocMsg::raw(std::to_string(*io.code))}});
  return LocMsg::keyed("diag.io_other_no_code");
}

// The named values a code carries, as (placeholder, text).
std::vector<std::pair<std::string, std::string>> diag_args(const Diag& d) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        std::vector<std::pair<std::string, std::string>> out;
        if constexpr (requires { v.detail; }) out.emplace_back("detail", v.detail);
        if constexpr (requires { v.names; }) out.emplace_back("names", v.names);
        if constexpr (requires { v.path; }) out.emplace_back("path", v.path);
        if constexpr (requires { v.backup; }) out.emplace_back("backup", v.backup);
        if constexpr (requires { v.index; }) out.emplace_back("index", std::to_string(v.index));
        if constexpr (requires { v.lsn; }) out.emplace_back("lsn", std::to_string(v.lsn));
        (void)sizeof(T);
        return out;
      },
      d.value);
}

std::string num(std::uint64_t n) { return std::to_string(n); }

// Digits grouped by three from the right with the language's separator.
std::string grouped(std::uint64_t n) {
  const std::string digits = num(n);
  const std::string sep = i18n::t("num.thousands_sep");
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

}  // namespace

LocMsg error_msg(const SacdError& error) {
  return std::visit(
      [](const auto& v) -> LocMsg {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, SacdError::NotSacd>) return LocMsg::keyed("diag.not_sacd");
        else if constexpr (std::is_same_v<T, SacdError::Truncated>) return LocMsg::keyed("diag.truncated");
        else if constexpr (std::is_same_v<T, SacdError::Malformed>) return LocMsg::raw(v.text);
        else if constexpr (std::is_same_v<T, SacdError::IsoMissing>)
          return LocMsg::keyed("diag.iso_missing", {{"path", LocMsg::raw(v.path)}});
        else if constexpr (std::is_same_v<T, SacdError::Io>) return io_msg(v);
        else {
          // The code's key already words AreaSectorUnreadable as the I/O error
          // of its kind.
          std::vector<std::pair<std::string, LocMsg>> args;
          for (auto& [name, text] : diag_args(v.diag)) args.emplace_back(name, LocMsg::raw(std::move(text)));
          return LocMsg::keyed(std::string(v.diag.key()), std::move(args));
        }
      },
      error.value());
}

std::string render_error(const SacdError& error) {
  LocMsg msg = error_msg(error);
  // A bare number tells the user nothing: when the system knows the code,
  // the sentence carries the system's own text for it too.
  if (const auto* io = error.get_if<SacdError::Io>(); io && io->kind == SacdError::Io::Kind::Other && io->code) {
    if (const char* text = ::strerrordesc_np(*io->code)) {
      msg = LocMsg::keyed("diag.io_other_system",
                          {{"text", LocMsg::raw(text)}, {"code", LocMsg::raw(std::to_string(*io->code))}});
    }
  }
  std::string lang = i18n::ACTIVE.get();  // the lock is released before rendering
  return loc_msg::render(msg, lang);
}

std::string render_fs_error_localized(const sacd_core::fs::error::FsError& error) {
  using K = sacd_core::fs::error::FsError::Kind;
  switch (error.kind) {
    case K::Truncated:
      return i18n::t_args("fs.err.truncated", {{"at", num(error.at)}, {"need", num(error.need)}, {"got", num(error.got)}});
    case K::BadDescriptorTag: return i18n::t_args("fs.err.bad_descriptor_tag", {{"reason", error.text}});
    case K::Unrecognised: return i18n::t_args("fs.err.unrecognised", {{"what", error.text}});
    case K::Io: return i18n::t_args("fs.err.io", {{"what", error.text}});
    case K::ExtentTooLong: return i18n::t_args("fs.err.extent_too_long", {{"len", num(error.len_bytes)}});
    case K::WalkOverBudget:
      return i18n::t_args("fs.err.walk_over_budget",
                          {{"bytes", num(error.budget_bytes)}, {"entries", num(error.budget_entries)}});
  }
  return error.display();
}

std::string render_reflow_error_localized(const sacd_core::reflow::ReflowError& error) {
  using E = sacd_core::reflow::ReflowError;
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, E::Unrecognised>) return i18n::t("reflow.err.unrecognised");
        else if constexpr (std::is_same_v<T, E::TooManyAreas>)
          return i18n::t_args("reflow.err.too_many_areas", {{"n", num(e.count)}});
        else if constexpr (std::is_same_v<T, E::AreaTocBPresent>) return i18n::t("reflow.err.area_toc_b_present");
        else if constexpr (std::is_same_v<T, E::StructureNotTyped>)
          return i18n::t_args("reflow.err.structure_not_typed", {{"what", e.what}, {"area", num(e.area)}});
        else if constexpr (std::is_same_v<T, E::MirrorSyncFailed>)
          return i18n::t_args("reflow.err.mirror_sync_failed", {{"msg", e.text}});
        else if constexpr (std::is_same_v<T, E::MalformedLayout>)
          return i18n::t_args("reflow.err.malformed_layout", {{"msg", e.text}});
        else if constexpr (std::is_same_v<T, E::PostconditionFailed>)
          return i18n::t_args("reflow.err.postcondition_failed",
                              {{"count", num(e.issues.size())}, {"issues", fmt::format("{}", fmt::join(e.issues, "; "))}});
        else if constexpr (std::is_same_v<T, E::TrackList3Present>)
          return i18n::t_args("reflow.err.track_list3_present", {{"area", num(e.area)}});
        else if constexpr (std::is_same_v<T, E::TrailingListOutOfBounds>)
          return i18n::t_args("reflow.err.trailing_list_out_of_bounds", {{"area", num(e.area)}});
        else if constexpr (std::is_same_v<T, E::AreaTocTooLarge>) {
          const std::uint64_t bytes = std::uint64_t{e.track_text_sectors} * 2048;
          const char* key = e.track_text_sectors > 31 ? "reflow.err.track_text_full_block" : "reflow.err.track_text_full_toc";
          return i18n::t_args(key, {{"area_of", i18n::t(e.stereo ? "reflow.area_of.stereo" : "reflow.area_of.multichannel")},
                                    {"shown", grouped(bytes)},
                                    {"bytes", num(bytes)}});
        } else if constexpr (std::is_same_v<T, E::PostAudioAreaPresent>)
          return i18n::t("reflow.err.post_audio_area_present");
        else if constexpr (std::is_same_v<T, E::NonEmptyTail>) return i18n::t("reflow.err.non_empty_tail");
        else if constexpr (std::is_same_v<T, E::FsTransform>)
          return i18n::t_args("reflow.err.fs_transform", {{"err", render_fs_error_localized(e.error)}});
        else if constexpr (std::is_same_v<T, E::AccessListPresent>)
          return i18n::t_args("reflow.err.access_list_present", {{"area", num(e.area)}});
        else if constexpr (std::is_same_v<T, E::AccessListReadFailed>)
          return i18n::t_args("reflow.err.access_list_read_failed", {{"msg", e.text}});
        else if constexpr (std::is_same_v<T, E::AreaTocGapNotZero>)
          return i18n::t_args("reflow.err.area_toc_gap_not_zero", {{"area", num(e.area)},
                                                                   {"block", e.block},
                                                                   {"offset", num(e.offset)},
                                                                   {"sectors", num(e.sectors)},
                                                                   {"byte", num(e.first_nonzero)}});
        else if constexpr (std::is_same_v<T, E::AreaTocGapNoTrailingPad>)
          return i18n::t_args("reflow.err.area_toc_gap_no_pad", {{"area", num(e.area)}, {"block", e.block}});
        else if constexpr (std::is_same_v<T, E::AreaTocGapReadFailed>)
          return i18n::t_args("reflow.err.area_toc_gap_read_failed", {{"why", e.text}});
        else if constexpr (std::is_same_v<T, E::AreaTocGapMovesEnumeratedPointer>)
          return i18n::t_args("reflow.err.area_toc_gap_moves_pointer",
                              {{"area", num(e.area)}, {"block", e.block}, {"which", e.which}, {"value", num(e.would_be)}});
        else if constexpr (std::is_same_v<T, E::AccessListUnreadable>)
          return i18n::t_args("reflow.err.access_list_unreadable", {{"area", num(e.area)}, {"block", e.block}});
        else if constexpr (std::is_same_v<T, E::AccessListCannotBeRebuilt>)
          return i18n::t_args("reflow.err.access_list_cannot_rebuild",
                              {{"area", num(e.area)}, {"block", e.block}, {"why", sacd_core::access_list::debug(e.why)}});
        else if constexpr (std::is_same_v<T, E::AccessListStillOutsideArea>)
          return i18n::t_args("reflow.err.access_list_still_outside", {{"area", num(e.area)},
                                                                       {"block", e.block},
                                                                       {"lsn", num(e.lsn)},
                                                                       {"lo", num(e.lo)},
                                                                       {"hi", num(e.hi)}});
        else {
          static_assert(std::is_same_v<T, E::AccessListRealignReadFailed>);
          return i18n::t_args("reflow.err.access_list_realign_read_failed", {{"why", e.text}});
        }
      },
      error.value());
}

}  // namespace orvisk::diag_render
