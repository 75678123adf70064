#include "orvisk/window_commands.hpp"

#include <mutex>
#include <system_error>

#include "orvisk/diag_render.hpp"
#include "orvisk/file_kind.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/iso2064.hpp"
#include "orvisk/path_text.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_desktop/write_lock.hpp"

namespace orvisk::window_commands {
namespace fs = std::filesystem;

namespace {

// The same in every language: it goes into the report a person sends.
constexpr const char* NOT_DECODED = "the disc image did not decode into a recognised SACD layout";

}  // namespace

std::optional<std::string> diagnose_disc(const fs::path& iso_path) {
  std::error_code ec;
  const fs::file_status status = fs::status(iso_path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  // A file with no SACD directory at all, or cut short before it, needs no
  // diagnosis: the refusal of the open already says what it is. A raw rip keeps one, which brings the
  // offer to convert it.
  switch (file_kind::of(iso_path)) {
    case file_kind::Kind::Rip2064: return std::string(NOT_DECODED);
    case file_kind::Kind::NoSacdDirectory:
    case file_kind::Kind::CutShort: return std::nullopt;
    case file_kind::Kind::SacdImage: break;
  }
  auto disc = sacd_core::read::import_iso(iso_path);
  if (!disc) return diag_render::render_error(disc.error());
  if (disc->is_not_an_image()) return std::string(NOT_DECODED);
  return std::nullopt;
}

nlohmann::ordered_json to_json(const Iso2064ConvertOutcome& o) {
  return nlohmann::ordered_json{{"needsOverwrite", o.needs_overwrite},
                                {"path", o.path},
                                {"needsAllowUnreadable", o.needs_allow_unreadable},
                                {"writtenUnreadable", o.written_unreadable}};
}

std::expected<Iso2064ConvertOutcome, std::string> iso2064_convert(const fs::path& iso_path, bool overwrite,
                                                                  bool allow_unreadable) {
  // One write at a time in this program: a save, a backup or a restore of
  // the same folder waits for this one, and this one for them.
  const std::lock_guard lock(sacd_desktop::write_lock::WRITE);
  if (!iso2064::is_2064_image(iso_path)) return std::unexpected(i18n::t("main.not_2064_image"));
  const fs::path output = iso2064::standard_output_path(iso_path);
  Iso2064ConvertOutcome outcome;
  outcome.path = path_text(output);
  // A dangling link counts as something in the way, never as a free name.
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(output, ec));
  if (exists && iso2064::same_file(iso_path, output)) return std::unexpected(i18n::t("main.converted_output_is_source"));
  if (exists && !overwrite) {
    outcome.needs_overwrite = true;
    return outcome;
  }
  auto converted = iso2064::convert_to_standard(iso_path, output, {overwrite, allow_unreadable, "allowUnreadable"});
  if (!converted) {
    if (converted.error().kind != iso2064::ConvertError::Kind::OutputNotReadable)
      return std::unexpected(converted.error().message);
    outcome.needs_allow_unreadable = true;
    return outcome;
  }
  outcome.written_unreadable = !converted->readable;
  return outcome;
}

}  // namespace orvisk::window_commands
