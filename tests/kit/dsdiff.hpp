#pragma once
// The kit's DSDIFF writer, from the DSDIFF layout alone and independent of
// the library's writers: FRM8 with FVER, PROP (FS, CHNL, CMPR), then either
// "DSD " sample data or "DST " (FRTE and one DSTF chunk per frame, odd sizes
// padded) followed by DSTI. Oracles such as ffmpeg read these files.
#include <cstdint>
#include <vector>

#include "kit/image.hpp"

namespace kit {

// Plain DSD at 2,822,400 Hz from one plane per channel (equal lengths).
Bytes dsdiff_plain(const std::vector<Bytes>& planes);

// DST-coded: the frames as an area carries them, 75 a second.
Bytes dsdiff_dst(std::uint8_t channels, const std::vector<Bytes>& frames);

}  // namespace kit
