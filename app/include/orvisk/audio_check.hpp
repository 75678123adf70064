#pragma once
// The audio check of a whole image: every area's audio is read once for
// damage (sectors of zeros, damaged headers, missing frames, time going
// back, an image cut short, reads that failed), areas whose tracks mark
// channels empty are read again to see whether those channels hold silence,
// and the seek tables are compared with where the frames really start. Every
// finding comes back as a sentence in the active language. Nothing is
// written.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd_core/audio/area.hpp"
#include "sacd_core/audio/damage.hpp"
#include "sacd_core/audio/muted.hpp"
#include "sacd_core/audio/segment.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/layout/access_realign.hpp"
#include "sacd_core/records/timecode.hpp"

namespace orvisk::audio_check {

struct AudioCheck {
  bool cancelled = false;
  // Only "All the audio was read; no damaged places." when nothing was
  // damaged and nothing was left unread.
  bool clean = false;
  std::vector<std::string> lines;       // damaged places, then the closing note
  std::vector<std::string> unreadable;  // what could not be checked
  std::vector<std::string> notices;     // muted channels that are not silent, then the advice
  std::vector<std::string> seek_index;  // areas whose seek table points wrong
  // The same areas counted, for the catalogue's verdict on the seek tables.
  std::vector<sacd_core::reflow::SeekIndexCount> seek_counts;
  bool operator==(const AudioCheck&) const = default;
};

// (bytes of audio read and checked, bytes of audio the check reads) of a run
// whose total never changes: each area's audio counts once, as it is read
// once for every scan. False stops the check, which then comes back cancelled.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The image at `path`: its check, or one sentence in the active language
// when it cannot be imported or is no SACD image.
std::expected<AudioCheck, std::string> check_audio(const std::filesystem::path& path, const Progress& progress);

// An imported disc: its check, or the system's text when its file cannot be
// opened or measured.
std::expected<AudioCheck, std::string> check_disc_audio(const sacd_core::read::Disc& disc, const Progress& progress);

// ---- the lines ----

// What an area's damaged places are placed against.
struct TrackContext {
  std::vector<sacd_core::timecode::TimeCode> starts, durations;  // Track_List_2
  std::uint8_t track_offset = 0;
  std::optional<std::uint32_t> total_play;  // frames, when the Area TOC gives it
};

// "1:23", or "1:23.15" with the frame within the second.
std::string clock(std::uint32_t frame, bool frames);
// "sectors 1000-1003", "sector 1000" or "sectors from 1000".
std::string sectors_text(const sacd_core::audio::area::DamagePlace& place);
// A point with its track; `role` is "from", "to" or "at".
std::string point_text(const sacd_core::audio::segment::TrackPoint& point, std::uint8_t track_offset,
                       std::string_view role);
// The frame counted from its track's start (with "-" in the pause before
// it), or from the area's start when the tracks cannot place it.
std::string place_line(const TrackContext& ctx, std::uint32_t frame, bool frames);
// Two such times, both with frames when they would otherwise read the same.
std::pair<std::string, std::string> two_points(const TrackContext& ctx, std::uint32_t a, std::uint32_t b);
// "2.0": lost frames as seconds to a tenth, never below 0.1.
std::string seconds_text(std::uint32_t lost_frames);
// The sentence of a damaged place; nothing for an unreadable one.
std::optional<std::string> damage_line(std::string_view area, const TrackContext& ctx,
                                       const sacd_core::audio::area::DamagePlace& place);
// The sentence of a place where reading failed.
std::string unreadable_line(std::string_view area, const sacd_core::audio::area::DamagePlace& place);
// The sentence of a marked channel that does not hold silence.
std::string muted_line(std::string_view area, std::uint8_t track_offset, const sacd_core::audio::muted::Finding& f);
// One sentence per named area with misaligned seek entries; `names[i]` is
// area i + 1's name, none for an area without a readable Area TOC.
std::vector<std::string> seek_index_lines(std::span<const sacd_core::reflow::SeekIndexCount> counts,
                                          std::span<const std::optional<std::string>> names);
// Whether a check id of the catalogue is about the audio stream.
bool is_audio_check(std::string_view id);

namespace detail {
// The check with its seams: every audio read goes through `read`, the file
// is `file_size` bytes long, and `threads` (0: as many as the machine runs)
// decode the muted channels' frames.
AudioCheck check_with(const sacd_core::read::Disc& disc, const sacd_core::audio::area::ReadFn& read,
                      std::uint64_t file_size, const Progress& progress, std::size_t threads);
}  // namespace detail

}  // namespace orvisk::audio_check
