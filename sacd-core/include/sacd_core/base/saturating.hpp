#pragma once
// Sums of sizes and offsets that stop at the type's maximum instead of
// wrapping, so a damaged length can only make a range too large, never small.
#include <concepts>
#include <limits>

namespace sacd_core::detail {

template <std::unsigned_integral T>
constexpr T saturating_add(T a, T b) noexcept {
  return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : static_cast<T>(a + b);
}

template <std::unsigned_integral T>
constexpr T saturating_mul(T a, T b) noexcept {
  return b != 0 && a > std::numeric_limits<T>::max() / b ? std::numeric_limits<T>::max() : static_cast<T>(a * b);
}

}  // namespace sacd_core::detail
