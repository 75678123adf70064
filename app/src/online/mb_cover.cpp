#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "sacd_desktop/atomic_write.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::musicbrainz {
namespace {

// After the archive's own redirect, at most this many more are followed.
constexpr int MAX_FURTHER_REDIRECTS = 5;

bool is_redirect(const net::Response& r) { return r.status >= 300 && r.status <= 399; }

std::string location_of(const net::Response& r) {
  const auto value = r.header("location");
  return value ? std::string(sacd_desktop::unicode::trim_white_space(*value)) : std::string{};
}

}  // namespace

std::expected<void, std::string> download_cover(std::string_view cover_url, const std::filesystem::path& target,
                                                Client& client) {
  if (cover_url.empty()) return std::unexpected(i18n::t("mb.no_cover_image"));
  // The address is read by the network library itself: without it every
  // address would look wrong, and the missing library is what the person
  // can mend.
  if (auto missing = net::client_missing())
    return std::unexpected(i18n::t_args("mb.client_missing", {{"e", *missing}}));
  if (!is_coverartarchive_host(cover_url)) return std::unexpected(i18n::t("mb.cover_not_caa_url"));

  auto first = client.get(cover_url, COVER_BODY_CAP);
  if (!first) {
    if (first.error().kind == MbGetError::Kind::Status && first.error().response.status == 404) {
      return std::unexpected(i18n::t("mb.no_cover_art"));
    }
    return std::unexpected(map_get_error(std::move(first.error())));
  }
  // Only an image reached through the archive's redirect is the cover.
  if (!is_redirect(*first)) return std::unexpected(i18n::t("mb.no_cover_art"));
  std::string next = location_of(*first);
  if (next.empty()) return std::unexpected(i18n::t("mb.no_cover_art"));

  net::Response image;
  for (int hops = 0;; ++hops) {
    if (!is_archive_image_host(next)) return std::unexpected(i18n::t("mb.cover_redirect_unexpected"));
    auto reply = client.get(next, COVER_BODY_CAP);
    if (!reply) return std::unexpected(map_get_error(std::move(reply.error())));
    if (!is_redirect(*reply)) {
      image = std::move(*reply);
      break;
    }
    next = location_of(*reply);
    // A redirect's own body is never taken for the image.
    if (next.empty()) return std::unexpected(i18n::t("mb.no_cover_art"));
    if (hops == MAX_FURTHER_REDIRECTS) return std::unexpected(i18n::t("mb.cover_redirect_loop"));
  }

  if (image.body.empty()) return std::unexpected(i18n::t("mb.cover_empty"));
  if (image.body.size() > COVER_BODY_CAP) return std::unexpected(i18n::t("mb.cover_too_large"));
  if (auto written = sacd_desktop::atomic_write(target, image.body); !written) {
    return std::unexpected(
        diag_render::render_error(sacd_core::error::SacdError::from_error_code(written.error())));
  }
  return {};
}

}  // namespace orvisk::musicbrainz
