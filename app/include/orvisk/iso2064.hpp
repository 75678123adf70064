#pragma once
// Images whose sectors are raw 2064-byte DVD data frames (12-byte header, 2048
// user bytes, 4-byte error-detection code) rather than 2048-byte sectors, and
// their conversion into standard images.
//
// `convert_to_standard` streams the user bytes of every frame into a new file
// created beside the output, proves it against the input, checks that it reads
// as an SACD image, and only then renames it into place. The input is only
// ever opened for reading; a refusal leaves the output as it was and no
// temporary file behind.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvisk::iso2064 {

inline constexpr uint64_t FRAME_BYTES = 2064;
inline constexpr uint64_t FRAME_USER_OFFSET = 12;
inline constexpr uint64_t USER_BYTES = 2048;
// Where the Master TOC signature lies in such a file: frame 510, user byte 0.
inline constexpr uint64_t MASTER_TOC_SIGNATURE_OFFSET = 510 * FRAME_BYTES + FRAME_USER_OFFSET;
// Progress is reported after every frame whose number is a multiple of this.
inline constexpr uint64_t PROGRESS_EVERY = 4096;

// True when the file is larger than the signature's end, a whole number of
// 2064-byte frames, and carries "SACDMTOC" where frame 510's user data starts.
bool is_2064_image(const std::filesystem::path& path);

// Where the window writes the standard image of `input`: beside it (for a
// bare name, in the current folder), named by the input's stem followed by
// " (standard 2048).iso". The stem is the name without its last dot and what
// follows; a name whose only dot is its first character is taken whole; a
// stem that is empty or not valid UTF-8 becomes "disc".
std::filesystem::path standard_output_path(const std::filesystem::path& input);

// Whether both paths resolve to the same canonical path; false when either
// cannot be resolved.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

struct ConvertError {
  enum class Kind : std::uint8_t { ConversionFailed, OutputNotReadable };
  Kind kind = Kind::ConversionFailed;
  std::string message;  // English for ConversionFailed, the UI language for OutputNotReadable
  const std::string& display() const { return message; }
  bool operator==(const ConvertError&) const = default;
};

struct Converted {
  std::uint64_t sectors = 0;
  bool readable = false;  // the output reads as an SACD image
  bool operator==(const Converted&) const = default;
};

struct ConvertOptions {
  bool overwrite = false;         // an existing output may be replaced
  bool allow_unreadable = false;  // write an output that does not read as an SACD image
  // The caller's name of the switch behind `allow_unreadable`, for the refusal.
  std::string unreadable_switch = "--allow-unreadable";
};

// (sectors done, sectors total).
using ConvertProgress = std::function<void(std::uint64_t, std::uint64_t)>;

std::expected<Converted, ConvertError> convert_to_standard(const std::filesystem::path& input,
                                                           const std::filesystem::path& output,
                                                           const ConvertOptions& options,
                                                           const ConvertProgress& progress = {});

// Whether `output` holds exactly the user bytes of the first `sectors` frames
// of `input`; the failure's text otherwise.
std::optional<std::string> prove_conversion(const std::filesystem::path& input, const std::filesystem::path& output,
                                            std::uint64_t sectors);

// Where the conversion writes before the rename: in the output's folder, the
// output's name (or "disc") followed by ".partial-", `suffix` and ".tmp".
std::filesystem::path temporary_output(const std::filesystem::path& output, const std::string& suffix);

}  // namespace orvisk::iso2064
