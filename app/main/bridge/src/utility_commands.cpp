#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "orvisk/charset_check.hpp"
#include "orvisk/detect_charset.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/loc_msg.hpp"
#include "orvisk/translit.hpp"
#include "orvisk/update_check.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/commands.hpp"

namespace orvisk::bridge::commands {
namespace {

using strict_json::Value;

// Whether the window stands widened by the help panel. One window per
// process, so one flag.
std::atomic<bool> HELP_GREW{false};

// The call's reader already bounded the depth and refused repeated keys;
// the message reader works on the general JSON form.
nlohmann::json plain(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return v.flag;
    case Value::Kind::Integer: return v.integer;
    case Value::Kind::Unsigned: return v.unsigned_integer;
    case Value::Kind::Float: return v.floating;
    case Value::Kind::String: return v.text;
    case Value::Kind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const Value& item : v.items) out.push_back(plain(item));
      return out;
    }
    case Value::Kind::Object: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [key, member] : v.members) out[key] = plain(member);
      return out;
    }
  }
  return nullptr;
}

}  // namespace

Reply validate_text_charset(const std::vector<std::string>& texts, const std::string& char_set) {
  auto report = charset_check::validate_text_charset(texts, char_set);
  if (!report) return rejection(report.error());
  wire::Json out = wire::Json::object();
  out["charsetCode"] = report->charset_code;
  out["badChars"] = report->bad_chars;
  return success(wire::dump(out));
}

Reply transliterate(const std::vector<std::string>& texts) {
  const auto latin = translit::transliterate_all(texts);
  wire::Json out = wire::Json::object();
  out["unsupported"] = !latin.has_value();
  out["texts"] = latin ? *latin : std::vector<std::string>{};
  return success(wire::dump(out));
}

Reply detect_charset(const std::vector<std::string>& texts, const std::string& iso,
                     const std::optional<std::string>& release_country) {
  const auto release = release_country ? std::optional<std::string_view>(*release_country) : std::nullopt;
  return success(wire::dump(orvisk::detect_charset::to_json(orvisk::detect_charset::detect_charset(texts, iso, release))));
}

Reply render_specs(const Call& call) {
  auto lang = call.text("lang");
  if (!lang) return rejection(lang.error());
  auto specs = call.required("specs");
  if (!specs) return rejection(specs.error());
  if ((*specs)->kind != Value::Kind::Array) return rejection(call.refuse("specs", **specs, "a sequence"));
  wire::Json out = wire::Json::array();
  for (const Value& item : (*specs)->items) {
    auto msg = loc_msg::from_json(plain(item));
    if (!msg) return rejection(invalid_args("specs", call.command(), msg.error()));
    out.push_back(loc_msg::render(*msg, *lang));
  }
  return success(wire::dump(out));
}

Reply open_url(Shell& shell, const std::string& url) {
  // Only the few pages the window links to: anything else handed to the
  // desktop could start a program, open a local file or send the person to
  // whatever address a page in trouble chose.
  if (std::ranges::find(OUTSIDE_ADDRESSES, url) == OUTSIDE_ADDRESSES.end()) {
    return rejection(i18n::t("main.link_not_offered"));
  }
  if (auto opened = shell.open_url(url); !opened) return rejection(opened.error());
  return success("null");
}

Reply help_panel(Shell& shell, bool open, double panel) {
  auto window = shell.window_geometry();
  if (!window) return rejection(window.error());
  const bool grew_before = open ? HELP_GREW.load() : HELP_GREW.exchange(false);
  const HelpPanelStep step = help_panel_step(open, panel, *window, grew_before);
  if (step.inner_width) {
    auto placed = shell.place_window(step.move_x, window->y, *step.inner_width, window->inner_height);
    if (!placed) return rejection(placed.error());
  }
  if (open) HELP_GREW.store(step.grew);
  return success("null");
}

Reply check_update() {
  try {
    const auto newer = orvisk::check_update();
    return success(newer ? wire::dump(wire::Json(*newer)) : "null");
  } catch (const std::exception&) {
    // The check is a courtesy: whatever goes wrong, there is no news.
    return success("null");
  }
}

}  // namespace orvisk::bridge::commands
