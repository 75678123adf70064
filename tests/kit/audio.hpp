#pragma once
// The kit's audio writer: lays an area's audio sectors down from the format
// tables alone (Audio_Header, Packet_Info, Frame_Info, payloads, stuffing),
// never through the library, and tells where every frame went so a test can
// compare what the library rebuilds.
//
// Formats 2 and 3 (plain DSD) take frames of 9408 bytes and lay them out in
// the fixed 14- and 16-sector groups, each sector opening with its
// Supplementary packet (all zero in sector 0). Format 0 (DST) takes frames
// of any size, DST-coded or plain in DST framing, and packs them into Audio
// packets of at most 2045 bytes, at most 7 per sector, with zero stuffing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "kit/image.hpp"

namespace kit {

// A damaged sector laid over the finished audio.
struct AudioDefect {
  enum class Kind : std::uint8_t {
    ReservedBit,        // Audio_Header bit 1 set
    DataType5,          // the first packet's Data_Type becomes 5
    NSectors,           // the first Frame_Info's N_Sectors becomes `value` (DST)
    StuffingNonZero,    // the sector's last byte becomes 1 (it must be stuffing)
    SupplementaryData,  // the first packet's first payload byte becomes 1
    MisplacedStart,     // the first Frame_Start bit moves to the next packet (the previous one when last)
  };
  Kind kind = Kind::ReservedBit;
  std::uint32_t sector = 0;  // from the area's first audio sector
  std::uint8_t value = 0;
};

struct AudioSpec {
  std::uint8_t frame_format = 0;       // 0 DST, 2 and 3 plain DSD
  std::uint8_t channels = 2;           // 2, 5 or 6 (plain DSD: 2)
  std::vector<Bytes> frames;           // each frame's bytes as the area carries them
  std::vector<std::uint32_t> track_frames;  // frames per track; empty: one track
  // Time codes per frame; when empty, contiguous from `first_frame`.
  std::vector<TimeCode> time_codes;
  std::uint32_t first_frame = 0;

  // Format 0 only:
  std::uint16_t max_packet = 2045;     // longest Audio packet
  std::uint32_t split_seed = 0;        // non-zero: random Audio packet lengths, max_packet / 2 to max_packet
  std::uint32_t supplementary_every = 0;  // a Supplementary packet opens every n-th sector
  std::uint32_t padding_every = 0;        // a Padding packet opens every n-th sector
  std::vector<std::size_t> push_to_next_sector;   // frames that start a fresh sector
  // Frames whose sector carries, just before them, a Supplementary packet
  // marked Frame_Start (it uses up a Frame_Info of its own).
  std::vector<std::size_t> start_on_supplementary;
  // (frame index, count): all-zero sectors laid before that frame, which
  // then starts a fresh sector.
  std::vector<std::pair<std::size_t, std::uint32_t>> zero_sectors;

  std::vector<AudioDefect> defects;
};

// Where one frame went, from the area's first audio sector.
struct LaidFrame {
  std::uint32_t sector = 0;  // the sector of its Frame_Start packet
  std::vector<std::pair<std::uint64_t, std::uint16_t>> slices;  // (byte offset, length) of its Audio packets
  TimeCode time_code;
};

struct LaidAudio {
  Bytes bytes;  // whole sectors
  std::uint32_t sectors = 0;
  std::vector<LaidFrame> frames;
  std::vector<std::uint32_t> track_sectors;  // first sector of each track
};

// `count` DST-coded frames of uneven sizes (300 to 2799 bytes).
AudioSpec uneven_dst_audio(std::uint32_t count);

// Throws std::invalid_argument for frames the format cannot carry.
LaidAudio lay_audio(const AudioSpec& spec);

// Lays the audio and makes `area` carry it: Frame_Format, channel count,
// Max_Byte_Rate, one TrackSpec per track with its sectors and duration, and
// the audio content.
LaidAudio put_audio(AreaSpec& area, const AudioSpec& spec);

// The frame bytes a plain frame in DST framing carries: 0x00, then
// channels x 4704 bytes interleaved from `byte_of(channel, index)`.
template <class F>
Bytes plain_in_dst_framing(std::uint8_t channels, F byte_of) {
  Bytes b(1 + std::size_t{channels} * 4704, 0);
  for (std::size_t i = 0; i < 4704; ++i) {
    for (std::size_t c = 0; c < channels; ++c) b[1 + i * channels + c] = byte_of(c, i);
  }
  return b;
}

// `n` frames of a recognisable tone per channel (kit::DsdSignal): byte-
// interleaved plain DSD (stereo only), or plain DSD in DST framing.
std::vector<Bytes> signal_frames(std::uint8_t channels, std::size_t n, bool dst_framing);

// Audio of tracks of that signal with `track_frames` frames each: plain
// DSD (format 2 or 3) or DST framing (0).
AudioSpec signal_audio(std::uint8_t frame_format, std::uint8_t channels, std::vector<std::uint32_t> track_frames);

// Gives `area` audio of that signal (as signal_audio) and keeps the texts
// and ISRCs of its tracks; their index marks go.
void put_signal_keeping_texts(AreaSpec& area, std::uint8_t frame_format, std::uint8_t channels,
                              std::vector<std::uint32_t> track_frames);

// A disc whose one area (stereo for 2 channels, else multichannel with the
// 5- or 6-channel loudspeaker setup) holds tracks of that signal, with
// `track_frames` frames each: plain DSD (format 2 or 3) or DST framing (0).
DiscSpec signal_disc(std::uint8_t frame_format, std::uint8_t channels, std::vector<std::uint32_t> track_frames);

// `n` DST stand-in frames of `size` bytes: marked DST-coded (first byte
// 0x80) but never a real DST frame, for scans that do not decode.
std::vector<Bytes> dst_stand_in_frames(std::size_t n, std::size_t size = 900);

// `n` plain six-channel frames in DST framing: channel 3 (index 2) holds
// `ch3(frame, index)`, the other channels sound.
std::vector<Bytes> six_channel_frames(std::size_t n, const std::function<std::uint8_t(std::size_t, std::size_t)>& ch3);

// Moves every entry of the Access_List written at byte `at` of the image
// file by `sectors`; the number of entries moved.
std::size_t shift_access_list(const std::filesystem::path& image, std::uint64_t at, std::int32_t sectors);

}  // namespace kit
