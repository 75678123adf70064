#pragma once
// FNV-1a 64: the hash that recognises damage to a backup and the identity of
// a disc's audio. Not a secure hash.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace sacd_core::hash {

inline constexpr std::uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

// A running FNV-1a 64 over bytes fed in order.
class Fnv1a64 {
 public:
  void update(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      state_ ^= b;
      state_ *= FNV_PRIME;
    }
  }
  void update(std::string_view text) {
    update(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::uint64_t value() const { return state_; }

  // Feeds `x` to `a` and `y` to `b`, in one loop over their common length.
  // Each step of one stream waits for its multiply; two independent streams
  // interleaved keep the multiplier busy and take about the time of one.
  friend void update_pair(Fnv1a64& a, std::span<const std::uint8_t> x, Fnv1a64& b,
                          std::span<const std::uint8_t> y) {
    const std::size_t both = x.size() < y.size() ? x.size() : y.size();
    std::uint64_t sa = a.state_;
    std::uint64_t sb = b.state_;
    const std::uint8_t* px = x.data();
    const std::uint8_t* py = y.data();
    for (std::size_t i = 0; i < both; ++i) {
      sa = (sa ^ px[i]) * FNV_PRIME;
      sb = (sb ^ py[i]) * FNV_PRIME;
    }
    a.state_ = sa;
    b.state_ = sb;
    a.update(x.subspan(both));
    b.update(y.subspan(both));
  }

 private:
  std::uint64_t state_ = FNV_OFFSET_BASIS;
};

inline std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
  Fnv1a64 h;
  h.update(bytes);
  return h.value();
}

// The hash of a whole file, read in chunks of 1 MiB through one reused
// buffer; the error of the open or of a failing read otherwise.
std::expected<std::uint64_t, std::error_code> fnv1a64_file(const std::filesystem::path& path);

}  // namespace sacd_core::hash
