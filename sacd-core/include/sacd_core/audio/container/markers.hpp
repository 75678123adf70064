#pragma once
// The DSDIFF marker model: one file's markers, kept sorted by position in
// 1/75-second frames from the first byte of the sound data.
#include <cstdint>
#include <string>
#include <vector>

namespace sacd_core::audio::container::markers {

enum class MarkType : std::uint16_t { TrackStart = 0, TrackStop = 1, ProgramStart = 2, Index = 4 };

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
  bool operator==(const MarkerSet&) const = default;
};

}  // namespace sacd_core::audio::container::markers
