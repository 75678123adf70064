// The in-place write: which sectors change, their backup and its proof, the
// marker, the sector writes and the flush, then the gate.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/gate/roundtrip.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/hash.hpp"
#include "sacd_core/safety/marker.hpp"
#include "writeback_support.hpp"

namespace orvisk::sacd::trevane::writeback {
namespace {

namespace roundtrip = sacd_core::roundtrip;
using detail::SECTOR;
using sacd_core::diag::Diag;

std::unexpected<SaveError> refuse(std::string sentence) { return std::unexpected(SaveError(Refused{std::move(sentence)})); }
std::string io_sentence(const std::error_code& ec) { return render_error(SacdError::from_error_code(ec)); }
SacdError diag_error(Diag d) { return SacdError::localized(std::move(d)); }

std::string not_whole_sectors(std::uint64_t lsn, std::size_t len) {
  return fmt::format("region at LSN {} renders {} bytes - not a whole number of {}-byte sectors", lsn, len, SECTOR);
}

// The runs of sectors whose emitted bytes differ from the file's, and the
// same runs with the hash of the bytes they are to hold.
struct Changed {
  // Entries at the same index in both vectors describe the same run, because keep pushes to the
  // two together.
  std::vector<SectorRange> ranges;
  std::vector<sacd_core::marker::PlannedRun> plan;
};

// Compares rendered regions with the file sector by sector and joins neighbouring differences into
// runs. With a region at LSN 100 whose sectors 2, 3 and 5 differ, the result is the runs {102, 2}
// and {105, 1}. Regions past the shorter of the two lists, and those that render no bytes, are not
// compared.
std::expected<Changed, std::string> changed_ranges(const fs::path& image, std::span<const Region> source,
                                                   std::span<const Region> edited) {
  auto file = io::open_existing(image, false);
  if (!file) return std::unexpected(io_sentence(file.error()));
  Changed changed;
  auto keep = [&](const SectorRange& run, std::span<const std::uint8_t> want, std::uint64_t first_lsn) {
    changed.ranges.push_back(run);
    // The run's LSN is absolute but want starts at the region's first sector, so the region's LSN
    // is subtracted before slicing. The hash covers the new bytes, not those now in the file.
    const auto bytes = want.subspan((run.start_lsn - first_lsn) * SECTOR, std::size_t{run.count} * SECTOR);
    changed.plan.push_back({run.start_lsn, run.count, sacd_core::hash::fnv1a64(bytes)});
  };
  auto failed = detail::each_rendered_region(
      edited, std::min(source.size(), edited.size()),
      [&](std::uint64_t first_lsn, std::span<const std::uint8_t> want) -> std::optional<std::string> {
        std::vector<std::uint8_t> have(want.size());
        auto got = io::pread_all(*file, first_lsn * SECTOR, have);
        if (!got) return io_sentence(got.error());
        const std::size_t sectors = want.size() / SECTOR;
        // The run lives inside the callback, so it ends with its region; differing sectors on both
        // sides of a region border give two runs.
        std::optional<SectorRange> run;
        for (std::size_t k = 0; k < sectors; ++k) {
          const std::size_t at = k * SECTOR;
          // A sector that the read did not fill completely counts as different, so sectors beyond
          // the end of the file land in a run and sector_past_eof can later refuse them.
          const bool differs = *got < at + SECTOR || std::memcmp(have.data() + at, want.data() + at, SECTOR) != 0;
          if (differs) {
            // Starts at count 0 because the increment below counts this first sector as well.
            if (!run) run = SectorRange{static_cast<std::uint32_t>(first_lsn + k), 0};
            ++run->count;
          } else if (run) {
            keep(*run, want, first_lsn);
            run.reset();
          }
        }
        // A run that reaches the region's last sector has no equal sector after it to close it, so
        // it is closed here.
        if (run) keep(*run, want, first_lsn);
        return std::nullopt;
      });
  if (failed) return std::unexpected(std::move(*failed));
  return changed;
}

// Reads the backup folder back and proves it against the image; the payload
// of "sectors.bin" on success.
std::expected<std::vector<std::uint8_t>, SacdError> prove_backup(const fs::path& folder, const fs::path& image) {
  const fs::path manifest_json = folder / "manifest.json";
  std::error_code ec;
  if (!fs::exists(manifest_json, ec)) return std::unexpected(diag_error(Diag::BackupManifestMissing{}));
  auto m = backup::parse_manifest(manifest_json);
  if (!m) return std::unexpected(m.error());

  // A full copy is proved by its length and, when the manifest records one, by its hash. It is not
  // compared with the image here.
  if (m->kind == backup::BackupKind::FullFile) {
    const fs::path original = folder / "original.iso";
    auto size = detail::size_of(original);
    if (!size) return std::unexpected(SacdError::from_error_code(size.error()));
    if (*size != m->iso_size_before) return std::unexpected(diag_error(Diag::BackupCopyIncomplete{}));
    if (m->payload_hash) {
      auto h = sacd_core::hash::fnv1a64_file(original);
      if (!h) return std::unexpected(SacdError::from_error_code(h.error()));
      if (*h != *m->payload_hash) return std::unexpected(diag_error(Diag::BackupPayloadCorrupt{}));
    }
    return std::vector<std::uint8_t>{};
  }

  const fs::path sectors_bin = folder / "sectors.bin";
  if (!fs::exists(sectors_bin, ec)) return std::unexpected(diag_error(Diag::BackupSectorDataMissingForProof{}));
  auto length = detail::size_of(sectors_bin);
  if (!length) return std::unexpected(SacdError::from_error_code(length.error()));
  // Checked before reading, so an oversized file is turned away without being loaded into memory.
  if (*length > backup::MAX_SECTORS_BIN_BYTES) return std::unexpected(diag_error(Diag::BackupSectorDataIntegrity{}));
  auto text = io::read_small_file(sectors_bin, backup::MAX_SECTORS_BIN_BYTES);
  if (!text) return std::unexpected(SacdError::from_error_code(text.error()));
  std::vector<std::uint8_t> payload(text->begin(), text->end());
  if (m->payload_hash && sacd_core::hash::fnv1a64(payload) != *m->payload_hash)
    return std::unexpected(diag_error(Diag::BackupSectorDataIntegrity{}));
  // The range count takes the first four bytes, so a shorter payload cannot even be asked for it.
  if (payload.size() < 4) return std::unexpected(diag_error(Diag::BackupSectorDataIntegrity{}));
  if (endian::le32(payload, 0) != m->ranges.size()) return std::unexpected(diag_error(Diag::BackupManifestSectorMismatch{}));

  auto image_size = detail::size_of(image);
  if (!image_size) return std::unexpected(SacdError::from_error_code(image_size.error()));
  // A changed length means the image is no longer the one the manifest describes, so there is no
  // point in comparing sectors.
  if (*image_size != m->iso_size_before) return std::unexpected(diag_error(Diag::IsoChangedDuringBackup{}));
  auto file = io::open_existing(image, false);
  if (!file) return std::unexpected(SacdError::from_error_code(file.error()));
  std::uint64_t at = 4;
  std::vector<std::uint8_t> have;
  for (const auto& want : m->ranges) {
    // Both length tests compare against what is left instead of adding to the offset. Since at
    // moves on only after its test has passed, it cannot exceed the payload size and the
    // subtraction cannot wrap.
    if (payload.size() - at < 8) return std::unexpected(diag_error(Diag::BackupSectorDataIntegrity{}));
    const SectorRange entry{endian::le32(payload, at), endian::le32(payload, at + 4)};
    at += 8;
    // Ranges must match the manifest in order as well as in value, since they are paired by
    // position.
    if (entry != want) return std::unexpected(diag_error(Diag::BackupManifestSectorMismatch{}));
    const std::uint64_t len = std::uint64_t{entry.count} * SECTOR;
    if (payload.size() - at < len) return std::unexpected(diag_error(Diag::BackupSectorDataIntegrity{}));
    // Sized after the remaining-length test, so a huge sector count in a header cannot cause a
    // huge allocation.
    have.assign(len, 0);
    auto n = backup::read_tolerant(*file, std::uint64_t{entry.start_lsn} * SECTOR, have);
    if (!n) return std::unexpected(n.error());
    // A short read fails like a mismatch; without the length test, zeros left in the buffer could
    // pass for real sector contents.
    if (*n < len || std::memcmp(have.data(), payload.data() + at, len) != 0)
      return std::unexpected(diag_error(Diag::IsoChangedDuringBackup{}));
    at += len;
  }
  return payload;
}

// Whether the open image still holds, in every range, the bytes the backup
// recorded; nothing when it does, else the refusal sentence.
std::optional<std::string> changed_since_backup(io::File& file, std::span<const SectorRange> ranges,
                                                std::span<const std::uint8_t> payload, const fs::path& folder) {
  // Starts after the range count, and each pass skips one 8-byte header. The payload must hold
  // these same ranges in this order, in the layout that prove_backup walks.
  std::uint64_t at = 4;
  std::vector<std::uint8_t> have;
  for (const auto& r : ranges) {
    at += 8;
    const std::uint64_t len = std::uint64_t{r.count} * SECTOR;
    have.assign(len, 0);
    auto n = io::pread_all(file, std::uint64_t{r.start_lsn} * SECTOR, have);
    if (!n) return detail::platform_text(n.error());
    if (*n < len || std::memcmp(have.data(), payload.data() + at, len) != 0)
      return i18n::t_args("writeback.image_changed_before_write", {{"backup", backup::display_text(folder)}});
    at += len;
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

// Renders regions in order and hands each one's LSN and bytes to visit. The first rendering error,
// or the first text that visit returns, ends the walk and becomes the result; nothing means it ran
// to the end. Regions before a failure have already been visited, so a visitor with side effects
// must account for a partial walk.
std::optional<std::string> each_rendered_region(std::span<const Region> edited, std::size_t count,
                                                const RenderedVisit& visit) {
  const auto lsns = sacd_core::layout::region_lsns(edited);
  count = std::min({count, edited.size(), lsns.size()});
  for (std::size_t i = 0; i < count; ++i) {
    auto bytes = roundtrip::typed_region_bytes(edited[i]);
    if (!bytes) return render_error(bytes.error());
    // Two layers: the outer one carries a rendering error, while an empty inner one means the
    // region has no rendered bytes and is passed over.
    if (!*bytes) continue;
    const auto& out = **bytes;
    // Visitors cut the bytes into SECTOR-sized slices, so a ragged tail would be silently left out
    // of both comparison and writing.
    if (out.size() % SECTOR != 0)
      return render_error(SacdError::malformed(not_whole_sectors(lsns[i], out.size()) + "; refusing before any write"));
    if (auto stop = visit(lsns[i], out)) return stop;
  }
  return std::nullopt;
}

// Lays the rendered regions over their LSNs in memory, using the same walk as the disk write.
// Unlike that write it lays whole regions, unchanged sectors included.
std::expected<std::shared_ptr<const sacd_core::file::SectorOverlay>, std::string> in_place_overlay(
    std::span<const Region> source, std::span<const Region> edited) {
  auto overlay = std::make_shared<sacd_core::file::SectorOverlay>();
  const auto lay = [&](std::uint64_t lsn, std::span<const std::uint8_t> bytes) -> std::optional<std::string> {
    if (overlay->lay(lsn, bytes)) return std::nullopt;
    return render_error(SacdError::malformed(fmt::format("region at LSN {} lies past any file's end", lsn)));
  };
  auto failed = each_rendered_region(edited, std::min(source.size(), edited.size()), lay);
  if (failed) return std::unexpected(std::move(*failed));
  return overlay;
}

}  // namespace detail

// True when the edit can be written over the old bytes without moving anything that is not
// rendered. Equal totals are not enough: if one region grows by a sector and a later one shrinks
// by a sector, the sum holds but an opaque region between them has shifted, which the offset test
// catches.
bool layout_structurally_unchanged(std::span<const Region> source, std::span<const Region> edited) {
  std::uint64_t a = 0, b = 0;
  for (const auto& r : source) a += r.byte_len();
  for (const auto& r : edited) b += r.byte_len();
  if (a != b) return false;
  for (const auto& r : edited)
    if (r.byte_len() % SECTOR != 0) return false;
  const auto lsns = sacd_core::layout::region_lsns(edited);
  for (std::size_t i = 0; i < edited.size(); ++i) {
    if (edited[i].get_if<sacd_core::read::StreamedTail>()) return false;
    if (const auto* o = edited[i].get_if<sacd_core::read::OpaqueRegion>()) {
      // The division comes first so that the multiplication cannot wrap round and match the offset
      // by accident.
      if (lsns[i] > UINT64_MAX / SECTOR || lsns[i] * SECTOR != o->offset) return false;
    }
  }
  return true;
}

// Takes track_start from the first parsed AreaToc in area order, looking at toc_1 alone; 0 when no
// area has one.
std::uint32_t audio_fingerprint_lsn(const std::vector<sacd_core::read::DiscArea>& areas) {
  for (const auto& area : areas)
    for (const auto& r : area.toc_1)
      if (const auto* toc = r.get_if<sacd_core::area_toc::AreaToc>()) return toc->track_start;
  return 0;
}

std::expected<io::File, std::error_code> open_for_in_place_write(const fs::path& image_path) {
  std::error_code ec;
  // Resolves symbolic links so that the real file is opened. If that fails, the path is used as
  // given and the open reports its own error.
  fs::path resolved = fs::canonical(image_path, ec);
  if (ec) resolved = image_path;
  return io::open_existing(resolved, true);
}

// The set is ordered, so its last element is the highest sector and checking it covers the rest.
// In a file of 10 sectors, sector 9 ends exactly at the end and fits, while sector 10 is past it.
// An empty set is never past the end.
std::pair<bool, std::uint32_t> sector_past_eof(const std::set<std::uint32_t>& to_write, std::uint64_t file_size) {
  if (to_write.empty()) return {false, 0};
  const std::uint32_t last = *to_write.rbegin();
  return {(std::uint64_t{last} + 1) * SECTOR > file_size, last};
}

// Renders the regions again and writes just the sectors listed in to_write, one call per sector.
// changed_ranges has walked the same list earlier, so a rendering fault in the regions it covers
// shows up before anything is written.
std::expected<SectorsWritten, WriteFault> write_changed_sectors(io::File& file, std::span<const Region> edited,
                                                                std::span<const std::uint64_t> lsns,
                                                                const std::set<std::uint32_t>& to_write) {
  SectorsWritten done;
  bool write_failed = false;
  auto failed = detail::each_rendered_region(
      edited, std::min(edited.size(), lsns.size()),
      [&](std::uint64_t first_lsn, std::span<const std::uint8_t> out) -> std::optional<std::string> {
        for (std::size_t k = 0; k < out.size() / SECTOR; ++k) {
          const std::uint64_t lsn = first_lsn + k;
          // The range test must precede the cast: an LSN above 32 bits would otherwise be cut down
          // to a low number that may be in the set.
          if (lsn > UINT32_MAX || !to_write.contains(static_cast<std::uint32_t>(lsn))) continue;
          // A failed write call may have changed some bytes, even on the first sector.
          auto w = io::pwrite_all(file, lsn * SECTOR, out.subspan(k * SECTOR, SECTOR));
          if (!w) {
            write_failed = true;
            return detail::platform_text(w.error());
          }
          ++done.count;
          done.any = true;
        }
        return std::nullopt;
      });
  // A rendering error before the first write reports false; after one good sector, or on a failed
  // write call, the flag is true.
  if (failed) return std::unexpected(WriteFault{std::move(*failed), write_failed || done.any});
  return done;
}

// Failures fall into three stages. Before the marker is armed, the image is untouched and a backup
// already made is discarded. Between arming and the first write, the marker is cleared as well.
// From the first write on, this function no longer clears the marker on failure and leaves the
// refusal to refuse_write_fault or refusal_after_gate. The marker is cleared on success once the
// gate has passed.
std::expected<model::SaveReport, SaveError> apply_in_place(const fs::path& image_path, std::span<const Region> source,
                                                           std::span<const Region> edited, const Baseline& baseline,
                                                           std::uint32_t fingerprint_lsn,
                                                           const fs::path& backup_parent) {
  // Taken before anything else, since the fault handling and the gate both need the image's
  // original length.
  auto size_before = detail::size_of(image_path);
  if (!size_before) return refuse(detail::platform_text(size_before.error()));

  auto diff = changed_ranges(image_path, source, edited);
  if (!diff) return refuse(diff.error());
  const std::vector<SectorRange>* ranges = &diff->ranges;

  auto folder = backup::create_backup(image_path, *ranges, backup_parent, fingerprint_lsn);
  if (!folder)
    return refuse(i18n::t_args("save.backup_not_created",
                               {{"dir", backup::display_text(backup_parent)}, {"e", render_error(folder.error())}}));
  const std::string folder_text = backup::display_text(*folder);

  // Until the first sector is written, a refusal leaves the image as it was
  // and the backup folder would restore nothing: it goes with the save.
  auto unused = [&](std::string sentence) {
    detail::discard_unused_backup(*folder);
    return refuse(std::move(sentence));
  };
  // The proved payload stays in memory, so the last check before writing can compare the image
  // with it without reading the folder again.
  auto payload = prove_backup(*folder, image_path);
  if (!payload) return unused(render_error(payload.error()));

  // Failing to store the baseline does not stop the save; the text is held back and becomes a
  // warning in the final report.
  std::optional<std::string> baseline_not_stored;
  {
    auto record = baseline.to_record();
    if (auto stored = backup::attach_baseline(*folder, std::move(record.outcomes)); !stored)
      baseline_not_stored = render_error(stored.error());
  }

  // The marker carries what the sectors are to hold, so that a later
  // re-check can tell a finished write from a torn one.
  if (auto armed = marker::arm(image_path, *folder, diff->plan); !armed) return unused(render_error(armed.error()));
  // Keeps the backup folder, unlike the variant below, because the sentences passed here can name
  // it to the user.
  auto give_up = [&](std::string sentence) {
    (void)marker::clear(image_path);
    return refuse(std::move(sentence));
  };
  // The same, once the marker is armed: the folder goes only when the marker
  // that names it is gone.
  auto give_up_unused = [&](std::string sentence) {
    if (marker::clear(image_path)) detail::discard_unused_backup(*folder);
    return refuse(std::move(sentence));
  };

  // Expands the runs to single sectors for lookup during the write: {102, 2} and {105, 1} become
  // 102, 103 and 105.
  std::set<std::uint32_t> to_write;
  for (const auto& r : *ranges)
    for (std::uint32_t k = 0; k < r.count; ++k) to_write.insert(r.start_lsn + k);

  auto file = open_for_in_place_write(image_path);
  if (!file) {
    const std::string why = detail::platform_text(file.error());
    // A marker that could not be cleared still names the folder, so the folder has to stay.
    if (!marker::clear(image_path)) return refuse(why);
    detail::discard_unused_backup(*folder);
    return refuse(i18n::t_args("writeback.image_not_writable", {{"image", backup::display_text(image_path)}, {"why", why}}));
  }
  // Measured on the open handle, so it describes the very file about to be written, even if the
  // path has since come to name another.
  auto length = io::file_length(*file);
  if (!length) {
    (void)file->close();
    return give_up_unused(detail::platform_text(length.error()));
  }
  // A write past the end would extend the file, but an in-place save must keep its length.
  if (auto [past, lsn] = sector_past_eof(to_write, *length); past) {
    (void)file->close();
    return give_up(i18n::t_args("writeback.iso_shorter_than_expected",
                                {{"sector", std::to_string(lsn)}, {"backup", folder_text}}));
  }
  // Another program may have written to the image since its backup was
  // taken; writing now would make that backup restore the wrong bytes.
  if (auto changed = changed_since_backup(*file, *ranges, *payload, *folder)) {
    (void)file->close();
    return give_up(*changed);
  }

  const auto lsns = sacd_core::layout::region_lsns(edited);
  auto written = write_changed_sectors(*file, edited, lsns, to_write);
  if (!written) {
    (void)file->close();
    // Sectors may be half changed by now, so neither give_up variant fits. The handler is told
    // whether bytes may have reached the image and gets the original size, source and baseline.
    return refuse(refuse_write_fault(image_path, *folder, *size_before, source, baseline,
                                     written.error().bytes_may_have_reached, written.error().text));
  }
  // Write errors held back by the system's cache can first surface at the flush, so it has to
  // succeed before the gate judges the result.
  if (auto flushed = io::sync(*file); !flushed) {
    (void)file->close();
    return refuse(refuse_write_fault(image_path, *folder, *size_before, source, baseline, written->any,
                                     detail::platform_text(flushed.error())));
  }
  (void)file->close();

  auto outcome = gate_in_place(image_path, *size_before, source, edited, baseline);
  // Points into outcome, which must outlive its uses below. Any other alternative is treated as a
  // refusal, although the sectors are already on disk.
  const auto* passed = std::get_if<GatePassed>(&outcome);
  if (!passed)
    return std::unexpected(
        refusal_after_gate(outcome, image_path, *folder, *size_before, written->count, source, baseline));

  model::SaveReport report;
  report.backup_path = folder_text;
  report.write_method = model::SectorPatch{written->count};
  report.warnings = passed->pre_existing;
  // Counted before save warnings are appended, so it covers the leading entries alone: 3 earlier
  // warnings plus an uncleared marker give 4 warnings and a count of 3.
  report.pre_existing_warning_count = passed->pre_existing.size();
  if (auto cleared = marker::clear(image_path); !cleared)
    report.warnings.push_back(i18n::t_args("writeback.marker_not_cleared", {{"why", render_error(cleared.error())}}));
  if (baseline_not_stored)
    report.warnings.push_back(i18n::t_args("writeback.baseline_not_stored", {{"why", *baseline_not_stored}}));
  // The image is written and checked: a size that cannot be read now is no
  // reason to call the save failed.
  if (auto after = detail::size_of(image_path)) {
    report.iso_size_after = *after;
  } else {
    // Zero stands for an unknown size here; the warning added next tells the user why.
    report.iso_size_after = 0;
    report.warnings.push_back(
        i18n::t_args("grow.size_after_unknown", {{"e", detail::platform_text(after.error())}}));
  }
  return report;
}

}  // namespace orvisk::sacd::trevane::writeback
