#pragma once
// The DST codec core: one DST-coded frame to planar DSD, with integer
// result codes, and the FIR lookup-table routines the encoder shares.
//
// A frame is read in two passes. The header (segmentation, mapping, filter
// coefficients, probability tables) is read and checked whole before any
// plane byte is written, so a refused frame leaves the planes as they were.
// Then the arithmetic decoder runs over A_Data, one decision per output bit,
// with each channel's prediction taken from per-filter lookup tables. All
// state lives in a per-thread workspace on the heap, made on a thread's
// first call; nothing is allocated per frame.
#include <cstdint>
#include <optional>
#include <vector>

namespace sacd_core::audio::dst::core {

inline constexpr std::uint32_t kMaxChannels = 6;
inline constexpr std::uint32_t kMaxFrameLen = 4704;
inline constexpr std::uint32_t kMaxOrder = 128;
inline constexpr std::uint32_t kMaxTableLen = 64;
inline constexpr std::uint32_t kMaxAdataBits = kMaxChannels * kMaxFrameLen * 8;
inline constexpr std::uint32_t kFrameBits = kMaxFrameLen * 8;  // bits of one SACD channel plane

// Result codes of dst_decode_frame_c.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kTruncated = -1;
inline constexpr std::int32_t kBadSegmentation = -2;
inline constexpr std::int32_t kBadMapping = -3;
inline constexpr std::int32_t kBadFilterCoef = -4;
inline constexpr std::int32_t kBadPtable = -5;
inline constexpr std::int32_t kInconsistent = -6;
inline constexpr std::int32_t kBadArguments = -7;
inline constexpr std::int32_t kAdataTooLong = -8;

// Decodes `size` bytes at `data` into `channels` planes of `frame_len`
// bytes each (earliest sample in the most significant bit). On 0 every
// plane byte is written; on any other code no plane byte is touched.
std::int32_t dst_decode_frame_c(const std::uint8_t* data, std::int32_t size, std::uint32_t channels,
                                std::uint32_t frame_len, std::uint8_t* const* planes);

// The 16 lookup tables of a filter, 256 entries each: table t, entry v is
// the sum over taps 8t..8t+7 of +coefficient when bit (tap - 8t) of v is
// set and -coefficient when clear; taps at or past `order` count as 0.
void fir_lut_build(const std::int32_t* coefs, std::uint32_t order, std::int16_t* lut);

// Runs a filter over one 4704-byte plane: per bit the prediction error
// (0/1) into `error`, the class min(|prediction| >> 3, 63) into `cls`,
// histogram[class * 2 + error] += 1. Returns the number of errors.
std::uint64_t fir_run(const std::uint8_t* plane, const std::int16_t* lut, std::uint8_t* error, std::uint8_t* cls,
                      std::uint64_t* histogram);

// The instruction-set paths of the decoding loop. `sse4` needs what the
// programs require to start; `avx2` is taken when the processor has it.
// Every path writes the same planes.
enum class KernelPath : std::uint8_t { sse4, avx2 };

// The paths this processor can run, `sse4` first.
std::vector<KernelPath> kernel_paths();
// Test hook: every later decode on any thread takes `path` when this
// processor has it; nullopt goes back to the automatic choice.
void force_kernel_path(std::optional<KernelPath> path);

}  // namespace sacd_core::audio::dst::core
