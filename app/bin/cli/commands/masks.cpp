/*
 * Lists the entries of names::VARIABLES with a translated explanation beside each, in an album
 * group and a track group. It takes no arguments and exits with 2 if given one.
 */
#include <fmt/format.h>

#include "orvisk/i18n.hpp"
#include "commands.hpp"
#include "sacd_desktop/names.hpp"

namespace orvisk_cli::commands::masks {

void run(const Args& args) {
  using orvisk::i18n::t;
  if (!args.empty()) {
    err_line("masks: " + t("cli.extract_extra_argument") + ": " + args[0]);
    exit_with(2);
  }
  namespace names = sacd_desktop::names;
  out_line(t("cli.masks.head"));
  out_line("");
  // Prints the half-open range [from, to). The text key is the variable without its percent signs,
  // so `%name%` looks up `cli.masks.name`.
  auto group = [&](std::string_view heading_key, size_t from, size_t to) {
    out_line("  " + t(heading_key));
    for (size_t i = from; i < to; ++i) {
      std::string_view var = names::VARIABLES[i];
      std::string_view bare = var;
      while (bare.starts_with('%')) bare.remove_prefix(1);
      while (bare.ends_with('%')) bare.remove_suffix(1);
      out_line(fmt::format("    {:<16}{}", var, t("cli.masks." + std::string(bare))));
    }
    out_line("");
  };
  // Both calls share one bound, so no variable is skipped or repeated as long as the per-track
  // ones stay last in the array.
  group("cli.masks.album_group", 0, names::FIRST_PER_TRACK_VARIABLE);
  group("cli.masks.track_group", names::FIRST_PER_TRACK_VARIABLE, names::VARIABLES.size());
  out_line(t("cli.masks.track_note"));
  out_line(t("cli.masks.where"));
}

}  // namespace orvisk_cli::commands::masks
