#pragma once
// The cover picture beside a disc image: "cover.jpg" or "cover.png" in the
// image's folder. A downloaded body becomes the cover only when it is a
// picture by its first bytes, under the name its type calls for, and never
// in place of a cover that is already there.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvisk::cover_file {

// The cover names, in the order they are looked for.
inline constexpr std::string_view COVER_NAMES[] = {"cover.jpg", "cover.png"};

// "cover.jpg" for a JPEG, "cover.png" for a PNG, by the bytes' signature;
// nothing for anything else (an HTML page, an empty body).
std::optional<std::string_view> name_for(std::string_view first_bytes);

// Writes a body to the path it is given; the error is a sentence.
using Download = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Downloads into a temporary file of `folder`, then gives it the cover name
// its signature calls for, without replacing anything. Refuses, before any
// download, when a cover is already there (the sentence names it). Whatever
// fails, no temporary file stays behind. The saved cover's path.
std::expected<std::filesystem::path, std::string> save_beside(const std::filesystem::path& folder,
                                                             const Download& download);

}  // namespace orvisk::cover_file
