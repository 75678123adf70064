/*
 * Fills in the values that file name masks draw on and renders those masks into output paths. The
 * values build up in layers: the album's come first, the edit master adds area and format, and a
 * track adds its own on top. AreaNaming picks the mask, gathers the values and joins the rendered
 * name to its folder. Blank text counts as absent, which is what lets one source fall back to the
 * next.
 */
#include "orvisk/sacd/trevane/extract/naming.hpp"

#include <fmt/format.h>

#include "sacd_core/base/saturating.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::sacd::trevane::extract {
namespace names = ::sacd_desktop::names;
using ::sacd_core::detail::saturating_add;

namespace {

// A value as a mask variable takes it: trimmed, absent when nothing is left.
OptText value(const OptText& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = ::sacd_desktop::unicode::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

OptText value(std::string_view text) { return value(OptText(std::string(text))); }

// Digits needed for the total, at least two: a total of 9 gives 2, a total of 120 gives 3.
std::size_t width_for(std::uint64_t total) { return std::max<std::size_t>(fmt::formatted_size("{}", total), 2); }

// Zero-padded to the width of the total so that names sort in track order: 7 of 12 gives "07", 7
// of 120 gives "007".
std::string padded(std::uint64_t number, std::uint64_t total) {
  return fmt::format("{:0{}}", number, width_for(total));
}

bool blank(std::string_view mask) { return ::sacd_desktop::unicode::trim_white_space(mask).empty(); }

// Track numbers count from 1 within the area; zero or a number past the list gives null, so
// callers must test the result.
const TrackExtra* extra_of(const ExtractTags& tags, std::uint64_t n) {
  return n >= 1 && n <= tags.tracks.size() ? &tags.tracks[n - 1] : nullptr;
}

}  // namespace

MaskValues album_mask_values(const AlbumExtractInfo& album, const ExtractTags& tags) {
  MaskValues v;
  v.albumartist = value(tags.album_artist);
  v.album = value(album.album_title);
  // The disc title stands in when the album title is missing or blank.
  if (!v.album) v.album = value(tags.disc_title);
  if (album.year) v.year = std::to_string(*album.year);
  v.catalog = value(tags.album_catalog);
  if (tags.disc_number) v.disc = std::to_string(*tags.disc_number);
  v.genre = value(tags.genre);
  v.publisher = value(tags.album_publisher);
  return v;
}

MaskValues edit_master_mask_values(const AlbumExtractInfo& album, const ExtractTags& tags,
                                   std::string_view area_name, std::string_view format_name) {
  MaskValues v = album_mask_values(album, tags);
  v.area = value(area_name);
  v.format = value(format_name);
  return v;
}

// Here n is the number within the area, used to look up the track's tags, while the mask gets the
// shifted number. With n 3, an offset of 12 and 10 tracks, track is "15" and totaltracks is "22".
MaskValues track_mask_values(const AlbumExtractInfo& album, const ExtractTags& tags, std::uint64_t n,
                             std::uint64_t track_count, std::uint64_t track_offset, const OptText& title,
                             std::string_view area_name, std::string_view format_name) {
  MaskValues v = edit_master_mask_values(album, tags, area_name, format_name);
  const TrackExtra* x = extra_of(tags, n);
  const std::uint64_t number = saturating_add(n, track_offset);
  const std::uint64_t total = saturating_add(track_count, track_offset);
  // This overwrites the album genre set by the earlier layer, even with nothing, so the next line
  // has to put it back for a track without a genre.
  if (x != nullptr) v.genre = value(x->genre);
  if (!v.genre) v.genre = value(tags.genre);
  v.track = padded(number, total);
  v.totaltracks = std::to_string(total);
  v.title = value(title);
  if (x != nullptr) v.artist = value(x->performer);
  if (!v.artist) v.artist = value(tags.album_artist);
  if (x != nullptr) {
    v.composer = value(x->composer);
    v.lyricist = value(x->songwriter);
    v.isrc = value(x->isrc);
  }
  return v;
}

std::string track_filename_masked(std::string_view mask, const MaskValues& values, std::uint64_t number,
                                  std::uint64_t total, std::string_view extension) {
  // The fallback carries the number, so two tracks that both end up with it still get different
  // names.
  const std::string fallback = padded(number, total) + " - Track";
  return names::render_mask_or(mask, values, names::MaskScope::TrackFile, fallback) + "." + std::string(extension);
}

std::filesystem::path AreaNaming::track_path(std::uint64_t n) const {
  OptText title;
  // A track without a title entry keeps an empty title and still gets a path.
  if (n >= 1 && n <= titles.size()) title = titles[n - 1];
  const MaskValues values =
      track_mask_values(album, tags, n, track_count, track_offset, title, area_name, format_name);
  const std::string_view mask = blank(masks.track_file) ? names::DEFAULT_TRACK_FILE_MASK : masks.track_file;
  return folder / track_filename_masked(mask, values, saturating_add(n, track_offset),
                                        saturating_add(track_count, track_offset), format == 0 ? "dsf" : "dff");
}

std::filesystem::path AreaNaming::edit_master_path() const {
  const MaskValues values = edit_master_mask_values(album, tags, area_name, format_name);
  const std::string_view mask = blank(masks.edit_master) ? names::DEFAULT_EDIT_MASTER_MASK : masks.edit_master;
  return folder / (names::render_mask_or(mask, values, names::MaskScope::EditMaster, "Edit Master") + ".dff");
}

}  // namespace orvisk::sacd::trevane::extract
