#pragma once
// The sub-commands of orvisk-cli, one file each in this folder, and the one
// table that dispatch walks to find the command a word names.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/audio_check.hpp"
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

// The full read of an image's audio behind verify --audio and conformance
// --audio, with its progress line on standard error, closed by a line end
// whatever the outcome: the check, or the sentence saying why the image
// could not be checked.
std::expected<orvisk::audio_check::AudioCheck, std::string> run_audio_check(const std::string& path);

struct Command {
  std::string_view name;
  void (*run)(const Args& args);
};

// Only the commands that exist; any other word is an unknown command.
std::span<const Command> table();

}  // namespace orvisk_cli::commands
