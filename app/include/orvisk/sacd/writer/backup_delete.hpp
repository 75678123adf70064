#pragma once
// Removing a backup folder, and the warning shown before restoring an old one.
//
// `delete_backup` moves a folder to the user's trash, and only a folder that
// is one of our backups and that no unfinished write of its image still
// depends on. Whenever that cannot be told (a folder that cannot be listed, a
// damaged marker that may belong to the image) it refuses: the folder may be
// the only thing that can put an image back. `restore_preflight` reads the
// image as it is now and warns when an old sector backup covers only the
// first three sectors of a Track_Text block that has grown since.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/io/file.hpp"

namespace orvisk::sacd::writer {

using sacd_core::error::SacdError;

// Moves the backup folder to the trash after making sure it may go.
std::expected<void, SacdError> delete_backup(const std::filesystem::path& folder);

// The sentence for a failed `delete_backup`, in the active language: the
// trash's own reason where the trash refused the folder.
std::string render_delete_error(const SacdError& error);

// Why `folder`, which has a readable manifest, is still not a folder this
// program may remove as a backup: an entry a backup folder never holds (a
// sub-folder, a link, any other file), or a folder that cannot be listed.
// Nothing when it holds only backup files.
std::optional<SacdError> foreign_content(const std::filesystem::path& folder);

// Whether `folder` is one of this program's backups, as `delete_backup`
// judges one: its manifest names an image, and it holds nothing but the
// manifest, the read-me and the payload of the manifest's kind, all regular
// files. Only a regular manifest is opened; never fails.
bool is_backup_folder(const std::filesystem::path& folder);

// Moves `path` (made canonical first) to the trash of its file system, never
// copying it and never deleting it outright; the failure's own text
// otherwise.
std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);

// One warning shown before a restore.
struct RestoreWarning {
  enum class Kind : std::uint8_t {
    Coverage,  // an old backup that does not cover the grown Track_Text block
    Identity,  // the backup carries no disc fingerprint
    Payload,   // the backup carries no checksum of its own data
    Writes,    // the target path leads through a link to the file written
  };
  std::string text;
  Kind kind = Kind::Coverage;
};

// The texts of the Coverage warnings for restoring `folder` into `image` (the
// manifest's image when not given); empty whenever something cannot be read.
std::vector<std::string> restore_preflight(const std::filesystem::path& folder,
                                           const std::optional<std::filesystem::path>& image = std::nullopt);

// The warning for one area: `area_toc` is the Area TOC sector at `toc_lsn`,
// `backup_offset` the Track_Text offset found where the backup's range starts.
std::optional<std::string> legacy_span_warning(std::span<const std::uint8_t> area_toc, std::uint32_t toc_lsn,
                                               std::uint32_t backup_offset);

// How many sectors after the Area TOC at `toc_lsn` its Track_Text block
// begins, found by walking the signatures of at most 48 sectors.
std::optional<std::uint32_t> detect_sacdttxt_offset(sacd_core::file::ReadFile& image, std::uint32_t toc_lsn);

}  // namespace orvisk::sacd::writer
