/*
 * Pairs each command name with the run function that carries it out; a new command needs a row
 * here.
 */
#include "commands.hpp"

namespace orvisk_cli::commands {

std::span<const Command> table() {
  // Static because the returned span only points at the array, which must outlive the call.
  static constexpr Command TABLE[] = {
      {"backup", backup::run},
      {"check-text", check_text::run},
      {"conformance", conformance::run},
      {"convert", convert::run},
      {"cover", cover::run},
      {"delete-backup", delete_backup::run},
      {"describe", describe::run},
      {"disc-doc", disc_doc::run},
      {"edit", edit::run},
      {"extract", extract::run},
      {"lookup", lookup::run},
      {"masks", masks::run},
      {"restore", restore::run},
      {"scan", scan::run},
      {"verify", verify::run},
      {"verify-extracted", verify_extracted::run},
  };
  return TABLE;
}

}  // namespace orvisk_cli::commands
