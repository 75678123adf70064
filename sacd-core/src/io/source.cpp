/*
 * Serves bounds-checked random reads from either a borrowed block of memory or an owned file
 * handle. The factory functions record the length, and later reads are measured against it.
 * read_at allocates the result and leaves the filling to read_into, which copies from memory or
 * seeks and then reads until the span is full. File reads share the handle's single position, so
 * busy_ turns away a read that starts while another is still running. Failures come back as
 * FsError values.
 */
#include "sacd_core/io/source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "sacd_core/io/file.hpp"

namespace sacd_core::fs::source {

namespace {

std::string os_text(int err) { return std::strerror(err); }

class PosixHandle final : public FileHandle {
 public:
  explicit PosixHandle(int fd) : fd_(fd) {}
  ~PosixHandle() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixHandle(const PosixHandle&) = delete;
  PosixHandle& operator=(const PosixHandle&) = delete;

  std::expected<void, std::string> seek(std::uint64_t offset) override {
    // lseek takes a signed offset, so a larger value would turn negative in the cast below.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(os_text(EINVAL));
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return std::unexpected(os_text(errno));
    return {};
  }

  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    // Only an interrupted call is repeated. A short count, or zero at the end of the file, goes
    // back to the caller, which has to loop.
    for (;;) {
      const ssize_t n = ::read(fd_, out.data(), out.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(os_text(errno));
    }
  }

 private:
  int fd_;
};

// Clears the busy flag on every way out of a read.
struct BusyGuard {
  bool& flag;
  explicit BusyGuard(bool& f) : flag(f) { flag = true; }
  ~BusyGuard() { flag = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
};

// Whether `len` bytes at `offset` may be read from a source of `length`
// bytes; tested before any allocation or input/output.
FsResult<void> within(std::uint64_t offset, std::uint64_t len, std::uint64_t length) {
  if (len > READ_WINDOW_LIMIT) {
    return std::unexpected(FsError::unrecognised(fmt::format(
        "file-system read window of {} bytes exceeds the 67108864-byte maximum (corrupt length field?)",
        len)));
  }
  // Compared by subtraction so that the sum on the next line cannot wrap around.
  if (offset > UINT64_MAX - len) return std::unexpected(FsError::truncated(offset, len, 0));
  if (offset + len > length) {
    // The last argument is what is really there: with length 100, offset 90 and len 20 it is 10,
    // and with offset 120 it is 0.
    return std::unexpected(FsError::truncated(offset, len, length >= offset ? length - offset : 0));
  }
  return {};
}

}  // namespace

// The handle takes over fd and closes it when destroyed.
std::unique_ptr<FileHandle> posix_handle(int fd) { return std::make_unique<PosixHandle>(fd); }

// Only a view is kept, so the bytes must outlive the source.
ByteSource ByteSource::memory(std::span<const std::uint8_t> bytes) {
  ByteSource s;
  s.memory_ = bytes;
  s.length_ = bytes.size();
  return s;
}

ByteSource ByteSource::file(std::unique_ptr<FileHandle> handle, std::uint64_t length) {
  ByteSource s;
  s.file_ = std::move(handle);
  s.length_ = length;
  return s;
}

FsResult<ByteSource> ByteSource::open(const std::filesystem::path& path) {
  auto opened = sacd_core::file::open_regular(path);
  if (!opened) {
    const auto& e = opened.error();
    // An input/output error keeps its own message, a folder gets the system's EISDIR text, and
    // every other refusal shares one wording.
    if (const auto* io = e.get_if<sacd_core::error::SacdError::Io>()) return std::unexpected(FsError::io(io->message));
    if (const auto* d = e.get_if<sacd_core::error::SacdError::Localized>();
        d && std::holds_alternative<diag::Diag::PathIsADirectory>(d->diag.value)) {
      return std::unexpected(FsError::io(os_text(EISDIR)));
    }
    return std::unexpected(FsError::io("not a regular file (a pipe, a device or a socket)"));
  }
  return file(posix_handle(opened->fd), opened->size);
}

FsResult<std::vector<std::uint8_t>> ByteSource::read_at(std::uint64_t offset, std::uint64_t len) const {
  if (auto fits = within(offset, len, length_); !fits) return std::unexpected(std::move(fits.error()));
  std::vector<std::uint8_t> out(len);
  if (auto r = read_into(offset, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

FsResult<void> ByteSource::read_into(std::uint64_t offset, std::span<std::uint8_t> out) const {
  const std::uint64_t len = out.size();
  if (auto fits = within(offset, len, length_); !fits) return std::unexpected(std::move(fits.error()));
  if (!file_) {
    std::copy_n(memory_.begin() + static_cast<std::ptrdiff_t>(offset), len, out.begin());
    return {};
  }
  if (busy_) return std::unexpected(FsError::io("internal: re-entrant ByteSource read"));
  BusyGuard guard(busy_);
  if (auto sought = file_->seek(offset); !sought) return std::unexpected(FsError::io(sought.error()));
  std::size_t have = 0;
  while (have < len) {
    auto n = file_->read(out.subspan(have));
    if (!n) return std::unexpected(FsError::io(n.error()));
    // The file ended before its recorded length, for instance because it shrank after it was
    // opened; the bytes obtained so far go into the error.
    if (*n == 0) break;
    have += *n;
  }
  if (have < len) return std::unexpected(FsError::truncated(offset, len, have));
  return {};
}

}  // namespace sacd_core::fs::source
