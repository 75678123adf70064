#pragma once
// The small file layer the disc library reads images through: a path's size
// and directory flag, opening a regular file for reading, absolute seeks and
// exact reads.
// Every read can be watched, so tests can prove which bytes an operation
// touched.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/base/geometry.hpp"

namespace sacd_core::file {


struct PathInfo {
  std::uint64_t size = 0;
  bool is_directory = false;
};

// The size and directory flag of `path`, following links; Io on failure.
std::expected<PathInfo, error::SacdError> path_info(const std::filesystem::path& path);

// A descriptor open for reading on a regular file, and the file's size. The
// caller owns the descriptor.
struct OpenedFile {
  int fd = -1;
  std::uint64_t size = 0;
};

// Opens `path` for reading, following links, and accepts only a regular file.
// The open never blocks (a FIFO without a writer would hold a plain open for
// ever): it is made non-blocking, and what it opened is checked before
// anything is read. A folder gives Localized PathIsADirectory; a FIFO, device
// or socket Localized PathIsNotARegularFile; a failed open or check Io.
std::expected<OpenedFile, error::SacdError> open_regular(const std::filesystem::path& path);

// Called before every read with the absolute offset and the length asked for.
// An observer that returns bool can also make that read fail (false), so tests
// can stand in for a damaged medium; one that returns nothing only watches.
class ReadObserver {
 public:
  ReadObserver() = default;
  template <class F>
    requires std::is_invocable_v<F&, std::uint64_t, std::size_t>
  ReadObserver(F f) {  // NOLINT: any callable converts
    if constexpr (std::is_same_v<std::invoke_result_t<F&, std::uint64_t, std::size_t>, bool>) {
      fn_ = std::move(f);
    } else {
      fn_ = [f = std::move(f)](std::uint64_t offset, std::size_t len) mutable {
        f(offset, len);
        return true;
      };
    }
  }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  // Whether the read may go ahead.
  bool operator()(std::uint64_t offset, std::size_t len) const { return !fn_ || fn_(offset, len); }

 private:
  std::function<bool(std::uint64_t, std::size_t)> fn_;
};

// Sector images laid over a file's own bytes: a ReadFile that carries one
// reads these bytes where they lie and the file's everywhere else. It lets a
// caller judge the sectors a write would leave before anything is written,
// without a copy of the image. The file's length stays what it is: bytes laid
// past its end are never read.
class SectorOverlay {
 public:
  // Lays `bytes` over the file from sector `lsn` on (a last part sector
  // covers only its own bytes); a later lay wins where two meet. False, and
  // nothing laid, for a sector whose byte offset does not fit in 64 bits.
  bool lay(std::uint64_t lsn, std::span<const std::uint8_t> bytes);
  // Copies into `buf`, which holds the file's bytes from `offset` on, every
  // laid byte it spans.
  void cover(std::uint64_t offset, std::span<std::uint8_t> buf) const;
  bool empty() const { return sectors_.empty(); }
  // How many sectors are laid.
  std::size_t sectors() const { return sectors_.size(); }

 private:
  std::map<std::uint64_t, std::vector<std::uint8_t>> sectors_;  // by LSN, one sector's bytes each
};

class ReadFile {
 public:
  // Opens `path` read-only through open_regular, with its refusals.
  static std::expected<ReadFile, error::SacdError> open(const std::filesystem::path& path);

  ReadFile(ReadFile&& o) noexcept;
  ReadFile& operator=(ReadFile&& o) noexcept;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  ~ReadFile();

  // Moves to an absolute byte offset; false when the offset cannot be reached.
  bool seek(std::uint64_t offset);
  // Reads exactly buf.size() bytes at the current position; false on a read
  // error or when the file ends first (the position is then wherever the
  // attempt ended).
  bool read_exact(std::span<std::uint8_t> buf);

  // seek and read_exact with the reason of a failure: Truncated when the file
  // ends before the buffer is full, Io with the platform error otherwise.
  std::expected<void, error::SacdError> seek_checked(std::uint64_t offset);
  std::expected<void, error::SacdError> read_exact_checked(std::span<std::uint8_t> buf);
  // Reads what one read gives, up to buf.size() bytes, retrying interrupted
  // reads; 0 only at the end of the file (or for an empty buffer).
  std::expected<std::size_t, error::SacdError> read_some(std::span<std::uint8_t> buf);

  void set_observer(ReadObserver observer) { observer_ = std::move(observer); }
  // Every later read sees `overlay`'s bytes over the file's; none for nothing.
  void set_overlay(std::shared_ptr<const SectorOverlay> overlay) { overlay_ = std::move(overlay); }

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

 private:
  ReadFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  ReadObserver observer_;
  std::shared_ptr<const SectorOverlay> overlay_;
};

}  // namespace sacd_core::file
