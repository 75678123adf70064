#pragma once
// A path as it stands in a sentence or a reply shown to a person.
#include <filesystem>
#include <string>

namespace orvisk {

// The path's bytes as UTF-8, each ill-formed sequence shown as U+FFFD. The
// result is for reading only: a path that was not UTF-8 does not come back
// from it, so it is never used to name a file again.
std::string path_text(const std::filesystem::path& path);

}  // namespace orvisk
