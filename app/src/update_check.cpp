/*
 * Asks the project host for its version file and returns the version there when it is higher than
 * the running one. A switched-off setting, a failed request, an oversized or malformed answer and
 * an equal or lower version all end in the same empty result.
 */
#include "orvisk/update_check.hpp"

#include <chrono>

#include "orvisk/online/hosts.hpp"
#include "orvisk/settings.hpp"
#include "sacd_core/base/tool.hpp"
#include "sacd_desktop/unicode.hpp"
#include "sacd_desktop/update.hpp"

namespace orvisk {
namespace {

// A version is a few bytes; a longer answer is not a version file.
constexpr std::size_t BODY_CAP = 1024;

}  // namespace

std::optional<std::string> newer_version(net::HttpTransport& transport, std::string_view running) {
  const auto url = net::Url::parse("https://" + std::string(online::PROJECT_HOST) + "/version.txt");
  if (!url) return std::nullopt;
  auto response = transport.get(*url, {}, BODY_CAP);
  if (!response || response->status >= 400) return std::nullopt;
  if (response->body.size() > BODY_CAP || !sacd_desktop::unicode::is_valid_utf8(response->body)) return std::nullopt;
  const auto current = sacd_desktop::update::parse_semver3(running);
  const auto remote = sacd_desktop::update::parse_semver3(response->body);
  // An equal version is no update: 1.4.0 against a running 1.4.0 returns nothing.
  if (!current || !remote || *remote <= *current) return std::nullopt;
  // The text is rebuilt from the parsed version, so the raw body never reaches the caller.
  return sacd_desktop::update::to_text(*remote);
}

std::optional<std::string> check_update() {
  if (!settings::load().checkUpdates) return std::nullopt;
  using std::chrono::seconds;
  auto transport = net::CurlTransport::build(net::Timeouts{seconds(3), seconds(3)});
  if (!transport) return std::nullopt;
  return newer_version(**transport, sacd_core::tool::PROGRAM_VERSION);
}

}  // namespace orvisk
