/*
 * Works out the folder and file name an extraction would get. It picks one area of the disc,
 * gathers the album and track texts for it, fills an extraction request from them and asks the
 * naming code for the path. The album folder and the area subfolder are chosen by their own
 * functions and joined under the output folder. No path comes back when no area fits the request.
 */
#include "orvisk/extract_preview.hpp"

#include <algorithm>

#include "orvisk/path_text.hpp"
#include "orvisk/sacd/trevane/extract/naming.hpp"
#include "orvisk/sacd/trevane/extract/tag_data.hpp"
#include "orvisk/sacd/trevane/names.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_desktop/names.hpp"
#include "sacd_desktop/paths.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::verify_report {
namespace {

namespace ex = sacd::trevane::extract;
namespace dn = ::sacd_desktop::names;

bool blank(std::string_view text) { return ::sacd_desktop::unicode::trim_white_space(text).empty(); }

}  // namespace

bool area_word_picks(std::string_view word, const ::sacd_core::area_toc::AreaToc& toc) {
  if (word == "stereo") return toc.kind == ::sacd_core::area_toc::AreaKind::Stereo;
  if (word == "mch") return toc.kind == ::sacd_core::area_toc::AreaKind::Multichannel;
  // Other words, the empty one included, accept whichever area is tested, so the first area with a
  // table of contents wins.
  return true;
}

std::string area_subfolder(const ::sacd_core::area_toc::AreaToc& toc, ex::ExtractFormat format) {
  return std::string(ex::area_variant(toc)) + " [" + std::string(ex::format_label(format, ex::plain_dsd_area(toc))) + "]";
}

std::string album_folder_name(const std::optional<std::string>& given, std::string_view folder_mask,
                              const ex::AlbumExtractInfo& album, std::string_view fallback) {
  // A given name is taken literally: it is sanitized but not read as a mask, and a blank one
  // counts as not given.
  if (given && !blank(*given)) return dn::sanitize_component(*given);
  const std::string_view mask = blank(folder_mask) ? dn::DEFAULT_ALBUM_FOLDER_MASK : folder_mask;
  return dn::render_mask_or(mask, ex::album_mask_values(album, album.tags), dn::MaskScope::AlbumFolder, fallback);
}

std::optional<ExtractPreview> extract_preview_picked(const ::sacd_core::read::Disc& disc, const PreviewRequest& request) {
  std::size_t index = 0;
  const ::sacd_core::area_toc::AreaToc* toc = nullptr;
  for (; index < disc.areas.size(); ++index) {
    toc = ex::area_toc_of(disc.areas[index]);
    if (toc != nullptr && area_word_picks(request.area_word, *toc)) break;
    // Clearing toc after a mismatch makes a null toc after the loop mean that no area fitted. On a
    // break, index stays the position in disc.areas, which the area data and the request need.
    toc = nullptr;
  }
  if (toc == nullptr) return std::nullopt;

  const auto desc = ::sacd_core::describe::DiscDescription::from_disc(disc);
  const auto* described = desc ? &*desc : nullptr;
  const ex::AlbumExtractInfo album = ex::album_extract_info(described, disc.master);
  ex::AreaExtractData data = ex::area_extract_data(described, index, album, toc->track_count);

  const std::string album_folder = album_folder_name(request.album_name, request.folder_mask, album, request.fallback);
  const std::string subfolder = area_subfolder(*toc, request.format);

  ex::AreaExtractRequest r;
  r.area_index = index;
  r.format = request.format;
  r.folder = request.output / album_folder / subfolder;
  r.titles = std::move(data.titles);
  r.album = album;
  r.tags = std::move(data.tags);
  r.masks = ex::NameMasks{request.file_mask, request.em_mask};
  const ex::AreaNaming naming = ex::naming_of(r, *toc);

  std::filesystem::path full;
  if (ex::is_per_track(request.format)) {
    std::uint64_t n = 1;
    // A track number outside 1 to track_count falls back to track 1: with 12 tracks, both 0 and 13
    // preview track 1.
    if (request.track && *request.track >= 1 && *request.track <= toc->track_count) n = *request.track;
    full = naming.track_path(n);
  } else {
    full = naming.edit_master_path();
  }
  ExtractPreview p;
  // This folder text is relative to the output folder, while fullPath includes it.
  p.folder = album_folder + "/" + subfolder;
  p.file = path_text(full.filename());
  p.fullPath = path_text(full);
  const auto verdict = ::sacd_desktop::paths::length_verdict(full);
  if (!std::holds_alternative<::sacd_desktop::paths::Fine>(verdict)) {
    p.tooLong = sacd::trevane::names::too_long_message(full, verdict);
  }
  return p;
}

}  // namespace orvisk::verify_report
