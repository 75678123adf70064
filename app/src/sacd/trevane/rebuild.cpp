// The rebuild save: the new image assembled beside the old one, its
// self-check and gate, the full-file backup, the marker and the rename.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/grow.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/fs/transform.hpp"
#include "sacd_core/gate/roundtrip.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"
#include "writeback_support.hpp"

namespace orvisk::sacd::trevane::grow {
namespace {

namespace io = sacd_core::io;
namespace backup = sacd_core::backup;
namespace marker = sacd_core::marker;
namespace roundtrip = sacd_core::roundtrip;
namespace wb = writeback::detail;
using diag_render::render_error;
using sacd_core::error::SacdError;
using sacd_core::read::Region;
using Phase = SaveProgress::Phase;

void tell(const ProgressFn& progress, Phase phase, std::uint64_t done, std::uint64_t total) {
  if (progress) progress(SaveProgress{done, total, phase});
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

std::uint64_t layout_bytes(std::span<const Region> regions) {
  std::uint64_t sum = 0;
  for (const auto& r : regions) sum = saturating_add(sum, r.byte_len());
  return sum;
}

// The file a symbolic link names (the rename replaces it, the link stays);
// the path itself when it cannot be resolved.
fs::path resolved_file(const fs::path& image) {
  std::error_code ec;
  fs::path resolved = fs::canonical(image, ec);
  return ec ? image : resolved;
}

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// ---- the gate's refusals ----

std::unexpected<std::string> unreadable(const std::string& why) {
  return std::unexpected(i18n::t_args("grow.gate_unreadable", {{"why", why}}));
}
std::unexpected<std::string> io_refusal(const std::error_code& ec) { return unreadable(wb::kind_name(ec)); }
std::unexpected<std::string> technical(const std::string& why) {
  return std::unexpected(i18n::t_args(
      "grow.gate_refused", {{"detail", i18n::t_args("diag.technical_detail_line", {{"why", why}})}}));
}
std::unexpected<std::string> model_refusal(const SacdError& e) {
  if (e.get_if<SacdError::Io>()) return unreadable(wb::kind_name(e));
  return technical(render_error(e));
}

// ---- the self-check ----

std::unexpected<std::string> self_check(const char* key, const std::string& e) {
  return std::unexpected(i18n::t_args(key, {{"e", e}}));
}

// The file opened for reading as a byte source, or the refusal.
std::expected<sacd_core::fs::ByteSource, std::string> open_source(const fs::path& path) {
  auto file = io::open_existing(path, false);
  if (!file) return self_check("grow.self_check_open_failed", wb::platform_text(file.error()));
  auto length = io::file_length(*file);
  if (!length) return self_check("grow.self_check_size_failed", wb::platform_text(length.error()));
  const int fd = ::dup(file->fd());
  if (fd < 0)
    return self_check("grow.self_check_open_failed", wb::platform_text(std::error_code(errno, std::generic_category())));
  return sacd_core::fs::ByteSource::file(sacd_core::fs::source::posix_handle(fd), *length);
}

// The assembled file imported, its bridge file systems checked; the disc the
// gate goes on with.
std::expected<sacd_core::read::Disc, std::string> self_check_grown(const fs::path& old_image, const fs::path& temp) {
  auto disc = sacd_core::read::import_iso(temp);
  if (!disc) return self_check("grow.self_check_unreadable", render_error(disc.error()));
  if (disc->is_not_an_image()) return std::unexpected(i18n::t("grow.self_check_not_sacd"));

  auto grown = open_source(temp);
  if (!grown) return std::unexpected(grown.error());
  auto bridged = sacd_core::fs::classify::classify_checked(*grown);
  if (!bridged) return self_check("grow.self_check_fs_unreadable", bridged.error().display());
  if (!*bridged) return std::move(*disc);

  if (auto v = sacd_core::fs::transform::verify_transformed_output(*grown); !v)
    return self_check("grow.self_check_bridge_inconsistent", v.error().display());
  auto old = open_source(old_image);
  if (!old) return std::unexpected(old.error());
  if (auto v = sacd_core::fs::transform::verify_backup_anchors_preserved(*old, *grown); !v)
    return self_check("grow.self_check_bridge_inconsistent", v.error().display());
  return std::move(*disc);
}

// The full-file backup's copy on a thread of its own, made while the new
// image is assembled and judged. The copy is flushed only once the new image
// is (`assembled`), so the storage device receives the new image first, as
// when the two are made one after the other. Its progress is kept and handed
// to the save's callback only by `wait`, on the saving thread.
class BackgroundCopy {
 public:
  BackgroundCopy(const fs::path& image, const fs::path& parent, std::uint32_t fingerprint_lsn)
      : thread_([this, image, parent, fingerprint_lsn] {
          auto r = backup::FullFileCopy::copy(
              image, parent,
              [this](SaveProgress p) {
                total_.store(p.total, std::memory_order_relaxed);
                if (done_.exchange(p.done, std::memory_order_acq_rel) == 0) {
                  {
                    std::lock_guard lock(mutex_);
                  }
                  finished_.notify_all();
                }
              },
              stop_, fingerprint_lsn,
              [this] {
                std::unique_lock lock(mutex_);
                finished_.wait(lock, [this] { return assembled_ || stop_.load(); });
              });
          {
            std::lock_guard lock(mutex_);
            result_.emplace(std::move(r));
          }
          finished_.notify_all();
        }) {
    // The copy opens its files before its first chunk: waiting for that
    // chunk keeps every open of the save in the order it had when the two
    // were made one after the other.
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return result_.has_value() || done_.load(std::memory_order_acquire) > 0; });
  }
  BackgroundCopy(const BackgroundCopy&) = delete;
  BackgroundCopy& operator=(const BackgroundCopy&) = delete;
  ~BackgroundCopy() { give_up(); }

