#pragma once
// Output files of an extraction: each is written under a temporary name
// beside its final name ("<final>.<unique suffix>.partial"), created new
// (never through a link, never over an existing file), and takes its final
// name only once every byte is flushed to the storage device and the file
// is closed without error. A failure at any step removes the temporary file
// and leaves an existing file of the final name as it was. Files are made,
// renamed and removed through the descriptor of their folder, held open
// since the folder was made: the paths name them in messages only, so a link
// put in place of the folder meanwhile cannot lead them anywhere else.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/audio/container/sink.hpp"
#include "sacd_core/io/write.hpp"

namespace orvisk::sacd::trevane::extract {

// The temporary path of `final_path`; every call gives a new one.
std::filesystem::path partial_path(const std::filesystem::path& final_path);

// An open temporary file and the buffer the container writers write through.
class OutputFile {
 public:
  // Creates `temp` new in `folder`, the open folder it names; fails when
  // anything already has that name.
  static std::expected<std::unique_ptr<OutputFile>, std::error_code> create(const ::sacd_core::io::File& folder,
                                                                            const std::filesystem::path& temp);

  ::sacd_core::audio::container::FileSink& sink() { return sink_; }
  ::sacd_core::io::File& file() { return file_; }

  explicit OutputFile(::sacd_core::io::File file) : file_(std::move(file)), sink_(file_) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

 private:
  ::sacd_core::io::File file_;
  ::sacd_core::audio::container::FileSink sink_;
};

using WriteResult = std::expected<void, ::sacd_core::audio::container::error::ContainerError>;

// Ends one output file. After a successful write: flushes the buffer, syncs
// and closes the file, renames it to `final_path` (replacing a file of that
// name only with `overwrite`). Any failure up to the close, or of the
// writer itself, removes the temporary file and gives "extract.write_failed";
// a name taken since the checks gives "extract.file_already_exists", any
// other failed rename "extract.could_not_rename", both after removing it.
// The sentence is in the active language. `temp` and `final_path` lie in
// the open folder `folder`.
std::expected<void, std::string> finalize(WriteResult written, std::unique_ptr<OutputFile> out,
                                          const ::sacd_core::io::File& folder, const std::filesystem::path& temp,
                                          const std::filesystem::path& final_path, bool overwrite);

}  // namespace orvisk::sacd::trevane::extract
