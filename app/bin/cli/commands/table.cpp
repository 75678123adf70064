#include "commands.hpp"

namespace orvisk_cli::commands {

std::span<const Command> table() {
  static constexpr Command TABLE[] = {
      {"describe", describe::run},
      {"disc-doc", disc_doc::run},
      {"edit", edit::run},
      {"masks", masks::run},
      {"scan", scan::run},
      {"verify-extracted", verify_extracted::run},
  };
  return TABLE;
}

}  // namespace orvisk_cli::commands