  // The new image is on the storage device: the copy may be flushed.
  void assembled() {
    {
      std::lock_guard lock(mutex_);
      assembled_ = true;
    }
    finished_.notify_all();
  }

  // Stops the copy and drops it, folder and all.
  void give_up() {
    {
      std::lock_guard lock(mutex_);
      stop_.store(true);
    }
    finished_.notify_all();
    thread_ = {};
    result_.reset();
  }

  // The copy, its progress reported as it goes on.
  std::expected<backup::FullFileCopy, SacdError> wait(const ProgressFn& progress) {
    std::uint64_t told = 0;
    auto tell_copied = [&] {
      const std::uint64_t done = done_.load(std::memory_order_acquire);
      if (done != told && progress) progress(SaveProgress{done, total_.load(std::memory_order_relaxed), Phase::BackingUp});
      told = done;
    };
    {
      std::unique_lock lock(mutex_);
      while (!result_) {
        finished_.wait_for(lock, std::chrono::milliseconds(50));
        lock.unlock();
        tell_copied();
        lock.lock();
      }
    }
    thread_ = {};
    tell_copied();
    auto out = std::move(*result_);
    result_.reset();
    return out;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> done_{0}, total_{0};
  std::mutex mutex_;
  std::condition_variable finished_;
  bool assembled_ = false;
  std::optional<std::expected<backup::FullFileCopy, SacdError>> result_;
  std::jthread thread_;
};

}  // namespace

std::expected<std::vector<std::string>, std::string> gate_grown_temp(const fs::path& image_path, const fs::path& temp,
                                                                     const sacd_core::read::Disc& grown_disc,
                                                                     std::span<const Region> regions,
                                                                     const Baseline& baseline,
                                                                     const ProgressFn& progress) {
  auto temp_size = wb::with_retries([&] { return wb::size_of(temp); });
  if (!temp_size) return io_refusal(temp_size.error());
  if (auto old_size = wb::with_retries([&] { return wb::size_of(image_path); }); !old_size) return io_refusal(old_size.error());

  const std::uint64_t want = layout_bytes(regions);
  if (*temp_size != want)
    return technical(fmt::format("the rebuilt image is {} bytes but the layout it was built from is {} bytes",
                                 *temp_size, want));

  {
    auto grown = wb::with_retries([&] { return io::open_existing(temp, false); });
    if (!grown) return io_refusal(grown.error());
    auto match = roundtrip::typed_regions_match_with(regions, *grown, true);
    if (!match) return model_refusal(match.error());
    if (*match) return technical(**match);

    auto old = wb::with_retries([&] { return io::open_existing(image_path, false); });
    if (!old) return io_refusal(old.error());

    const std::uint64_t opaque = roundtrip::opaque_total_bytes(regions);
    const std::uint64_t total = saturating_add(opaque, opaque);
    // Both images at once, each stretch on a thread of its own: one FNV-1a
    // stream is as slow as one core, so the passes run side by side.
    auto both = roundtrip::opaque_hashes_both(regions, *old, *grown, [&](std::uint64_t n) {
      tell(progress, Phase::Verifying, std::min(n, total), total);
    });
    if (!both) return model_refusal(both.error());
    const auto* before = &both->first;
    const auto* after = &both->second;
    if (before->size() != after->size())
      return technical("opaque-region hash vectors differ in length - the verbatim proof is incomplete; refusing");
    for (std::size_t i = 0; i < before->size(); ++i) {
      if ((*before)[i].second != (*after)[i].second)
        return technical(fmt::format("opaque region {}, was not copied verbatim (its bytes changed)", (*before)[i].first));
    }
    (void)old->close();
    (void)grown->close();
  }

  const auto verdict = sacd_core::writegate::delta(baseline.outcomes, wb::run_catalogue(grown_disc, temp),
                                                   sacd_core::writegate::Rebuild{});
  if (const auto* p = std::get_if<sacd_core::writegate::Passed>(&verdict))
    return writeback::localized_pre_existing(p->warnings);
  if (const auto* r = std::get_if<sacd_core::writegate::Refused>(&verdict))
    return std::unexpected(
        i18n::t_args("grow.gate_refused", {{"detail", diag_render::delta_refusal_detail(r->reasons)}}));
  std::vector<std::string> lines;
  for (const auto& d : std::get<sacd_core::writegate::Unreadable>(verdict).declines)
    lines.push_back(fmt::format("{}: {}", d.id, d.text));
  return unreadable(fmt::format("{}", fmt::join(lines, "; ")));
}

std::expected<model::SaveReport, std::string> finish_grow_with_progress(const sacd_core::layout::DiscImage& layout,
                                                                        const fs::path& image_path,
                                                                        const fs::path& backup_parent,
                                                                        const Baseline& baseline,
                                                                        const ProgressFn& progress,
                                                                        std::uint32_t fingerprint_lsn) {
  if (auto refusal = wb::layout_refusal(layout.regions)) return std::unexpected(std::move(*refusal));

  // The new image lies beside the file itself, so that the rename stays in
  // one file system and a symbolic link to the image keeps pointing at it.
  const fs::path target = resolved_file(image_path);
  const fs::path temp = target.string() + ".grown-" + io::unique_suffix();
  io::remove_quietly(temp);
  io::remove_quietly(sacd_core::layout::scratch_path(temp));
  auto discard = [&](std::string sentence) {
    io::remove_quietly(temp);
    return std::unexpected(std::move(sentence));
  };

  // The old image is copied into the backup folder while the new one is
  // assembled, self-checked and gated: the copy and its two FNV-1a streams
  // run beside the assembly and the gate's hashes instead of after them. The
  // backup is completed (its manifest and read-me written) only once the
  // gate has passed; a failure or a refused gate before that stops the copy,
  // and the unfinished folder goes, as that of any backup that fails while
  // it is made.
  BackgroundCopy copying(image_path, backup_parent, fingerprint_lsn);
  const std::uint64_t total = layout_bytes(layout.regions);
  tell(progress, Phase::Assembling, 0, total);
  if (auto built = sacd_core::layout::assemble_leaving_no_partial_with_progress(
          layout, temp, [&](std::uint64_t done, std::uint64_t all) { tell(progress, Phase::Assembling, done, all); });
      !built)
    return discard(i18n::t_args("grow.assemble_failed", {{"e", render_error(built.error())}}));
  copying.assembled();
  // The rebuilt image takes the old one's permissions.
  {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || ::chmod(temp.c_str(), st.st_mode & 07777) != 0)
      return discard(i18n::t_args("grow.assemble_failed",
                                  {{"e", render_error(SacdError::from_error_code(
                                             std::error_code(errno, std::generic_category())))}}));
  }

