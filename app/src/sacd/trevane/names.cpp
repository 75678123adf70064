/*
 * Turns a failed length check into the sentence shown to the user, with the offending path or
 * name, its length and the limit.
 */
#include "orvisk/sacd/trevane/names.hpp"

#include "orvisk/i18n.hpp"
#include "orvisk/path_text.hpp"

namespace orvisk::sacd::trevane::names {
namespace paths = ::sacd_desktop::paths;

std::string too_long_message(const std::filesystem::path& path, const paths::LengthVerdict& verdict) {
  if (const auto* whole = std::get_if<paths::PathTooLong>(&verdict)) {
    return i18n::t_args("extract.path_too_long", {{"path", path_text(path)},
                                                  {"units", std::to_string(whole->units)},
                                                  {"limit", std::to_string(whole->limit)}});
  }
  if (const auto* name = std::get_if<paths::ComponentTooLong>(&verdict)) {
    // The limit may be counted in UTF-8 bytes or in other units, so the wording has to follow the
    // flag to fit the figures.
    return i18n::t_args(name->in_utf8_bytes ? "extract.name_too_long_bytes" : "extract.name_too_long",
                        {{"name", path_text(name->component)},
                         {"units", std::to_string(name->units)},
                         {"limit", std::to_string(name->limit)}});
  }
  // Neither kind of excess: the empty text means there is nothing to report.
  return {};
}

}  // namespace orvisk::sacd::trevane::names
