#pragma once
// The 16 per-track text kinds of a Track Text block, in order, with their
// on-disc Text_Type codes. Kept apart from the Track Text record so that the
// edit vocabulary can name a field without the record.
#include <cstdint>
#include <optional>
#include <string_view>

namespace sacd_core::track_text {

enum class TrackField : std::uint8_t {
  Title,
  Performer,
  Songwriter,
  Composer,
  Arranger,
  Message,
  ExtraMessage,
  Copyright,
  TitlePhonetic,
  PerformerPhonetic,
  SongwriterPhonetic,
  ComposerPhonetic,
  ArrangerPhonetic,
  MessagePhonetic,
  ExtraMessagePhonetic,
  CopyrightPhonetic,
};

inline constexpr std::size_t kTrackFieldCount = 16;

// The variant's name ("TitlePhonetic"); also its debugging form.
constexpr std::string_view name(TrackField f) {
  constexpr std::string_view kNames[kTrackFieldCount] = {
      "Title",         "Performer",         "Songwriter",         "Composer",
      "Arranger",      "Message",           "ExtraMessage",       "Copyright",
      "TitlePhonetic", "PerformerPhonetic", "SongwriterPhonetic", "ComposerPhonetic",
      "ArrangerPhonetic", "MessagePhonetic", "ExtraMessagePhonetic", "CopyrightPhonetic"};
  auto i = static_cast<std::size_t>(f);
  return i < kTrackFieldCount ? kNames[i] : std::string_view("?");
}

constexpr bool is_phonetic(TrackField f) { return static_cast<unsigned>(f) >= 8; }

// The Text_Type code: 1..8 for the plain kinds, 0x81..0x88 for the phonetic ones.
constexpr std::uint8_t text_type(TrackField f) {
  auto i = static_cast<unsigned>(f);
  return static_cast<std::uint8_t>(i < 8 ? i + 1 : 0x80 + (i - 8) + 1);
}

// The field of a Text_Type code, or nothing for a code outside both ranges.
constexpr std::optional<TrackField> from_text_type(std::uint8_t code) {
  if (code >= 1 && code <= 8) return static_cast<TrackField>(code - 1);
  if (code >= 0x81 && code <= 0x88) return static_cast<TrackField>(code - 0x81 + 8);
  return std::nullopt;
}

}  // namespace sacd_core::track_text
