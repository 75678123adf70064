#pragma once
// What both programs do around a backup folder besides making and reading it:
// which sectors a backup made on request covers, the honest warnings shown
// before a restore, and the look at the disc a restore left behind.
//
// `backup_ranges` lists the three Master TOC copies, then TOC-1 and TOC-2 of
// each area up to 32 sectors into its Track_Text block, cut to the file.
// `restore_warnings` reads only and never fails: whatever it cannot read just
// gives fewer warnings. `after_restore_warnings` compares the restored disc
// with the outcomes stored before the edit and looks for a marker of this
// backup still beside the image; neither ever turns a proven restore into a
// failure.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvisk/sacd/writer/backup_delete.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/safety/manifest.hpp"

namespace orvisk::sacd::writer {

// Sectors from an Area TOC to its Track_Text block in the standard layout,
// taken when no Track_Text block is found after the Area TOC.
inline constexpr std::uint32_t STANDARD_TEXT_OFFSET = 37;
inline constexpr std::uint32_t TRACK_TEXT_SECTORS = 32;

struct BackupRanges {
  std::vector<sacd_core::backup::SectorRange> ranges;
  // The first track sector of the stereo area, else of the multichannel
  // area, else 0: where the disc's identity is read from its audio.
  std::uint32_t fingerprint_lsn = 0;
};

// The ranges a backup of the image at `image` covers, cut to its length.
std::expected<BackupRanges, sacd_core::error::SacdError> backup_ranges(const std::filesystem::path& image);

// Each range shortened to the `image_sectors` the file holds; ranges left
// empty are dropped, the rest keep their order.
std::vector<sacd_core::backup::SectorRange> clip_ranges(std::vector<sacd_core::backup::SectorRange> ranges,
                                                        std::uint64_t image_sectors);

// A sector backup of the image into a new folder inside `parent`: the new
// folder's path, or the sentence of why none was made (a `parent` that is a
// file or anything but a folder is refused before anything is made).
std::expected<std::filesystem::path, std::string> backup_now(const std::filesystem::path& image,
                                                             const std::filesystem::path& parent);

// The warnings for restoring `folder` onto `target` (the manifest's image
// when not given): the file written when a link lies between it and the
// target path, then coverage, identity and payload.
std::vector<RestoreWarning> restore_warnings(const std::filesystem::path& folder,
                                             const std::optional<std::filesystem::path>& target);

// The file a restore of `folder` wrote: `target` when given, else the image
// the manifest records exactly as stored; `reported` when neither reads.
std::filesystem::path restored_image(const std::filesystem::path& folder,
                                     const std::optional<std::filesystem::path>& target,
                                     const std::string& reported);

// The sentence for a failed restore, in both programs: a failure of the
// file system adds that the image is as it was, which the restore ensures.
std::string restore_failure(const sacd_core::error::SacdError& e);

// The window's sentence for a restore of `folder` refused because the image
// it would write is not at `path`: it names the button the window offers
// next, "Locate ISO…" for a sector backup and "Choose where…" for a full
// copy, which can be written to a new file.
std::string iso_missing_sentence(const std::filesystem::path& folder, const std::string& path);

// After a proven restore of `folder` into `image`: at most one sentence of
// the comparison with the stored outcomes, then at most one about a marker
// of this backup still beside the image.
std::vector<std::string> after_restore_warnings(const std::filesystem::path& folder,
                                                const std::filesystem::path& image);

}  // namespace orvisk::sacd::writer
