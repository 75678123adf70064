/*
 * Builds an ID3v2.3 tag in memory from track metadata. TrackMeta::id3_v2 picks the fields that are
 * set and hands them to Id3v2Builder, which encodes them as frame bodies in frames_, and render
 * then joins the frames behind a ten-byte header. An empty vector means there is no tag to write.
 */
#include "sacd_core/audio/container/id3v2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "sacd_core/text/utf16.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::audio::container {
namespace id3v2 {
namespace {

// The header size has four bytes of seven bits, 28 bits in all, so 268435455 is the largest size
// it can state.
constexpr std::uint32_t kMaxTagBody = (1U << 28) - 1;

bool fits_latin1(const std::u32string& s) {
  return std::ranges::all_of(s, [](char32_t c) { return c <= 0xFF; });
}

// Call after fits_latin1 has passed: the cast keeps the low eight bits, so U+0141 would come out
// as 0x41, the letter A.
void append_latin1(std::vector<std::uint8_t>& out, const std::u32string& s) {
  for (char32_t c : s) out.push_back(static_cast<std::uint8_t>(c));
}

void append_utf16_with_bom(std::vector<std::uint8_t>& out, const std::u32string& s) {
  out.push_back(0xFF);
  out.push_back(0xFE);
  utf16::append(out, s, utf16::Order::Little);
}

}  // namespace

// Spreads the low 28 bits over four bytes with the top bit clear: 300 is 2 * 128 + 44 and gives 00
// 00 02 2C. Higher bits are lost, so render checks the size first.
std::array<std::uint8_t, 4> syncsafe(std::uint32_t value) {
  return {static_cast<std::uint8_t>((value >> 21) & 0x7F), static_cast<std::uint8_t>((value >> 14) & 0x7F),
          static_cast<std::uint8_t>((value >> 7) & 0x7F), static_cast<std::uint8_t>(value & 0x7F)};
}

void Id3v2Builder::add_text(FrameId id, std::string_view text) {
  if (text.empty()) return;
  const std::u32string chars = utf8::decode(text);
  std::vector<std::uint8_t> body;
  if (fits_latin1(chars)) {
    // The first body byte names the encoding: 0 for Latin-1, 1 for UTF-16 with a byte order mark.
    body.push_back(0x00);
    append_latin1(body, chars);
  } else {
    body.push_back(0x01);
    append_utf16_with_bom(body, chars);
  }
  frames_.emplace_back(id, std::move(body));
}

void Id3v2Builder::add_txxx(std::string_view description, std::string_view value) {
  const std::u32string desc = utf8::decode(description);
  const std::u32string val = utf8::decode(value);
  std::vector<std::uint8_t> body;
  // One character beyond Latin-1 in either half puts both in UTF-16.
  if (fits_latin1(desc) && fits_latin1(val)) {
    body.push_back(0x00);
    append_latin1(body, desc);
    body.push_back(0x00);
    append_latin1(body, val);
  } else {
    body.push_back(0x01);
    append_utf16_with_bom(body, desc);
    // In UTF-16 the terminator between the halves is a whole zero code unit, hence two bytes. The
    // value then starts with a byte order mark of its own.
    body.push_back(0x00);
    body.push_back(0x00);
    append_utf16_with_bom(body, val);
  }
  frames_.emplace_back(FrameId{'T', 'X', 'X', 'X'}, std::move(body));
}

std::vector<std::uint8_t> Id3v2Builder::render() const {
  std::vector<std::uint8_t> area;
  for (const auto& [id, body] : frames_) {
    if (body.size() > std::numeric_limits<std::uint32_t>::max()) continue;
    const auto len = static_cast<std::uint32_t>(body.size());
    area.insert(area.end(), id.begin(), id.end());
    // Version 2.3 frame sizes are plain big-endian, unlike the syncsafe tag size: 300 is written
    // as 00 00 01 2C.
    area.push_back(static_cast<std::uint8_t>(len >> 24));
    area.push_back(static_cast<std::uint8_t>(len >> 16));
    area.push_back(static_cast<std::uint8_t>(len >> 8));
    area.push_back(static_cast<std::uint8_t>(len));
    area.push_back(0x00);
    area.push_back(0x00);
    area.insert(area.end(), body.begin(), body.end());
  }
  // Both no frames and too many bytes give an empty result, so a caller cannot tell them apart.
  if (area.empty() || area.size() > kMaxTagBody) return {};
  std::vector<std::uint8_t> tag{'I', 'D', '3', 3, 0, 0};
  const auto size = syncsafe(static_cast<std::uint32_t>(area.size()));
  tag.insert(tag.end(), size.begin(), size.end());
  tag.insert(tag.end(), area.begin(), area.end());
  return tag;
}

}  // namespace id3v2

namespace {

bool filled(const std::optional<std::string>& s) { return s.has_value() && !s->empty(); }

}  // namespace

// The track number does not count here, so metadata holding nothing but a track number gives no
// tag.
bool TrackMeta::has_tags() const {
  for (const auto* s : {&title, &artist, &album, &genre, &composer, &publisher, &copyright, &isrc, &catalog_number,
                        &album_artist, &songwriter, &performer}) {
    if (filled(*s)) return true;
  }
  if (year.value_or(0) != 0 || disc.value_or(0) != 0) return true;
  return std::ranges::any_of(extra_txxx, [](const auto& p) { return !p.first.empty() && !p.second.empty(); });
}

std::vector<std::uint8_t> TrackMeta::id3_v2() const {
  if (!has_tags()) return {};
  id3v2::Id3v2Builder b;
  const auto text = [&](const char (&id)[5], const std::optional<std::string>& s) {
    if (filled(s)) b.add_text({id[0], id[1], id[2], id[3]}, *s);
  };
  text("TIT2", title);
  text("TPE1", artist);
  text("TPE2", album_artist);
  text("TALB", album);
  // A track number is written whenever it is set, even as 0, while a disc number or disc total of
  // 0 is left out.
  if (track) {
    b.add_text({'T', 'R', 'C', 'K'},
               track_total ? fmt::format("{}/{}", *track, *track_total) : fmt::format("{}", *track));
  }
  if (disc.value_or(0) != 0) {
    b.add_text({'T', 'P', 'O', 'S'}, disc_total.value_or(0) != 0 ? fmt::format("{}/{}", *disc, *disc_total)
                                                                 : fmt::format("{}", *disc));
  }
  // The year is padded to four digits, so 987 becomes "0987".
  if (year.value_or(0) != 0) b.add_text({'T', 'Y', 'E', 'R'}, fmt::format("{:04}", *year));
  text("TCON", genre);
  text("TCOM", composer);
  text("TPUB", publisher);
  text("TCOP", copyright);
  text("TSRC", isrc);
  if (filled(catalog_number)) b.add_txxx("CATALOGNUMBER", *catalog_number);
  if (filled(songwriter)) b.add_txxx("SONGWRITER", *songwriter);
  if (filled(performer)) b.add_txxx("PERFORMER", *performer);
  for (const auto& [d, v] : extra_txxx) {
    if (!d.empty() && !v.empty()) b.add_txxx(d, v);
  }
  return b.render();
}

}  // namespace sacd_core::audio::container
