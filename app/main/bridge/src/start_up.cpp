/*
 * Sets the program version and the active language from the stored settings, and words the message
 * for a window that failed, in the language the caller passes.
 */
#include "orvisk/i18n.hpp"
#include "orvisk/settings.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "sacd_core/base/tool.hpp"
#include "sacd_desktop/templates.hpp"

namespace orvisk::bridge {

std::string start_up() {
  sacd_core::tool::TOOL_VERSION.set(sacd_core::tool::PROGRAM_VERSION);
  std::string lang = settings::load().language;
  i18n::ACTIVE.set(lang);
  return lang;
}

std::string window_fault_text(std::string_view lang, const WindowFault& fault, bool shown, bool writing) {
  const std::string cause = sacd_desktop::templates::interpolate(i18n::t_in(lang, fault.cause_key), fault.args);
  // A window that was never shown gets the "failed" text whatever `writing` says; that flag
  // matters only once it was shown.
  const char* key = !shown ? "startup.window_failed" : writing ? "startup.window_lost_writing" : "startup.window_lost";
  return sacd_desktop::templates::interpolate(i18n::t_in(lang, key), {{"cause", cause}});
}

}  // namespace orvisk::bridge
