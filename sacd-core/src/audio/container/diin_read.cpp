/*
 * Reads DIIN chunk bodies: artist and title texts, the EMID bytes and the MARK list. parse_diin
 * walks the sub-chunks of a body held in memory and collects them into one DiinContents, sending
 * texts through parse_text_chunk and marks through read_mark. A declared size is checked against
 * the bytes left before it is used, and the first failure ends the parse. dff_track_markers
 * instead starts from a path, steps over top-level chunks until it meets a DIIN, and returns just
 * that chunk's markers.
 */
#include "sacd_core/audio/container/diin_read.hpp"

#include <limits>
#include <new>

#include "sacd_core/text/utf8.hpp"

namespace sacd_core::audio::container::diin_read {
namespace {

using markers::Marker;
using markers::MarkType;
using reader::is_id;

constexpr std::string_view kNotUtf8 = "DIIN text not UTF-8";

// Big-endian read of n bytes. The caller must have checked that at + n lies inside b; n above 8
// would shift the first bytes out.
std::uint64_t be_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

std::unexpected<DffError> truncated(std::string_view reading) {
  return std::unexpected<DffError>(DffError::Truncated{std::string(reading)});
}

std::expected<std::string, DffError> utf8_text(std::span<const std::uint8_t> bytes) {
  std::string s(bytes.begin(), bytes.end());
  if (!sacd_core::utf8::is_valid(s)) return truncated(kNotUtf8);
  return s;
}

// One MARK body into `out`.
std::expected<void, DffError> read_mark(std::span<const std::uint8_t> body, DiinContents& out) {
  // The fixed part is 2+1+1+4+4+2+2+2+4 = 22 bytes, with the text length last, at offset 18.
  if (body.size() < 22) return truncated("MARK fixed fields");
  const auto hours = static_cast<std::uint16_t>(be_at(body, 0, 2));
  const auto minutes = body[2];
  const auto seconds = body[3];
  const auto samples = static_cast<std::uint32_t>(be_at(body, 4, 4));
  const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(be_at(body, 8, 4)));
  const auto type = static_cast<std::uint16_t>(be_at(body, 12, 2));
  const auto channel = static_cast<std::uint16_t>(be_at(body, 14, 2));
  const auto flags = static_cast<std::uint16_t>(be_at(body, 16, 2));
  const std::uint64_t count = be_at(body, 18, 4);
  // count is 64-bit although the field has 32 bits, so adding 22 cannot wrap.
  if (count + 22 > body.size()) return truncated("MARK text");
  // Taken before the skip test, so marks that are skipped below still raise the maximum.
  out.max_mark_channel = std::max(out.max_mark_channel, channel);
  const std::int64_t position = markers::mark_position(hours, minutes, seconds, samples, offset);
  // Accepts types 0, 1, 2 and 4, which keeps the MarkType cast below within those values.
  const bool known = type <= 4 && type != 3;
  // A mark must sit on a whole frame and fit an unsigned 32-bit position. The cast keeps the
  // remainder signed for negative offsets. A mark that fails is counted and dropped without
  // failing the chunk.
  if (!known || samples % markers::kSamplesPerFrame != 0 || offset % std::int32_t{markers::kSamplesPerFrame} != 0 ||
      position < 0 || position > std::numeric_limits<std::uint32_t>::max()) {
    ++out.skipped_marks;
    return {};
  }
  // Decoded after the skip test, so bad UTF-8 in a skipped mark does no harm, while in a kept mark
  // it fails the whole parse.
  auto text = utf8_text(body.subspan(22, static_cast<std::size_t>(count)));
  if (!text) return std::unexpected(text.error());
  Marker m;
  m.text = std::move(*text);
  m.position = static_cast<std::uint32_t>(position);
  m.samples = samples;
  m.offset = offset;
  m.mark_type = static_cast<MarkType>(type);
  m.hours = hours;
  m.minutes = minutes;
  m.seconds = seconds;
  // Flags are kept for a track start on channel 0; other marks get 0.
  m.track_flags = m.mark_type == MarkType::TrackStart && channel == 0 ? flags : 0;
  out.markers.push_back(std::move(m));
  return {};
}

}  // namespace

