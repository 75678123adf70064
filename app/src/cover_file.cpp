/*
 * Stores a downloaded cover picture next to a disc image and finds it again for display. A
 * download goes to a temporary name in the target folder, its first bytes decide the final name,
 * and a rename puts it in place, so a partly fetched file never carries a cover name. For display,
 * the candidates are tried in the order of COVER_NAMES, and the chosen one is read into a base64
 * data URL. Both paths rely on that order: the first name is the JPEG one and wins over the
 * second.
 */
#include "orvisk/cover_file.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <cerrno>
#include <cstdint>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/io/write.hpp"

namespace orvisk::cover_file {
namespace {

namespace io = sacd_core::io;

std::string io_sentence(std::error_code ec) {
  return diag_render::render_error(sacd_core::error::SacdError::from_error_code(ec));
}

// Reads up to 8 bytes, enough for the longer signature in name_for. A shorter file gives a shorter
// string, which then matches no signature.
std::expected<std::string, std::error_code> first_bytes(const std::filesystem::path& path) {
  auto file = io::open_existing(path, /*for_writing=*/false);
  if (!file) return std::unexpected(file.error());
  std::array<std::uint8_t, 8> head{};
  auto got = io::pread_all(*file, 0, head);
  if (!got) return std::unexpected(got.error());
  return std::string(reinterpret_cast<const char*>(head.data()), *got);
}

std::string exists_sentence(const std::filesystem::path& path) {
  return i18n::t_args("main.cover_exists", {{"path", path.string()}});
}

}  // namespace

// The content decides, not the address or type the download claimed: a JPEG starts with three
// fixed bytes, a PNG with eight.
std::optional<std::string_view> name_for(std::string_view first) {
  if (first.starts_with("\xFF\xD8\xFF")) return COVER_NAMES[0];
  if (first.starts_with("\x89PNG\r\n\x1A\n")) return COVER_NAMES[1];
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> save_beside(const std::filesystem::path& folder,
                                                             const Download& download, Existing existing) {
  if (existing == Existing::Refuse) {
    // Every cover name is checked before downloading, since the picture's type and so its final
    // name are not known yet. Anything found there counts, even a folder.
    for (const std::string_view name : COVER_NAMES) {
      const std::filesystem::path there = folder / name;
      if (io::occupant(there) != io::Occupant::Nothing) return std::unexpected(exists_sentence(there));
    }
  }
  // The temporary file sits in the target folder so that the rename stays within one file system.
  const std::filesystem::path temp = folder / (".cover." + io::unique_suffix() + ".partial");
  auto drop = [&](std::string why) {
    io::remove_quietly(temp);
    return std::unexpected(std::move(why));
  };
  // A failed download may have left part of a file behind, so this exit removes it too, like each
  // later failure up to the rename.
  if (auto fetched = download(temp); !fetched) return drop(std::move(fetched.error()));
  const auto head = first_bytes(temp);
  if (!head) return drop(io_sentence(head.error()));
  const auto name = name_for(*head);
  if (!name) return drop(i18n::t("main.cover_not_an_image"));
  const std::filesystem::path target = folder / *name;
  if (existing == Existing::Replace) {
    // Consent covers a cover file, never a folder or a link that leads nowhere.
    const io::Occupant there = io::occupant(target);
    if (there != io::Occupant::Nothing && there != io::Occupant::RegularFile) return drop(exists_sentence(target));
    if (auto moved = io::rename_replace(temp, target); !moved) return drop(io_sentence(moved.error()));
    // A "cover.jpg" is looked for first: left beside a new "cover.png" it
    // would still be the cover shown, not the one the person asked for.
    const std::filesystem::path hiding = folder / COVER_NAMES[0];
    // Removed only after the new file is in place, so that a failed rename leaves the old cover
    // untouched.
    if (*name != COVER_NAMES[0] && io::occupant(hiding) == io::Occupant::RegularFile) io::remove_quietly(hiding);
  } else if (auto moved = io::rename_no_replace(temp, target); !moved) {
    // Something took the name after the check at the top. The rename refuses to overwrite it, and
    // the person gets the same sentence as for an early find.
    if (moved.error() == std::errc::file_exists) return drop(exists_sentence(target));
    return drop(io_sentence(moved.error()));
  }
  // The name is in place; a folder flush that fails leaves it there all the same.
  (void)io::sync_folder(folder);
  return target;
}

// Missing, empty and non-regular entries are passed over. The first file within the size limit
// ends the search; the first one above it is only remembered, so a huge JPEG with a usable PNG
// beside it fills both too_big and shown.
Look look_beside(const std::filesystem::path& folder, Links links) {
  Look look;
  for (const std::string_view name : COVER_NAMES) {
    const std::filesystem::path path = folder / name;
    std::error_code ec;
    const auto status = links == Links::Follow ? std::filesystem::status(path, ec) : std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) continue;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) continue;
    if (size <= SHOWN_SIZE_LIMIT) {
      look.shown = Found{name, path, size};
      break;
    }
    if (!look.too_big) look.too_big = Found{name, path, size};
  }
  return look;
}

// Three bytes become four characters of 6 bits each: "Man" gives "TWFu". A remainder is padded
// with "=": "Ma" gives "TWE=" and "M" gives "TQ==". Each char goes through uint8_t first, since a
// negative one would spread its sign bits over its neighbours.
std::string base64(std::string_view bytes) {
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                            std::uint32_t{static_cast<std::uint8_t>(bytes[i + 2])};
    for (int shift = 18; shift >= 0; shift -= 6) out += ALPHABET[(n >> shift) & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
    if (rest == 2) n |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string shown_data_url(const std::filesystem::path& image) {
  if (!image.has_parent_path()) return {};
  const Look look = look_beside(image.parent_path(), Links::Skip);
  if (!look.shown) return {};
  // Opened without following a link: the name may have changed since the look.
  auto file = io::open_existing(look.shown->path, /*for_writing=*/false, io::Follow::NoLinks);
  if (!file) return {};
  const auto length = io::file_length(*file);
  // The length is taken again from the open file, because it may have been replaced or have grown
  // since the look; this bounds the allocation below.
  if (!length || *length == 0 || *length > SHOWN_SIZE_LIMIT) return {};
  std::string bytes(static_cast<std::size_t>(*length), '\0');
  auto got = io::pread_all(*file, 0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  // A short read would give a cut picture, so no URL is returned at all.
  if (!got || *got != bytes.size()) return {};
  const std::string_view type = look.shown->name == COVER_NAMES[0] ? "image/jpeg" : "image/png";
  return "data:" + std::string(type) + ";base64," + base64(bytes);
}

// Only a regular file counts here, while save_beside with Refuse stops at any occupant.
bool target_exists(const std::filesystem::path& image) {
  if (!image.has_parent_path()) return false;
  return std::ranges::any_of(COVER_NAMES, [&](std::string_view name) {
    return io::occupant(image.parent_path() / name) == io::Occupant::RegularFile;
  });
}

}  // namespace orvisk::cover_file
