// The commands of the editor's save road: the preview, the save with its
// progress events, and the re-check of a write that could not be read back. What each does lives in the library,
// shared with the command line; these bodies only word the outcome for the page.
#include <exception>
#include <mutex>

#include <nlohmann/json.hpp>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/refusal.hpp"
#include "orvisk/sacd/trevane/grow.hpp"
#include "orvisk/sacd/trevane/recheck.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/commands.hpp"
#include "orvisk_bridge/images_in_use.hpp"
#include "orvisk_bridge/save_progress.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_desktop/write_lock.hpp"

namespace orvisk::bridge::commands {
namespace {

namespace writeback = orvisk::sacd::trevane::writeback;
namespace grow = orvisk::sacd::trevane::grow;
using i18n::t;
using i18n::t_args;

// A refusal that is a record: {"message": ..., "refusal": ...} or
// {"message": ..., "unverified": ...}.
Reply failure(wire::Json record) { return Reply{false, wire::dump(record)}; }

// A refusal with its kind: `refusal` is the record refusal::of_edit_error or
// refusal::other makes.
Reply refused(std::string message, nlohmann::ordered_json refusal) {
  return failure(wire::Json{{"message", std::move(message)}, {"refusal", std::move(refusal)}});
}

wire::Json unverified_record(const std::string& edit_line, const std::string& backup_line,
                             const std::string& rollback_line, const std::string& iso, const std::string& backup,
                             const std::string& marker, std::uint64_t size) {
  return wire::Json{{"editLine", edit_line}, {"backupLine", backup_line}, {"rollbackLine", rollback_line},
                    {"isoPath", iso},        {"backupPath", backup},      {"markerPath", marker},
                    {"isoSizeExpected", size}};
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

Reply unverified(const writeback::UnverifiedWrite& w) {
  const auto lines = w.lines();
  return failure(wire::Json{{"message", joined_lines(lines)},
                            {"unverified", unverified_record(lines[1], lines[2], lines[3], w.iso_path, w.backup_path,
                                                             w.marker_path, w.iso_size_expected)}});
}

// The sentence of an edit the engine refused, worded as the preview words it.
std::string edit_refused(const sacd_core::edit_types::EditError& error, const sacd_core::edit::EditPlan& plan,
                         const std::string& iso) {
  auto disc = sacd_core::read::import_iso(iso);
  if (!disc) return diag_render::render_edit_error_localized_in(error, {});
  return grow::edit_refusal(error, plan.edits, *disc).sentence;
}

// A fault inside the save after it armed the image's marker: the image may
// hold part of the edit, so the page is told it as a write that could not be
// checked, with the marker and the backup it names, never as a plain failure.
std::optional<Reply> fault_after_marker(const std::string& iso, const std::string& why) {
  auto found = sacd_core::marker::find_for(iso);
  if (!found) return std::nullopt;
  const auto& [file, marker] = *found;
  const std::string backup = marker.backup_folder;
  const std::uint64_t size = marker.fingerprint ? marker.fingerprint->size : 0;
  const std::vector<std::string> lines{t("writeback.unverified_head"), t_args("writeback.unverified_fault_edit", {{"why", why}}),
                                       t_args("writeback.unverified_fault_backup", {{"backup", backup}}),
                                       t("writeback.unverified_rollback_possible")};
  return failure(wire::Json{{"message", joined_lines(lines)},
                            {"unverified", unverified_record(lines[1], lines[2], lines[3], iso, backup,
                                                             sacd_core::backup::display_text(file), size)}});
}

}  // namespace

Reply preview_changes(const std::string& iso, const sacd_core::edit::EditPlan& plan) {
  return success(wire::dump(grow::to_json(grow::preview_edits(iso, plan.edits))));
}

namespace {

wire::Json language_json(std::uint8_t a, std::uint8_t b) {
  const auto printable = [](std::uint8_t c) { return c > 0x20 && c < 0x7f; };
  if (printable(a) && printable(b)) return std::string{static_cast<char>(a), static_cast<char>(b)};
  return wire::Json::array({a, b});
}

// The entries of a 40-byte channel table: {language, charSet} each.
wire::Json channel_list(const std::vector<std::uint8_t>& table) {
  wire::Json out = wire::Json::array();
  const std::size_t n = table.empty() ? 0 : table[0];
  for (std::size_t i = 0; i < n && 8 + (4 * i) + 2 < table.size(); ++i) {
    const std::size_t at = 8 + (4 * i);
    out.push_back({{"language", language_json(table[at], table[at + 1])},
                   {"charSet", std::string(sacd_core::text::CharSet::from_disc_code(table[at + 2]).wire_name())}});
  }
  return out;
}

const sacd_core::area_toc::AreaToc* area_toc_of(const sacd_core::read::DiscArea& area) {
  for (const auto& r : area.toc_1)
    if (const auto* toc = r.get_if<sacd_core::area_toc::AreaToc>()) return toc;
  return nullptr;
}

}  // namespace

Reply plan_channels(const std::string& iso, const sacd_core::edit::EditPlan& plan) {
  wire::Json reply{{"ok", true}, {"refused", nullptr}, {"refusal", nullptr}, {"disc", wire::Json::array()},
                   {"areas", wire::Json::array()}};
  auto source = sacd_core::read::import_iso(iso);
  if (!source) {
    reply["ok"] = false;
    reply["refused"] = diag_render::render_error(source.error());
    return success(wire::dump(reply));
  }
  // The edits one after the other, as a plan runs them; the first refused
  // one ends the walk with the engine's own refusal.
  sacd_core::read::Disc working = *source;
  for (const auto& edit : plan.edits) {
    if (auto done = sacd_core::edit::apply_in_place_ungated(working, edit, true); !done) {
      reply["ok"] = false;
      reply["refused"] = edit_refused(done.error(), plan, iso);
      reply["refusal"] = refusal::of_edit_error(done.error());
      return success(wire::dump(reply));
    }
  }
  const auto* mtoc = sacd_core::authoring::master_toc(working);
  if (mtoc) reply["disc"] = channel_list(mtoc->text_channels);
  const auto disc_count = static_cast<std::uint8_t>(reply["disc"].size());
  for (std::size_t a = 0; a < working.areas.size(); ++a) {
    const auto* toc = area_toc_of(working.areas[a]);
    wire::Json landing = wire::Json::array();
    for (std::uint8_t b = 0; b < disc_count; ++b) {
      auto m = sacd_core::authoring::area_channel_for_disc_locale(working, static_cast<std::uint8_t>(a), b);
      if (m) landing.push_back({{"channel", *m}, {"refusal", nullptr}});
      else landing.push_back({{"channel", nullptr}, {"refusal", refusal::of_edit_error(m.error())}});
    }
    reply["areas"].push_back({{"channels", toc ? channel_list(toc->text_channels) : wire::Json::array()}, {"landing", landing}});
  }
  return success(wire::dump(reply));
}

Reply save_iso(Shell& shell, const std::string& iso, const sacd_core::edit::EditPlan& plan,
               const std::string& backup_dir) {
  // One write at a time in this program: a second save, a backup or a
  // restore waits here for this one to end.
  const std::lock_guard lock(sacd_desktop::write_lock::WRITE);
  const ImageBeingWritten writing(iso);
  SaveProgressEvents events([&shell](std::string_view event, std::string_view payload) { shell.emit(event, payload); });
  try {
    auto saved = writeback::save_edits_with_progress_typed(iso, plan, backup_dir,
                                                           [&events](sacd_core::save::SaveProgress p) { events(p); });
    if (saved) return success(wire::dump(model::to_json(*saved)));
    return std::visit(
        [&](const auto& e) -> Reply {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, writeback::Refused>) return refused(e.sentence, refusal::other());
          else if constexpr (std::is_same_v<T, writeback::EditRefused>)
            return refused(edit_refused(e.error, plan, iso), refusal::of_edit_error(e.error));
          else return unverified(e.write);
        },
        saved.error());
  } catch (const std::exception& e) {
    if (auto told = fault_after_marker(iso, e.what())) return *told;
    return refused(t_args("gui.command_failed", {{"name", "save_iso"}, {"why", e.what()}}), refusal::other());
  }
}

Reply recheck_saved_iso(const std::string& iso, std::uint64_t expected_size) {
  return success(wire::dump(writeback::to_json(writeback::recheck_saved_iso(iso, expected_size))));
}

}  // namespace orvisk::bridge::commands
