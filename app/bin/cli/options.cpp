/*
 * Reads the values of command-line flags and refuses wrong command lines. Refusals write to
 * standard error and then leave through exit_with(2), which throws, so control does not come back
 * to the caller. The texts come from translation keys, with the command's name put in front where
 * one is given. The repeated-flag check works on the raw words and a table of aliases, apart from
 * the reading of values.
 */
#include <algorithm>

#include "orvisk/i18n.hpp"
#include "orvisk/iso2064.hpp"
#include "orvisk_cli/cli.hpp"
#include "sacd_core/io/write.hpp"

namespace orvisk_cli {

using orvisk::i18n::t;
using orvisk::i18n::t_args;

std::string empty_value_line(std::string_view command, std::string_view flag) {
  std::string_view what = "cli.what.value";
  if (command == "edit" && flag == "--output") {
    what = "cli.what.file";
  } else {
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"-o", "cli.what.folder"},        {"--iso", "cli.what.image"},
        {"--dsf", "cli.what.file"},       {"--dff", "cli.what.file"},
        {"--area", "cli.what.area"},      {"--track", "cli.what.track"},
        {"--output", "cli.what.folder"},  {"--backup", "cli.what.folder"},
        {"--format", "cli.what.format"},  {"--em-mask", "cli.what.mask"},
        {"--file-mask", "cli.what.mask"}, {"--folder-mask", "cli.what.mask"},
        {"--charset", "cli.what.charset"}, {"--country", "cli.what.country"},
        {"--album-name", "cli.what.name"}, {"--edit-master", "cli.what.file"},
        {"--compression", "cli.what.compression"},
    };
    // A flag the table does not list keeps the general "value" wording set at the start.
    for (const auto& [f, key] : table)
      if (f == flag) what = key;
  }
  return std::string(command) + ": " +
         t_args("cli.flag_value_empty", {{"flag", std::string(flag)}, {"what", t(what)}});
}

// On return `i` stands on the value, not after it, so the caller's loop has to step once more to
// reach the next flag.
std::string flag_value(const Args& args, size_t& i, std::string_view command, std::string_view flag) {
  ++i;
  auto missing = [&] {
    err_line(std::string(command) + ": " + t("cli.extract_key") + " " + std::string(flag) + " " +
             t("cli.extract_requires_value"));
    exit_with(2);
  };
  if (i >= args.size()) missing();
  // Tested before the first character is looked at: an empty word has no leading dash and would
  // otherwise be returned as a value.
  if (args[i].empty()) {
    err_line(empty_value_line(command, flag));
    exit_with(2);
  }
  // A leading dash is taken as the next flag, so "--track --area" is refused as a missing value,
  // and so is a value such as "-1".
  if (args[i][0] == '-') missing();
  return args[i];
}

// Only absence is refused; a value that is present but empty is returned as it is.
std::string require(const std::optional<std::string>& value, std::string_view description) {
  if (value) return *value;
  refuse_with_usage("extract: " + t("cli.extract_specify") + " " + std::string(description));
}

void refuse_with_usage(const std::string& line) {
  err_line(line);
  err_line("");
  print_usage();
  exit_with(2);
}

// Each inner list holds the spellings of one option. A command needs its groups here and its name
// in refuse_repeated_flags before repeats are refused there.
std::vector<std::vector<std::string_view>> single_use_groups(std::string_view command) {
  if (command == "extract")
    return {{"--compression"}, {"--format"}, {"--area"}, {"-o", "--output"}, {"--track"},
            {"--album-name"}, {"--folder-mask"}, {"--file-mask"}, {"--em-mask"}};
  if (command == "check-text") return {{"--charset"}, {"--iso"}, {"--country"}};
  if (command == "conformance") return {{"--dsf"}, {"--dff"}, {"--edit-master"}};
  if (command == "lookup") return {{"--source"}, {"--discogs-token"}};
  if (command == "restore") return {{"--iso"}};
  return {};
}

// Remembers groups rather than spellings: for extract, "-o a --output=b" meets the same group
// twice and returns "--output", the spelling of the second use. The part from "=" on is cut off
// first. Values are compared like any other word.
std::optional<std::string> repeated_flag(const Args& args, const std::vector<std::vector<std::string_view>>& groups) {
  std::vector<size_t> seen;
  for (const auto& arg : args) {
    std::string_view name = arg;
    if (auto eq = name.find('='); eq != std::string_view::npos) name = name.substr(0, eq);
    for (size_t g = 0; g < groups.size(); ++g) {
      bool hit = false;
      for (auto alias : groups[g]) hit = hit || alias == name;
      if (!hit) continue;
      if (std::find(seen.begin(), seen.end(), g) != seen.end()) return std::string(name);
      seen.push_back(g);
      break;
    }
  }
  return std::nullopt;
}

std::string given_twice_line(std::string_view command, std::string_view flag) {
  return std::string(command) + ": " + t_args("cli.flag_given_twice", {{"flag", std::string(flag)}});
}

void refuse_repeated_flags(std::string_view command, const Args& args) {
  if (command != "extract" && command != "restore" && command != "check-text" && command != "conformance") return;
  if (auto flag = repeated_flag(args, single_use_groups(command))) {
    err_line(given_twice_line(command, *flag));
    exit_with(2);
  }
}

// Only prints a hint; the command goes on afterwards.
void hint_if_2064(const std::string& path, std::string_view command) {
  if (orvisk::iso2064::is_2064_image(path)) err_line(std::string(command) + ": " + t("cli.hint_2064_convert"));
}

OutputRefusal output_refusal(const std::string& path, bool force) {
  // The new file takes the path by a rename, which would put it in the place
  // of a device node or a pipe as readily as of an old image: --force
  // stands for replacing a regular file only.
  switch (sacd_core::io::occupant(path)) {
    case sacd_core::io::Occupant::Nothing: return OutputRefusal::None;
    case sacd_core::io::Occupant::Folder: return OutputRefusal::IsAFolder;
    case sacd_core::io::Occupant::Other: return OutputRefusal::NotAFile;
    case sacd_core::io::Occupant::RegularFile: break;
  }
  // Only a regular file gets this far, so `force` cannot override the refusal of a folder or a
  // device.
  return force ? OutputRefusal::None : OutputRefusal::Exists;
}

}  // namespace orvisk_cli
