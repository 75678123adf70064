#include "sacd_core/io/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

namespace sacd_core::io {
namespace {

std::error_code errno_code(int e) { return {e, std::generic_category()}; }
std::unexpected<std::error_code> fail(int e) { return std::unexpected(errno_code(e)); }

// --- fault points -----------------------------------------------------------

std::atomic<bool> g_armed{false};
std::mutex g_fault_mutex;
std::optional<fault::Plan> g_plan;

// Returns the errno to report when the armed fault is for `step`, spending it.
int take_fault(fault::Step step) {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  std::lock_guard lock(g_fault_mutex);
  if (!g_plan || g_plan->step != step) return 0;
  const int e = g_plan->error;
  g_plan.reset();
  g_armed.store(false, std::memory_order_relaxed);
  return e;
}

// For Step::Write: how many of `wanted` bytes may still be written before the
// armed failure; `wanted` when no write fault is armed.
std::size_t write_allowance(std::size_t wanted) {
  if (!g_armed.load(std::memory_order_relaxed)) return wanted;
  std::lock_guard lock(g_fault_mutex);
  if (!g_plan || g_plan->step != fault::Step::Write) return wanted;
  return std::min(wanted, g_plan->write_budget);
}

void spend_write_budget(std::size_t written) {
  if (!g_armed.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(g_fault_mutex);
  if (g_plan && g_plan->step == fault::Step::Write) g_plan->write_budget -= written;
}

// open(2), repeated while a signal interrupts it; -1 with errno on failure.
int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// --- folders ----------------------------------------------------------------

std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder, unsigned mode) {
  if (folder.empty()) return {};
  // Walk from the root down so each missing level is created with `mode`.
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (part.empty() || part == partial.root_path()) continue;
    if (int e = take_fault(fault::Step::CreateFolder)) return fail(e);
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    if (errno != EEXIST) return fail(errno);
    struct stat st {};
    if (::stat(partial.c_str(), &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  }
  return {};
}

// --- files ------------------------------------------------------------------

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::error_code> File::close() {
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone after close() whatever it returns; never retry.
  const int r = ::close(fd);
  if (int e = take_fault(fault::Step::Close)) return fail(e);
  if (r != 0 && errno != EINTR) return fail(errno);
  return {};
}

std::expected<File, std::error_code> create_exclusive(const std::filesystem::path& path, unsigned mode) {
  if (int e = take_fault(fault::Step::Create)) return fail(e);
  const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return fail(errno);
  return File(fd);
}

std::expected<void, std::error_code> write_all(File& file, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t allowed = write_allowance(bytes.size() - done);
    if (allowed == 0) {
      if (int e = take_fault(fault::Step::Write)) return fail(e);
    }
    const ssize_t n = ::write(file.fd(), bytes.data() + done, allowed);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return fail(EIO);
    spend_write_budget(static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::error_code> sync(File& file) {
  if (int e = take_fault(fault::Step::Sync)) return fail(e);
  if (::fsync(file.fd()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::error_code> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (int e = take_fault(fault::Step::Rename)) return fail(e);
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
  if (int e = take_fault(fault::Step::SyncFolder)) return fail(e);
  const std::filesystem::path target = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = open_retrying(target, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return fail(errno);
  File dir(fd);
  // Some file systems cannot flush a folder; that is no failure of the write.
  if (::fsync(dir.fd()) != 0 && errno != EINVAL && errno != EROFS) return fail(errno);
  return {};
}

void remove_quietly(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

BufferedFile::BufferedFile(File& file, std::size_t capacity) : file_(file), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

std::expected<void, std::error_code> BufferedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Large writes skip the copy.
    if (buffer_.empty() && bytes.size() >= capacity_) return write_all(file_, bytes);
    const std::size_t take = std::min(capacity_ - buffer_.size(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (buffer_.size() == capacity_) {
      if (auto r = flush(); !r) return r;
    }
  }
  return {};
}

std::expected<void, std::error_code> BufferedFile::flush() {
  if (buffer_.empty()) return {};
  auto r = write_all(file_, buffer_);
  buffer_.clear();
  return r;
}

std::expected<void, std::error_code> publish(File& file, const std::filesystem::path& temp,
                                             const std::filesystem::path& target) {
  std::expected<void, std::error_code> step = sync(file);
  if (step) step = file.close();
  if (step) step = rename_replace(temp, target);
  if (!step) {
    (void)file.close();  // a failed close is already the error being returned
    remove_quietly(temp);
    return step;
  }
  return sync_folder(target.parent_path());
}

std::expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const int fd = open_retrying(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return fail(errno);
  File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(EFBIG);
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return fail(EFBIG);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

namespace fault {

void arm(const Plan& plan) {
  std::lock_guard lock(g_fault_mutex);
  g_plan = plan;
  g_armed.store(true, std::memory_order_relaxed);
}

void disarm() {
  std::lock_guard lock(g_fault_mutex);
  g_plan.reset();
  g_armed.store(false, std::memory_order_relaxed);
}

}  // namespace fault
}  // namespace sacd_core::io
