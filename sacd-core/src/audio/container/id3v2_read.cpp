/*
 * Reads an ID3v2.3 or 2.4 tag from bytes into Id3Tags. parse_id3v2 checks the header, walks the
 * frames and passes the ones it knows to handle_frame, which decodes the body and stores the
 * result in the matching field. Unknown frames, and known ones whose flags change the body layout,
 * are stepped over. A decoding error in a handled frame ends the whole parse, whereas a number or
 * date that does not parse is no error.
 */
#include "sacd_core/audio/container/id3v2_read.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sacd_core/text/unicode_space.hpp"
#include "sacd_core/text/utf16.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::audio::container::id3v2_read {

std::string Id3Error::debug() const {
  return std::visit(
      [](const auto& k) {
        debug_text::Fields f(k.kName);
        k.fields(f);
        return f.str();
      },
      value_);
}

namespace {

using Bytes = std::span<const std::uint8_t>;
template <class T>
using Result = std::expected<T, Id3Error>;

// The frame-format flags (second flag byte) that change how the body must be
// read; a handled frame carrying one is skipped rather than misread.
constexpr std::uint8_t kV3BodyFlags = 0x80 | 0x40 | 0x20;                // compressed, encrypted, grouped
constexpr std::uint8_t kV4BodyFlags = 0x40 | 0x08 | 0x04 | 0x02 | 0x01;  // grouped, compressed, encrypted,
                                                                        // unsynchronised, data length

std::string latin1_to_utf8(Bytes b) {
  std::string out;
  // A Latin-1 byte equals its code point, so 0xE9 becomes the two UTF-8 bytes C3 A9.
  for (std::uint8_t c : b) utf8::append(out, c);
  return out;
}

Result<std::string> utf16_text(Bytes b, utf16::Order order) {
  auto chars = utf16::decode(b, order);
  if (!chars) return std::unexpected(Id3Error::BadUtf16{});
  return utf8::encode(*chars);
}

// The encoding rule shared by text frames and TXXX halves.
Result<std::string> decode_text(std::uint8_t encoding, Bytes b) {
  switch (encoding) {
    case 0:
      return latin1_to_utf8(b);
    // Encoding 1 needs a byte order mark to choose the order. Empty input is accepted as empty
    // text, but a single byte or any other start is an error.
    case 1: {
      if (b.empty()) return std::string();
      if (b.size() < 2) return std::unexpected(Id3Error::BadUtf16{});
      if (b[0] == 0xFE && b[1] == 0xFF) return utf16_text(b.subspan(2), utf16::Order::Big);
      if (b[0] == 0xFF && b[1] == 0xFE) return utf16_text(b.subspan(2), utf16::Order::Little);
      return std::unexpected(Id3Error::BadUtf16{});
    }
    // Encoding 2 is big-endian without a mark, so no bytes are stripped.
    case 2:
      return utf16_text(b, utf16::Order::Big);
    case 3: {
      // A leading UTF-8 byte order mark is dropped so that it does not become part of the text.
      if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) b = b.subspan(3);
      if (!utf8::is_valid(b)) return std::unexpected(Id3Error::BadUtf8{});
      return std::string(b.begin(), b.end());
    }
    default:
      return std::unexpected(Id3Error::UnsupportedEncoding{encoding});
  }
}

// NULs inside the text stay, so "A", NUL, "B", NUL keeps the one between A and B.
void drop_trailing_nuls(std::string& s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
}

// A text frame's text; nothing when the frame is empty or holds only NULs.
Result<std::optional<std::string>> text_frame(Bytes body) {
  // An empty body has no encoding byte, so this check must come before body[0] is read.
  if (body.empty()) return std::optional<std::string>();
  auto text = decode_text(body[0], body.subspan(1));
  if (!text) return std::unexpected(text.error());
  drop_trailing_nuls(*text);
  if (text->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

// A TXXX frame's (description, value); nothing for an empty body.
Result<std::optional<std::pair<std::string, std::string>>> txxx_frame(Bytes body) {
  using Pair = std::pair<std::string, std::string>;
  if (body.empty()) return std::optional<Pair>();
  const std::uint8_t enc = body[0];
  // Checked before the split, because the encoding decides whether the terminator is one byte or
  // two.
  if (enc > 3) return std::unexpected(Id3Error::UnsupportedEncoding{enc});
  const Bytes rest = body.subspan(1);
  // Without a terminator the whole rest is the description and the value is empty, and
  // handle_frame then ignores the pair.
  std::size_t desc_end = rest.size();
  std::size_t value_at = rest.size();
  if (enc == 0 || enc == 3) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == 0) {
        desc_end = i;
        value_at = i + 1;
        break;
      }
    }
  } else {
    // Steps by whole code units. In the big-endian bytes 01 00 00 41 the two zeros belong to
    // different characters, and a bytewise search would split there.
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
      if (rest[i] == 0 && rest[i + 1] == 0) {
        desc_end = i;
        value_at = i + 2;
        break;
      }
    }
  }
  // The halves are decoded separately, so with encoding 1 a non-empty half needs its own byte
  // order mark.
  auto desc = decode_text(enc, rest.first(desc_end));
  if (!desc) return std::unexpected(desc.error());
  auto value = decode_text(enc, rest.subspan(value_at));
  if (!value) return std::unexpected(value.error());
  drop_trailing_nuls(*value);
  return std::optional<Pair>(Pair{std::move(*desc), std::move(*value)});
}