std::expected<std::string, DffError> parse_text_chunk(std::span<const std::uint8_t> body, std::string_view id) {
  if (body.size() < 4) return truncated(id);
  const std::uint64_t count = be_at(body, 0, 4);
  // Bytes after the counted text are ignored: an 8-byte body with count 3 yields bytes 4 to 6.
  if (count + 4 > body.size()) return truncated(id);
  return utf8_text(body.subspan(4, static_cast<std::size_t>(count)));
}

std::expected<DiinContents, DffError> parse_diin(std::span<const std::uint8_t> body) {
  DiinContents out;
  std::size_t pos = 0;
  const std::size_t len = body.size();
  while (pos < len) {
    if (len - pos < 4) return truncated("DIIN local id");
    if (len - pos < 12) return truncated("DIIN local size");
    const auto id = dff_read::Id{body[pos], body[pos + 1], body[pos + 2], body[pos + 3]};
    const std::uint64_t size = be_at(body, pos + 4, 8);
    const std::size_t at = pos + 12;
    // At least 12 bytes were left, so len - at cannot wrap, and a huge size is refused before the
    // narrowing cast.
    if (size > len - at) return truncated("DIIN local body");
    const auto sub = body.subspan(at, static_cast<std::size_t>(size));
    if (is_id(id, "DIAR") || is_id(id, "DITI")) {
      auto text = parse_text_chunk(sub, is_id(id, "DIAR") ? "DIAR" : "DITI");
      if (!text) return std::unexpected(text.error());
      auto& field = is_id(id, "DIAR") ? out.artist : out.title;
      // An empty text counts as no text. A repeated chunk replaces the earlier value, even with
      // nothing.
      field = text->empty() ? std::nullopt : std::optional<std::string>(std::move(*text));
    } else if (is_id(id, "EMID")) {
      out.emid.assign(sub.begin(), sub.end());
    } else if (is_id(id, "MARK")) {
      if (auto r = read_mark(sub, out); !r) return std::unexpected(r.error());
    }
    const std::size_t end = at + static_cast<std::size_t>(size);
    // Odd sizes carry a pad byte, except where the body stops right there. Size 5 at pos 0 ends at
    // 17 and the next chunk starts at 18, but with len 17 the loop ends.
    pos = end + (size % 2 == 1 && end != len ? 1 : 0);
  }
  return out;
}

std::expected<std::optional<markers::MarkerSet>, DffError> dff_track_markers(const std::filesystem::path& path) {
  auto opened = reader::BufferedReader::open(path);
  if (!opened) return std::unexpected<DffError>(DffError::Io{reader::io_kind(opened.error())});
  auto& r = *opened;
  const DffError cut = DffError::Truncated{"track markers"};
  const std::uint64_t file_size = r.file_size();
  std::array<std::uint8_t, 16> head{};
  if (!r.read_exact(head)) return std::unexpected(cut);
  if (!is_id({head[0], head[1], head[2], head[3]}, "FRM8") || !is_id({head[12], head[13], head[14], head[15]}, "DSD "))
    return std::unexpected<DffError>(DffError::NotDsdiff{});
  std::uint64_t pos = 16;
  for (;;) {
    // After an odd last chunk pos may lie one past the end, so it is compared before the
    // subtraction, which would otherwise wrap.
    if (pos > file_size || file_size - pos < 12) return std::nullopt;
    std::array<std::uint8_t, 12> h{};
    if (!r.read_exact(h)) return std::unexpected(cut);
    const dff_read::Id id{h[0], h[1], h[2], h[3]};
    const std::uint64_t size = be_at(h, 4, 8);
    const std::uint64_t body = pos + 12;
    // Bounds size by the real file, so the read below cannot ask for more than exists and the
    // later sum for pos cannot overflow.
    if (size > file_size - body) return std::unexpected(cut);
    if (is_id(id, "DIIN")) {
      auto bytes = r.take(size);
      if (!bytes) return std::unexpected(bytes.error() == reader::IoKind::Truncated ? cut : DffError::Io{bytes.error()});
      auto contents = parse_diin(*bytes);
      if (!contents) return std::unexpected(contents.error());
      // The walk stops at the first DIIN, so one without usable markers gives nullopt even if
      // another follows.
      if (contents->markers.empty()) return std::nullopt;
      return markers::MarkerSet{std::move(contents->markers)};
    }
    pos = body + size + size % 2;
    if (auto s = r.seek(pos); !s) return std::unexpected<DffError>(DffError::Io{s.error()});
  }
}

}  // namespace sacd_core::audio::container::diin_read
