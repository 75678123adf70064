#include <algorithm>
#include <cmath>

#include "orvisk_bridge/bridge.hpp"

namespace orvisk::bridge {
namespace {

// The window's narrowest width, in logical pixels.
constexpr double MIN_LOGICAL_WIDTH = 1000;

std::int64_t to_pixels(double logical, double scale) {
  const double v = std::round(logical * scale);
  if (!std::isfinite(v) || v < 1) return 0;
  return static_cast<std::int64_t>(std::min(v, 4294967295.0));
}

}  // namespace

HelpPanelStep help_panel_step(bool open, double panel, const WindowGeometry& w, bool grew_before) {
  const std::int64_t p = to_pixels(panel, w.scale);
  const std::int64_t frame = std::max<std::int64_t>(w.outer_width - w.inner_width, 0);
  HelpPanelStep step;
  if (open) {
    if (!w.monitor) return step;
    const std::int64_t wider = w.outer_width + p;
    // A maximised window or one the monitor cannot hold wider keeps its
    // size; the page then narrows its content instead.
    if (w.maximised || w.monitor->width < wider) return step;
    const std::int64_t right = w.monitor->left + w.monitor->width;
    if (w.x + wider > right) {
      const std::int64_t x = std::max(right - wider, w.monitor->left);
      if (x != w.x) step.move_x = x;
    }
    step.inner_width = wider - frame;
    step.grew = true;
    return step;
  }
  // Shut: only a widening this panel made is taken back.
  if (!grew_before || w.maximised) return step;
  std::int64_t narrower = std::max<std::int64_t>(w.outer_width - p, 0);
  const std::int64_t minimum = to_pixels(MIN_LOGICAL_WIDTH, w.scale);
  if (minimum >= 1 && narrower < minimum) narrower = minimum;
  step.inner_width = std::max<std::int64_t>(narrower - frame, 0);
  return step;
}

// A shell that has no desktop or no window says so.
std::expected<void, std::string> Shell::open_url(const std::string&) {
  return std::unexpected(std::string("this program has no desktop to open links on"));
}

std::expected<WindowGeometry, std::string> Shell::window_geometry() {
  return std::unexpected(std::string("this program has no window"));
}

std::expected<void, std::string> Shell::place_window(std::optional<std::int64_t>, std::int64_t, std::int64_t,
                                                     std::int64_t) {
  return std::unexpected(std::string("this program has no window"));
}

}  // namespace orvisk::bridge