// An optional "+" and one or more ASCII digits, fitting in T.
template <class T>
std::optional<T> parse_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps v within T's range before the next multiplication, so for a
    // T of up to 32 bits the 64-bit sum cannot wrap. For a 16-bit T, "65535" passes and "65536"
    // gives nothing.
    if (v > std::numeric_limits<T>::max()) return std::nullopt;
  }
  return static_cast<T>(v);
}

// "n" or "n/total"; a failed left side sets nothing, a failed right side
// leaves the total alone.
template <class T>
void parse_pair(const std::string& text, std::optional<T>& number, std::optional<T>& total) {
  const std::string trimmed = detail::trim_unicode_space(text);
  const auto slash = trimmed.find('/');
  if (slash == std::string::npos) {
    if (auto n = parse_number<T>(trimmed)) number = n;
    return;
  }
  // Both sides are trimmed, so "3 / 12" gives 3 and 12. A second slash ends up in the right side
  // and makes it fail: "3/12/1" sets just the number 3.
  const auto left = parse_number<T>(detail::trim_unicode_space(std::string_view(trimmed).substr(0, slash)));
  if (!left) return;
  number = left;
  if (auto right = parse_number<T>(detail::trim_unicode_space(std::string_view(trimmed).substr(slash + 1))))
    total = right;
}

// Reads four digits as day then month, so "3112" gives day 31 and month 12. The ranges are checked
// separately, without comparing the day to the length of the month.
std::optional<std::pair<std::uint8_t, std::uint8_t>> parse_ddmm(const std::string& text) {
  const std::string s = detail::trim_unicode_space(text);
  if (s.size() != 4 || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const int day = (s[0] - '0') * 10 + (s[1] - '0');
  const int month = (s[2] - '0') * 10 + (s[3] - '0');
  if (day < 1 || day > 31 || month < 1 || month > 12) return std::nullopt;
  return std::pair{static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month)};
}

// Returns a pointer to the member that takes the frame's text, or null if the id is not a plain
// text field. is_handled and handle_frame share this table, so a new text frame needs just one
// entry.
std::optional<std::string> Id3Tags::* text_field(std::string_view id) {
  static constexpr std::pair<std::string_view, std::optional<std::string> Id3Tags::*> kTable[] = {
      {"TIT2", &Id3Tags::title},     {"TPE1", &Id3Tags::artist},    {"TPE2", &Id3Tags::album_artist},
      {"TALB", &Id3Tags::album},     {"TCON", &Id3Tags::genre},     {"TCOM", &Id3Tags::composer},
      {"TPUB", &Id3Tags::publisher}, {"TCOP", &Id3Tags::copyright}, {"TSRC", &Id3Tags::isrc},
  };
  for (const auto& [name, field] : kTable)
    if (name == id) return field;
  return nullptr;
}

// Must list every id that handle_frame acts on, since parse_id3v2 skips the others undecoded. That
// also keeps a malformed body in an unknown frame from failing the parse.
bool is_handled(std::string_view id) {
  return text_field(id) != nullptr || id == "TRCK" || id == "TPOS" || id == "TYER" || id == "TDAT" || id == "TXXX";
}

Result<void> handle_frame(Id3Tags& tags, std::string_view id, Bytes body) {
  if (id == "TXXX") {
    auto pair = txxx_frame(body);
    if (!pair) return std::unexpected(pair.error());
    if (!*pair) return {};
    auto& [desc, value] = **pair;
    if (value.empty() || desc.empty()) return {};
    // The three descriptions that id3v2.cpp writes go back to their own fields. The match is
    // case-sensitive, and a later frame replaces an earlier one.
    if (desc == "CATALOGNUMBER") {
      tags.catalog_number = std::move(value);
    } else if (desc == "SONGWRITER") {
      tags.songwriter = std::move(value);
    } else if (desc == "PERFORMER") {
      tags.performer = std::move(value);
    } else if (std::ranges::none_of(tags.extra_txxx, [&](const auto& p) { return p.first == desc; })) {
      // Extra pairs keep the first value seen for a description, unlike the named fields above,
      // where the last one wins.
      tags.extra_txxx.emplace_back(std::move(desc), std::move(value));
    }
    return {};
  }
  auto text = text_frame(body);
  if (!text) return std::unexpected(text.error());
  if (!*text) return {};
  const std::string& t = **text;
  if (auto field = text_field(id)) {
    tags.*field = t;
  } else if (id == "TRCK") {
    parse_pair(t, tags.track, tags.track_total);
  } else if (id == "TPOS") {
    parse_pair(t, tags.disc, tags.disc_total);
  } else if (id == "TYER") {
    // The whole text must be a number: "1999" is stored, while "1999-05" leaves the year as it
    // was.
    if (auto y = parse_number<std::uint16_t>(detail::trim_unicode_space(t))) tags.year = y;
  } else if (id == "TDAT") {
    // Assigned even when parsing gives nothing, so the last non-empty TDAT frame decides the
    // result.
    tags.day_month = parse_ddmm(t);
  }
  return {};
}

}  // namespace

