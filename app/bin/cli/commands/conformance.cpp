/*
 * Checks a disc image, and on request files extracted from it, against the conformance catalogue
 * and prints a report. run imports the image, reads the extracted files, does the optional full
 * audio read, and only then validates, because both feed the inputs of the catalogue. A separate
 * scan of the same path supplies the findings behind the repair lines. Results are printed grouped
 * by outcome, and the counts taken from them, with the audio check if there was one, decide the
 * exit status at the very end.
 */
#include <optional>
#include <vector>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/reports.hpp"
#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/dsf_read.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/image/read.hpp"

namespace orvisk_cli::commands::conformance {

namespace {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
namespace registry = sacd_core::conformance::registry;
namespace cf = sacd_core::conformance;
using Tag = registry::CheckOutcome::Tag;

// Status 2 means that no report could be made, be it for a bad argument or an image that does not
// import.
[[noreturn]] void refuse(const std::string& text) {
  err_line("conformance: " + text);
  exit_with(2);
}

[[noreturn]] void no_path() {
  refuse_with_usage("conformance: " + t("cli.verify_no_path"));
}

// The flag is named in the message because up to three files may be given, and the path alone
// would not tell which role failed.
[[noreturn]] void unreadable_file(std::string_view flag, const std::string& path, const std::string& why) {
  err_line(t_args("cli.conformance_artefact_unreadable", {{"flag", std::string(flag)}, {"path", path}, {"why", why}}));
  exit_with(2);
}

// The extracted files a run checks beside the disc, each read once.
struct Extracted {
  std::optional<sacd_core::audio::container::dsf_read::DsfFile> dsf;
  std::optional<sacd_core::audio::container::dff_read::DffFile> dff;
  // Filled only from the --dff file. A master that stands in for the DSDIFF file brings its chunks
  // but no tag.
  std::optional<std::vector<std::uint8_t>> dff_id3;
  std::optional<sacd_core::audio::container::edit_master_read::EditMaster> edit_master;

