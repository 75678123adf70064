/*
 * Converts the SACDTRL1 sector between raw bytes and two lists of 32-bit numbers, track start
 * addresses and track lengths. The shared track-list helpers own the sector layout and deal in
 * four-byte entries, so the code here only turns entries into numbers and back. The bytes left
 * over behind each list are kept in the two reserved fields, and emit hands them back.
 */
#include "sacd_core/records/trl1.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sacd_core/base/endian.hpp"
#include "records/track_list_layout.hpp"

namespace sacd_core::trl1 {

namespace {
constexpr char kSig[9] = "SACDTRL1";

// Has to stay the inverse of the be32 reads in parse, or a parsed record would emit other numbers.
detail::Entry4 be_entry(std::uint32_t v) {
  detail::Entry4 e{};
  detail::put32(e, 0, v);
  return e;
}
}  // namespace

std::expected<Trl1, error::SacdError> Trl1::parse(std::span<const std::uint8_t> sector,
                                                  std::uint8_t track_count) {
  auto halves = detail::read_track_list(sector, kSig, track_count);
  if (!halves) return std::unexpected(halves.error());
  Trl1 r;
  for (const auto& e : halves->first) r.track_start_address.push_back(detail::be32(e, 0));
  for (const auto& e : halves->second) r.track_length.push_back(detail::be32(e, 0));
  r.reserved_after_starts = std::move(halves->rest_first);
  r.reserved_after_lengths = std::move(halves->rest_second);
  return r;
}

std::expected<std::vector<std::uint8_t>, error::SacdError> Trl1::emit() const {
  std::vector<detail::Entry4> first, second;
  for (auto v : track_start_address) first.push_back(be_entry(v));
  for (auto v : track_length) second.push_back(be_entry(v));
  static constexpr detail::TrackListNames kNames{"Trl1", "start addresses", "lengths", "reserved-after-lengths"};
  return detail::write_track_list(kSig, kNames, first, second, reserved_after_starts, reserved_after_lengths);
}

std::string Trl1::debug() const {
  return fmt::format(
      "Trl1 {{ track_start_address: [{}], track_length: [{}], reserved_after_starts: [{}], "
      "reserved_after_lengths: [{}] }}",
      fmt::join(track_start_address, ", "), fmt::join(track_length, ", "), fmt::join(reserved_after_starts, ", "),
      fmt::join(reserved_after_lengths, ", "));
}

}  // namespace sacd_core::trl1
