// Small value helpers of the description: field access by position, names,
// time codes, catalog numbers, genre fields and text-channel lists.
#include <fmt/format.h>

#include "sacd_core/describe/describe.hpp"
#include "sacd_core/text/format.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::describe {
namespace {

// A position past the end selects the last member instead of failing, so k = 20 reaches entry 15.
// T is deduced as const for a const record, which lets one template serve both overloads of
// field().
template <class T, class Member, std::size_t N>
auto& member_at(T& record, const std::array<Member, N>& members, std::size_t k) {
  return record.*members[k < N ? k : N - 1];
}

using MtMember = std::optional<std::string> DescMasterTextLocale::*;
// The position is the index callers pass to field(), so reordering changes what each k means.
// Album fields take 0 to 7 and disc fields 8 to 15; within each half, adding 4 to a plain field
// gives its phonetic form, as title 0 and 4.
constexpr std::array<MtMember, 16> kMtMembers = {
    &DescMasterTextLocale::album_title,          &DescMasterTextLocale::album_artist,
    &DescMasterTextLocale::album_publisher,      &DescMasterTextLocale::album_copyright,
    &DescMasterTextLocale::album_title_phonetic, &DescMasterTextLocale::album_artist_phonetic,
    &DescMasterTextLocale::album_publisher_phonetic, &DescMasterTextLocale::album_copyright_phonetic,
    &DescMasterTextLocale::disc_title,           &DescMasterTextLocale::disc_artist,
    &DescMasterTextLocale::disc_publisher,       &DescMasterTextLocale::disc_copyright,
    &DescMasterTextLocale::disc_title_phonetic,  &DescMasterTextLocale::disc_artist_phonetic,
    &DescMasterTextLocale::disc_publisher_phonetic, &DescMasterTextLocale::disc_copyright_phonetic};

using TtMember = std::string DescTrackText::*;
// The phonetic form of field k is at k + 8: performer is 1, its phonetic form 9.
constexpr std::array<TtMember, 16> kTtMembers = {
    &DescTrackText::title,          &DescTrackText::performer,          &DescTrackText::songwriter,
    &DescTrackText::composer,       &DescTrackText::arranger,           &DescTrackText::message,
    &DescTrackText::extra_message,  &DescTrackText::copyright,          &DescTrackText::title_phonetic,
    &DescTrackText::performer_phonetic, &DescTrackText::songwriter_phonetic, &DescTrackText::composer_phonetic,
    &DescTrackText::arranger_phonetic, &DescTrackText::message_phonetic, &DescTrackText::extra_message_phonetic,
    &DescTrackText::copyright_phonetic};

using TrMember = std::optional<std::string> DescTrack::*;
// Keep in the same order as kTtMembers, so that one k names the same field in DescTrackText and
// DescTrack.
constexpr std::array<TrMember, 16> kTrMembers = {
    &DescTrack::title,          &DescTrack::performer,          &DescTrack::songwriter,
    &DescTrack::composer,       &DescTrack::arranger,           &DescTrack::message,
    &DescTrack::extra_message,  &DescTrack::copyright,          &DescTrack::title_phonetic,
    &DescTrack::performer_phonetic, &DescTrack::songwriter_phonetic, &DescTrack::composer_phonetic,
    &DescTrack::arranger_phonetic, &DescTrack::message_phonetic, &DescTrack::extra_message_phonetic,
    &DescTrack::copyright_phonetic};

}  // namespace

std::optional<std::string>& DescMasterTextLocale::field(std::size_t k) { return member_at(*this, kMtMembers, k); }
const std::optional<std::string>& DescMasterTextLocale::field(std::size_t k) const {
  return member_at(*this, kMtMembers, k);
}
std::string& DescTrackText::field(std::size_t k) { return member_at(*this, kTtMembers, k); }
const std::string& DescTrackText::field(std::size_t k) const { return member_at(*this, kTtMembers, k); }
std::optional<std::string>& DescTrack::field(std::size_t k) { return member_at(*this, kTrMembers, k); }
const std::optional<std::string>& DescTrack::field(std::size_t k) const { return member_at(*this, kTrMembers, k); }

std::string char_set_name(std::uint8_t code) {
  return std::string(text::CharSet::from_disc_code(code).wire_name());
}

std::string time_code_text(std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames) {
  // Only three 0xFF bytes together give the dashes; a single 0xFF is printed as the number 255.
  if (minutes == 0xFF && seconds == 0xFF && frames == 0xFF) return "--:--:--";
  return fmt::format("{:02}:{:02}:{:02}", minutes, seconds, frames);
}

// Strips zero bytes and spaces from the end only, in any mixture; those inside the number stay. A
// field with nothing else in it gives nullopt rather than an empty string.
std::optional<std::string> trim_catalog_opt(std::span<const std::uint8_t> field) {
  std::size_t end = field.size();
  while (end > 0 && (field[end - 1] == 0x00 || field[end - 1] == 0x20)) --end;
  if (end == 0) return std::nullopt;
  return format::decode_text(field.first(end));
}

// Reads up to four 4-byte slots: table, a byte that must be zero, and a big-endian index. One
// malformed slot discards the whole field, so an empty result can mean either unused or invalid.
// For example, 01 00 00 05 followed by zeros yields the single reference {1, 5}.
std::vector<GenreRef> genre_refs(std::span<const std::uint8_t> field) {
  std::vector<GenreRef> used;
  bool seen_empty = false;
  for (std::size_t slot = 0; slot + 4 <= field.size() && slot < 16; slot += 4) {
    const std::uint8_t table = field[slot];
    const std::uint8_t reserved = field[slot + 1];
    // High byte first: 01 02 gives 258.
    const auto index = static_cast<std::uint16_t>((field[slot + 2] << 8) | field[slot + 3]);
    if (reserved != 0) return {};
    // A slot counts as empty only when its index is zero too.
    if (table == 0 && index != 0) return {};
    if (table == 0) {
      seen_empty = true;
      continue;
    }
    // Used slots must come first: an all-zero slot followed by 01 00 00 05 rejects the field.
    if (seen_empty) return {};  // a used code after an empty one
    used.push_back(GenreRef{table, index});
  }
  return used;
}

std::optional<std::string> genre_ref_name(GenreRef genre) {
  // Names are looked up for table 1 only; a reference to another table, or an unlisted index, has
  // no name.
  if (genre.table != 1) return std::nullopt;
  for (const auto& [index, name] : igl::GENERAL_GENRES) {
    if (index == genre.index) return std::string(name);
  }
  return std::nullopt;
}

// Byte 0 holds the channel count and the 4-byte entries start at offset 8: two language bytes,
// then the character set code.
std::vector<DescLocale> locales_from_text_channels(std::span<const std::uint8_t> text_channels) {
  std::vector<DescLocale> locales;
  if (text_channels.empty()) return locales;
  // Caps the count at eight channels, whatever the byte says.
  const std::size_t n = std::min<std::size_t>(text_channels[0], 8);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 8 + 4 * i;
    // Only three bytes of an entry are used, so channel 1 at offset 12 needs 15 bytes in all. A
    // short field ends the list but keeps the channels already read.
    if (at + 3 > text_channels.size()) break;
    std::string language;
    for (std::size_t b = 0; b < 2; ++b) {
      const std::uint8_t c = text_channels[at + b];
      // Bytes outside printable ASCII become '?', so the language is always two printable
      // characters.
      language.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
    }
    locales.push_back(DescLocale{static_cast<std::uint8_t>(i), std::move(language), char_set_name(text_channels[at + 2])});
  }
  return locales;
}

}  // namespace sacd_core::describe