std::expected<Id3Tags, Id3Error> parse_id3v2(std::span<const std::uint8_t> bytes) {
  // The size test comes first, so the ten header bytes can be read from here on.
  if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return std::unexpected(Id3Error::NotId3{});
  const std::uint8_t major = bytes[3];
  if (major != 3 && major != 4) return std::unexpected(Id3Error::UnsupportedVersion{major, bytes[4]});
  // Any set flag is refused, which lets the loop below assume that frames start right after the
  // ten-byte header.
  if (bytes[5] != 0) return std::unexpected(Id3Error::UnsupportedHeaderFlags{bytes[5]});
  if (std::ranges::any_of(bytes.subspan(6, 4), [](std::uint8_t b) { return (b & 0x80) != 0; }))
    return std::unexpected(Id3Error::BadTagSize{});
  // Seven bits per byte, the reverse of syncsafe: 00 00 02 2C gives 2 * 128 + 44 = 300.
  const std::uint64_t size = (std::uint64_t{bytes[6]} << 21) | (std::uint64_t{bytes[7]} << 14) |
                             (std::uint64_t{bytes[8]} << 7) | bytes[9];
  // The size excludes the header. Bytes after the tag are allowed and ignored.
  if (10 + size > bytes.size()) return std::unexpected(Id3Error::BadTagSize{});
  const Bytes area = bytes.subspan(10, static_cast<std::size_t>(size));

  Id3Tags tags;
  // Positions and lengths are 64-bit, so adding a 32-bit frame length to pos cannot wrap before it
  // is compared with size.
  std::uint64_t pos = 0;
  while (pos < size) {
    if (area[pos] == 0x00) break;  // padding
    if (pos + 10 > size) return std::unexpected(Id3Error::FrameOverrun{});
    const Bytes head = area.subspan(static_cast<std::size_t>(pos), 10);
    std::uint64_t len = 0;
    // The two versions code the frame size differently: 00 00 01 2C is 300 in version 2.3 but 128
    // + 44 = 172 in version 2.4.
    if (major == 4) {
      if (std::ranges::any_of(head.subspan(4, 4), [](std::uint8_t b) { return (b & 0x80) != 0; }))
        return std::unexpected(Id3Error::BadFrameSize{});
      len = (std::uint64_t{head[4]} << 21) | (std::uint64_t{head[5]} << 14) | (std::uint64_t{head[6]} << 7) | head[7];
    } else {
      len = (std::uint64_t{head[4]} << 24) | (std::uint64_t{head[5]} << 16) | (std::uint64_t{head[6]} << 8) | head[7];
    }
    // Must precede the subspan calls below, which need the body to lie wholly inside the area.
    if (pos + 10 + len > size) return std::unexpected(Id3Error::FrameOverrun{});
    const std::string_view id(reinterpret_cast<const char*>(head.data()), 4);
    const std::uint8_t body_flags = major == 4 ? kV4BodyFlags : kV3BodyFlags;
    if (is_handled(id) && (head[9] & body_flags) == 0) {
      if (auto r = handle_frame(tags, id, area.subspan(static_cast<std::size_t>(pos + 10), static_cast<std::size_t>(len)));
          !r)
        return std::unexpected(r.error());
    }
    // Skipped frames advance too, and by at least ten bytes, so the loop ends even when lengths
    // are zero.
    pos += 10 + len;
  }
  return tags;
}

// Keeps the noexcept move operations below honest: a Value whose move could throw fails to compile
// here.
static_assert(std::is_nothrow_move_constructible_v<Id3Error::Value>);
Id3Error::Id3Error(const Id3Error&) = default;
Id3Error::Id3Error(Id3Error&&) noexcept = default;
Id3Error& Id3Error::operator=(const Id3Error&) = default;
Id3Error& Id3Error::operator=(Id3Error&&) noexcept = default;
Id3Error::~Id3Error() = default;
bool Id3Error::operator==(const Id3Error&) const = default;

}  // namespace sacd_core::audio::container::id3v2_read
