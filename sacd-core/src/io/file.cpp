/*
 * Opens regular files and reads them through an optional observer, which can refuse a read, and an
 * optional overlay, which replaces sectors in the caller's buffer. ReadFile owns the descriptor
 * and tracks the file position in pos_, which the observer and overlay need to know where a read
 * lies. The overlay changes only bytes that were read, so it does not make a file longer.
 */
#include "sacd_core/io/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace sacd_core::file {

std::expected<PathInfo, error::SacdError> path_info(const std::filesystem::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(error::SacdError::from_errno(errno));
  return PathInfo{static_cast<std::uint64_t>(st.st_size), S_ISDIR(st.st_mode)};
}

// Checks the type on the open descriptor, so the answer concerns the very file that will be read.
// On success the caller owns the descriptor; each refusal closes it.
std::expected<OpenedFile, error::SacdError> open_regular(const std::filesystem::path& path) {
  int fd = -1;
  do {
    // Without O_NONBLOCK, opening a FIFO that has no writer would block before its type could be
    // checked.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Saved because the stat below may overwrite errno.
    const int err = errno;
    // A socket cannot be opened at all; say what it is rather than "no such device".
    struct stat st{};
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return std::unexpected(error::SacdError::localized(diag::Diag::PathIsNotARegularFile{}));
    return std::unexpected(error::SacdError::from_errno(err));
  }
  const auto refuse = [fd](error::SacdError e) {
    ::close(fd);
    return std::unexpected(std::move(e));
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return refuse(error::SacdError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return refuse(error::SacdError::localized(diag::Diag::PathIsADirectory{}));
  if (!S_ISREG(st.st_mode)) return refuse(error::SacdError::localized(diag::Diag::PathIsNotARegularFile{}));
  // Reads of a regular file never wait anyway; plain blocking mode keeps
  // every later read an ordinary one.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(error::SacdError::from_errno(errno));
  return OpenedFile{fd, static_cast<std::uint64_t>(st.st_size)};
}

// Stores the bytes sector by sector, replacing sectors laid earlier. 2049 bytes take two sectors,
// the second holding one byte; cover leaves the rest of that sector as the file has it. An empty
// span stores nothing and succeeds within the limit.
bool SectorOverlay::lay(std::uint64_t lsn, std::span<const std::uint8_t> bytes) {
  const std::uint64_t sectors = (bytes.size() + geometry::SECTOR_SIZE - 1) / geometry::SECTOR_SIZE;
  // Any sector from 2^53 on has a byte offset beyond 64 bits.
  constexpr std::uint64_t kLsnLimit = std::uint64_t{1} << 53;
  // Checked before anything is stored, so false means an unchanged overlay. Subtracting from the
  // limit avoids an overflow in lsn + sectors.
  if (lsn > kLsnLimit || sectors > kLsnLimit - lsn) return false;
  for (std::uint64_t k = 0; k < sectors; ++k) {
    const std::size_t at = k * geometry::SECTOR_SIZE;
    const auto part = bytes.subspan(at, std::min<std::size_t>(geometry::SECTOR_SIZE, bytes.size() - at));
    sectors_[lsn + k].assign(part.begin(), part.end());
  }
  return true;
}

void SectorOverlay::cover(std::uint64_t offset, std::span<std::uint8_t> buf) const {
  if (buf.empty() || sectors_.empty()) return;
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - offset;
  // Capped so that the end of the range cannot wrap.
  const std::uint64_t end = offset + std::min<std::uint64_t>(buf.size(), room);
  // The sector holding `offset`, or the first after it.
  auto it = sectors_.upper_bound(offset / geometry::SECTOR_SIZE);
  // For offset 5000, in sector 2, upper_bound gives the first key above 2 and the step back
  // reaches key 2 if it is laid. An earlier key may turn up instead; it ends before offset, so
  // from < to fails and it is skipped.
  if (it != sectors_.begin()) --it;
  for (; it != sectors_.end() && it->first * geometry::SECTOR_SIZE < end; ++it) {
    const std::uint64_t start = it->first * geometry::SECTOR_SIZE;
    const std::uint64_t from = std::max(start, offset);
    const std::uint64_t to = std::min(start + it->second.size(), end);
    if (from < to) std::memcpy(buf.data() + (from - offset), it->second.data() + (from - start), to - from);
  }
}

std::expected<ReadFile, error::SacdError> ReadFile::open(const std::filesystem::path& path) {
  auto opened = open_regular(path);
  if (!opened) return std::unexpected(opened.error());
  return ReadFile(opened->fd, opened->size);
}

// Leaves the source with descriptor -1, so its destructor closes nothing and its reads fail before
// they reach the moved observer.
ReadFile::ReadFile(ReadFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)),
      size_(o.size_),
      pos_(o.pos_),
      observer_(std::move(o.observer_)),
      overlay_(std::move(o.overlay_)) {}

ReadFile& ReadFile::operator=(ReadFile&& o) noexcept {
  if (this != &o) {
    // Closes the descriptor held so far, which would otherwise leak.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    size_ = o.size_;
    pos_ = o.pos_;
    observer_ = std::move(o.observer_);
    overlay_ = std::move(o.overlay_);
  }
  return *this;
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadFile::seek(std::uint64_t offset) { return seek_checked(offset).has_value(); }

// pos_ changes only after lseek succeeds, so it stays in step with the kernel's position. Seeking
// beyond the end can succeed; the next read_exact then reports Truncated.
std::expected<void, error::SacdError> ReadFile::seek_checked(std::uint64_t offset) {
  if (fd_ < 0) return std::unexpected(error::SacdError::from_errno(EBADF));
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    return std::unexpected(error::SacdError::from_errno(EINVAL));
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return std::unexpected(error::SacdError::from_errno(errno));
  pos_ = offset;
  return {};
}

bool ReadFile::read_exact(std::span<std::uint8_t> buf) { return read_exact_checked(buf).has_value(); }

// Loops until the buffer is full, since one read may return less. After a failure part way, pos_
// has moved past the bytes already read and the overlay has not been applied.
std::expected<void, error::SacdError> ReadFile::read_exact_checked(std::span<std::uint8_t> buf) {
  if (fd_ < 0) return std::unexpected(error::SacdError::from_errno(EBADF));
  // An observer that refuses the read stands in for a medium error.
  if (!observer_(pos_, buf.size())) return std::unexpected(error::SacdError::from_errno(EIO));
  const std::uint64_t from = pos_;
  std::size_t done = 0;
  while (done < buf.size()) {
    ssize_t n = ::read(fd_, buf.data() + done, buf.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(error::SacdError::from_errno(errno));
    if (n == 0) return std::unexpected(error::SacdError::Truncated{});
    done += static_cast<std::size_t>(n);
    pos_ += static_cast<std::uint64_t>(n);
  }
  // Uses the saved start, because pos_ now stands at the end of the read.
  if (overlay_) overlay_->cover(from, buf);
  return {};
}

// Does a single successful read and may return fewer bytes than asked for; zero for a non-empty
// buffer means the end of the file.
std::expected<std::size_t, error::SacdError> ReadFile::read_some(std::span<std::uint8_t> buf) {
  if (fd_ < 0) return std::unexpected(error::SacdError::from_errno(EBADF));
  if (buf.empty()) return 0;
  if (!observer_(pos_, buf.size())) return std::unexpected(error::SacdError::from_errno(EIO));
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(error::SacdError::from_errno(errno));
    // Covers just the n bytes received, and does so before pos_ moves on, while it still marks
    // where they start.
    if (overlay_) overlay_->cover(pos_, buf.first(static_cast<std::size_t>(n)));
    pos_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
}

}  // namespace sacd_core::file
