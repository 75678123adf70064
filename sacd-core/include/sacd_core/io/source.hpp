#pragma once
// One bounded read-at-offset view of a whole image, in memory or in an open
// file. Every file-system reader and every raw sector read goes through it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/base/fs_error.hpp"

namespace sacd_core::fs::source {

// No single read may ask for more: bounds what a corrupt length field can
// make a reader allocate.
inline constexpr std::uint64_t READ_WINDOW_LIMIT = 67'108'864;

// A readable, seekable open file that a File source owns.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Moves to an absolute offset; the operating system's text on failure.
  virtual std::expected<void, std::string> seek(std::uint64_t offset) = 0;
  // Reads up to out.size() bytes; 0 at end of file; the operating system's
  // text on failure.
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

// A FileHandle over a POSIX descriptor, closed when the handle is dropped.
std::unique_ptr<FileHandle> posix_handle(int fd);

class ByteSource {
 public:
  // A borrowed slice; the caller keeps it alive while the source lives.
  static ByteSource memory(std::span<const std::uint8_t> bytes);
  // An open file and the image length its builder took from the file's
  // metadata; the source never asks the file for its size again.
  static ByteSource file(std::unique_ptr<FileHandle> handle, std::uint64_t length);
  // Opens `path` for reading and takes its length from its metadata. Only a
  // regular file is accepted, and the open never blocks (see
  // file::open_regular); a refusal is an Io error with its text.
  static FsResult<ByteSource> open(const std::filesystem::path& path);

  ByteSource(ByteSource&&) noexcept = default;
  ByteSource& operator=(ByteSource&&) noexcept = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Exactly `len` bytes from `offset`, or why not. Bounds are tested before
  // any allocation or input/output.
  FsResult<std::vector<std::uint8_t>> read_at(std::uint64_t offset, std::uint64_t len) const;
  // read_at into the caller's buffer: exactly out.size() bytes from
  // `offset`, so that a reader going through the image keeps one buffer.
  FsResult<void> read_into(std::uint64_t offset, std::span<std::uint8_t> out) const;

  std::uint64_t len() const { return length_; }

 private:
  ByteSource() = default;

  std::span<const std::uint8_t> memory_;
  std::unique_ptr<FileHandle> file_;
  std::uint64_t length_ = 0;
  // Guards the file handle during one read; not a lock: a source belongs to
  // one thread at a time.
  mutable bool busy_ = false;
};

}  // namespace sacd_core::fs::source

namespace sacd_core::fs {
using source::ByteSource;
}