  // The ID3 tag the catalogue sees: the DSF file's when one was given (even
  // an empty one), else the DSDIFF file's; only a tag that starts "ID3".
  registry::ExtractedInputs inputs() const {
    // The pointers and the span refer into this object, so it must outlive the returned inputs and
    // must not be changed meanwhile.
    registry::ExtractedInputs in;
    const std::vector<std::uint8_t>* tag = dsf ? &dsf->tag_bytes : dff_id3 ? &*dff_id3 : nullptr;
    if (tag && tag->size() >= 3 && (*tag)[0] == 'I' && (*tag)[1] == 'D' && (*tag)[2] == '3')
      in.id3 = std::span<const std::uint8_t>(*tag);
    in.dsf = dsf ? &*dsf : nullptr;
    in.dff = dff ? &*dff : nullptr;
    in.edit_master = edit_master ? &*edit_master : nullptr;
    return in;
  }
};

// Stops the program at the first file that cannot be read, so a returned value holds everything
// that was asked for. A slot whose flag was not given stays empty.
Extracted read_extracted(const std::optional<std::string>& dsf, const std::optional<std::string>& dff,
                         const std::optional<std::string>& edit_master) {
  namespace container = sacd_core::audio::container;
  Extracted x;
  if (dsf) {
    auto f = container::dsf_read::DsfFile::open(*dsf);
    if (!f) unreadable_file("--dsf", *dsf, f.error().display());
    x.dsf = std::move(*f);
  }
  if (dff) {
    auto f = container::dff_read::DffFile::open(*dff);
    if (!f) unreadable_file("--dff", *dff, f.error().display());
    x.dff = std::move(*f);
    // Reads the tag by way of the chunk list, so the file has to be opened first.
    x.dff_id3 = container::dff_read::DffFile::read_id3(x.dff->chunks, *dff);
  }
  if (edit_master) {
    auto m = container::edit_master_read::read_edit_master(*edit_master);
    if (!m) unreadable_file("--edit-master", *edit_master, m.error().debug());
    x.edit_master = std::move(*m);
    // An Edited Master is a DSDIFF file: without a track file of its own in
    // the slot, the container checks judge the master's chunks.
    if (!dff) {
      auto f = container::dff_read::DffFile::open(*edit_master);
      if (!f) unreadable_file("--edit-master", *edit_master, f.error().display());
      x.dff = std::move(*f);
    }
  }
  return x;
}

// Some programs refuse a DSF fmt chunk larger than the usual 52 bytes,
// although the format allows it: worth a note, never a failure.
void note_large_fmt_chunk(const Extracted& x) {
  // The fmt chunk follows the 28-byte DSD chunk: its id is at offset 28 and its eight-byte size at
  // 32, so 32 + 8 = 40 bytes must be there. A size of 52 prints nothing, 60 prints the note.
  if (!x.dsf || x.dsf->head.size() < 40) return;
  const std::uint64_t size = sacd_core::detail::le64(x.dsf->head, 32);
  if (size > 52) err_line(t_args("cli.dsf_fmt_chunk_larger", {{"size", std::to_string(size)}}));
}

std::string_view category_name(cf::Category c) {
  switch (c) {
    case cf::Category::Repairable: return "Repairable";
    case cf::Category::Unusual: return "Unusual";
    case cf::Category::Broken: return "Broken";
  }
  // Reached only by a value outside the enumerators; it is reported as the gravest category.
  return "Broken";
}

}  // namespace

void run(const Args& args) {
  refuse_repeated_flags("conformance", args);
  if (args.empty()) no_path();
  std::optional<std::string> path;
  bool all = false;
  bool audio = false;
  std::optional<std::string> dsf, dff, edit_master;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--all") {
      all = true;
    } else if (a == "--audio") {
      audio = true;
    } else if (a == "--dsf") {
      dsf = flag_value(args, i, "conformance", a);
    } else if (a == "--dff") {
      dff = flag_value(args, i, "conformance", a);
    } else if (a == "--edit-master") {
      edit_master = flag_value(args, i, "conformance", a);
    } else if (!a.empty() && a[0] == '-') {
      refuse(t("cli.verify_unknown_flag") + ": " + a);
    } else if (path) {
      refuse(t("cli.verify_extra_argument") + ": " + a);
    } else {
      path = a;
    }
  }
  // Flags without an image get past the first test on args, so the path is tested again.
  if (!path) no_path();

  auto disc = sacd_core::read::import_iso(*path);
  if (!disc) refuse(orvisk::diag_render::render_error(disc.error()));
  if (disc->is_not_an_image()) {
    err_line("conformance: " + t("cli.conf_not_sacd"));
    hint_if_2064(*path, "conformance");
    exit_with(2);
  }

  // Done before the audio read, so a wrong file name ends the run before the long part starts.
  const Extracted extracted = read_extracted(dsf, dff, edit_master);
  note_large_fmt_chunk(extracted);

  // The full read of the audio comes first: the seek tables it finds
  // pointing wrong are a failed check of the catalogue below.
  std::optional<orvisk::audio_check::AudioCheck> checked;
  // Kept instead of ending the run at once: the catalogue report is still printed, and the error
  // follows it.
  std::optional<std::string> audio_error;
  if (audio) {
    auto result = run_audio_check(*path);
    if (result) {
      checked = std::move(*result);
    } else {
      audio_error = std::move(result.error());
    }
  }
  auto inputs = extracted.inputs();
  // Without a finished audio read the seek counts are left as inputs() made them.
  if (checked) inputs.seek_counts = checked->seek_counts;
  const auto results = registry::validate_targets(*disc, std::filesystem::path(*path), inputs);
  const auto counts = reports::conformance_counts(results, registry::CATALOGUE_SIZE);
  out_line(t_args("cli.conf_report_for", {{"path", *path}}));
  out_line(t_args("cli.conf_counts", {{"total", std::to_string(counts.total)},
                                      {"pass", std::to_string(counts.pass)},
                                      {"fail", std::to_string(counts.fail)},
                                      {"na", std::to_string(counts.na)},
                                      {"undec", std::to_string(counts.undec)},
                                      {"io", std::to_string(counts.io)}}));
  // Shown when the results do not cover the whole catalogue. With 50 counted and 3 missing, the
  // line gives 3 and 53.
  if (counts.missing > 0) {
    out_line(t_args("cli.conf_partial", {{"missing", std::to_string(counts.missing)},
                                         {"total", std::to_string(counts.total + counts.missing)}}));
  }

  const auto findings = cf::scan_path(*path);
  std::uint64_t broken = 0;
  bool any_repairable = false;
  for (const auto& f : findings) {
    // Text findings that have no automatic fix are left out of the damage count, although --all
    // still lists them. Whether something is repairable is read from the finding's own flag, not
    // from its category.
    if (f.category == cf::Category::Broken && f.code != cf::FindingCode::NonStandardTextNoAutoFix) ++broken;
    any_repairable = any_repairable || f.repairable;
  }
  const auto details = reports::not_damage_details(findings, orvisk::i18n::ACTIVE.get());
  for (const auto& line : reports::conf_repair_lines(any_repairable, broken, details, counts.fail, counts.audio_fail))
    out_line(line);
  if (all) {
    for (const auto& f : findings)
      out_line(std::string("  finding ") + std::string(cf::name(f.code)) + " category=" +
               std::string(category_name(f.category)) + " repairable=" + (f.repairable ? "true" : "false"));
  }

  // One pass for each outcome puts the failures first and keeps the order of the results within
  // each group.
  for (const auto& [id, outcome] : results)
    if (outcome.tag == Tag::Fail) out_line(orvisk::diag_render::conformance_line(id.text(), outcome.text));
  // The words here and below are padded to six characters so that the ids line up.
  for (const auto& [id, outcome] : results)
    if (outcome.tag == Tag::IoUnavailable) out_line("I/O   " + std::string(id.text()) + "  " + outcome.text);
  for (const auto& [id, outcome] : results)
    if (outcome.tag == Tag::Undecidable) out_line("UNDEC " + std::string(id.text()) + "  " + outcome.text);
  // Passed and not applicable checks share one pass, so their lines come mixed, in the order of
  // the results.
  if (all) {
    for (const auto& [id, outcome] : results) {
      if (outcome.tag == Tag::Pass) out_line("PASS  " + std::string(id.text()));
      if (outcome.tag == Tag::NotApplicable) out_line("N/A   " + std::string(id.text()));
    }
  }

  // The failing audio checks are among the lines above; the audio block
  // repeats them only with a full read of the audio.
  if (audio) {
    // The error takes the place of the audio block, and the status is worked out from the counts
    // alone. Past this point checked holds a value.
    if (audio_error) {
      err_line("conformance: " + *audio_error);
      exit_with(reports::conformance_audio_error_code(counts));
    }
    out_text(reports::audio_block(reports::quick_audio_lines(results), checked));
  } else {
    out_line(t("audio.only_start"));
  }
  // A zero code returns normally, so only a run with something to report ends through exit_with.
  if (const int code = reports::conformance_code(counts, checked); code != 0) exit_with(code);
}

}  // namespace orvisk_cli::commands::conformance
