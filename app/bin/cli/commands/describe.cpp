/*
 * Prints a description of a disc image, as a readable report or as JSON. The image is imported
 * first, the description is built from the imported disc, and its area lists are then completed
 * with a second read of the file, before either form is rendered. Bad command words end with
 * status 2, an image that cannot be described with 1.
 */
#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/describe_render.hpp"
#include "orvisk_cli/cli.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/image/read.hpp"

namespace orvisk_cli::commands::describe {

namespace {
using orvisk::i18n::t;
using orvisk::i18n::t_args;
namespace description = sacd_core::describe;
namespace render = orvisk::sacd::trevane::describe_render;

[[noreturn]] void refuse(const std::string& text, int code) {
  err_line("describe: " + text);
  exit_with(code);
}

}  // namespace

void run(const Args& args) {
  render::ReportSections sections;
  bool ms = false, json = false;
  std::optional<std::string> path;
  for (const auto& word : args) {
    // Section flags only ever switch sections on, so they add up and their order does not matter;
    // --full sets all four.
    if (word == "--tracks") sections.tracks = true;
    else if (word == "--text") sections.text = true;
    else if (word == "--flags") sections.flags = true;
    else if (word == "--links") sections.links = true;
    else if (word == "--full") sections = {true, true, true, true};
    else if (word == "--ms") ms = true;
    else if (word == "--json") json = true;
    else if (!word.empty() && word[0] == '-') refuse(t("cli.describe_unknown_flag") + ": " + word, 2);
    else if (!path) path = word;
    else refuse(t("cli.describe_extra_argument") + ": " + word, 2);
  }
  if (!path) {
    refuse_with_usage("describe: " + t("cli.describe_no_path"));
  }
  // Refused rather than ignored, because the JSON is rendered without the ms setting.
  if (json && ms) refuse(t_args("cli.changes_nothing_beside_json", {{"flag", "--ms"}}), 2);

  auto disc = sacd_core::read::import_iso(*path);
  if (!disc) refuse(t("cli.describe_could_not_read_image") + ": " + orvisk::diag_render::render_error(disc.error()), 1);
  if (disc->is_not_an_image()) {
    err_line("describe: " + t("cli.describe_not_sacd"));
    hint_if_2064(*path, "describe");
    exit_with(1);
  }
  // Only a warning, and the description still follows. A first entry of 9 sets it off, 8 does not;
  // the list is tested for being empty before that entry is read.
  if (const auto* toc = description::find_master_toc(disc->master); toc && !toc->text_channels.empty() &&
                                                                   toc->text_channels[0] > 8) {
    err_line(t_args("cli.describe_text_channels_clamped", {{"n", std::to_string(toc->text_channels[0])}}));
  }

  // The three lists the importer keeps as raw sectors are read again from the
  // image through its own read-only source.
  auto source = sacd_core::fs::ByteSource::open(disc->source_iso);
  if (!source) refuse(t("cli.describe_could_not_open") + " " + disc->source_iso.string() + ": " + source.error().text, 1);

  // Without a master table of contents there is nothing to build on, so the run ends here.
  auto desc = description::DiscDescription::from_disc(*disc);
  if (!desc) refuse(t("cli.describe_no_master_toc"), 1);
  // A failed read is passed on as an empty optional, without its error text, and does not by
  // itself end the run.
  description::complete_area_lists(*desc, *disc, [&](uint64_t offset, uint64_t len) -> std::optional<std::vector<uint8_t>> {
    auto bytes = source->read_at(offset, len);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  });

  // The section flags shape only the readable report; the JSON is made from the whole description.
  if (json) {
    auto text = render::render_json(*desc);
    if (!text) refuse(t("cli.describe_json_error") + ": " + text.error().message, 1);
    out_line_as_is(*text);
  } else {
    out_text(render::render(*desc, path->c_str(), sections, ms).text);
  }
}

}  // namespace orvisk_cli::commands::describe
