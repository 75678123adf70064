// The window's looks at an image: the verification against the catalogue,
// the audio check of the whole image with its progress and its stop, and the
// description report. They read only and hold no write lock, but none of them
// reads an image while this program is writing it.
#include <atomic>

#include "orvisk/audio_check.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/describe_render.hpp"
#include "orvisk/sacd/verify.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/audio_check_events.hpp"
#include "orvisk_bridge/commands.hpp"
#include "orvisk_bridge/images_in_use.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"

namespace orvisk::bridge::commands {
namespace {

namespace describe_render = orvisk::sacd::trevane::describe_render;
using i18n::t;

// One audio check at a time in this program; the token of the run that must
// stop (0, which no run takes, stops nothing).
std::atomic<bool> AUDIO_CHECK_RUNNING{false};
std::atomic<std::uint64_t> AUDIO_CHECK_CANCEL{0};

// The names keep the order of the kinds, and no kinds give an empty array rather than null, since
// out is made as an array before the loop.
wire::Json report_kind_names(const std::vector<describe_render::LineKind>& kinds) {
  wire::Json out = wire::Json::array();
  for (auto k : kinds) out.push_back(std::string(describe_render::line_kind_name(k)));
  return out;
}

// A value is the finished refusal, which the caller returns at once; nullopt lets it go on. The
// answer holds for the moment of the call, as the list of images being written changes with each
// write.
std::optional<Reply> refuse_while_written(const std::string& iso) {
  if (being_written(iso)) return rejection(t("gui.image_being_written"));
  return std::nullopt;
}

wire::Json describe_report_wire(const describe_render::Report& report) {
  return wire::Json{{"text", report.text}, {"kinds", report_kind_names(report.kinds)}, {"column", report.column}};
}

wire::Json audio_check_json(const audio_check::AudioCheck& a) {
  return wire::Json{{"cancelled", a.cancelled}, {"clean", a.clean},         {"lines", a.lines},
                    {"unreadable", a.unreadable}, {"notices", a.notices}, {"seekIndex", a.seek_index}};
}

// conformant has three states on the wire: true, false, and null where the report holds no
// verdict, so null must not be taken for false.
wire::Json verify_report_json(const orvisk::sacd::verify::VerifyReport& r) {
  return wire::Json{{"ok", r.ok},
                    {"readable", r.readable},
                    {"titledTracks", r.titled_tracks},
                    {"output", r.output},
                    {"outputKinds", report_kind_names(r.output_kinds)},
                    {"outputColumn", r.output_column},
                    {"conformant", r.conformant ? wire::Json(*r.conformant) : wire::Json()},
                    {"violations", r.violations},
                    {"audioViolations", r.audio_violations},
                    {"unreadable", r.unreadable},
                    {"undecidable", r.undecidable},
                    {"checksRun", r.checks_run},
                    {"checksPassed", r.checks_passed}};
}

}  // namespace

// A report whose ok is false is still a success reply; a rejection here means that the image is
// being written or that no report could be made.
Reply verify_iso(const std::string& iso) {
  if (auto refused = refuse_while_written(iso)) return *refused;
  auto report = orvisk::sacd::verify::verify_iso(iso);
  if (!report) return rejection(diag_render::render_error(report.error()));
  return success(wire::dump(verify_report_json(*report)));
}

Reply verify_audio(Shell& shell, const std::string& iso, std::uint64_t token) {
  bool idle = false;
  // The exchange takes the flag only if it was false, so of two calls at the same moment one gets
  // it. The loser returns before Release exists and so cannot clear the flag of the run that holds
  // it.
  if (!AUDIO_CHECK_RUNNING.compare_exchange_strong(idle, true)) return rejection(t("audio.already_running"));
  // Whatever the body does, the next check may start once it ends.
  struct Release {
    ~Release() { AUDIO_CHECK_RUNNING.exchange(false); }
  } release;
  // Comes after the guard, so this refusal and every later return give the flag back.
  if (auto refused = refuse_while_written(iso)) return *refused;
  AudioCheckEvents events([&shell](std::string_view event, std::string_view payload) { shell.emit(event, payload); },
                          token, AUDIO_CHECK_CANCEL);
  auto disc = sacd_core::read::import_iso(iso);
  if (!disc) return rejection(diag_render::render_error(disc.error()));
  if (disc->is_not_an_image()) return rejection(t("main.not_sacd_image"));
  // The checker gets back what events returns, so the object that was given the token and the stop
  // value has a say at each progress call.
  auto checked = audio_check::check_disc_audio(*disc, [&events](std::uint64_t d, std::uint64_t n) { return events(d, n); });
  if (!checked) return rejection(checked.error());
  return success(wire::dump(audio_check_json(*checked)));
}

// Only stores the token and does not wait, so null says that the request was taken, not that a
// check has ended. verify_audio does not set the value back, so each run needs a token of its own.
Reply cancel_audio_check(std::uint64_t token) {
  AUDIO_CHECK_CANCEL.exchange(token);
  return success("null");
}

Reply describe_iso(const std::string& iso, bool full, bool ms) {
  auto disc = sacd_core::read::import_iso(iso);
  if (!disc) return rejection(diag_render::render_error(disc.error()));
  if (disc->is_not_an_image()) return rejection(t("main.not_sacd_image"));
  auto source = sacd_core::fs::ByteSource::open(disc->source_iso);
  if (!source) return rejection(source.error().text);
  auto desc = sacd_core::describe::DiscDescription::from_disc(*disc);
  if (!desc) return rejection(t("main.no_master_toc"));
  // Works on desc with the disc and the open source, so it must come before the rendering.
  sacd_core::describe::complete_area_lists(*desc, *disc, *source);
  // The one flag switches all four sections together.
  const describe_render::ReportSections sections{full, full, full, full};
  return success(wire::dump(describe_report_wire(describe_render::render(*desc, iso, sections, ms))));
}

}  // namespace orvisk::bridge::commands
