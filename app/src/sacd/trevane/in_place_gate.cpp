// After the in-place write: the gate that decides whether the written image
// stands, the roll-back of a refused write with its proof, and what is known
// of a write that could not be read back.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/gate/roundtrip.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/hash.hpp"
#include "sacd_core/safety/marker.hpp"
#include "sacd_core/safety/restore.hpp"
#include "writeback_support.hpp"

namespace orvisk::sacd::trevane::writeback {
namespace {

namespace writegate = sacd_core::writegate;
using detail::ATTEMPTS;
using detail::pause_before;
using detail::with_retries;
using sacd_core::conformance::registry::CheckOutcome;


std::string technical_detail(const std::string& why) { return i18n::t_args("diag.technical_detail_line", {{"why", why}}); }

// Compares every typed region with the file, opaque regions where they lay.
std::expected<std::optional<std::string>, SacdError> regions_match(io::File& file, std::span<const Region> regions) {
  // The result has two layers: an error means the file could not be read, a string inside the
  // value describes the first mismatch, and an empty optional means the regions match. Callers
  // must test both, because a successful call can still carry a mismatch.
  return sacd_core::roundtrip::typed_regions_match_with(regions, file, false);
}

// The backup as it reads now.
BackupCheck check_backup(const fs::path& folder) {
  // The manifest is parsed first because its kind decides which payload file to look for. Failures
  // to read end as Unreadable and contents that contradict each other as Damaged, and the two lead
  // to different messages later.
  auto m = backup::parse_manifest(folder / "manifest.json");
  if (!m) return {BackupCheck::Unreadable{"manifest.json: " + m.error().debug()}};
  const std::string name = m->kind == backup::BackupKind::Sectors ? "sectors.bin" : "original.iso";
  const fs::path file = folder / name;
  auto size = detail::size_of(file);
  if (!size) return {BackupCheck::Unreadable{name + ": " + SacdError::from_error_code(size.error()).debug()}};
  // The size is tested before the read, so an oversized payload is turned down without being
  // loaded into memory.
  if (*size > backup::MAX_SECTORS_BIN_BYTES)
    return {BackupCheck::Unreadable{
        name + ": " + SacdError::localized(sacd_core::diag::Diag::BackupSectorDataIntegrity{}).debug()}};
  auto text = io::read_small_file(file, backup::MAX_SECTORS_BIN_BYTES);
  if (!text) return {BackupCheck::Unreadable{name + ": " + SacdError::from_error_code(text.error()).debug()}};
  const std::vector<std::uint8_t> payload(text->begin(), text->end());
  // The checksum is optional in the manifest. A backup without one skips this test and is told
  // apart at the end by the flag in Intact.
  if (m->payload_hash && sacd_core::hash::fnv1a64(payload) != *m->payload_hash)
    return {BackupCheck::Damaged{fmt::format("{} does not match the checksum recorded in manifest.json", name)}};
  // This value covers the manifest's own fields together with the payload, so a changed path, size
  // or range list is found even when the payload still matches its checksum.
  if (m->integrity && backup::manifest_integrity(m->iso_path, m->iso_size_before, m->kind, m->ranges, m->fingerprint,
                                                 payload) != *m->integrity)
    return {BackupCheck::Damaged{"manifest.json was changed out of step with its payload"}};
  if (m->kind == backup::BackupKind::Sectors) {
    // The length test has to come before the four-byte read below it. The payload opens with its
    // range count in little-endian order: the bytes 03 00 00 00 beside a manifest listing two
    // ranges give Damaged.
    if (payload.size() < 4) return {BackupCheck::Damaged{"sectors.bin is too short to hold its own range count"}};
    if (endian::le32(payload, 0) != m->ranges.size())
      return {BackupCheck::Damaged{
          fmt::format("sectors.bin describes {} range(s), manifest.json {}", endian::le32(payload, 0), m->ranges.size())}};
  }
  // The flag records whether a payload checksum existed to compare; backup_line picks its wording
  // by it.
  return {BackupCheck::Intact{m->payload_hash.has_value()}};
}

// Gives the first obstacle to a roll-back as a sentence, or nothing when none was found. The
// backup's state is judged before the image is touched, and the caller passes in a check already
// made, so the payload is not read twice.
std::optional<std::string> rollback_blocked(const BackupCheck& check, const fs::path& image) {
  if (const auto* d = std::get_if<BackupCheck::Damaged>(&check.value))
    return i18n::t_args("writeback.unverified_rollback_backup_damaged", {{"why", d->why}});
  if (const auto* u = std::get_if<BackupCheck::Unreadable>(&check.value))
    return i18n::t_args("writeback.unverified_rollback_backup_unreadable", {{"why", u->why}});
  // A probe: the image is opened and closed again with nothing written. The answer holds for this
  // moment, as another program may take hold of the file afterwards.
  auto file = io::open_existing(image, true);
  if (!file) return i18n::t_args("writeback.unverified_rollback_iso_busy", {{"why", detail::kind_name(file.error())}});
  (void)file->close();
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& ids) { return fmt::format("{}", fmt::join(ids, ", ")); }

// Why the restored image cannot be called the old one; nothing when proven.
std::optional<std::string> prove_rollback(const fs::path& image, const fs::path& folder, std::uint64_t size_before,
                                          std::span<const Region> source, const Baseline& baseline) {
  // The restore happens here, so calling this function changes the image. Its success is not taken
  // as proof; the length, the regions and the catalogue are each checked afterwards.
  auto restored = with_retries([&] { return backup::restore_inner(folder, image, true); });
  if (!restored) return render_error(restored.error());

  auto size = with_retries([&] { return detail::size_of(image); });
  if (!size) return detail::platform_text(size.error());
  if (*size != size_before) return fmt::format("the restored image is {} bytes, expected {}", *size, size_before);

  {
    // The handle is closed inside this block, before import_iso opens the same image by its path.
    auto file = with_retries([&] { return io::open_existing(image, false); });
    if (!file) return detail::platform_text(file.error());
    // The comparison uses the regions from before the edit. A mismatch is final and is not tried
    // again.
    auto match = regions_match(*file, source);
    (void)file->close();
    if (!match) return render_error(match.error());
    if (*match) return **match;
  }

  // Assigned anew on each failed attempt, so the closing message names what the latest attempt
  // could not read and not a sum over all of them.
  std::vector<std::string> unreadable;
  // Attempts count from 1 and the pause comes before the second and later ones. A failed import or
  // an unreadable check leads to another attempt, while a real difference returns at once because
  // reading again would not excuse it.
  for (std::uint32_t attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    if (attempt > 1) pause_before(attempt);
    auto disc = sacd_core::read::import_iso(image);
    if (!disc) {
      unreadable = {render_error(disc.error())};
      continue;
    }
    const auto diff = classify_rollback_diff(baseline.outcomes, detail::run_catalogue(*disc, image));
    if (const auto* d = std::get_if<RollbackDiffering>(&diff))
      return fmt::format("the restored image does not match the state it was in before the save ({})", joined(d->ids));
    if (const auto* u = std::get_if<RollbackUnreadable>(&diff)) {
      unreadable = u->ids;
      continue;
    }
    return std::nullopt;
  }
  return fmt::format("the rollback could not be confirmed: {} could not read the image", joined(unreadable));
}

}  // namespace

// Judges the written image without changing it, in rising order of cost: length, then typed
// regions, then a full import with the catalogue compared against the baseline. Refused means the
// image was read and found wrong; Unreadable means no judgement was possible. The difference
// matters because refusal_after_gate rolls back the first and leaves the second as written.
InPlaceGateOutcome gate_in_place(const fs::path& image_path, std::uint64_t size_before, std::span<const Region> source,
                                 std::span<const Region> edited, const Baseline& baseline) {
  const auto path = writegate::in_place_for(source, edited);

  auto size = with_retries([&] { return detail::size_of(image_path); });
  if (!size) return GateUnreadable{detail::kind_name(size.error()), ATTEMPTS};
  if (*size != size_before)
    return GateRefused{technical_detail(fmt::format(
        "the in-place write changed the file length: {} -> {} bytes (this path must never extend or truncate the "
        "image)",
        size_before, *size))};

  {
    auto file = with_retries([&] { return io::open_existing(image_path, false); });
    if (!file) return GateUnreadable{detail::kind_name(file.error()), ATTEMPTS};
    auto match = regions_match(*file, edited);
    (void)file->close();
    // The count is 1 here because the region comparison runs once, outside with_retries.
    if (!match) return GateUnreadable{render_error(match.error()), 1};
    if (*match) return GateRefused{technical_detail(**match)};
  }

  // Holds the cause of the latest failed attempt, either an import error or the declined checks,
  // and is reported once the attempts run out.
  std::string reason;
  for (std::uint32_t attempt = 1; attempt <= ATTEMPTS; ++attempt) {
    if (attempt > 1) pause_before(attempt);
    auto disc = sacd_core::read::import_iso(image_path);
    if (!disc) {
      reason = render_error(disc.error());
      continue;
    }
    // A definite answer about the content, so no further attempt is made.
    if (disc->is_not_an_image()) return GateNotSacd{};
    const auto verdict = writegate::delta(baseline.outcomes, detail::run_catalogue(*disc, image_path), path);
    // A pass may still carry warnings, which are handed on in localized form for the caller to
    // show.
    if (const auto* p = std::get_if<writegate::Passed>(&verdict)) return GatePassed{localized_pre_existing(p->warnings)};
    if (const auto* r = std::get_if<writegate::Refused>(&verdict))
      return GateRefused{diag_render::delta_refusal_detail(r->reasons)};
    // Neither passed nor refused: some checks declined to answer. Each becomes "id: text", joined
    // by "; ", and the loop goes round again.
    std::vector<std::string> lines;
    for (const auto& d : std::get<writegate::Unreadable>(verdict).declines)
      lines.push_back(fmt::format("{}: {}", d.id, d.text));
    reason = fmt::format("{}", fmt::join(lines, "; "));
  }
  return GateUnreadable{reason, ATTEMPTS};
}

std::string refuse_write_fault(const fs::path& image_path, const fs::path& backup_folder, std::uint64_t size_before,
                               std::span<const Region> source, const Baseline& baseline, bool bytes_may_have_reached,
                               const std::string& error_text) {
  // When no byte can have reached the image there is nothing to restore. The marker is cleared and
  // the message names the backup. Otherwise the image may hold a mix of old and new sectors and
  // has to go through the roll-back.
  if (!bytes_may_have_reached) {
    (void)marker::clear(image_path);
    return i18n::t_args("writeback.write_failed",
                        {{"backup", backup::display_text(backup_folder)}, {"detail", error_text}});
  }
  return refuse_after_touching_the_platter(image_path, backup_folder, size_before, source, baseline,
                                           i18n::t_args("writeback.write_failed_rolled_back", {{"detail", error_text}}));
}

// Must not be called with GatePassed: the std::get below would throw std::bad_variant_access. A
// refused or unrecognised image is rolled back, while an unreadable one stays as it is and is
// described in an UnverifiedWrite.
SaveError refusal_after_gate(const InPlaceGateOutcome& outcome, const fs::path& image_path,
                             const fs::path& backup_folder, std::uint64_t size_before, std::uint64_t sectors_written,
                             std::span<const Region> source, const Baseline& baseline) {
  if (std::holds_alternative<GateNotSacd>(outcome))
    return Refused{refuse_after_touching_the_platter(image_path, backup_folder, size_before, source, baseline,
                                                     i18n::t("writeback.gate_refused_not_sacd"))};
  if (const auto* r = std::get_if<GateRefused>(&outcome))
    return Refused{refuse_after_touching_the_platter(image_path, backup_folder, size_before, source, baseline,
                                                     i18n::t_args("writeback.gate_refused", {{"detail", r->detail}}))};
  const auto& u = std::get<GateUnreadable>(outcome);
  UnverifiedWrite w;
  w.iso_path = backup::display_text(image_path);
  w.why = u.why;
  w.backup_path = backup::display_text(backup_folder);
  w.marker_path = backup::display_text(marker::marker_path(image_path));
  // The backup is checked before rollback_blocked, which takes this result as its input. This
  // branch neither restores nor clears the marker; it reports where both lie.
  w.backup_check = check_backup(backup_folder);
  w.rollback_blocked = rollback_blocked(w.backup_check, image_path);
  w.sectors = sectors_written;
  w.iso_size_expected = size_before;
  w.attempts = u.attempts;
  return Unverified{std::move(w)};
}

// Restores the old image and gives back the refusal text only when the roll-back is proven. If the
// proof fails, the message says so and names the backup, and the return comes before the marker is
// cleared, so the marker stays beside the image.
std::string refuse_after_touching_the_platter(const fs::path& image_path, const fs::path& backup_folder,
                                              std::uint64_t size_before, std::span<const Region> source,
                                              const Baseline& baseline, const std::string& refusal) {
  if (auto failed = prove_rollback(image_path, backup_folder, size_before, source, baseline))
    return i18n::t_args("writeback.rollback_failed", {{"why", *failed}, {"backup", backup::display_text(backup_folder)}});
  clear_marker_after_proven_rollback(image_path);
  (void)marker::clear(image_path);
  // The image is proven old; a marker left beside it would refuse every
  // later save, so say which file to delete.
  const fs::path own = marker::marker_path(image_path);
  std::error_code ec;
  // symlink_status looks at the entry itself, so a dangling link under the marker's name also
  // counts as present.
  if (fs::exists(fs::symlink_status(own, ec)))
    return refusal + "\n" + i18n::t_args("restore.marker_not_cleared", {{"marker", backup::display_text(own)}});
  return refusal;
}

// Prefers the marker that find_for connects with the image, which may lie under another name than
// the image's own marker path. Failing that, whatever sits at the own path is removed, even if it
// could not be matched as a marker. Errors are dropped here because the caller looks afterwards
// whether the file is gone.
void clear_marker_after_proven_rollback(const fs::path& image_path) {
  std::error_code ec;
  fs::path target = marker::marker_path(image_path);
  if (auto found = marker::find_for(image_path)) {
    target = found->first;
  } else if (!fs::exists(fs::symlink_status(target, ec))) {
    return;
  }
  fs::remove(target, ec);
}

// Compares two catalogue runs check by check, matched by id and not by position. A check that
// could not read the image says nothing about it and is kept apart from the differences.
RollbackDiff classify_rollback_diff(const writegate::Outcomes& baseline, const writegate::Outcomes& after) {
  std::map<std::string_view, const CheckOutcome*> before;
  for (const auto& [id, o] : baseline) before.emplace(id.text(), &o);
  std::vector<std::string> differing, unreadable;
  std::map<std::string_view, bool> seen;
  for (const auto& [id, o] : after) {
    seen[id.text()] = true;
    if (o.tag == CheckOutcome::Tag::IoUnavailable) {
      unreadable.emplace_back(id.text());
      continue;
    }
    const auto it = before.find(id.text());
    // The text counts for Fail and Undecidable alone. A check that failed before with "a" and now
    // fails with "b" is a difference, while for other tags a changed text is ignored.
    const bool texts_matter = o.tag == CheckOutcome::Tag::Fail || o.tag == CheckOutcome::Tag::Undecidable;
    // A check that the baseline lacks is a difference too, and so is one that was unavailable then
    // and gives an answer now.
    if (it == before.end() || it->second->tag != o.tag || (texts_matter && it->second->text != o.text))
      differing.emplace_back(id.text());
  }
  // Checks that vanished from the second run. Unreadable ones are already marked as seen, so none
  // of them is listed here again.
  for (const auto& [id, o] : baseline)
    if (!seen.contains(id.text())) differing.emplace_back(id.text());
  // Differences outrank unreadable checks: one proven difference settles the matter, however many
  // checks could not be read.
  if (!differing.empty()) return RollbackDiffering{std::move(differing)};
  if (!unreadable.empty()) return RollbackUnreadable{std::move(unreadable)};
  return RollbackSame{};
}

std::string UnverifiedWrite::edit_line() const {
  return i18n::t_args("writeback.unverified_edit",
                      {{"sectors", std::to_string(sectors)}, {"why", why}, {"attempts", std::to_string(attempts)}});
}

// An intact backup without a recorded checksum gets its own wording, since its payload could not
// be compared with one.
std::string UnverifiedWrite::backup_line() const {
  if (const auto* i = std::get_if<BackupCheck::Intact>(&backup_check.value))
    return i18n::t_args(i->has_checksum ? "writeback.unverified_backup_intact" : "writeback.unverified_backup_intact_legacy",
                        {{"backup", backup_path}});
  if (const auto* d = std::get_if<BackupCheck::Damaged>(&backup_check.value))
    return i18n::t_args("writeback.unverified_backup_damaged", {{"why", d->why}, {"backup", backup_path}});
  const auto& u = std::get<BackupCheck::Unreadable>(backup_check.value);
  return i18n::t_args("writeback.unverified_backup_unreadable", {{"why", u.why}, {"backup", backup_path}});
}

// The order is fixed: heading, state of the edit, state of the backup, and last whether a
// roll-back is possible or what blocks it.
std::vector<std::string> UnverifiedWrite::lines() const {
  return {i18n::t("writeback.unverified_head"), edit_line(), backup_line(),
          rollback_blocked ? i18n::t_args("writeback.unverified_rollback_blocked", {{"why", *rollback_blocked}})
                           : i18n::t("writeback.unverified_rollback_possible")};
}

}  // namespace orvisk::sacd::trevane::writeback
