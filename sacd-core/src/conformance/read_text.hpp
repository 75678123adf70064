#pragma once
// The texts of the catalogue's read failures and the one exact read every
// reader goes through.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/io/file.hpp"

namespace sacd_core::conformance {

inline constexpr std::string_view kSectorOffsetOverflow = "sector offset overflow";

// NotFound, PermissionDenied, UnexpectedEof (the file ended first) or Other.
std::string_view io_kind_name(const error::SacdError& e);
std::string open_failed(const error::SacdError& e);  // "open failed: {kind}"
std::string seek_failed(const error::SacdError& e);
std::string read_failed(const error::SacdError& e);

// Seeks to `offset` and fills `buf` exactly; the failure's text otherwise. An
// empty buffer reads nothing.
std::expected<void, std::string> read_at(file::ReadFile& file, std::uint64_t offset, std::span<std::uint8_t> buf);

// Sector `lsn` of an open image: "sector offset overflow" from 2^53 on,
// without reading; else the read's failure text.
std::expected<std::vector<std::uint8_t>, std::string> read_one(file::ReadFile& file, std::uint64_t lsn);

}  // namespace sacd_core::conformance
