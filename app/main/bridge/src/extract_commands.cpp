/*
 * Runs one extraction at a time for the page and passes its progress on, and also serves a preview
 * of the names and a check of extracted folders. extract_iso claims the running flag, takes a
 * token from the shared ExtractCancel and gives the job two callbacks: one asks whether that token
 * was stopped, the other sends ticks through the throttle to the shell. cancel_extract reaches the
 * run through the same ExtractCancel.
 */
#include "orvisk_bridge/extract_commands.hpp"

#include <exception>

#include "orvisk/extract_preview.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/extract/plan.hpp"
#include "orvisk/settings.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/commands.hpp"
#include "sacd_core/image/read.hpp"

namespace orvisk::bridge {
namespace {

std::atomic<bool> EXTRACT_RUNNING{false};
ExtractCancel EXTRACT_CANCEL;

}  // namespace

ExtractProgressEvents::ExtractProgressEvents(Emit emit, Throttle::Clock clock)
    : emit_(std::move(emit)), throttle_(std::move(clock)) {}

void ExtractProgressEvents::operator()(const extract_job::ExtractTick& tick) {
  using Kind = extract_job::ExtractTick::Kind;
  if (tick.kind == Kind::Restart) {
    throttle_.restart();
    return;
  }
  if (tick.kind == Kind::Frames) {
    const auto done = tick.payload.value("framesDone", std::uint64_t{0});
    const auto total = tick.payload.value("framesTotal", std::uint64_t{0});
    // A tick the throttle holds back ends here. The last one is marked for it, as 500 of 500 is;
    // the test for total > 0 keeps 0 of 0, which is also how absent values read, from counting as
    // the end.
    if (!throttle_.pass(total > 0 && done >= total)) return;
  }
  try {
    emit_("extract-progress", wire::dump(tick.payload));
  } catch (...) {
    // A value the page misses costs nothing: the run goes on.
  }
}

std::uint64_t ExtractCancel::begin(std::optional<std::uint64_t> given) {
  // 0 stands for no run, so a given 0 is treated like no token and a fresh one is taken.
  const std::uint64_t token = given && *given != 0 ? *given : fresh_.fetch_add(1);
  running_.store(token);
  return token;
}

void ExtractCancel::end() { running_.store(0); }

// A named token is stored even when no run has it. Without a name the run of the moment is
// stopped, and when running_ is 0 nothing is stored.
void ExtractCancel::cancel(std::optional<std::uint64_t> token) {
  if (token) {
    stopped_.exchange(*token);
    return;
  }
  if (const std::uint64_t running = running_.load(); running != 0) stopped_.exchange(running);
}

namespace commands {

Reply extract_iso(Shell& shell, const extract_job::ExtractRequest& request, std::optional<std::uint64_t> token) {
  bool idle = false;
  if (!EXTRACT_RUNNING.compare_exchange_strong(idle, true)) return rejection(i18n::t("extract.already_running"));
  const std::uint64_t run = EXTRACT_CANCEL.begin(token);
  Reply reply;
  try {
    ExtractProgressEvents events([&shell](std::string_view event, std::string_view payload) { shell.emit(event, payload); });
    auto summary = extract_job::run_extract(
        request, [run] { return EXTRACT_CANCEL.cancelled(run); },
        [&events](const extract_job::ExtractTick& tick) { events(tick); });
    reply = summary ? success(wire::dump(summary->to_json())) : rejection(summary.error().sentence());
  } catch (const std::exception& e) {
    reply = rejection(i18n::t_args("gui.command_failed", {{"name", "extract_iso"}, {"why", e.what()}}));
  }
  // The order matters: were the flag freed first, the next run could store its token and have it
  // wiped by this end, and a stop without a token would then miss that run.
  EXTRACT_CANCEL.end();
  EXTRACT_RUNNING.store(false);
  return reply;
}

Reply cancel_extract(std::optional<std::uint64_t> token) {
  EXTRACT_CANCEL.cancel(token);
  return success("null");
}

Reply extract_preview(const std::string& iso, const std::string& out_dir, const std::string& area,
                      const std::string& format) {
  namespace ex = sacd::trevane::extract;
  // Stays at its defaults on each early way out, so an unknown format or an unreadable image
  // answers a success with these defaults and not a rejection.
  verify_report::ExtractPreview preview;
  const auto dump = [](const verify_report::ExtractPreview& p) {
    return success(wire::dump(
        wire::Json{{"folder", p.folder}, {"file", p.file}, {"fullPath", p.fullPath}, {"tooLong", p.tooLong}}));
  };
  const auto f = ex::format_of_word(format);
  if (!f) return dump(preview);
  const auto disc = ::sacd_core::read::import_iso(iso);
  if (!disc || disc->is_not_an_image()) return dump(preview);
  const settings::Settings cfg = settings::load();
  verify_report::PreviewRequest request;
  request.output = out_dir;
  request.area_word = area;
  request.format = *f;
  request.folder_mask = cfg.albumFolderMask;
  request.file_mask = cfg.trackFileMask;
  request.em_mask = cfg.editMasterFileMask;
  request.fallback = ex::fallback_name(iso);
  if (auto picked = verify_report::extract_preview_picked(*disc, request)) preview = std::move(*picked);
  return dump(preview);
}

Reply verify_extracted(const std::string& iso, const std::vector<std::string>& folders) {
  std::vector<std::filesystem::path> paths(folders.begin(), folders.end());
  return success(wire::dump(extract_job::verify_extracted_reply(iso, paths)));
}

}  // namespace commands
}  // namespace orvisk::bridge
