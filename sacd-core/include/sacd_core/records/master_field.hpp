#pragma once
// The 16 text slots of a Master Text sector, in slot order (slot s has its
// position at sector byte 16 + 2s). Kept apart from the Master Text record so
// that the edit vocabulary can name a slot without the record.
#include <cstdint>
#include <string_view>

namespace sacd_core::master_text {

enum class MasterField : std::uint8_t {
  AlbumTitle,
  AlbumArtist,
  AlbumPublisher,
  AlbumCopyright,
  AlbumTitlePhonetic,
  AlbumArtistPhonetic,
  AlbumPublisherPhonetic,
  AlbumCopyrightPhonetic,
  DiscTitle,
  DiscArtist,
  DiscPublisher,
  DiscCopyright,
  DiscTitlePhonetic,
  DiscArtistPhonetic,
  DiscPublisherPhonetic,
  DiscCopyrightPhonetic,
};

inline constexpr std::size_t kMasterFieldCount = 16;

// The slot's name ("AlbumTitle"); also its debugging form.
constexpr std::string_view name(MasterField f) {
  constexpr std::string_view kNames[kMasterFieldCount] = {
      "AlbumTitle",          "AlbumArtist",           "AlbumPublisher",        "AlbumCopyright",
      "AlbumTitlePhonetic",  "AlbumArtistPhonetic",   "AlbumPublisherPhonetic", "AlbumCopyrightPhonetic",
      "DiscTitle",           "DiscArtist",            "DiscPublisher",         "DiscCopyright",
      "DiscTitlePhonetic",   "DiscArtistPhonetic",    "DiscPublisherPhonetic", "DiscCopyrightPhonetic"};
  auto i = static_cast<std::size_t>(f);
  return i < kMasterFieldCount ? kNames[i] : std::string_view("?");
}

// Whether the slot holds the phonetic form of a text (slots 4-7 and 12-15).
constexpr bool is_phonetic(MasterField f) { return (static_cast<unsigned>(f) & 4U) != 0; }

}  // namespace sacd_core::master_text
