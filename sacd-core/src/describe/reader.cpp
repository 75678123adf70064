#include "sacd_core/describe/reader.hpp"
#include "sacd_core/base/geometry.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <map>
#include <optional>

#include "sacd_core/base/endian.hpp"
#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/describe/cross_copy.hpp"
#include "sacd_core/text/format.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/text/stored_text.hpp"
#include "sacd_core/text/unicode_space.hpp"

namespace sacd_core::reader {
namespace {

using area_toc::AreaKind;
using disc_model::AreaInfo;
using disc_model::ReaderIssue;
using master_text::MasterField;

// The first LSN after the master structures; an area TOC below it overlaps them.
constexpr std::uint32_t kFirstAreaLsn = 512;
// The walk over a TOC-1 block reads at most this many sectors.
constexpr std::uint64_t kWalkLimit = 48;
constexpr std::size_t kMinTrackTextSectors = 3;
constexpr std::size_t kMaxTrackTextSectors = 32;
constexpr std::size_t kMaxItemsLooked = 16;
constexpr std::size_t kMaxTextChannels = 8;
constexpr std::uint8_t kTitleType = 1;
constexpr std::uint8_t kItemMarker = 0x20;

bool starts_with(std::span<const std::uint8_t> s, std::string_view sig) {
  return s.size() >= sig.size() && std::equal(sig.begin(), sig.end(), s.begin(), [](char a, std::uint8_t b) {
           return static_cast<std::uint8_t>(a) == b;
         });
}

diag::IoErrorKind io_kind(const error::SacdError& e) {
  if (e.get_if<error::SacdError::Truncated>() != nullptr) return diag::IoErrorKind::Truncated;
  if (const auto* io = e.get_if<error::SacdError::Io>()) {
    switch (io->kind) {
      case error::SacdError::Io::Kind::NotFound: return diag::IoErrorKind::NotFound;
      case error::SacdError::Io::Kind::PermissionDenied: return diag::IoErrorKind::PermissionDenied;
      case error::SacdError::Io::Kind::Other: break;
    }
  }
  return diag::IoErrorKind::Other;
}

// The speaker layout named by the channel count and the mute pattern.
std::optional<std::string> speaker_layout(std::uint8_t channels, std::uint8_t mute_flags) {
  const unsigned m = (mute_flags >> 3) & 15U;
  if (channels == 2 && m == 0) return "stereo";
  if (channels == 5) {
    switch (m) {
      case 0: return "5.0";
      case 2: return "3.0";
      case 4: return "quadro";
      default: return std::nullopt;
    }
  }
  if (channels == 6) {
    switch (m) {
      case 0: return "5.1";
      case 2: return "3.1";
      case 4: return "4.1";
      case 8: return "5.0";
      case 10: return "3.0";
      case 12: return "quadro";
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Decodes a stored title in the set of its channel, as the album texts and
// the editable disc's track texts are decoded, so that Japanese, Korean and
// Chinese titles read as such; set 7 is shown with its escape switches applied.
std::string decode_title(std::span<const std::uint8_t> bytes, std::uint8_t code) {
  const text::CharSet cs = text::CharSet::from_disc_code(code);
  std::string decoded = detail::decode_stored(bytes, cs).text;
  if (cs == text::CharSet::Iso8859_1Esc) return text::code7_shown(decoded).text;
  return decoded;
}

// The stored bytes of the Title item of the entry at `pos`; nothing when
// there is none or the entry is damaged.
std::optional<std::span<const std::uint8_t>> title_bytes(std::span<const std::uint8_t> block, std::size_t len,
                                                         std::size_t pos, std::uint8_t code) {
  len = std::min(len, block.size());
  if (pos == 0 || pos > len || len - pos < 4) return std::nullopt;
  // Texts of the double-byte sets end with a zero pair counted from the text
  // start, so a text of odd length still finds its terminator and the next item.
  const std::size_t w = text::CharSet::from_disc_code(code).terminator_width();
  const std::size_t count = std::min<std::size_t>(block[pos], kMaxItemsLooked);
  std::size_t p = pos + 4;
  for (std::size_t i = 0; i < count; ++i) {
    if (p + 2 >= len || block[p + 1] != kItemMarker) return std::nullopt;
    std::size_t q = p + 2;
    while (q < len) {
      if (len - q < w) {
        q = len;
        break;
      }
      if (std::all_of(block.begin() + static_cast<std::ptrdiff_t>(q), block.begin() + static_cast<std::ptrdiff_t>(q + w),
                      [](std::uint8_t b) { return b == 0; }))
        break;
      q += w;
    }
    if (block[p] == kTitleType) return block.subspan(p + 2, q - (p + 2));
    const std::size_t next = (q + w + 3) & ~std::size_t{3};
    if (next <= p) return std::nullopt;
    p = next;
  }
  return std::nullopt;
}

// The titles of text channel `channel` (0-based), one per track, decoded in
// the set of Character_Set_Code `code`; the pointer table holds every track
// of channel 0, then every track of channel 1, and so on.
std::vector<std::string> channel_titles(std::span<const std::uint8_t> block, std::size_t channel,
                                        std::uint8_t track_count, std::uint8_t code) {
  // Each entry is read and decoded once, however many tracks name it. The
  // title bytes the tracks name may add up to at most a full block: titles
  // that each own their bytes always fit, while pointers naming one long
  // title over and over leave the block without titles instead of copying it.
  struct Title {
    std::size_t stored = 0;  // bytes as stored
    std::string text;
  };
  std::map<std::size_t, Title> decoded;
  std::size_t named = 0;
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < track_count; ++i) {
    const std::size_t at = 8 + 2 * (channel * track_count + i);
    const std::size_t pos = at + 2 <= block.size() ? detail::be16(block, at) : 0;
    auto known = decoded.find(pos);
    if (known == decoded.end()) {
      const auto bytes = title_bytes(block, block.size(), pos, code);
      Title title = bytes ? Title{bytes->size(), decode_title(*bytes, code)} : Title{};
      known = decoded.emplace(pos, std::move(title)).first;
    }
    if (known->second.stored > kMaxTrackTextSectors * geometry::SECTOR_SIZE - named) return {};
    named += known->second.stored;
    titles.push_back(known->second.text);
  }
  return titles;
}

bool has_titles(const std::vector<std::string>& titles) {
  return std::any_of(titles.begin(), titles.end(), [](const auto& t) { return !t.empty(); });
}

class Reader {
 public:
  Reader(file::ReadFile& file, std::uint64_t iso_size) : file_(file), iso_size_(iso_size) {}

  std::expected<Parsed, error::SacdError> run();

 private:
  std::optional<AreaInfo> read_area(std::uint32_t n, std::uint32_t o);
  // Walks the TOC-1 block from its first record; fills titles and free room.
  void read_block(const std::vector<std::uint8_t>& toc1, std::uint32_t n, AreaInfo& info);
  // The Track Text block of `k` sectors at `v`; nothing when a sector of it
  // cannot be read.
  std::optional<std::vector<std::uint8_t>> read_track_text(std::uint64_t v, std::size_t k, std::uint64_t fence);
  void compare_copies(disc_model::ParsedDisc& disc);

  file::ReadFile& file_;
  std::uint64_t iso_size_;
  std::vector<ReaderIssue> issues_;
};

std::expected<Parsed, error::SacdError> Reader::run() {
  auto mtoc_sector = read_sector(file_, 510);
  if (!mtoc_sector) return std::unexpected(mtoc_sector.error());
  auto mtoc = master_toc::MasterToc::parse(*mtoc_sector);
  if (!mtoc) return std::unexpected(error::SacdError::NotSacd{});

  const auto& channels = mtoc->text_channels;
  const std::uint8_t n_channels = channels.empty() ? 0 : channels[0];
  const text::CharSet cs = text::CharSet::from_disc_code(channels.size() > 10 ? channels[10] : 0);

  disc_model::ParsedDisc disc;
  auto text_sector = read_sector(file_, 511);
  if (!text_sector) return std::unexpected(text_sector.error());
  auto mtext = master_text::MasterText::parse(*text_sector, std::max<std::uint8_t>(n_channels, 1), 0);
  if (mtext) {
    disc.artist = read_master_text(*mtext, cs, MasterField::AlbumArtist, MasterField::DiscArtist);
    disc.album = read_master_text(*mtext, cs, MasterField::AlbumTitle, MasterField::DiscTitle);
    // A disc names its artist and album in the first text channel that
    // holds them: one whose first channel is empty is not nameless.
    const std::size_t declared = std::min<std::size_t>(n_channels, kMaxTextChannels);
    for (std::size_t c = 1; c < declared && (disc.artist.empty() || disc.album.empty()); ++c) {
      auto sector = read_sector(file_, 511 + c);
      if (!sector) continue;
      auto other = master_text::MasterText::parse(*sector, n_channels, static_cast<std::uint8_t>(c));
      if (!other) continue;
      const text::CharSet other_cs = text::CharSet::from_disc_code(channels.size() > 10 + 4 * c ? channels[10 + 4 * c] : 0);
      if (disc.artist.empty())
        disc.artist = read_master_text(*other, other_cs, MasterField::AlbumArtist, MasterField::DiscArtist);
      if (disc.album.empty()) disc.album = read_master_text(*other, other_cs, MasterField::AlbumTitle, MasterField::DiscTitle);
    }
    disc.publisher = read_master_text(*mtext, cs, MasterField::AlbumPublisher, MasterField::DiscPublisher);
    disc.copyright = read_master_text(*mtext, cs, MasterField::AlbumCopyright, MasterField::DiscCopyright);
  } else {
    issues_.emplace_back(ReaderIssue::MasterTextMissing{});
  }

  const auto& cat = mtoc->disc_catalog_number;
  const auto cat_end = std::find(cat.begin(), cat.end(), std::uint8_t{0});
  disc.catalog = detail::trim_unicode_space(
      format::decode_text(std::span<const std::uint8_t>(cat.data(), static_cast<std::size_t>(cat_end - cat.begin()))));
  disc.year = mtoc->disc_date_year;
  disc.disc_number = mtoc->album_sequence_number;
  disc.disc_total = mtoc->album_set_size;
  const auto nonzero = [](std::uint8_t b) { return b != 0; };
  disc.has_genre = std::any_of(mtoc->album_genre.begin(), mtoc->album_genre.end(), nonzero) ||
                   std::any_of(mtoc->disc_genre.begin(), mtoc->disc_genre.end(), nonzero);

  const std::array<std::pair<std::uint32_t, std::uint32_t>, 2> pairs{
      std::pair{mtoc->area_1_toc_1_start, mtoc->area_1_toc_2_start},
      std::pair{mtoc->area_2_toc_1_start, mtoc->area_2_toc_2_start}};
  for (const auto& [n, o] : pairs) {
    if (n == 0) continue;
    auto info = read_area(n, o);
    if (!info) continue;
    auto& slot = info->kind == AreaKind::Stereo ? disc.stereo : disc.mch;
    if (slot) {
      issues_.emplace_back(ReaderIssue::ExtraAreaIgnored{info->kind, n});
      continue;
    }
    slot = std::move(*info);
  }
  if (!disc.stereo && !disc.mch) return std::unexpected(error::SacdError::localized(diag::Diag::NoReadableArea{}));

  // The titles shown are those of the first text channel.
  if (disc.stereo && has_titles(disc.stereo->tracks)) {
    disc.tracks = disc.stereo->tracks;
  } else if (disc.mch) {
    disc.tracks = disc.mch->tracks;
  }
  if (disc.stereo && disc.mch && has_titles(disc.stereo->tracks) && has_titles(disc.mch->tracks) &&
      disc.stereo->tracks != disc.mch->tracks)
    issues_.emplace_back(ReaderIssue::StereoMchTitlesDiffer{});

  compare_copies(disc);

  const auto padded = [](const std::optional<AreaInfo>& a) -> std::optional<std::vector<std::string>> {
    if (!a) return std::nullopt;
    return padded_titles(*a);
  };
  disc.area_relationship = area_match::area_relationship(padded(disc.stereo), padded(disc.mch));
  disc.is_mch = disc.mch.has_value();
  disc.iso_size = iso_size_;
  return Parsed{std::move(disc), std::move(issues_)};
}

std::optional<AreaInfo> Reader::read_area(std::uint32_t n, std::uint32_t o) {
  auto toc1 = read_sector(file_, n);
  if (!toc1) {
    issues_.emplace_back(ReaderIssue::AreaParseError{n, diag::Diag::AreaSectorUnreadable{io_kind(toc1.error())}});
    return std::nullopt;
  }
  auto area = area_toc::AreaToc::parse(*toc1);
  if (!area) {
    issues_.emplace_back(ReaderIssue::AreaParseError{n, diag::Diag::AreaTocNoMagic{n}});
    return std::nullopt;
  }
  if (n < kFirstAreaLsn) {
    issues_.emplace_back(ReaderIssue::AreaParseError{n, diag::Diag::AreaTocOverlapsMaster{n}});
    return std::nullopt;
  }
  AreaInfo info;
  info.kind = area->kind;
  if (o != 0 && (o < kFirstAreaLsn || (std::uint64_t{o} + 1) * geometry::SECTOR_SIZE > iso_size_)) {
    issues_.emplace_back(ReaderIssue::MirrorTocPointerOutOfRange{info.kind, o});
    o = 0;
  }
  info.frame_format = area->area_flags & 0x0F;
  info.will_reencode_dst = (area->area_flags & 0x0E) == 2;
  info.channel_count = area->channel_count;
  info.layout = speaker_layout(area->channel_count, area->area_mute_flags);
  info.track_count = area->track_count;
  info.toc_lsn = n;
  info.toc_mirror_lsn = o;
  info.toc_size = area->size;
  info.track_start_lsn = area->track_start;
  info.track_end_lsn = area->track_end;
  if (o != 0 && o != n) {
    // A mirror that cannot be read is simply not compared.
    if (auto toc2 = read_sector(file_, o); toc2 && *toc2 != *toc1)
      issues_.emplace_back(ReaderIssue::TocMirrorMismatch{info.kind, n, o});
  }
  read_block(*toc1, n, info);
  return info;
}

void Reader::read_block(const std::vector<std::uint8_t>& toc1, std::uint32_t n, AreaInfo& info) {
  const auto [t, span] = track_text_span(toc1);
  // Sectors from the area's first audio sector on are never read: the walk and
  // the Track Text stop short of them.
  const std::uint64_t fence =
      info.track_start_lsn > n ? info.track_start_lsn : std::numeric_limits<std::uint64_t>::max();
  std::uint64_t v = std::uint64_t{n} + 1;
  for (std::uint64_t reads = 0; reads < kWalkLimit && v < fence; ++reads) {
    auto s = read_sector(file_, v);
    if (!s) {
      issues_.emplace_back(ReaderIssue::TrackTitlesUnreadable{});
      break;
    }
    if (starts_with(*s, "SACDTRL1") || starts_with(*s, "SACDTRL2")) {
      v += 1;
    } else if (starts_with(*s, "SACD_IGL")) {
      v += 2;
    } else if (starts_with(*s, "SACD_ACC")) {
      v += 32;
    } else if (starts_with(*s, "SACDTTxt")) {
      std::size_t k = kMinTrackTextSectors;
      if (t != 0 && span != 0 && std::uint64_t{n} + t == v)
        k = std::clamp<std::size_t>(span, kMinTrackTextSectors, kMaxTrackTextSectors);
      if (const auto block = read_track_text(v, k, fence)) {
        info.tracks = channel_titles(*block, 0, info.track_count, toc1[90]);
        // A track is titled when any text channel titles it: a disc whose
        // first channel is empty and whose second titles every track has
        // titles.
        info.has_track_text = has_titles(info.tracks);
        const std::size_t channels = std::min<std::size_t>(toc1[80], kMaxTextChannels);
        for (std::size_t c = 1; c < channels && !info.has_track_text; ++c)
          info.has_track_text = has_titles(channel_titles(*block, c, info.track_count, toc1[90 + 4 * c]));
      }
      info.free_sectors = static_cast<std::int64_t>(info.track_start_lsn) - static_cast<std::int64_t>(v + k);
      return;
    } else {
      break;
    }
  }
  info.free_sectors = static_cast<std::int64_t>(info.track_start_lsn) - static_cast<std::int64_t>(n) - 40;
}

std::optional<std::vector<std::uint8_t>> Reader::read_track_text(std::uint64_t v, std::size_t k, std::uint64_t fence) {
  std::vector<std::uint8_t> block;
  for (std::uint64_t lsn = v; lsn < v + k && lsn < fence; ++lsn) {
    auto s = read_sector(file_, lsn);
    if (!s) {
      issues_.emplace_back(ReaderIssue::TrackTitleBlockIncomplete{});
      return std::nullopt;
    }
    block.insert(block.end(), s->begin(), s->end());
  }
  return block;
}

void Reader::compare_copies(disc_model::ParsedDisc& disc) {
  disc.disc_warnings = cross_copy::cross_copy_check(file_, issues_);
}

}  // namespace

std::expected<Parsed, error::SacdError> parse(file::ReadFile& file, std::uint64_t iso_size) {
  return Reader(file, iso_size).run();
}

std::expected<Parsed, error::SacdError> read_iso(const std::filesystem::path& path) {
  auto file = file::ReadFile::open(path);
  if (!file) return std::unexpected(file.error());
  return parse(*file, file->size());
}

std::expected<std::vector<std::uint8_t>, error::SacdError> read_sector(file::ReadFile& file, std::uint64_t lsn) {
  if (lsn > std::numeric_limits<std::uint64_t>::max() / geometry::SECTOR_SIZE)
    return std::unexpected(error::SacdError::from_errno(EINVAL));
  if (auto sought = file.seek_checked(lsn * geometry::SECTOR_SIZE); !sought) return std::unexpected(sought.error());
  std::vector<std::uint8_t> sector(geometry::SECTOR_SIZE);
  if (auto got = file.read_exact_checked(sector); !got) return std::unexpected(got.error());
  return sector;
}

std::string read_master_text(const master_text::MasterText& text, text::CharSet cs, MasterField a, MasterField b) {
  const auto shown = [&](MasterField f) -> std::optional<std::string> {
    auto r = text.read_field_decoded(f, cs);
    if (!r) return std::nullopt;
    std::string s = r->has_value() ? std::move(**r) : std::move(r->error().text);
    if (cs == text::CharSet::Iso8859_1Esc) s = text::code7_shown(s).text;
    return s;
  };
  if (auto first = shown(a); first && !first->empty()) return *first;
  return shown(b).value_or(std::string());
}

std::pair<std::uint16_t, std::uint16_t> track_text_span(std::span<const std::uint8_t> s) {
  if (s.size() < 140) return {0, 0};
  const std::uint16_t t = detail::be16(s, 128);
  const std::uint16_t size = detail::be16(s, 10);
  std::uint16_t end = size;
  std::optional<std::uint16_t> next;
  for (std::size_t at : {130U, 134U, 136U, 138U}) {
    const std::uint16_t p = detail::be16(s, at);
    if (p > t && (!next || p < *next)) next = p;
  }
  if (next) end = std::min(*next, size);
  return {t, static_cast<std::uint16_t>(end < t ? 0 : end - t)};
}

std::string parse_track_entry_in(std::span<const std::uint8_t> block, std::size_t len, std::size_t pos,
                                 std::uint8_t code) {
  const auto title = title_bytes(block, len, pos, code);
  return title ? decode_title(*title, code) : std::string();
}

std::vector<std::string> padded_titles(const disc_model::AreaInfo& area) {
  std::vector<std::string> out = area.tracks;
  out.resize(area.track_count);
  return out;
}

}  // namespace sacd_core::reader
