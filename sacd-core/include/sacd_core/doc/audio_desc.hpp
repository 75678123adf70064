#pragma once
// The describer of one audio sector: Audio_Header, Packet_Info words,
// Frame_Info records, every packet's payload and the stuffing after them.
#include <cstdint>

#include "sacd_core/doc/toc_desc.hpp"

namespace sacd_core::sector_desc {

// `frame_format` is the area's Frame_Format (0 for DST, 2 or 3 for plain
// DSD). A sector the audio parser refuses gives "audio sector: " and its
// reason.
Described describe_audio_sector(Bytes sector, std::uint8_t frame_format);

}  // namespace sacd_core::sector_desc
