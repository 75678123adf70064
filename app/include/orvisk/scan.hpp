#pragma once
// The library scan: the disc images in a folder tree (files named "*.iso" in
// any letter case, down to 8 folders below the start, links never followed)
// and, for each, what a list of a library shows: artist, album, areas, track
// count and the marks for missing titles, artist or genre, titles in
// capitals and problems the repair can fix.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvisk::model {

struct ScanEntry {
  std::string path;  // as displayed: ill-formed UTF-8 replaced
  std::string name;  // the file or folder name; empty when not valid UTF-8
  std::string artist;
  std::string album;
  std::uint8_t track_count = 0;  // the stereo area's, else the multichannel area's
  bool is_mch = false;
  bool has_track_text = false;
  bool has_genre = false;
  bool is_repairable = false;
  bool has_caps = false;
  std::optional<std::string> error;  // why the item could not be read, in the active language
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
// the order met. Never fails.
void collect_isos(const std::filesystem::path& folder, unsigned depth, std::vector<std::filesystem::path>& found,
                  std::vector<std::filesystem::path>& unreadable);

// Whether the titles are written in capitals: at least one is kept (not
// blank), and every kept one has no lowercase letter and more than 4
// uppercase ones.
bool has_caps(std::span<const std::string> titles);

// The entry of one image file. Only a regular file is opened, and never in
// a way that blocks, so a FIFO named "*.iso" is an entry with an error.
model::ScanEntry read_entry(const std::filesystem::path& image);

// The whole list: one entry per unreadable folder, then one per image,
// each group in path order.
std::vector<model::ScanEntry> scan_folder(const std::filesystem::path& folder);

}  // namespace orvisk::scan
