#pragma once
// File-name masks ("%albumartist% - %album% (%year%)") and the cleaning of any
// text into one safe file-name component.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sacd_desktop::names {

// The mask variables, in the order of MaskValues; the last seven are per track.
inline constexpr std::array<std::string_view, 16> VARIABLES = {
    "%albumartist%", "%album%",  "%year%",        "%catalog%", "%disc%",   "%genre%",
    "%publisher%",   "%area%",   "%format%",      "%track%",   "%totaltracks%",
    "%title%",       "%artist%", "%composer%",    "%lyricist%", "%isrc%"};
inline constexpr std::size_t FIRST_PER_TRACK_VARIABLE = 9;

// Built-in masks, used when none is configured.
inline constexpr std::string_view DEFAULT_ALBUM_FOLDER_MASK = "%albumartist% - %album% (%year%)";
inline constexpr std::string_view DEFAULT_TRACK_FILE_MASK = "%track% - %title%";
inline constexpr std::string_view DEFAULT_EDIT_MASTER_MASK = "Edit Master";

// One optional value per variable, in the order of VARIABLES. An absent value
// and an empty one render alike.
struct MaskValues {
  std::optional<std::string> albumartist, album, year, catalog, disc, genre, publisher, area, format;
  std::optional<std::string> track, totaltracks, title, artist, composer, lyricist, isrc;

  // The value of variable `index` (0..15, the order of VARIABLES).
  const std::optional<std::string>& at(std::size_t index) const;
};

// What a mask names. Only a track file has per-track values.
enum class MaskScope : std::uint8_t { AlbumFolder = 0, TrackFile = 1, EditMaster = 3 };

inline bool has_track_values(MaskScope scope) { return scope == MaskScope::TrackFile; }

// Renders the mask into one file-name component; when the result holds no
// letter or digit, returns sanitize_component(fallback) instead. Never fails.
std::string render_mask_or(std::string_view mask, const MaskValues& values, MaskScope scope,
                           std::string_view fallback);

// Turns any text into one safe file-name component: the characters Windows
// refuses in a name and the C0 controls become "_", DEL, the C1 controls and
// the direction controls are left out. Never fails.
std::string sanitize_component(std::string_view text);

// The fixed example album the settings dialog renders masks with: the same
// values whatever disc is open, so the example shows how a mask joins and
// cleans names, not what one disc holds.
MaskValues sample_values();
// render_mask_or over sample_values().
std::string mask_preview(std::string_view mask, MaskScope scope, std::string_view fallback);

}  // namespace sacd_desktop::names
