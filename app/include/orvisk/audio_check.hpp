#pragma once
// The audio side of the checks: which catalogue checks judge the audio stream
// itself, so that reports can list their failures apart from the structure's.
#include <string_view>

namespace orvisk::audio_check {

// Whether the catalogue check `id` (compared whole) judges the audio stream.
bool is_audio_check(std::string_view id);

}  // namespace orvisk::audio_check
