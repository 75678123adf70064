/*
 * Gives an extracted file its final name only after its data has been flushed, synced and closed.
 * The caller makes a temporary name with partial_path, opens it through OutputFile::create,
 * writes, and passes the outcome to finalize, which either renames the file or removes it.
 */
#include "orvisk/sacd/trevane/extract/output_file.hpp"

#include "orvisk/i18n.hpp"
#include "orvisk/path_text.hpp"
#include "sacd_desktop/unique_suffix.hpp"

namespace orvisk::sacd::trevane::extract {
namespace io = ::sacd_core::io;
using ::sacd_core::audio::container::error::ContainerError;

// The suffix is appended to the whole final path, so both names lie in the same folder and
// finalize can rename within it.
std::filesystem::path partial_path(const std::filesystem::path& final_path) {
  std::filesystem::path temp = final_path;
  temp += "." + ::sacd_desktop::unique_suffix() + ".partial";
  return temp;
}

std::expected<std::unique_ptr<OutputFile>, std::error_code> OutputFile::create(const io::File& folder,
                                                                               const std::filesystem::path& temp) {
  // Exclusive creation fails if the name is already there, so an existing file is not opened and
  // overwritten. Only the last path component is used, because the folder is given by its handle.
  auto file = io::create_exclusive_at(folder, temp.filename(), 0666);
  if (!file) return std::unexpected(file.error());
  return std::make_unique<OutputFile>(std::move(*file));
}

namespace {

WriteResult as_result(const std::expected<void, std::error_code>& step) {
  if (!step) return std::unexpected(ContainerError::io(step.error()));
  return {};
}

}  // namespace

// Takes ownership of the output and the result of the writing so far. An earlier failure skips the
// remaining steps and is the one reported.
std::expected<void, std::string> finalize(WriteResult written, std::unique_ptr<OutputFile> out,
                                          const io::File& folder, const std::filesystem::path& temp,
                                          const std::filesystem::path& final_path, bool overwrite) {
  // A file reaches its final name only complete and on the storage device:
  // a delayed write error that surfaces at the sync or the close is the
  // writer's failure like any other.
  if (written) written = as_result(out->sink().flush());
  // The sync has to follow the flush, since it cannot cover bytes still held in the sink's buffer.
  if (written) written = as_result(io::sync(out->file()));
  if (written) written = as_result(out->file().close());
  // The object is dropped on success and failure alike, before its name is removed or renamed.
  out.reset();
  if (!written) {
    io::remove_quietly_at(folder, temp.filename());
    return std::unexpected(i18n::t_args("extract.write_failed", {{"err", written.error().display()}}));
  }
  // Without leave to replace, a file that took the name after the checks
  // keeps it.
  const auto renamed = overwrite ? io::rename_replace_at(folder, temp.filename(), final_path.filename())
                                 : io::rename_no_replace_at(folder, temp.filename(), final_path.filename());
  // The complete temporary file is discarded too when it cannot take its final name, so no partial
  // file is meant to stay behind.
  if (!renamed) {
    io::remove_quietly_at(folder, temp.filename());
    if (renamed.error() == std::errc::file_exists) {
      return std::unexpected(i18n::t_args("extract.file_already_exists", {{"path", path_text(final_path)}}));
    }
    return std::unexpected(i18n::t_args("extract.could_not_rename", {{"tmp", path_text(temp)},
                                                                     {"path", path_text(final_path)},
                                                                     {"err", renamed.error().message()}}));
  }
  return {};
}

}  // namespace orvisk::sacd::trevane::extract
