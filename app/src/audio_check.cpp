#include "orvisk/audio_check.hpp"

#include <algorithm>
#include <array>

namespace orvisk::audio_check {

bool is_audio_check(std::string_view id) {
  static constexpr std::array<std::string_view, 8> AUDIO_CHECKS = {
      "dst.frame_info_structure",
      "frame_info.n_sectors_matches_span",
      "frame_info.time_code_increases_contiguously",
      "frame_info.ch_bits_match_n_channels",
      "frame_info.time_code_fields_in_range",
      "audio.dst_coded_iff_frame_format",
      "audio.plain_dsd_14_sector_format",
      "audio.plain_dsd_16_sector_format",
  };
  return std::ranges::find(AUDIO_CHECKS, id) != AUDIO_CHECKS.end();
}

}  // namespace orvisk::audio_check