  tell(progress, Phase::Verifying, 0, 0);
  auto grown_disc = self_check_grown(target, temp);
  if (!grown_disc) return discard(grown_disc.error());

  auto gate = gate_grown_temp(image_path, temp, *grown_disc, layout.regions, baseline, progress);
  if (!gate) {
    copying.give_up();
    return discard(gate.error());
  }

  tell(progress, Phase::BackingUp, 0, 0);
  auto copied = copying.wait(progress);
  std::expected<fs::path, SacdError> folder =
      copied ? copied->complete() : std::expected<fs::path, SacdError>(std::unexpected(copied.error()));
  if (!folder) return discard(i18n::t_args("grow.backup_failed", {{"e", render_error(folder.error())}}));
  // Until the rename the old image stands untouched, and a backup of it
  // would restore nothing: a refusal takes the folder with it, unless a
  // marker that could not be cleared still names it.
  auto discard_all = [&](std::string sentence) {
    wb::discard_unused_backup(*folder);
    return discard(std::move(sentence));
  };

  std::optional<std::string> baseline_not_stored;
  if (auto stored = backup::attach_baseline(*folder, baseline.to_record().outcomes); !stored)
    baseline_not_stored = render_error(stored.error());

  tell(progress, Phase::Finalizing, 0, 0);
  // The save's lock is on the old file; the new one is locked before it
  // takes the image's name, so the lock follows the image.
  auto lock = io::lock_image(temp);
  if (!lock) return discard_all(i18n::t_args("grow.replace_failed", {{"e", wb::platform_text(lock.error())}}));
  if (auto armed = marker::arm(image_path, *folder); !armed) return discard_all(render_error(armed.error()));
  if (auto renamed = io::rename_replace(temp, target); !renamed) {
    const std::string sentence = i18n::t_args("grow.replace_failed", {{"e", wb::platform_text(renamed.error())}});
    if (marker::clear(image_path)) return discard_all(sentence);
    return discard(sentence);
  }

  model::SaveReport report;
  report.backup_path = backup::display_text(*folder);
  report.write_method = model::FullRewrite{};
  report.warnings = *gate;
  report.pre_existing_warning_count = gate->size();
  // Until the rename is on the storage device the old image may come back
  // after a crash, so the marker stays when the folder cannot be flushed.
  if (auto flushed = io::sync_folder(folder_of(target)); !flushed) {
    report.warnings.push_back(i18n::t_args(
        "writeback.marker_not_cleared", {{"why", render_error(SacdError::from_error_code(flushed.error()))}}));
  } else if (auto cleared = marker::clear(image_path); !cleared) {
    report.warnings.push_back(i18n::t_args("writeback.marker_not_cleared", {{"why", render_error(cleared.error())}}));
  }
  if (baseline_not_stored)
    report.warnings.push_back(i18n::t_args("writeback.baseline_not_stored", {{"why", *baseline_not_stored}}));
  if (auto after = wb::size_of(image_path)) {
    report.iso_size_after = *after;
  } else {
    report.warnings.push_back(i18n::t_args("grow.size_after_unknown", {{"e", wb::platform_text(after.error())}}));
  }
  return report;
}

}  // namespace orvisk::sacd::trevane::grow
