#pragma once
// Little-endian field access for the file-system readers (the base wing's
// byte-order functions) and lossy UTF-8 of raw identifiers.
#include <cstddef>
#include <cstdint>
#include <span>

#include "sacd_core/base/endian.hpp"

namespace sacd_core::fs::bytes {

using sacd_core::detail::le16;
using sacd_core::detail::le32;
using sacd_core::detail::le64;

}  // namespace sacd_core::fs::bytes

#include <string>

namespace sacd_core::fs::bytes {

// Bytes as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> b);

}  // namespace sacd_core::fs::bytes
