#pragma once
// Pieces the encoder's files share: stage timing for the profile counters,
// single-bit writes and the arithmetic encoder's state. Internal.
#include <x86intrin.h>

#include <cstdint>

#include "sacd_core/audio/dst/encoder_workspace.hpp"

namespace sacd_core::audio::dst::core::detail {

// Adds the ticks between construction and destruction to one counter slot.
class StageTimer {
 public:
  explicit StageTimer(std::uint32_t slot) : slot_(slot), start_(__rdtsc()) {}
  ~StageTimer() { enc_profile_counters().slot[slot_].fetch_add(__rdtsc() - start_); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  std::uint32_t slot_;
  std::uint64_t start_;
};

inline void put_bit(DstBitWriter& w, std::uint32_t bit) {
  if (w.overflow != 0 || w.position >= w.capacity) {
    w.overflow = 1;
    return;
  }
  const std::uint8_t mask = static_cast<std::uint8_t>(0x80U >> (w.position & 7));
  std::uint8_t& byte = w.buffer[w.position >> 3];
  byte = static_cast<std::uint8_t>(bit != 0 ? byte | mask : byte & ~mask);
  ++w.position;
}

inline void put_bits(DstBitWriter& w, std::uint32_t value, unsigned width) {
  for (unsigned i = width; i-- > 0;) put_bit(w, (value >> i) & 1U);
}

// The encoder of the decoder's arithmetic code: a 12-bit interval A, a low
// end C with one carry bit above it, and pending bits for carries.
class AcEncoder {
 public:
  AcEncoder(DstBitWriter& w, std::uint32_t check_p) : w_(w), a_(4095 - 15 * check_p) {}

  void code(std::uint32_t error, std::uint32_t p) {
    const std::uint32_t ap = ((a_ >> 8) | ((a_ >> 7) & 1U)) * p;
    if (error != 0) {
      c_ += a_ - ap;
      a_ = ap;
    } else {
      a_ -= ap;
    }
    while (a_ < 2048) {
      a_ *= 2;
      if ((c_ & 0x1800) == 0x800) {
        c_ = (c_ & ~0x800U) * 2;
        ++pending_;
      } else {
        emit((c_ >> 12) & 1U);
        c_ = (c_ & 4095) * 2;
      }
    }
  }

  void flush() {
    if (c_ <= 4096 && a_ + c_ > 4096) {
      emit(1);
      put_bit(w_, 0);
    } else {
      const std::uint32_t x = c_ + 2047;
      emit((x >> 12) & 1U);
      put_bit(w_, (x >> 11) & 1U);
    }
  }

 private:
  // A settled bit, then the pending bits with the opposite value.
  void emit(std::uint32_t bit) {
    put_bit(w_, bit);
    for (; pending_ > 0; --pending_) put_bit(w_, bit ^ 1U);
  }

  DstBitWriter& w_;
  std::uint32_t a_;
  std::uint32_t c_ = 0;
  std::uint32_t pending_ = 0;
};

}  // namespace sacd_core::audio::dst::core::detail
