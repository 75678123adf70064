#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "commands.hpp"
#include "orvisk/i18n.hpp"

namespace orvisk_cli::commands::cover {
namespace {

namespace fs = std::filesystem;
using orvisk::i18n::t;
using orvisk::i18n::t_args;

constexpr std::uintmax_t COVER_SIZE_LIMIT = 8'388'608;  // 8 MiB

std::string human(std::uintmax_t bytes) {
  if (bytes < 1'048'576) return fmt::format("{:.1f} {}", static_cast<double>(bytes) / 1024.0, t("cli.unit.kb"));
  return fmt::format("{:.1f} {}", static_cast<double>(bytes) / 1'048'576.0, t("cli.unit.mb"));
}

struct Candidate {
  std::string name;
  fs::path path;
  std::uintmax_t size = 0;
};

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
  const fs::path folder = image.has_parent_path() ? image.parent_path() : fs::path(".");
  std::optional<Candidate> found, too_big;
  for (const char* name : {"cover.jpg", "cover.png"}) {
    const fs::path path = folder / name;
    std::error_code ec;
    // status() follows links: a link to a file counts as that file.
    if (!fs::is_regular_file(fs::status(path, ec)) || ec) continue;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size == 0) continue;
    if (size <= COVER_SIZE_LIMIT) {
      found = Candidate{name, path, size};
      break;
    }
    if (!too_big) too_big = Candidate{name, path, size};
  }
  auto size_args = [](const Candidate& c) {
    return orvisk::i18n::Args{{"human", human(c.size)}, {"bytes", std::to_string(c.size)}};
  };
  if (found) {
    out_line(t_args("cli.cover.found", {{"name", found->name}}));
    out_line(t_args("cli.cover.size", size_args(*found)));
    out_line(t_args("cli.cover.where", {{"path", found->path.string()}}));
    exit_with(0);
  }
  if (too_big) {
    out_line(t_args("cli.cover.too_big", {{"name", too_big->name}}));
    auto a = size_args(*too_big);
    a.push_back({"limit", human(COVER_SIZE_LIMIT)});
    out_line(t_args("cli.cover.size_limited", a));
    exit_with(1);
  }
  out_line(t("cli.cover.none"));
  exit_with(1);
}

}  // namespace orvisk_cli::commands::cover
