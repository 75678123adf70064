#pragma once
// The check of extracted files: every .dsf and .dff file in the given
// folders is read with the container readers, run through the extracted-file
// checks of the conformance catalogue together with the image it came from,
// and rendered as a report of its facts and tags. Nothing is written; every
// obstacle is recorded in the summary rather than ending the run.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvisk/sacd/trevane/describe_render.hpp"
#include "sacd_core/base/error.hpp"

namespace orvisk::verify_report {

struct FileCheck {
  std::string name;  // empty when the name is not valid text
  std::string path;  // display text of the full path
  std::uint64_t passed = 0;
  std::vector<std::string> problems;  // "id: message" per failed check, or the unreadable sentence
  std::uint64_t undecided = 0;
  sacd::trevane::describe_render::Report report;
};

struct ImageNotOpened {
  sacd_core::error::SacdError error;
};
struct FolderUnreadable {
  std::string folder;  // as the caller passed it
  std::error_code error;
};
using VerifyObstacle = std::variant<ImageNotOpened, FolderUnreadable>;

struct VerifySummary {
  std::vector<FileCheck> files;
  std::uint64_t with_problems = 0;
  std::uint64_t unreadable = 0;
  std::vector<VerifyObstacle> obstacles;

  // {"files": [...], "withProblems": n, "unreadable": n}, as the window takes it.
  nlohmann::ordered_json to_json() const;
};

VerifySummary verify_extracted_report(const std::filesystem::path& image,
                                      std::span<const std::filesystem::path> folders);

// Whether `name` has the extension "dsf" or "dff" in any ASCII case.
bool is_dsd_file_name(std::string_view name);

namespace nested_audio_folders {
// Appends every folder below `folder` (down to 20 levels from depth 1) that
// directly holds a .dsf or .dff file; folder links are neither entered nor
// reported, and a folder that cannot be listed ends its own walk quietly.
void walk(const std::filesystem::path& folder, std::size_t depth, std::vector<std::filesystem::path>& found);
bool holds_dsd_files(const std::filesystem::path& folder);
}  // namespace nested_audio_folders

}  // namespace orvisk::verify_report
