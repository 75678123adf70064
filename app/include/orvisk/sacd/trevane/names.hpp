#pragma once
// Sentences for output paths that are too long to create.
#include <filesystem>
#include <string>

#include "sacd_desktop/paths.hpp"

namespace orvisk::sacd::trevane::names {

// The sentence for a refused `length_verdict` of `path`: the whole path too
// long, one name too long in UTF-16 units, or one name too long in bytes.
// Nothing for a verdict that is fine.
std::string too_long_message(const std::filesystem::path& path, const ::sacd_desktop::paths::LengthVerdict& verdict);

}  // namespace orvisk::sacd::trevane::names
