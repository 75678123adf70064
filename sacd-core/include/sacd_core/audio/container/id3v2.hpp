#pragma once
// The ID3v2.3 tag the extracted files carry: the track's tag set, the frame
// builder and the byte layout. Texts come in as UTF-8 and go out as
// ISO-8859-1 when every character fits, else as UTF-16 with a byte-order
// mark. Writing never fails: a tag that cannot be sized comes back empty,
// which every writer treats as no tag.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sacd_core::audio::container {

// The fields a tag carries; written by TrackMeta, read back as Id3Tags.
struct TagFields {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album_artist;
  std::optional<std::string> album;
  std::optional<std::uint32_t> track;
  std::optional<std::uint32_t> track_total;
  std::optional<std::uint16_t> disc;
  std::optional<std::uint16_t> disc_total;
  std::optional<std::uint16_t> year;
  std::optional<std::string> genre;
  std::optional<std::string> composer;
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  std::optional<std::string> isrc;
  std::optional<std::string> catalog_number;
  std::optional<std::string> songwriter;
  std::optional<std::string> performer;
  std::vector<std::pair<std::string, std::string>> extra_txxx;
  bool operator==(const TagFields&) const = default;
};

struct TrackMeta : TagFields {
  std::uint32_t sample_rate = 2822400;  // read by the file writers, not tagged
  std::uint8_t channel_count = 2;       // read by the file writers, not tagged

  // Whether any field would be tagged; the track number alone does not count.
  bool has_tags() const;
  // The rendered tag; empty when has_tags() is false.
  std::vector<std::uint8_t> id3_v2() const;
};

namespace id3v2 {

class Id3v2Builder {
 public:
  using FrameId = std::array<char, 4>;
  // One text frame; an empty text adds nothing.
  void add_text(FrameId id, std::string_view text);
  // One TXXX frame, even when the description or the value is empty.
  void add_txxx(std::string_view description, std::string_view value);
  // The complete tag; empty when there is no frame or the frames do not fit
  // the 28-bit tag size.
  std::vector<std::uint8_t> render() const;

 private:
  std::vector<std::pair<FrameId, std::vector<std::uint8_t>>> frames_;
};

// The 28-bit syncsafe size (each byte holds 7 bits).
std::array<std::uint8_t, 4> syncsafe(std::uint32_t value);

}  // namespace id3v2
}  // namespace sacd_core::audio::container
