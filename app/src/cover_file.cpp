#include "orvisk/cover_file.hpp"

#include <array>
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

std::optional<std::string_view> name_for(std::string_view first) {
  if (first.starts_with("\xFF\xD8\xFF")) return COVER_NAMES[0];
  if (first.starts_with("\x89PNG\r\n\x1A\n")) return COVER_NAMES[1];
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> save_beside(const std::filesystem::path& folder,
                                                             const Download& download) {
  for (const std::string_view name : COVER_NAMES) {
    const std::filesystem::path there = folder / name;
    if (io::occupant(there) != io::Occupant::Nothing) return std::unexpected(exists_sentence(there));
  }
  const std::filesystem::path temp = folder / (".cover." + io::unique_suffix() + ".partial");
  auto drop = [&](std::string why) {
    io::remove_quietly(temp);
    return std::unexpected(std::move(why));
  };
  if (auto fetched = download(temp); !fetched) return drop(std::move(fetched.error()));
  const auto head = first_bytes(temp);
  if (!head) return drop(io_sentence(head.error()));
  const auto name = name_for(*head);
  if (!name) return drop(i18n::t("main.cover_not_an_image"));
  const std::filesystem::path target = folder / *name;
  if (auto moved = io::rename_no_replace(temp, target); !moved) {
    if (moved.error() == std::errc::file_exists) return drop(exists_sentence(target));
    return drop(io_sentence(moved.error()));
  }
  // The name is in place; a folder flush that fails leaves it there all the same.
  (void)io::sync_folder(folder);
  return target;
}

}  // namespace orvisk::cover_file
