#pragma once
// Pieces the save's steps share: the retry schedule, error texts, the
// catalogue run and its seam for tests.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/grow.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/gate/writegate.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/file.hpp"

namespace sacd_core::backup {}
namespace sacd_core::marker {}
namespace sacd_core::detail {}

namespace orvisk::sacd::trevane::writeback {
// The names the save's steps share.
namespace backup = sacd_core::backup;
namespace endian = sacd_core::detail;
namespace io = sacd_core::io;
namespace marker = sacd_core::marker;
using sacd_core::error::SacdError;
using diag_render::render_error;
}  // namespace orvisk::sacd::trevane::writeback

namespace orvisk::sacd::trevane::writeback::detail {

inline constexpr std::uint64_t SECTOR = 2048;
inline constexpr std::uint32_t ATTEMPTS = RETRY_ATTEMPTS;

// The pause before attempt `attempt` (2, 3, 4): the attempt before it times 200 ms.
void pause_before(std::uint32_t attempt);

// Tries `step` on the save's retry schedule, pausing on the save's clock; the
// last error when every attempt failed.
template <class F>
auto with_retries(F step) -> decltype(step()) {
  return retry_with_backoff_using(step, [](std::chrono::milliseconds ms) { sacd_core::io::clock::sleep_for(ms); });
}

// The platform's own text of an error.
std::string platform_text(const std::error_code& ec);
// The short name of an I/O error's kind ("NotFound").
std::string kind_name(const std::error_code& ec);
std::string kind_name(const sacd_core::error::SacdError& e);

// One run of the whole catalogue on the imported disc of `image`; with an
// empty path, without any file (the checks that read it cannot). With an
// overlay, the checks read its sectors over the image's (a test's catalogue
// in place of the real one sees the image alone).
sacd_core::writegate::Outcomes run_catalogue(const sacd_core::read::Disc& disc, const std::filesystem::path& image,
                                             std::shared_ptr<const sacd_core::file::SectorOverlay> overlay = {});

// Renders regions [0, count) of `edited` one at a time, as the in-place write
// puts them back, and hands each that renders bytes to `visit` with its first
// sector (audio and spans of the file render none: the write leaves them).
// A region that does not render, or not into whole sectors, stops the walk
// with the sentence saying why; a text `visit` returns stops it with that text.
using RenderedVisit = std::function<std::optional<std::string>(std::uint64_t lsn, std::span<const std::uint8_t> bytes)>;
std::optional<std::string> each_rendered_region(std::span<const sacd_core::read::Region> edited, std::size_t count,
                                                const RenderedVisit& visit);

// The image as the in-place write of `edited` over `source` would leave it,
// kept in memory: every sector the write would put back, to be laid over the
// file. The sentence of the write's own refusal when a region does not render.
std::expected<std::shared_ptr<const sacd_core::file::SectorOverlay>, std::string> in_place_overlay(
    std::span<const sacd_core::read::Region> source, std::span<const sacd_core::read::Region> edited);

// The save's refusal for a layout that does not validate; nothing when it
// does.
std::optional<std::string> layout_refusal(std::span<const sacd_core::read::Region> regions);

// The size of the file `path` names.
std::expected<std::uint64_t, std::error_code> size_of(const std::filesystem::path& path);

// Removes a backup folder this save made for a write that then did not
// happen, with all it holds; errors are ignored. Only for a folder no marker
// names: the image never changed, so the folder would restore nothing.
void discard_unused_backup(const std::filesystem::path& folder) noexcept;

}  // namespace orvisk::sacd::trevane::writeback::detail
