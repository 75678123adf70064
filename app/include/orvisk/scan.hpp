#pragma once
// The library scan: the disc images in a folder tree (files named "*.iso" in
// any letter case, down to 8 folders below the start, links never followed)
// and, for each, what a list of a library shows: artist, album, areas, track
// count and the marks for missing titles, artist or genre, titles in
// capitals and problems the repair can fix.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/loc_msg.hpp"

namespace orvisk::model {

struct ScanEntry {
  std::string path;  // as displayed: ill-formed UTF-8 replaced (see PathsNotText)
  std::string name;  // the file or folder name; empty when not valid UTF-8
  std::string artist;
  std::string album;
  std::uint8_t track_count = 0;  // the stereo area's, else the multichannel area's
  // The multichannel area's own count (0 without one): on a disc of two
  // areas it may differ from the stereo area's.
  std::uint8_t mch_track_count = 0;
  bool is_mch = false;
  bool has_track_text = false;
  bool has_genre = false;
  bool is_repairable = false;
  bool has_caps = false;
  std::optional<std::string> error;  // why the item could not be read, in the active language
  // The same sentence as a message, so that a later language switch can
  // render it again; set exactly when `error` is.
  std::optional<loc_msg::LocMsg> error_spec;
  bool operator==(const ScanEntry&) const = default;
};

}  // namespace orvisk::model

namespace orvisk::scan {

// Folders deeper than this below the start are not read.
inline constexpr unsigned kMaxDepth = 8;

// Whether a file name (as bytes) ends in ".iso" in any letter case after
// something else.
bool is_iso_name(std::string_view name);

// Appends to `found` the images in `folder` (at `depth`, 0 for the start)
// and below, and to `unreadable` the folders that could not be listed, in
// the order met; the program's own backup folders are passed over
// (sacd::writer::is_backup_folder). Never fails.
void collect_isos(const std::filesystem::path& folder, unsigned depth, std::vector<std::filesystem::path>& found,
                  std::vector<std::filesystem::path>& unreadable);

// Whether the titles are written in capitals: at least one is kept (not
// blank), and every kept one has no lowercase letter and more than 4
// uppercase ones.
bool has_caps(std::span<const std::string> titles);

// How a row gives a path that is not UTF-8 text. The command line prints it
// with U+FFFD in place of the bad bytes. The window opens a row by its path
// text, which would then name no file, or another one whose name really
// holds U+FFFD; there such a row is an error row with an empty path, whose
// sentence names the path with its bad bytes escaped.
enum class PathsNotText { Shown, Refused };

// The entry of one image file. Only a regular file is opened, and never in
// a way that blocks, so a FIFO named "*.iso" is an entry with an error; a
// vanished file is an entry with the reader's not-found sentence.
model::ScanEntry scan_one(const std::filesystem::path& image, PathsNotText paths = PathsNotText::Shown);

// The whole list: one entry per unreadable folder, then one per image,
// each group in path order (component by component, byte order, so letter
// case matters). A `folder` that is not one (links followed), or whose kind
// cannot be read, is refused with "not a folder: {dir}" in the active
// language, `dir` being the path as given; one of the program's own backup
// folders is refused with a sentence that says so.
std::expected<std::vector<model::ScanEntry>, std::string> scan_folder(const std::filesystem::path& folder,
                                                                      PathsNotText paths = PathsNotText::Shown);

}  // namespace orvisk::scan
