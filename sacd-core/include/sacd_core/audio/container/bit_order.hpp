#pragma once
// DSF keeps the earliest of a byte's eight samples in its least significant
// bit, the disc and DSDIFF in its most significant one: every byte of sound
// is bit-reversed on its way into a DSF file. Each kernel gives the same
// bytes; the widest one the processor has is used unless one is named.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sacd_core::audio::container::bit_order {

enum class Kernel { ssse3, avx2 };

// The kernels this processor runs, narrowest first.
std::vector<Kernel> kernels();

// `n` bytes bit-reversed into `out`.
void reverse(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
void reverse(const std::uint8_t* in, std::size_t n, std::uint8_t* out, Kernel kernel);

// `n` byte pairs (left, right), as the disc stores stereo sound, split into
// the two channels and bit-reversed.
void split_reversed(const std::uint8_t* in, std::size_t n, std::uint8_t* left, std::uint8_t* right);
void split_reversed(const std::uint8_t* in, std::size_t n, std::uint8_t* left, std::uint8_t* right, Kernel kernel);

}  // namespace sacd_core::audio::container::bit_order
