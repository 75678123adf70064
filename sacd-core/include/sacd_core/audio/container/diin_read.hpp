#pragma once
// Reading DIIN back: a DIIN body into its EMID, markers and texts, one
// DIAR/DITI body, and the markers of a DSDIFF file on disk. MARK chunks the
// marker model cannot hold (markType 3 or above 4, samples or offset not a
// whole frame, a position outside 32 bits) are counted, not refused.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/markers.hpp"

namespace sacd_core::audio::container::diin_read {

using dff_read::DffError;

struct DiinContents {
  std::vector<std::uint8_t> emid;        // the last EMID body; empty when none
  std::vector<markers::Marker> markers;  // accepted MARK chunks, in chunk order
  std::optional<std::string> artist;     // the last DIAR text; absent when none or empty
  std::optional<std::string> title;      // the last DITI text; absent when none or empty
  std::uint64_t skipped_marks = 0;       // MARK chunks read but not turned into markers
  std::uint16_t max_mark_channel = 0;    // the largest markChannel of all MARK chunks
  bool operator==(const DiinContents&) const = default;
};

// One DIAR or DITI body; `id` names the chunk in the error.
std::expected<std::string, DffError> parse_text_chunk(std::span<const std::uint8_t> body, std::string_view id);

std::expected<DiinContents, DffError> parse_diin(std::span<const std::uint8_t> body);

// The markers of the first DIIN of a DSDIFF file, in file order; nothing when
// the file has no DIIN or it holds no accepted marker.
std::expected<std::optional<markers::MarkerSet>, DffError> dff_track_markers(const std::filesystem::path& path);

}  // namespace sacd_core::audio::container::diin_read
