// The commands that find discs: the library list of a folder, one row read
// again, why an image does not open, and the conversion of a raw 2064-byte
// rip. Each body calls the library function the command line shares.
#include "orvisk/iso2064.hpp"
#include "orvisk/scan.hpp"
#include "orvisk/window_commands.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/commands.hpp"

namespace orvisk::bridge::commands {

Reply scan_folder(const std::string& dir) {
  auto rows = scan::scan_folder(dir, scan::PathsNotText::Refused);
  if (!rows) return rejection(rows.error());
  wire::Json out = wire::Json::array();
  for (const auto& row : *rows) out.push_back(wire::scan_entry(row));
  return success(wire::dump(out));
}

Reply rescan_iso(const std::string& path) { return success(wire::dump(wire::scan_entry(scan::scan_one(path, scan::PathsNotText::Refused)))); }

Reply diagnose_disc(const std::string& iso_path) {
  const auto why = window_commands::diagnose_disc(iso_path);
  return success(why ? wire::dump(wire::Json(*why)) : "null");
}

Reply iso2064_convertible(const std::string& iso_path) {
  const bool rip = iso2064::is_2064_image(iso_path);
  return success(rip ? "true" : "false");
}

Reply iso2064_convert(const std::string& iso_path, bool overwrite, bool allow_unreadable) {
  auto outcome = window_commands::iso2064_convert(iso_path, overwrite, allow_unreadable);
  if (!outcome) return rejection(outcome.error());
  return success(wire::dump(window_commands::to_json(*outcome)));
}

}  // namespace orvisk::bridge::commands
