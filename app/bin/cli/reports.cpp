/*
 * Lays check results out as text and reduces them to exit codes. In a verify report the body is
 * gathered first, then the headline for the final code is put in front, so both follow one
 * decision. The text and the codes share one test for damaged audio, and structural failures are
 * kept apart from audio failures throughout. Apart from the progress line, which remembers when it
 * last showed something, the functions keep no state between calls.
 */
#include "orvisk_cli/reports.hpp"

#include "orvisk/audio_check.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"

namespace orvisk_cli::reports {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
namespace registry = sacd_core::conformance::registry;
using Tag = registry::CheckOutcome::Tag;

namespace {

std::string num(std::uint64_t n) { return std::to_string(n); }

// The counts are unsigned, so 3 - 5 would wrap to a huge number; here it gives 0.
std::uint64_t floor_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The 128-bit integer is a compiler extension; the marker keeps pedantic builds from warning about
// it.
__extension__ typedef unsigned __int128 u128;

void indented(std::string& out, std::span<const std::string> lines) {
  for (const auto& l : lines) out += "  " + l + "\n";
}

void undecided_lists(std::string& out, const VerifyReport& r) {
  if (!r.unreadable.empty()) {
    out += t_args("cli.verify_undecided", {{"bad", num(r.unreadable.size())}}) + "\n";
    indented(out, r.unreadable);
  }
  if (!r.undecidable.empty()) {
    out += t_args("cli.verify_undecidable", {{"bad", num(r.undecidable.size())}}) + "\n";
    indented(out, r.undecidable);
  }
}

}  // namespace

std::string audio_block(std::span<const std::string> audio_violations, const std::optional<AudioCheck>& audio) {
  bool heading = !audio_violations.empty();
  bool show_lines = false;
  if (audio && !audio->clean) {
    heading = heading || !audio->lines.empty();
    // With failing checks but no damage lines the heading still stands, and the empty list adds
    // nothing under it.
    show_lines = heading;
  }
  std::string out;
  if (heading) {
    out += t("audio.heading") + ":\n";
    indented(out, audio_violations);
    if (show_lines) indented(out, audio->lines);
  } else if (audio && audio->clean) {
    // Nothing failed: the all-clean line stands alone. With a failing audio
    // check it would contradict the failure, so it is left out then.
    for (const auto& l : audio->lines) out += l + "\n";
  }
  if (!audio) return out;
  for (const auto& l : audio->unreadable) out += l + "\n";
  // The advice follows once after all the areas, not after each one.
  if (!audio->seek_index.empty()) {
    for (const auto& l : audio->seek_index) out += l + "\n";
    out += t("audio.seek_index.cli_advice") + "\n";
  }
  for (const auto& l : audio->notices) out += l + "\n";
  return out;
}

namespace {

// Damage the full read found: lines that are not the all-clean one.
bool audio_damaged(const std::optional<AudioCheck>& audio) {
  // A clean read also has a line, the all-clean sentence, so lines alone do not prove damage.
  return audio && !audio->clean && !audio->lines.empty();
}

}  // namespace

std::string verify_headline(int exit_code) {
  switch (exit_code) {
    case 0: return t("cli.verify_ok");
    case 2: return t("cli.verify_no_verdict");
    case 3: return t("cli.verify_audio_damaged");
    default: return t("cli.verify_failed");
  }
}

std::string render_verify(const VerifyReport& r, const std::optional<AudioCheck>& audio,
                          std::optional<int> exit_code) {
  // For example, 120 checks run with 2 audio violations leave n = 118 for the structure.
  std::string body;
  // Checks counted against the structure: the audio checks are reported apart.
  const std::uint64_t n = floor_sub(r.checks_run, r.audio_violations.size());
  // The verdict has three states: without one, neither this test nor the one for true holds, and
  // missing checks are reported instead.
  if (r.conformant == false) {
    body += t_args("cli.verify_not_conformant", {{"bad", num(r.violations.size())}, {"n", num(n)}}) + "\n";
    indented(body, r.violations);
  } else if (r.conformant == true) {
    const bool whole = r.audio_violations.empty() && !audio_damaged(audio);
    const auto key = whole ? "cli.verify_conformant" : "cli.verify_conformant_structure";
    // With n = 118 and 110 passed, "rest" is 8: the checks that ran without being counted as
    // passed.
    body += t_args(key, {{"pass", num(r.checks_passed)}, {"n", num(n)}, {"rest", num(floor_sub(n, r.checks_passed))}}) +
            "\n";
  } else if (r.checks_missing > 0) {
    // Widened before the addition, so that the sum is made in 64 bits.
    body += t_args("cli.verify_partial",
                   {{"ran", num(r.checks_run)}, {"total", num(std::uint64_t{r.checks_run} + r.checks_missing)}}) +
            "\n";
  }
  // These lists also appear under a failed verdict, since a violation does not settle the checks
  // that could not decide.
  if (r.conformant != true) undecided_lists(body, r);
  body += audio_block(r.audio_violations, audio);
  body += t("cli.verify_level_not_checked") + "\n";
  if (!audio) body += t("audio.only_start") + "\n";
  // The first line a reader takes in: it must not say OK where the verdict
  // and the exit code do not.
  const int code = r.ok ? exit_code.value_or(verify_exit_code(r, audio)) : 1;
  // A report that is not `ok` gets the headline for code 1 even when the caller passed another
  // code.
  return verify_headline(code) + "\n" + body +
         t_args("cli.verify_titled_tracks", {{"n", num(r.titled_tracks)}}) + "\n" + r.output;
}

// The order is the priority: an unreadable check together with a failing audio check gives 2, not
// 3, because damage is only the verdict once everything else is settled.
int verify_exit_code(const VerifyReport& r, const std::optional<AudioCheck>& audio) {
  if (r.conformant == false) return 1;
  if (r.checks_missing > 0 || !r.unreadable.empty() || !r.undecidable.empty()) return 2;
  if (audio && !audio->unreadable.empty()) return 2;
  if (!r.audio_violations.empty()) return 3;
  if (audio_damaged(audio)) return 3;
  return 0;
}

// Even a conforming structure gives 2 here, as the audio was left without an answer.
int verify_audio_error_code(const VerifyReport& r) { return r.conformant == false ? 1 : 2; }

ConformanceCounts conformance_counts(const registry::Result& results, std::size_t catalogue_size) {
  ConformanceCounts c;
  for (const auto& [id, outcome] : results) {
    switch (outcome.tag) {
      case Tag::Pass: ++c.pass; break;
      case Tag::Fail:
        ++c.fail;
        // Counted inside `fail` as well, which keeps `audio_fail` at or below it; conformance_code
        // compares the two to find structural failures.
        if (orvisk::audio_check::is_audio_check(id.text())) ++c.audio_fail;
        break;
      case Tag::NotApplicable: ++c.na; break;
      case Tag::Undecidable: ++c.undec; break;
      case Tag::IoUnavailable: ++c.io; break;
    }
  }
  c.total = results.size();
  // A catalogue of 150 checks with 140 results gives 10 missing; more results than the catalogue
  // holds gives 0.
  c.missing = floor_sub(catalogue_size, results.size());
  return c;
}

// With 3 failures of which 2 are audio the code is 1. With all 3 audio it is 3, or 2 as soon as
// one check is undecided.
int conformance_code(const ConformanceCounts& c, const std::optional<AudioCheck>& audio) {
  if (c.fail > c.audio_fail) return 1;
  const std::uint64_t unsettled = c.undec + c.io + c.missing + (audio ? audio->unreadable.size() : 0);
  if (unsettled > 0) return 2;
  if (c.audio_fail > 0 || audio_damaged(audio)) return 3;
  return 0;
}

int conformance_audio_error_code(const ConformanceCounts& c) { return c.fail > c.audio_fail ? 1 : 2; }

std::string gigabytes_text(std::uint64_t bytes) {
  // Exact in 128 bits: bytes * 10 overflows 64 bits above 1.8 EB.
  const u128 scaled = static_cast<u128>(bytes) * 10 + 500'000'000;
  // 1,250,000,000 bytes scale to 13,000,000,000, so tenths is 13 and whole is 1: "1.3". Both come
  // from the same rounded number, so 950,000,000 bytes carry over correctly to "1.0".
  const auto tenths = static_cast<std::uint64_t>(scaled / 1'000'000'000);
  const auto whole = static_cast<std::uint64_t>(scaled / 10'000'000'000ULL);
  return num(whole) + t("audio.decimal_sep") + num(tenths % 10);
}

std::optional<std::string> AudioProgressLine::update(std::uint64_t done, std::uint64_t total) {
  const auto now = clock_();
  // The first call has nothing to wait for and is shown. Calls at 0, 0.3 and 0.5 seconds are
  // shown, dropped and shown.
  if (last_print_ && done != total) {
    // A clock that reads earlier than the last print counts as no time passed, so the line is held
    // back.
    const auto since = now > *last_print_ ? now - *last_print_ : std::chrono::steady_clock::duration::zero();
    if (since < kInterval) return std::nullopt;
  }
  // Moves only when a line is shown; dropped calls do not push the next one further away.
  last_print_ = now;
  return t_args("audio.progress", {{"d", gigabytes_text(done)}, {"n", gigabytes_text(total)}});
}

std::vector<std::string> conf_repair_lines(bool any_repairable, std::uint64_t broken,
                                           std::span<const std::string> details, std::uint64_t fail,
                                           std::uint64_t audio_fail) {
  std::vector<std::string> lines;
  if (any_repairable) {
    lines.push_back(t("cli.conf_repairable"));
    lines.push_back("  " + t("cli.repair_standard_command"));
    // The one command cannot bring back bytes that are gone: the damage is
    // said as well, so that a repaired disc is not taken for a whole one.
    if (broken > 0) lines.push_back(t("cli.conf_broken"));
    // The details are left out when a repair is offered.
    return lines;
  }
  if (broken > 0) {
    lines.push_back(t("cli.conf_broken"));
  } else if (details.empty() && fail > audio_fail) {
    // Said only when nothing else explains the failure: no damage, no detail sentence, and at
    // least one failing check outside the audio.
    lines.push_back(t("cli.conf_not_repairable"));
  }
  lines.insert(lines.end(), details.begin(), details.end());
  return lines;
}

// One sentence per matching finding, so two findings give the same sentence twice.
std::vector<std::string> not_damage_details(std::span<const sacd_core::conformance::Finding> findings,
                                            std::string_view lang) {
  std::vector<std::string> out;
  for (const auto& f : findings)
    if (f.category == sacd_core::conformance::Category::Broken &&
        f.code == sacd_core::conformance::FindingCode::NonStandardTextNoAutoFix)
      out.push_back(orvisk::i18n::t_in(lang, "conf.non_standard_text_no_auto_fix.detail"));
  return out;
}

// Uses the same test as the `audio_fail` count, so for the same results there are as many lines as
// that count. Their order is that of the results.
std::vector<std::string> quick_audio_lines(const registry::Result& results) {
  std::vector<std::string> out;
  for (const auto& [id, outcome] : results)
    if (outcome.tag == Tag::Fail && orvisk::audio_check::is_audio_check(id.text()))
      out.push_back(orvisk::diag_render::conformance_line(id.text(), outcome.text));
  return out;
}

}  // namespace orvisk_cli::reports
