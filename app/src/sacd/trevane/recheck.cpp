#include "orvisk/sacd/trevane/recheck.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/image/read.hpp"

namespace orvisk::sacd::trevane::writeback {

std::expected<std::uint64_t, int> size_with_retries(const std::filesystem::path& path) {
  static constexpr std::chrono::milliseconds PAUSES[] = {std::chrono::milliseconds(200),
                                                         std::chrono::milliseconds(400),
                                                         std::chrono::milliseconds(600)};
  int last = 0;
  for (std::size_t attempt = 0;; ++attempt) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_size);
    last = errno;
    if (attempt == std::size(PAUSES)) return std::unexpected(last);
    std::this_thread::sleep_for(PAUSES[attempt]);
  }
}

std::string io_kind_name(int err) {
  const auto e = sacd_core::error::SacdError::from_errno(err);
  return std::string(sacd_core::error::name(e.get_if<sacd_core::error::SacdError::Io>()->kind));
}

RecheckReport recheck_saved_iso(const std::filesystem::path& image, std::uint64_t expected_size) {
  using i18n::t;
  using i18n::t_args;
  RecheckReport r;
  const auto size = size_with_retries(image);
  if (!size) {
    r.summary = t_args("writeback.recheck_unreadable", {{"why", io_kind_name(size.error())}});
    return r;
  }
  r.size_on_disk = *size;
  r.size_matches = *size == expected_size;
  auto disc = sacd_core::read::import_iso(image);
  if (!disc) {
    r.summary = t_args("writeback.recheck_unreadable", {{"why", diag_render::render_error(disc.error())}});
    return r;
  }
  r.readable = true;
  // A file that does not parse is told so whatever its size.
  if (disc->is_not_an_image()) {
    r.summary = t("writeback.recheck_not_sacd");
    return r;
  }
  r.parses_as_sacd = true;
  r.summary = r.size_matches ? t("writeback.recheck_ok")
                             : t_args("writeback.recheck_size_changed",
                                      {{"actual", std::to_string(*size)}, {"expected", std::to_string(expected_size)}});
  return r;
}

nlohmann::ordered_json to_json(const RecheckReport& r) {
  return {{"readable", r.readable},
          {"sizeOnDisk", r.size_on_disk},
          {"sizeMatches", r.size_matches},
          {"parsesAsSacd", r.parses_as_sacd},
          {"summary", r.summary}};
}

}  // namespace orvisk::sacd::trevane::writeback
