/*
 * Looks for a cover picture in the folder that holds the image and reports its name, size and
 * place. The image itself is never opened here; its path only names the folder. Status 0 means a
 * usable cover, 1 means none or only one that is too big, and 2 a wrong command line.
 */
#include <fmt/format.h>

#include <filesystem>

#include "commands.hpp"
#include "orvisk/cover_file.hpp"
#include "orvisk/i18n.hpp"

namespace orvisk_cli::commands::cover {
namespace {

namespace fs = std::filesystem;
using orvisk::i18n::t;
using orvisk::i18n::t_args;

using orvisk::cover_file::Found;
constexpr std::uintmax_t COVER_SIZE_LIMIT = orvisk::cover_file::SHOWN_SIZE_LIMIT;

// Units are steps of 1024: 1536 bytes give 1.5 in the smaller unit, and the larger one starts at
// exactly 1,048,576 bytes.
std::string human(std::uintmax_t bytes) {
  if (bytes < 1'048'576) return fmt::format("{:.1f} {}", static_cast<double>(bytes) / 1024.0, t("cli.unit.kb"));
  return fmt::format("{:.1f} {}", static_cast<double>(bytes) / 1'048'576.0, t("cli.unit.mb"));
}

}  // namespace

void run(const Args& args) {
  for (const std::string& a : args) {
    if (!a.empty() && a.front() == '-') {
      err_line("cover: " + t("cli.describe_unknown_flag") + ": " + a);
      exit_with(2);
    }
  }
  if (args.size() != 1) {
    err_line("cover: " + t("cli.extract_arg_iso_path"));
    exit_with(2);
  }
  const fs::path image(args[0]);
  // A bare file name such as "album.iso" has no parent path, so the current folder is searched.
  const fs::path folder = image.has_parent_path() ? image.parent_path() : fs::path(".");
  // Here a link to a file counts as that file: the person named the folder.
  const auto [found, too_big] = orvisk::cover_file::look_beside(folder, orvisk::cover_file::Links::Follow);
  auto size_args = [](const Found& c) {
    return orvisk::i18n::Args{{"human", human(c.size)}, {"bytes", std::to_string(c.size)}};
  };
  if (found) {
    out_line(t_args("cli.cover.found", {{"name", std::string(found->name)}}));
    out_line(t_args("cli.cover.size", size_args(*found)));
    out_line(t_args("cli.cover.where", {{"path", found->path.string()}}));
    exit_with(0);
  }
  // Reached only when no usable cover was found, so an oversized file beside a good one goes
  // unmentioned.
  if (too_big) {
    out_line(t_args("cli.cover.too_big", {{"name", std::string(too_big->name)}}));
    auto a = size_args(*too_big);
    a.push_back({"limit", human(COVER_SIZE_LIMIT)});
    out_line(t_args("cli.cover.size_limited", a));
    exit_with(1);
  }
  out_line(t("cli.cover.none"));
  exit_with(1);
}

}  // namespace orvisk_cli::commands::cover
