#include "orvisk/diag_render.hpp"

#include <fmt/format.h>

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

// The one named value a code carries, if any, as (placeholder, text).
std::optional<std::pair<std::string, std::string>> diag_arg(const Diag& d) {
  return std::visit(
      [](const auto& v) -> std::optional<std::pair<std::string, std::string>> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (requires { v.detail; }) return std::pair<std::string, std::string>{"detail", v.detail};
        else if constexpr (requires { v.names; }) return std::pair<std::string, std::string>{"names", v.names};
        else if constexpr (requires { v.path; }) return std::pair<std::string, std::string>{"path", v.path};
        else if constexpr (requires { v.index; }) return std::pair<std::string, std::string>{"index", std::to_string(v.index)};
        else if constexpr (requires { v.lsn; }) return std::pair<std::string, std::string>{"lsn", std::to_string(v.lsn)};
        else {
          (void)sizeof(T);
          return std::nullopt;
        }
      },
      d.value);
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
          if (auto a = diag_arg(v.diag)) args.emplace_back(a->first, LocMsg::raw(a->second));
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

}  // namespace orvisk::diag_render
