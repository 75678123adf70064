#pragma once
// The DSDIFF marker model: one file's markers, kept sorted by position in
// 1/75-second frames from the first byte of the sound data. The builders turn
// a disc's track and index times into markers before a file is written;
// markers_to_tracks and index_marks_per_track turn a written file's markers
// back into track windows and index points.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/records/timecode.hpp"

namespace sacd_core::audio::container::markers {

enum class MarkType : std::uint16_t { TrackStart = 0, TrackStop = 1, ProgramStart = 2, Index = 4 };

// One frame holds this many one-bit samples per channel (2822400 / 75).
inline constexpr std::uint32_t kSamplesPerFrame = 37632;

struct Marker {
  std::string text;             // markerText (UTF-8), empty for the markers the program builds
  std::uint32_t position = 0;   // frames from the start of the sound data; the sort key
  std::uint32_t samples = 0;    // the frame within its second times 37632
  std::int32_t offset = 0;      // DSDIFF offset in samples
  MarkType mark_type = MarkType::TrackStart;
  std::uint16_t hours = 0;
  std::uint16_t track_flags = 0;  // mute flags of a TrackStart, else 0
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  bool operator==(const Marker&) const = default;
};

struct MarkerSet {
  std::vector<Marker> markers;  // sorted by position; equal positions in the order added

  // One mute-flag byte per TrackStart, in list order: flag bits 0..2 become
  // TrackFlags bits 1..3 and flag bit 3 becomes bit 0; higher bits are
  // dropped. A list of another length is refused and changes nothing.
  std::expected<void, error::ContainerError> set_track_mute_flags(std::span<const std::uint8_t> flags);

  bool operator==(const MarkerSet&) const = default;
};

// A marker at `position` with its time fields filled in, empty text, offset
// and flags 0.
Marker marker_at(std::uint32_t position, MarkType type);

// The position a MARK chunk's time fields stand for: (h*3600 + m*60 + s)*75
// + samples/37632 + offset/37632 (signed, truncating towards zero).
std::int64_t mark_position(std::uint16_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint32_t samples,
                           std::int32_t offset);

// The markers of an Edited Master: ProgramStart at 0, a TrackStart per track,
// a TrackStop where a track ends before the next one starts (and after the
// last), an Index per index time code; sorted stably by position.
// `index_lists` holds at most one list per track.
std::expected<MarkerSet, error::ContainerError> build_markers(
    std::span<const timecode::TimeCode> starts, std::span<const timecode::TimeCode> durations,
    std::span<const std::vector<timecode::TimeCode>> index_lists);

// The markers of one per-track file holding `pause` frames of kept pause and
// then `music` frames; index offsets count from the music's first frame.
std::expected<MarkerSet, error::ContainerError> track_file_markers_with_indexes(
    std::uint32_t pause, std::uint32_t music, std::span<const std::uint32_t> index_offsets);

// One track rebuilt from markers.
struct TrackWindow {
  std::uint32_t start = 0;   // its TrackStart
  std::uint32_t length = 0;  // frames to the next TrackStart or TrackStop
  std::uint32_t gap = 0;     // frames from the previous track's end (or the file start)
  bool operator==(const TrackWindow&) const = default;
};

// Why markers_to_tracks refuses. Only the structural text form.
class TrackWindowError {
 public:
  struct NoTrackStart {
    static constexpr std::string_view kName = "NoTrackStart";
    bool operator==(const NoTrackStart&) const = default;
  };
  struct TooManyTracks {
    static constexpr std::string_view kName = "TooManyTracks";
    std::uint64_t tracks{};
    bool operator==(const TooManyTracks&) const = default;
  };
  struct TrackTooShort {
    static constexpr std::string_view kName = "TrackTooShort";
    std::uint32_t frames{};
    std::uint64_t track{};
    bool operator==(const TrackTooShort&) const = default;
  };
  struct MarkersOutOfOrder {
    static constexpr std::string_view kName = "MarkersOutOfOrder";
    std::uint64_t index{};
    bool operator==(const MarkersOutOfOrder&) const = default;
  };
  struct MarkerPastEnd {
    static constexpr std::string_view kName = "MarkerPastEnd";
    std::uint32_t position{};
    std::uint32_t total_frames{};
    bool operator==(const MarkerPastEnd&) const = default;
  };
  struct TrackUnended {
    static constexpr std::string_view kName = "TrackUnended";
    std::uint64_t track{};
    bool operator==(const TrackUnended&) const = default;
  };
  struct Desynced {
    static constexpr std::string_view kName = "Desynced";
    std::string_view text;  // a static text
    bool operator==(const Desynced&) const = default;
  };
  // The marker ending a track lies before its start; the order check rules
  // it out, so nothing raises it.
  struct StopBeforeStart {
    static constexpr std::string_view kName = "StopBeforeStart";
    bool operator==(const StopBeforeStart&) const = default;
  };

  using Value = std::variant<NoTrackStart, TooManyTracks, TrackTooShort, MarkersOutOfOrder, MarkerPastEnd,
                             TrackUnended, Desynced, StopBeforeStart>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  TrackWindowError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  TrackWindowError(const TrackWindowError&);
  TrackWindowError(TrackWindowError&&) noexcept;
  TrackWindowError& operator=(const TrackWindowError&);
  TrackWindowError& operator=(TrackWindowError&&) noexcept;
  ~TrackWindowError();

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  // `TrackTooShort { frames: 74, track: 0 }`, `Desynced("...")`.
  std::string debug() const;
  bool operator==(const TrackWindowError&) const;

 private:
  Value value_;
};

namespace desync {
inline constexpr std::string_view kStartBeforeEnd = "TrackStart precedes previous track end";
inline constexpr std::string_view kStopBeforeFirstStart = "TrackStop precedes the first TrackStart";
}  // namespace desync

// The track windows of a file's markers (in file order) over `total_frames`
// frames of sound.
std::expected<std::vector<TrackWindow>, TrackWindowError> markers_to_tracks(std::span<const Marker> markers,
                                                                            std::uint32_t total_frames);

struct IndexMarks {
  // Per window: index offsets from its start, ascending, no repeats.
  std::vector<std::vector<std::uint32_t>> per_track;
  std::uint64_t orphans = 0;  // Index markers in no window
  bool operator==(const IndexMarks&) const = default;
};

// The Index markers grouped by window; one at a window's own start is not an
// index and is dropped.
IndexMarks index_marks_per_track(std::span<const Marker> markers, std::span<const TrackWindow> windows);

}  // namespace sacd_core::audio::container::markers
