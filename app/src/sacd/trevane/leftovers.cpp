/*
 * Looks beside an image for rebuilt copies still under a temporary name and for backup folders
 * without a manifest. sweep_leftovers lists the folder once, deletes a copy when the process named
 * in its file name has ended, and merely reports the folders. leftover_lines then turns the
 * findings into sentences without touching the disk.
 */
#include "orvisk/sacd/trevane/leftovers.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "orvisk/i18n.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"

namespace orvisk::sacd::trevane::writeback {
namespace {

namespace fs = std::filesystem;
namespace io = sacd_core::io;

// The process id at the head of a temporary name's suffix
// ("<pid>-<counter>-<ns>", maybe followed by ".partial").
std::optional<pid_t> suffix_process(std::string_view suffix) {
  // "4711-2-99.partial" gives 4711, while "-2-99" and "12a-3" give nothing. The sweep leaves a
  // file alone when its name yields no process.
  const std::size_t dash = suffix.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(suffix.data(), suffix.data() + dash, pid);
  // Zero is rejected because kill would take it as the caller's own process group and not as one
  // process. A number too large for 32 bits arrives here as an error from from_chars.
  if (ec != std::errc{} || end != suffix.data() + dash || pid == 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// A process that has ended cannot answer a signal; one that exists (even
// under another user, EPERM) may still be writing its copy.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A folder counts the regular files directly inside it; subfolders are not entered. What cannot be
// examined counts as 0, which is enough because the figure goes into messages and decides nothing.
std::uint64_t size_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  std::uint64_t total = 0;
  if (auto entries = io::list_folder(p)) {
    for (const auto& e : *entries) {
      if (::lstat(e.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return total;
}

// lstat does not follow links, so a symbolic link under a copy's name is not regular and is left
// in place.
bool is_regular(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Backup folders that a marker beside the image still names.
std::vector<fs::path> named_by_markers(const fs::path& folder) {
  std::vector<fs::path> out;
  auto markers = sacd_core::marker::marker_files_beside(folder);
  if (!markers) return out;
  for (const auto& m : *markers) {
    if (auto read = sacd_core::marker::read_marker(m)) out.emplace_back(read->backup_folder);
  }
  return out;
}

}  // namespace

std::vector<Leftover> sweep_leftovers(const fs::path& image) {
  std::vector<Leftover> found;
  // A bare name such as "disc.iso" has an empty parent path, which stands for the current folder.
  const fs::path folder = image.parent_path().empty() ? fs::path(".") : image.parent_path();
  auto entries = io::list_folder(folder);
  if (!entries) return found;
  // The whole file name is part of the prefix, so copies made for a neighbouring image do not
  // match.
  const std::string grown_prefix = image.filename().string() + ".grown-";
  const auto protected_folders = named_by_markers(folder);
  for (const fs::path& entry : *entries) {
    const std::string name = entry.filename().string();
    if (name.starts_with(grown_prefix) && is_regular(entry)) {
      const auto pid = suffix_process(std::string_view(name).substr(grown_prefix.size()));
      // A process id that has since been given to another program also counts as running, so in
      // doubt the copy stays.
      if (!pid || !process_gone(*pid)) continue;
      // The size is taken here because the file may be gone after the removal.
      Leftover l{entry, Leftover::Kind::GrownCopy, size_of(entry), false, {}};
      // A rebuilt image becomes the image by a rename, so a copy still under
      // its temporary name was never the image: nothing restores from it.
      std::error_code ec;
      l.removed = fs::remove(entry, ec);
      if (ec) l.remove_error = ec.message();
      found.push_back(std::move(l));
    } else if (name.starts_with("backup_") && is_folder(entry) && !fs::exists(entry / "manifest.json")) {
      bool named = false;
      for (const auto& p : protected_folders) {
        std::error_code ec;
        // Compares the folders themselves and not the spelling of their paths, so a relative path
        // in a marker still matches. An error, as for a folder that no longer exists, counts as no
        // match.
        named = named || fs::equivalent(p, entry, ec);
      }
      if (named) continue;
      found.push_back({entry, Leftover::Kind::BackupWithoutManifest, size_of(entry), false, {}});
    }
  }
  return found;
}

std::vector<std::string> leftover_lines(const std::vector<Leftover>& found) {
  std::vector<std::string> out;
  for (const Leftover& l : found) {
    const std::string path = sacd_core::backup::display_text(l.path);
    const std::string bytes = std::to_string(l.bytes);
    // The kind is tested first because a backup folder is recorded with removed set to false and
    // would otherwise read as a failed deletion.
    if (l.kind == Leftover::Kind::BackupWithoutManifest) {
      out.push_back(i18n::t_args("writeback.leftover_backup_without_manifest", {{"path", path}, {"bytes", bytes}}));
    } else if (l.removed) {
      out.push_back(i18n::t_args("writeback.leftover_copy_removed", {{"path", path}, {"bytes", bytes}}));
    } else {
      out.push_back(i18n::t_args("writeback.leftover_copy_not_removed",
                                 {{"path", path}, {"bytes", bytes}, {"why", l.remove_error}}));
    }
  }
  return out;
}

}  // namespace orvisk::sacd::trevane::writeback
