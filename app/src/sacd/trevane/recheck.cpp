/*
 * Checks a disc image on disk after a save and sums the result up in one localized sentence. The
 * recheck goes from size to import to the planned sector runs, and the first step that fails
 * supplies the summary and ends it. The plan comes from the marker that guards the image, and its
 * comparison yields either a sentence or nothing. The finished report can then be turned into
 * JSON.
 */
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

// Tries stat four times, pausing 200, 400 and 600 ms in between, so a lasting failure takes about
// 1.2 s before the last errno is returned.
std::expected<std::uint64_t, int> size_with_retries(const std::filesystem::path& path) {
  static constexpr std::chrono::milliseconds PAUSES[] = {std::chrono::milliseconds(200),
                                                         std::chrono::milliseconds(400),
                                                         std::chrono::milliseconds(600)};
  int last = 0;
  for (std::size_t attempt = 0;; ++attempt) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_size);
    last = errno;
    // On the fourth attempt the index is 3, the number of pauses, so this returns before PAUSES is
    // read past its end.
    if (attempt == std::size(PAUSES)) return std::unexpected(last);
    std::this_thread::sleep_for(PAUSES[attempt]);
  }
}

std::string io_kind_name(int err) {
  const auto e = sacd_core::error::SacdError::from_errno(err);
  return std::string(sacd_core::error::name(e.get_if<sacd_core::error::SacdError::Io>()->kind));
}

// Fields are set as each step is reached, so an early return leaves the later ones at their
// initial values; a size mismatch, for example, returns before the plan is compared.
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
  if (!r.size_matches) {
    r.summary = t_args("writeback.recheck_size_changed",
                       {{"actual", std::to_string(*size)}, {"expected", std::to_string(expected_size)}});
    return r;
  }
  const auto plan = marker_plan(image);
  if (auto torn = plan_disagreement(image, plan)) {
    r.summary = std::move(*torn);
    return r;
  }
  r.matches_plan = true;
  r.summary = t(plan.empty() ? "writeback.recheck_ok" : "writeback.recheck_ok_planned");
  return r;
}

// No hit and a hit without a marker both give an empty plan, which callers treat as nothing to
// compare.
std::vector<sacd_core::marker::PlannedRun> marker_plan(const std::filesystem::path& image) {
  const auto guard = sacd_core::marker::guard_for(image);
  const auto* hit = std::get_if<sacd_core::marker::Hit>(&guard);
  if (hit == nullptr || !hit->marker) return {};
  return hit->marker->plan;
}

std::optional<std::string> plan_disagreement(const std::filesystem::path& image,
                                             std::span<const sacd_core::marker::PlannedRun> plan) {
  // An empty plan counts as agreement, so matches_plan also becomes true when nothing was planned;
  // only the summary key tells the two cases apart.
  if (plan.empty()) return std::nullopt;
  const auto differ = sacd_core::marker::runs_not_as_planned(image, plan);
  if (!differ) {
    return i18n::t_args("writeback.recheck_unreadable",
                        {{"why", diag_render::render_error(sacd_core::error::SacdError::from_error_code(differ.error()))}});
  }
  if (differ->empty()) return std::nullopt;
  std::string sectors;
  for (const auto& run : *differ) {
    if (!sectors.empty()) sectors += ", ";
    sectors += std::to_string(run.start_lsn);
    // The range is inclusive: start 100 with count 3 gives "100-102", and a single sector stays
    // "100". Widening first keeps the sum in 64 bits.
    if (run.count > 1) sectors += "-" + std::to_string(std::uint64_t{run.start_lsn} + run.count - 1);
  }
  return i18n::t_args("writeback.recheck_not_as_planned", {{"sectors", sectors}});
}

nlohmann::ordered_json to_json(const RecheckReport& r) {
  return {{"readable", r.readable},
          {"sizeOnDisk", r.size_on_disk},
          {"sizeMatches", r.size_matches},
          {"parsesAsSacd", r.parses_as_sacd},
          {"matchesPlan", r.matches_plan},
          {"summary", r.summary}};
}

}  // namespace orvisk::sacd::trevane::writeback
