/*
 * Runs the conformance catalogue for the save, or a test's function in its place, and turns errors
 * and layout issues into text. The replacement function is the only state kept between calls; a
 * mutex guards it, and run_catalogue takes a copy before each run. The save calls run_catalogue
 * again after pause_before when a baseline run could not read the image.
 */
#include "writeback_support.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <mutex>

#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/layout/validate.hpp"

namespace orvisk::sacd::trevane::writeback {
namespace {

std::mutex g_catalogue_mutex;
testing::Catalogue g_catalogue;

}  // namespace

namespace testing {
// An empty function brings the real registry back, since run_catalogue tests for one.
void set_catalogue(Catalogue fn) {
  std::lock_guard lock(g_catalogue_mutex);
  g_catalogue = std::move(fn);
}
}  // namespace testing

namespace detail {

// The attempt must be at least 1: the subtraction is unsigned and would wrap at 0.
void pause_before(std::uint32_t attempt) {
  sacd_core::io::clock::sleep_for(std::chrono::milliseconds(200 * (attempt - 1)));
}

std::string platform_text(const std::error_code& ec) { return ec.message(); }

void discard_unused_backup(const std::filesystem::path& folder) noexcept {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// An error that is not an Io one is named as kind Other.
std::string kind_name(const sacd_core::error::SacdError& e) {
  const auto* io = e.get_if<sacd_core::error::SacdError::Io>();
  return std::string(sacd_core::error::name(io ? io->kind : sacd_core::error::SacdError::Io::Kind::Other));
}

std::string kind_name(const std::error_code& ec) { return kind_name(sacd_core::error::SacdError::from_error_code(ec)); }

sacd_core::writegate::Outcomes run_catalogue(const sacd_core::read::Disc& disc, const std::filesystem::path& image,
                                             std::shared_ptr<const sacd_core::file::SectorOverlay> overlay) {
  testing::Catalogue fn;
  {
    // The lock covers the copy alone, so a long catalogue run does not block set_catalogue.
    std::lock_guard lock(g_catalogue_mutex);
    fn = g_catalogue;
  }
  if (fn) return fn(disc, image);
  if (image.empty()) return sacd_core::conformance::registry::validate_targets(disc, std::nullopt, {});
  return sacd_core::conformance::registry::validate_targets(disc, image, {}, {}, std::move(overlay));
}

std::optional<std::string> layout_refusal(std::span<const sacd_core::read::Region> regions) {
  const auto issues = sacd_core::layout::validate_layout(regions);
  if (issues.empty()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& i : issues) texts.push_back(i.text);
  return i18n::t_args("grow.layout_validation_failed",
                      {{"count", std::to_string(issues.size())}, {"messages", fmt::format("{}", fmt::join(texts, "; "))}});
}

// stat follows symbolic links, so the size is the target's.
std::expected<std::uint64_t, std::error_code> size_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace detail
}  // namespace orvisk::sacd::trevane::writeback
