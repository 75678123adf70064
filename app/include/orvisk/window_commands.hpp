#pragma once
// What the window asks of an image it could not open: a sentence that says
// why, and the conversion of a raw 2064-byte rip into a standard image beside
// it. The window's commands are thin callers of these.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvisk::window_commands {

// Why the image at `iso_path` does not open, in the active language; nothing
// when it is a recognised SACD image, a file with no SACD directory at all
// (the refusal of the open names it) or no regular file at all (a missing
// path, a folder, a pipe). Reads only; never fails.
std::optional<std::string> diagnose_disc(const std::filesystem::path& iso_path);

// The answer of a conversion. At most one flag is set; none means a standard
// image that reads back as an SACD disc now stands at `path`.
struct Iso2064ConvertOutcome {
  bool needs_overwrite = false;          // the output exists; nothing written
  std::string path;                      // the output, as text
  bool needs_allow_unreadable = false;   // the result does not read back; nothing written
  bool written_unreadable = false;       // written on request although it does not read back
  bool operator==(const Iso2064ConvertOutcome&) const = default;
};

// Keys "needsOverwrite", "path", "needsAllowUnreadable", "writtenUnreadable".
nlohmann::ordered_json to_json(const Iso2064ConvertOutcome& outcome);

// Converts the 2064-byte rip at `iso_path` into the standard image named by
// `iso2064::standard_output_path`, holding the program's write lock for the
// whole run. The source is only read. An existing output is replaced only
// with `overwrite`, an output that does not read back is written only with
// `allow_unreadable`. Refusals: not such a rip, an output that is the source
// itself (both in the active language), and the conversion's own English
// sentences.
std::expected<Iso2064ConvertOutcome, std::string> iso2064_convert(const std::filesystem::path& iso_path, bool overwrite,
                                                                  bool allow_unreadable);

}  // namespace orvisk::window_commands
