#include <fmt/format.h>

#include "orvisk/i18n.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk::bridge {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t sequence_at(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s.front());
  const std::size_t len = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4                   ? 4
                                                                         : 0;
  if (len == 0 || len > s.size() || !sacd_core::utf8::is_valid(s.substr(0, len))) return 0;
  return len;
}

// The path with each byte that is not part of well-formed UTF-8 written as
// "\xHH", so the sentence shows which name is meant without guessing.
std::string escaped(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    const std::size_t len = sequence_at(path);
    if (len == 0) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(path.front()));
      path.remove_prefix(1);
    } else {
      out += path.substr(0, len);
      path.remove_prefix(len);
    }
  }
  return out;
}

}  // namespace

WirePath path_to_wire(std::string_view fs_path) {
  if (sacd_core::utf8::is_valid(fs_path)) return WirePath{std::string(fs_path), {}};
  return WirePath{std::nullopt, i18n::t_args("gui.path_not_utf8", {{"path", escaped(fs_path)}})};
}

std::string drop_payload(const std::vector<std::string>& fs_paths) {
  wire::Json paths = wire::Json::array();
  wire::Json refused = wire::Json::array();
  for (const std::string& p : fs_paths) {
    WirePath w = path_to_wire(p);
    if (w.path) {
      paths.push_back(std::move(*w.path));
    } else {
      refused.push_back(std::move(w.refusal));
    }
  }
  return wire::dump(wire::Json{{"paths", std::move(paths)}, {"refused", std::move(refused)}});
}

}  // namespace orvisk::bridge
