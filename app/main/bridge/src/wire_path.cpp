/*
 * Readies file system paths for JSON, which needs UTF-8: a valid path goes through unchanged, any
 * other becomes a refusal text showing its ill-formed bytes escaped.
 */
#include "orvisk/i18n.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk::bridge {

WirePath path_to_wire(std::string_view fs_path) {
  if (sacd_core::utf8::is_valid(fs_path)) return WirePath{std::string(fs_path), {}};
  return WirePath{std::nullopt, i18n::t_args("gui.path_not_utf8", {{"path", sacd_core::utf8::escape_ill_formed(fs_path)}})};
}

// One valid and one ill-formed path give one entry in each list; both keys are present even when
// their lists are empty.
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
