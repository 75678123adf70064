#pragma once
// The sub-commands of orvisk-cli, one file each in this folder, and the one
// table that dispatch walks to find the command a word names.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/online/model.hpp"
#include "orvisk_cli/cli.hpp"

namespace orvisk_cli::commands {

// Each run takes the words after the command word.
namespace backup {
void run(const Args& args);
}
namespace check_text {
void run(const Args& args);
}
namespace convert {
void run(const Args& args);
}
namespace cover {
void run(const Args& args);
}
namespace delete_backup {
void run(const Args& args);
}
namespace describe {
void run(const Args& args);
}
namespace edit {
void run(const Args& args);
}
namespace disc_doc {
void run(const Args& args);
}
namespace extract {
void run(const Args& args);
}
namespace lookup {
void run(const Args& args);
// The list a search found, as printed.
std::vector<std::string> result_lines(const std::vector<orvisk::model::SearchHit>& hits);
}
namespace masks {
void run(const Args& args);
}
namespace restore {
void run(const Args& args);
}
namespace scan {
void run(const Args& args);
}
namespace verify_extracted {
void run(const Args& args);
}
namespace verify {
void run(const Args& args);
}
namespace conformance {
void run(const Args& args);
}

struct Command {
  std::string_view name;
  void (*run)(const Args& args);
};

// Only the commands that exist; any other word is an unknown command.
std::span<const Command> table();

}  // namespace orvisk_cli::commands
