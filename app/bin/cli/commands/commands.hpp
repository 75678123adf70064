#pragma once
// The sub-commands of orvisk-cli, one file each in this folder, and the one
// table that dispatch walks to find the command a word names.
#include <span>
#include <string_view>

#include "orvisk_cli/cli.hpp"

namespace orvisk_cli::commands {

// Each run takes the words after the command word.
namespace describe {
void run(const Args& args);
}
namespace edit {
void run(const Args& args);
}
namespace disc_doc {
void run(const Args& args);
}
namespace masks {
void run(const Args& args);
}
namespace scan {
void run(const Args& args);
}
namespace verify_extracted {
void run(const Args& args);
}

struct Command {
  std::string_view name;
  void (*run)(const Args& args);
};

// Only the commands that exist; any other word is an unknown command.
std::span<const Command> table();

}  // namespace orvisk_cli::commands
