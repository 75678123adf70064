#pragma once
// The catalogue's frame: check ids, outcomes, the context a check sees with
// its two sector readers, the table of registered checks and the runner.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/dsf_read.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/layout/access_realign.hpp"

namespace sacd_core::conformance::registry {

// The public name of a check: "family.rule". Refers to the static text of its
// registry entry; never translated, compared as text.
class CatalogId {
 public:
  constexpr CatalogId() = default;
  constexpr explicit CatalogId(std::string_view text) : text_(text) {}
  constexpr std::string_view text() const { return text_; }
  // The text before the first full stop.
  constexpr std::string_view family() const { return text_.substr(0, text_.find('.')); }
  constexpr bool operator==(const CatalogId&) const = default;
  constexpr auto operator<=>(const CatalogId&) const = default;

 private:
  std::string_view text_;
};

// The result of one check. Fail and Undecidable carry an English sentence,
// IoUnavailable the read failure's text; the others carry nothing.
struct CheckOutcome {
  enum class Tag : std::uint8_t { Pass = 0, Fail = 1, NotApplicable = 2, Undecidable = 3, IoUnavailable = 4 };
  Tag tag = Tag::Pass;
  std::string text;

  static CheckOutcome pass() { return {Tag::Pass, {}}; }
  static CheckOutcome fail(std::string why) { return {Tag::Fail, std::move(why)}; }
  static CheckOutcome not_applicable() { return {Tag::NotApplicable, {}}; }
  static CheckOutcome undecidable(std::string why) { return {Tag::Undecidable, std::move(why)}; }
  static CheckOutcome io_unavailable(std::string what) { return {Tag::IoUnavailable, std::move(what)}; }

  // The stored name: "pass", "fail", "not_applicable", "undecidable", "io_unavailable".
  std::string_view name() const;
  // "fail: <text>" and the like, for test failures and technical detail.
  std::string debug() const;
  bool operator==(const CheckOutcome&) const = default;
};

// The files extracted from the image that some families judge; each may be
// absent. Borrowed: the caller keeps them alive while the checks run.
struct ExtractedInputs {
  std::optional<std::span<const std::uint8_t>> id3;  // an ID3v2 tag
  const audio::container::dsf_read::DsfFile* dsf = nullptr;
  const audio::container::dff_read::DffFile* dff = nullptr;
  const audio::container::edit_master_read::EditMaster* edit_master = nullptr;
  // What a read of the whole audio found of the seek tables, when the caller
  // made one (`reflow::count_misaligned_access_lists`); the Access_List's
  // entry check holds the tables to it.
  std::optional<std::span<const reflow::SeekIndexCount>> seek_counts;
};

using Sector = std::vector<std::uint8_t>;

// What one check sees. Borrows everything; the readers open the image afresh
// on every call and keep nothing between calls. With an overlay, every read of
// the image through the context sees its sectors over the file's: the disc
// is judged as a write of those sectors would leave it.
class ConformanceCtx {
 public:
  ConformanceCtx(const read::Disc& disc, std::optional<std::filesystem::path> iso_path, ExtractedInputs extracted = {},
                 file::ReadObserver observer = {}, std::shared_ptr<const file::SectorOverlay> overlay = {})
      : disc(disc),
        iso_path(std::move(iso_path)),
        id3(extracted.id3),
        dsf(extracted.dsf),
        dff(extracted.dff),
        edit_master(extracted.edit_master),
        seek_counts(extracted.seek_counts),
        observer_(std::move(observer)),
        overlay_(std::move(overlay)) {}

  const read::Disc& disc;
  std::optional<std::filesystem::path> iso_path;
  std::optional<std::span<const std::uint8_t>> id3;
  const audio::container::dsf_read::DsfFile* dsf;
  const audio::container::dff_read::DffFile* dff;
  const audio::container::edit_master_read::EditMaster* edit_master;
  std::optional<std::span<const reflow::SeekIndexCount>> seek_counts;

  // The sectors `lsns`, in that order, read through one open of the image; or
  // the outcome the calling check returns: NotApplicable without an image
  // path, IoUnavailable with the reader's text when a read fails.
  std::expected<std::vector<Sector>, CheckOutcome> sectors(std::span<const std::uint64_t> lsns) const;

  // One sector through a fresh open: nothing without an image path, else the
  // sector or the reader's text. By convention a text becomes IoUnavailable
  // and nothing becomes NotApplicable.
  std::optional<std::expected<Sector, std::string>> try_read_sector(std::uint64_t lsn) const;

  // Opens the image for a check's own reads, with the context's observer:
  // nothing without an image path, else the file or "open failed: {kind}".
  std::optional<std::expected<file::ReadFile, std::string>> open_image() const;
  // The same with the open's error itself, for checks that word it their own way.
  std::optional<std::expected<file::ReadFile, error::SacdError>> open_image_file() const;

  // How many times the image has been opened through this context.
  std::size_t opens() const { return opens_; }
  // The observer every read of the image is reported to, for readers that
  // open the image themselves.
  const file::ReadObserver& observer() const { return observer_; }
  // The sectors laid over the image, for readers that open it themselves.
  const std::shared_ptr<const file::SectorOverlay>& overlay() const { return overlay_; }

 private:
  file::ReadObserver observer_;
  std::shared_ptr<const file::SectorOverlay> overlay_;
  mutable std::size_t opens_ = 0;
};

// A catalogue check: reads the context, answers one outcome, keeps no state.
using CheckFn = CheckOutcome (*)(const ConformanceCtx&);

// One registered check with its position in the full catalogue of 318.
struct RegistryEntry {
  CatalogId id;
  std::size_t position = 0;
  CheckFn check = nullptr;
};

// The number of checks in the full catalogue. A build that registers fewer
// cannot give a verdict on a whole disc; callers compare the two.
inline constexpr std::size_t CATALOGUE_SIZE = 318;

// Every implemented check, in catalogue order (positions rise).
extern const std::span<const RegistryEntry> REGISTRY;

using Result = std::vector<std::pair<CatalogId, CheckOutcome>>;

// Runs every REGISTRY entry in order against one context and returns one pair
// per entry. Never fails: every obstacle is an outcome.
Result validate_targets(const read::Disc& disc, const std::optional<std::filesystem::path>& iso_path,
                        const ExtractedInputs& extracted, file::ReadObserver observer = {},
                        std::shared_ptr<const file::SectorOverlay> overlay = {});

}  // namespace sacd_core::conformance::registry
