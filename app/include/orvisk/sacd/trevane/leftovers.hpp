#pragma once
// What a save that was stopped leaves beside an image and nobody else will
// clear: the rebuilt image's temporary copy ("<image>.grown-<suffix>", and
// its ".partial" scratch file), as large as the image itself, and a backup
// folder that never got its manifest. The next save of the image and its
// re-check look for them, name them, and remove the temporary copies of a
// process that is gone; a backup folder is named and never removed.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvisk::sacd::trevane::writeback {

struct Leftover {
  enum class Kind : std::uint8_t { GrownCopy, BackupWithoutManifest };
  std::filesystem::path path;
  Kind kind = Kind::GrownCopy;
  std::uint64_t bytes = 0;  // its size (a folder: the sum of its files)
  bool removed = false;
  std::string remove_error;  // why a copy that should go could not
};

// Finds the leftovers of `image` in its folder and removes the temporary
// copies whose process has ended. A copy of a process still running (a save
// of this image in another program) is neither named nor touched, nor is a
// backup folder that an unfinished-write marker names.
std::vector<Leftover> sweep_leftovers(const std::filesystem::path& image);

// One sentence per leftover, in the active language.
std::vector<std::string> leftover_lines(const std::vector<Leftover>& found);

}  // namespace orvisk::sacd::trevane::writeback
