#pragma once
// The cover picture beside a disc image: "cover.jpg" or "cover.png" in the
// image's folder. A downloaded body becomes the cover only when it is a
// picture by its first bytes, under the name its type calls for, and never
// in place of a cover that is already there.
#include <cstdint>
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

// The largest cover that is shown: 8 MiB.
inline constexpr std::uintmax_t SHOWN_SIZE_LIMIT = 8'388'608;

// Writes a body to the path it is given; the error is a sentence.
using Download = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// What a cover already beside the image meets: `Refuse` keeps it (the save
// is refused before any download); `Replace` is the person's consent, and
// the new picture then stands in its place.
enum class Existing { Refuse, Replace };

// Downloads into a temporary file of `folder`, then gives it the cover name
// its signature calls for. With `Refuse`, fails before any download when a
// cover is already there (the sentence names it). With `Replace`, a cover
// file of that name is replaced in one rename, and a "cover.jpg" that would
// hide a new "cover.png" goes; a folder or anything else in the way is never
// replaced. Whatever fails, no temporary file stays behind and the covers
// that were there stay as they were. The saved cover's path.
std::expected<std::filesystem::path, std::string> save_beside(const std::filesystem::path& folder,
                                                             const Download& download,
                                                             Existing existing = Existing::Refuse);

// A cover file found beside an image, with its size.
struct Found {
  std::string_view name;  // one of COVER_NAMES
  std::filesystem::path path;
  std::uintmax_t size = 0;
};
// The links rule of a look for a cover: whether a link to a file counts as
// that file, or is passed over.
enum class Links { Follow, Skip };
// The covers of `folder` in the order looked for: the first regular file of
// 1 to 8 MiB (`shown`), and the first larger one met before it (`too_big`);
// missing, empty and folder candidates are passed over.
struct Look {
  std::optional<Found> shown;
  std::optional<Found> too_big;
};
Look look_beside(const std::filesystem::path& folder, Links links);

// The cover to show beside the image `image` as a data URL ("data:" + the
// media type its name calls for + ";base64," + the bytes), or the empty
// string when there is none to show. Links are not followed: a link named
// like a cover is passed over, and the file is opened so that a link put in
// its place in between is not read. Never fails.
std::string shown_data_url(const std::filesystem::path& image);

// Whether a download beside `image` would meet a cover already there (either
// name, anything but free space counting): the person is asked first.
bool target_exists(const std::filesystem::path& image);

// Standard Base64 (RFC 4648, "+" and "/", padded).
std::string base64(std::string_view bytes);

}  // namespace orvisk::cover_file
