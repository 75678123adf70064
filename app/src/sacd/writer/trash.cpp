// The trash through GIO, in this process: a folder moves into the trash of
// its own file system (the freedesktop layout: "files/" and an "info/"
// record with its path and deletion date). GIO never copies across file
// systems; where no trash can take the folder it fails, and the folder stays.
#include <gio/gio.h>

#include <system_error>

#include "orvisk/sacd/writer/backup_delete.hpp"

namespace orvisk::sacd::writer {

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(ec.message());
  GFile* file = g_file_new_for_path(canonical.c_str());
  GError* error = nullptr;
  const gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return std::unexpected(std::move(text));
}

}  // namespace orvisk::sacd::writer
