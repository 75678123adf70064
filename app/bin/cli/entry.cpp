#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "commands/commands.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/cli.hpp"
#include "sacd_core/base/cli_lang.hpp"
#include "sacd_core/base/cpu.hpp"
#include "sacd_core/base/tool.hpp"

namespace orvisk_cli {

std::string usage() { return orvisk::i18n::t("cli.usage"); }

void print_usage() { out_text(usage()); }

namespace {

int dispatch(const std::vector<std::string>& words) {
  if (words.size() < 2) {
    print_usage();
    return 0;
  }
  const std::string& word = words[1];
  if (word == "--help" || word == "-h") {
    print_usage();
    return 0;
  }
  if (word == "--version" || word == "-v" || word == "-V") {
    out_line(std::string("orvisk-cli ") + std::string(sacd_core::tool::PROGRAM_VERSION));
    return 0;
  }
  for (const auto& command : commands::table()) {
    if (command.name != word) continue;
    command.run(Args(words.begin() + 2, words.end()));
    return 0;
  }
  err_line(orvisk::i18n::t("cli.unknown_command") + ": " + word);
  err_line("");
  print_usage();
  return 2;
}

}  // namespace

int run(const std::vector<std::string>& words) {
  if (auto missing = sacd_core::cpu::missing(); !missing.empty()) {
    // Printed before anything else runs, and holds no outside data.
    std::fprintf(streams().err, "%s\n", sacd_core::cpu::message("orvisk-cli", missing).c_str());
    return 1;
  }
  sacd_core::tool::TOOL_VERSION.set(sacd_core::tool::PROGRAM_VERSION);
  // A closed pipe (`orvisk-cli describe x.iso | head`) must end the program
  // through failed writes, not kill it with a signal.
  std::signal(SIGPIPE, SIG_IGN);

  auto choice = sacd_core::cli_lang::take_lang_option(words);
  if (!choice) {
    auto [en, ru] = choice.error().lines();
    err_line(en);
    err_line(ru);
    return 2;
  }
  std::string lang = choice->lang.value_or("en");
  if (choice->words.size() >= 2 && choice->words[1] == "disc-doc") lang = "en";
  orvisk::i18n::ACTIVE.set(lang);

  int code = 0;
  try {
    code = dispatch(choice->words);
  } catch (const Exit& e) {
    code = e.code;
  }
  // Output that never arrived is a failure, never a success. A reader that
  // closed its end of a pipe (`| head`) stopped on purpose: no sentence then.
  if (int failed = finish_output(); failed != 0) {
    if (failed != EPIPE && !streams().out_error_reported) {
      err_line("orvisk-cli: " + orvisk::i18n::t_args("cli.output_write_failed", {{"why", std::strerror(failed)}}));
    }
    if (code == 0) code = 1;
  }
  std::fflush(streams().err);
  return code;
}

}  // namespace orvisk_cli
