/*
 * Wraps POSIX file calls so that failures come back as std::error_code values, and builds
 * whole-file replacement on top of them. atomic_write creates missing folders, writes a uniquely
 * named temporary file beside the target and hands it to publish, which syncs, closes and renames
 * it and then syncs the folder. Many operations first ask take_fault whether an armed fault should
 * strike at that step; the plan is shared under g_fault_mutex. The replaceable clock is shared
 * under g_clock_mutex and supplies the time part of the temporary names.
 */
#include "sacd_core/io/write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace sacd_core::io {
namespace {

std::error_code errno_code(int e) { return {e, std::generic_category()}; }
std::unexpected<std::error_code> fail(int e) { return std::unexpected(errno_code(e)); }

// --- fault points -----------------------------------------------------------

std::atomic<bool> g_armed{false};
// Guards g_plan. g_armed is only a quick test made without the lock, so code that passes it must
// look at g_plan again under the mutex: the plan may have been spent in between.
std::mutex g_fault_mutex;
std::optional<fault::Plan> g_plan;

// Returns the errno to report when the armed fault is for `step`, spending
// it; a runs still to be skipped lets this one through. A kill never returns.
int take_fault(fault::Step step) {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  std::function<void()> call;
  {
    std::lock_guard lock(g_fault_mutex);
    if (!g_plan || g_plan->step != step) return 0;
    // With skip at 2, the first two matching calls pass and the third one is struck.
    if (g_plan->skip > 0) {
      --g_plan->skip;
      return 0;
    }
    if (g_plan->action == fault::Action::Kill) ::raise(SIGKILL);
    const int e = g_plan->error;
    // A sticky failure stays armed and strikes every later matching call until disarm or a new
    // plan replaces it.
    if (g_plan->sticky && g_plan->action == fault::Action::Fail) return e;
    // The callback is moved out and run after the lock is released. The mutex is not recursive, so
    // a callback that armed a new plan or reached another fault point would otherwise deadlock.
    if (g_plan->action == fault::Action::Call) call = std::move(g_plan->call);
    g_plan.reset();
    g_armed.store(false, std::memory_order_relaxed);
    if (!call) return e;
  }
  call();
  return 0;
}

// For Step::Write: whether this whole write call is one of the calls to let
// through untouched (spending one of them).
bool write_call_skipped() {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(g_fault_mutex);
  if (!g_plan || g_plan->step != fault::Step::Write || g_plan->skip == 0) return false;
  // Here skip counts whole write_all or pwrite_all calls, not the rounds of their loop, which is
  // why the loop asks only once.
  --g_plan->skip;
  return true;
}

// For Step::Write: how many of `wanted` bytes may still be written before the
// armed failure; `wanted` when no write fault is armed.
std::size_t write_allowance(std::size_t wanted) {
  if (!g_armed.load(std::memory_order_relaxed)) return wanted;
  std::lock_guard lock(g_fault_mutex);
  if (!g_plan || g_plan->step != fault::Step::Write) return wanted;
  return std::min(wanted, g_plan->write_budget);
}

// Charges the bytes really written, which may be fewer than write_allowance granted when the
// system call was short.
void spend_write_budget(std::size_t written) {
  if (!g_armed.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(g_fault_mutex);
  if (g_plan && g_plan->step == fault::Step::Write) g_plan->write_budget -= written;
}

// openat(2), repeated while a signal interrupts it; -1 with errno on failure.
int open_retrying_at(int folder, const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // O_CLOEXEC is added to every open made here, so the descriptor does not leak into a program
    // started by exec.
    fd = ::openat(folder, path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  return open_retrying_at(AT_FDCWD, path, flags, mode);
}

// The names the "_at" forms take: one entry of the folder, never a path
// that could lead out of it.
bool one_entry(const std::filesystem::path& name) {
  // Comparing with filename() rejects anything holding a separator: "a/b" has the filename "b",
  // and "a/" has an empty one.
  return !name.empty() && name == name.filename() && name != "." && name != "..";
}

std::expected<File, std::error_code> create_exclusive_in(int folder, const std::filesystem::path& path, unsigned mode,
                                                         bool read_back = false) {
  if (int e = take_fault(fault::Step::Create)) return fail(e);
  // A file that is to be checked with pread_all after writing needs read access too.
  const int access = read_back ? O_RDWR : O_WRONLY;
  // O_EXCL makes the call fail with EEXIST when the name is taken, even by a dangling link, so an
  // existing file is never opened or overwritten.
  const int fd = open_retrying_at(folder, path, access | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return fail(errno);
  return File(fd);
}

std::expected<void, std::error_code> rename_replace_in(int folder, const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
  if (int e = take_fault(fault::Step::Rename)) return fail(e);
  if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::error_code> rename_no_replace_in(int folder, const std::filesystem::path& from,
                                                          const std::filesystem::path& to) {
  if (int e = take_fault(fault::Step::Rename)) return fail(e);
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These errors can mean that the kernel or the file system does not support RENAME_NOREPLACE, so
  // another way is tried. Any other error, EEXIST above all, is the final answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail(errno);
  // A hard link also refuses a name that is taken, so it keeps the no-replace rule. The file then
  // has both names until the old one is removed.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
    ::unlinkat(folder, from.c_str(), 0);
    return {};
  }
  // Only a file system without hard links goes on to the plain rename; a taken target ends here
  // with EEXIST.
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return fail(errno);
  struct stat st {};
  // The entry itself is examined, not what it points to, so a dangling link at `to` also counts as
  // taken.
  if (::fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return fail(EEXIST);
  if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace

// --- folders ----------------------------------------------------------------

std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder, unsigned mode) {
  if (folder.empty()) return {};
  // Walk from the root down so each missing level is created with `mode`.
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // The root needs no creating, and a trailing slash yields an empty last part. For "/x/y/" the
    // calls are therefore mkdir "/x" and mkdir "/x/y".
    if (part.empty() || part == partial.root_path()) continue;
    if (int e = take_fault(fault::Step::CreateFolder)) return fail(e);
    if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) == 0) continue;
    if (errno != EEXIST) return fail(errno);
    struct stat st {};
    // EEXIST only says that something has the name. stat follows links, so a link to a folder is
    // accepted as a level, while a file ends the walk with ENOTDIR.
    if (::stat(partial.c_str(), &st) != 0) return fail(errno);
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  }
  return {};
}

// Creates the levels of `below` one at a time, each relative to the open descriptor of the level
// before, and returns the last one open. Since no link is followed below `base`, swapping a level
// for a link cannot lead the walk elsewhere. An existing folder is accepted, and an empty `below`
// returns `base` itself. A failure names the level concerned.
std::expected<File, FolderFailure> create_folders_inside(const std::filesystem::path& base,
                                                         const std::filesystem::path& below, unsigned mode) {
  auto failed = [](std::filesystem::path level, int e) {
    return std::unexpected(FolderFailure{std::move(level), errno_code(e)});
  };
  File level(open_retrying(base, O_RDONLY | O_DIRECTORY));
  if (!level.is_open()) return failed(base, errno);
  std::filesystem::path at = base;
  for (const auto& part : below) {
    if (part.empty() || part == ".") continue;
    // A parent step or an absolute part would leave `base`; the refusal is reported against
    // `base`, not against the part.
    if (part == ".." || part.has_root_path()) return failed(base, EINVAL);
    at /= part;
    if (int e = take_fault(fault::Step::CreateFolder)) return failed(at, e);
    if (::mkdirat(level.fd(), part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return failed(at, errno);
    int next;
    do {
      next = ::openat(level.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (next < 0 && errno == EINTR);
    if (next < 0) {
      int e = errno;
      // The kernel reports a link here as ELOOP or ENOTDIR depending on
      // where it points; the entry itself says which it is.
      struct stat st {};
      if (::fstatat(level.fd(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) e = ELOOP;
        else if (!S_ISDIR(st.st_mode)) e = ENOTDIR;
      }
      return failed(at, e);
    }
    // The assignment closes the previous level, so only the current folder stays open. Its
    // descriptor had to last until here because mkdirat, openat and fstatat all resolve `part`
    // against it.
    level = File(next);
  }
  return level;
}

// Unlike create_folders this makes one level only: the parent must exist, and a folder that is
// already there is an EEXIST error. The caller can thus tell that it made the folder itself.
std::expected<void, std::error_code> create_folder(const std::filesystem::path& folder, unsigned mode) {
  if (int e = take_fault(fault::Step::CreateFolder)) return fail(e);
  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0) return fail(errno);
  return {};
}

// --- files ------------------------------------------------------------------

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    // Giving up the source's descriptor keeps its destructor from closing the file that now
    // belongs here.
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
  // Cleared before the system call so that neither the destructor nor a second close() touches the
  // number again; by then it could belong to another file. A second close() returns success.
  fd_ = -1;
  // The descriptor is gone after close() whatever it returns; never retry.
  const int r = ::close(fd);
  if (int e = take_fault(fault::Step::Close)) return fail(e);
  if (r != 0 && errno != EINTR) return fail(errno);
  return {};
}

std::expected<File, std::error_code> create_exclusive(const std::filesystem::path& path, unsigned mode) {
  return create_exclusive_in(AT_FDCWD, path, mode);
}

// The name is looked up in the open folder rather than through a path, so the file lands there
// even if the folder has since been renamed.
std::expected<File, std::error_code> create_exclusive_at(const File& folder, const std::filesystem::path& name,
                                                         unsigned mode, bool read_back) {
  if (!one_entry(name)) return fail(EINVAL);
  return create_exclusive_in(folder.fd(), name, mode, read_back);
}

namespace {

// One loop for write(2) and pwrite(2): `at` is the offset, or nothing to
// write at the file's position.
std::expected<void, std::error_code> write_loop(File& file, std::optional<std::uint64_t> at,
                                                std::span<const std::uint8_t> bytes) {
  // Decided once for the whole call; a skipped call ignores the byte budget and does not reduce
  // it.
  const bool skipped = write_call_skipped();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t allowed = skipped ? bytes.size() - done : write_allowance(bytes.size() - done);
    // The budget is used up, so the fault is due. With a budget of 10 and 25 bytes to write, the
    // first round writes up to 10 bytes and, once those are gone, this branch reports the error
    // with 10 bytes in the file. If the fault was a callback instead, take_fault returns 0 and has
    // cleared the plan, so the next round may write the rest.
    if (allowed == 0) {
      if (int e = take_fault(fault::Step::Write)) return fail(e);
      continue;
    }
    const ssize_t n = at ? ::pwrite(file.fd(), bytes.data() + done, allowed, static_cast<off_t>(*at + done))
                         : ::write(file.fd(), bytes.data() + done, allowed);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A write that accepts nothing without an error would otherwise keep the loop going forever.
    if (n == 0) return fail(EIO);
    if (!skipped) spend_write_budget(static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<void, std::error_code> write_all(File& file, std::span<const std::uint8_t> bytes) {
  return write_loop(file, std::nullopt, bytes);
}

std::expected<void, std::error_code> pwrite_all(File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Subtracting from the maximum avoids a wrapping sum and keeps every offset that the loop
  // computes within off_t.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - bytes.size()) return fail(EFBIG);
  return write_loop(file, offset, bytes);
}

// Fills `out` from the given offset without moving the file's position. Reaching the end of the
// file is not an error: the count returned is then smaller than the span, and the caller has to
// compare the two.
std::expected<std::size_t, std::error_code> pread_all(File& file, std::uint64_t offset, std::span<std::uint8_t> out) {
  if (int e = take_fault(fault::Step::Read)) return fail(e);
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - out.size()) return fail(EINVAL);
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(file.fd(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<void, std::error_code> truncate(File& file, std::uint64_t length) {
  if (int e = take_fault(fault::Step::Truncate)) return fail(e);
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return fail(EFBIG);
  int r;
  do {
    r = ::ftruncate(file.fd(), static_cast<off_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r != 0) return fail(errno);
  return {};
}

std::expected<std::uint64_t, std::error_code> file_length(File& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return fail(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<File, std::error_code> open_existing(const std::filesystem::path& path, bool for_writing,
                                                   Follow follow) {
  if (int e = take_fault(fault::Step::Open)) return fail(e);
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer. The type can only be
  // tested once the file is open, so it has to be set in advance.
  const int flags = (for_writing ? O_RDWR : O_RDONLY) | O_NONBLOCK | (follow == Follow::NoLinks ? O_NOFOLLOW : 0);
  const int fd = open_retrying(path, flags);
  if (fd < 0) return fail(errno);
  File file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  // The file has proved to be a regular one, so the flag is taken off again and the caller gets a
  // descriptor in ordinary blocking mode.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(errno);
  return file;
}

// Follows links, so two paths that reach the same file give equal ids. Device and inode are needed
// together because inode numbers repeat between file systems.
std::expected<FileId, std::error_code> file_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(errno);
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::expected<FileId, std::error_code> file_id(File& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return fail(errno);
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::expected<std::vector<std::filesystem::path>, std::error_code> list_folder(const std::filesystem::path& folder) {
  if (int e = take_fault(fault::Step::List)) return fail(e);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(errno);
  std::vector<std::filesystem::path> out;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call and saved before closedir can change it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int e = errno;
      ::closedir(dir);
      if (e != 0) return fail(e);
      return out;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    out.push_back(folder / std::string(name));
  }
}

std::expected<ImageLock, std::error_code> lock_image(const std::filesystem::path& path) {
  // A rename over the name between the open and the lock would leave us
  // holding a file nobody reaches under `path` any more: check, and lock the
  // new file. A name that keeps changing gives up.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = open_retrying(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return fail(errno);
    File file(fd);
    int r;
    do {
      // With LOCK_NB a lock held elsewhere is reported at once as an error instead of being waited
      // for.
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return fail(errno);
    if (int e = take_fault(fault::Step::Lock)) return fail(e);
    auto held = file_id(file);
    if (!held) return std::unexpected(held.error());
    // Compares the file that is locked with the file the path reaches now. A mismatch drops `file`
    // at the end of the round, which closes it and releases its lock before the next attempt.
    auto named = file_id(path);
    if (named && *named == *held) return ImageLock(std::move(file));
    // A name that is missing for the moment may be in the middle of a replacement, so it leads to
    // another attempt; other errors end the search.
    if (!named && named.error() != std::errc::no_such_file_or_directory) return std::unexpected(named.error());
  }
  return fail(EAGAIN);
}

std::expected<void, std::error_code> sync(File& file) {
  if (int e = take_fault(fault::Step::Sync)) return fail(e);
  if (::fsync(file.fd()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::error_code> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return rename_replace_in(AT_FDCWD, from, to);
}

// Fails with EEXIST when `to` is taken, where rename_replace would overwrite it.
std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
  return rename_no_replace_in(AT_FDCWD, from, to);
}

std::expected<void, std::error_code> rename_replace_at(const File& folder, const std::filesystem::path& from,
                                                       const std::filesystem::path& to) {
  if (!one_entry(from) || !one_entry(to)) return fail(EINVAL);
  return rename_replace_in(folder.fd(), from, to);
}

std::expected<void, std::error_code> rename_no_replace_at(const File& folder, const std::filesystem::path& from,
                                                          const std::filesystem::path& to) {
  if (!one_entry(from) || !one_entry(to)) return fail(EINVAL);
  return rename_no_replace_in(folder.fd(), from, to);
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
  if (int e = take_fault(fault::Step::SyncFolder)) return fail(e);
  // The parent path of a bare file name is empty and stands for the current folder.
  const std::filesystem::path target = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = open_retrying(target, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return fail(errno);
  File dir(fd);
  // Some file systems cannot flush a folder; that is no failure of the write.
  if (::fsync(dir.fd()) != 0 && errno != EINVAL && errno != EROFS) return fail(errno);
  return {};
}

void remove_quietly(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

void remove_quietly_at(const File& folder, const std::filesystem::path& name) noexcept {
  if (one_entry(name)) ::unlinkat(folder.fd(), name.c_str(), 0);
}

// Keeps a reference, so the File must outlive this object.
BufferedFile::BufferedFile(File& file, std::size_t capacity) : file_(file), capacity_(capacity) {
  buffer_.reserve(capacity_);
}

// Bytes that do not fill the buffer stay in it until more arrive or flush() is called, so a last
// flush() is needed before the file is synced or closed. With a capacity of 8 and 5 bytes held,
// writing 20 bytes copies 3, flushes 8 and then writes the remaining 17 directly.
std::expected<void, std::error_code> BufferedFile::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Large writes skip the copy.
    if (buffer_.empty() && bytes.size() >= capacity_) return write_all(file_, bytes);
    // Topping up the buffer before anything is written directly keeps the bytes in order.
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
  // Emptied even after a failure, because part of the content may already be in the file and a
  // second flush would write it again.
  buffer_.clear();
  return r;
}

// The order matters: the content is flushed before the rename, so that the target name should not
// come to refer to data that was never stored, and a failed close is noticed while the old target
// is still in place. If any of these steps fails, the temporary file is removed and the target
// stays as it was.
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
  // The rename has been done by now, so an error from here means that the new content is in place
  // but its folder entry may not survive a crash.
  return sync_folder(target.parent_path());
}

Occupant occupant(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return Occupant::RegularFile;
    return S_ISDIR(st.st_mode) ? Occupant::Folder : Occupant::Other;
  }
  // stat fails on a dangling link although the name is taken; lstat sees the link itself, which is
  // reported as Other.
  return ::lstat(path.c_str(), &st) == 0 ? Occupant::Other : Occupant::Nothing;
}

std::expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto file = open_existing(path, false);
  if (!file) return std::unexpected(file.error());
  auto length = file_length(*file);
  if (!length) return std::unexpected(length.error());
  // Refuses a file that is too large before reading any of it; one of exactly max_bytes is
  // accepted.
  if (*length > max_bytes) return fail(EFBIG);
  const int fd = file->fd();
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    // Checked again while reading because the file may have grown since its length was taken.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return fail(EFBIG);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// --- process, clock and temporary names -----------------------------------

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

namespace clock {
namespace {
std::mutex g_clock_mutex;
NowFn g_now;
SleepFn g_sleep;
}  // namespace

TimePoint now() {
  {
    std::lock_guard lock(g_clock_mutex);
    // The replacement runs while the mutex is held, so it must not call back into this clock.
    if (g_now) return g_now();
  }
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

void sleep_for(std::chrono::milliseconds pause) {
  SleepFn fn;
  {
    std::lock_guard lock(g_clock_mutex);
    // Copied so that the pause happens without the lock; otherwise it would block now() and the
    // setters in other threads for its whole length.
    fn = g_sleep;
  }
  if (fn) return fn(pause);
  std::this_thread::sleep_for(pause);
}

void set_now(NowFn fn) {
  std::lock_guard lock(g_clock_mutex);
  g_now = std::move(fn);
}

void set_sleep(SleepFn fn) {
  std::lock_guard lock(g_clock_mutex);
  g_sleep = std::move(fn);
}

}  // namespace clock

// Times before the epoch become 0. The product is formed in 128 bits because seconds times a
// thousand million can exceed 64 bits.
u128 unix_time_ns(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0 || nanoseconds < 0) return 0;
  return static_cast<u128>(seconds) * 1'000'000'000u + static_cast<u128>(nanoseconds);
}

u128 unix_time_ns() {
  const std::int64_t us = clock::now().time_since_epoch().count();
  if (us < 0) return 0;
  // Splits microseconds into whole seconds and the rest in nanoseconds: 1,500,250 becomes 1 second
  // and 500,250,000 nanoseconds.
  return unix_time_ns(us / 1'000'000, (us % 1'000'000) * 1000);
}

std::atomic<std::uint64_t> UNIQUE_SUFFIX_COUNTER{0};

namespace {

std::string u128_decimal(u128 v) {
  if (v == 0) return "0";
  std::string digits;
  while (v != 0) {
    // Digits come out lowest first, so 120 is collected as "021" and reversed on return.
    digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return {digits.rbegin(), digits.rend()};
}

}  // namespace

// For process 42, counter 7 and time 1500 the result is "42-7-1500".
std::string format_suffix(std::uint32_t process_id, std::uint64_t counter, u128 unix_ns) {
  return fmt::format("{}-{}-{}", process_id, counter, u128_decimal(unix_ns));
}

std::string unique_suffix() {
  // The counter keeps two names apart when one process asks for both within the same clock tick.
  // Relaxed order is enough, since only the distinctness of the values matters.
  const std::uint64_t counter = UNIQUE_SUFFIX_COUNTER.fetch_add(1, std::memory_order_relaxed);
  return format_suffix(process_id(), counter, unix_time_ns());
}

// Replaces the content of `path` as a whole: the old file stays in place until the finished new
// one is renamed over it. Missing parent folders are created first and are left behind if a later
// step fails.
std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes,
                                                  const AtomicWriteOptions& options) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    if (auto made = create_folders(folder, options.folder_mode); !made) return made;
  }

  // Appended piece by piece: `"." + std::string` makes GCC 12 warn
  // (-Wrestrict, a false positive) in optimised builds.
  std::filesystem::path temp = path;
  // The suffix goes onto the full target path, so "d/x" becomes something like
  // "d/x.42-7-1500.tmp". Staying in the same folder matters because a rename cannot cross file
  // systems.
  temp += ".";
  temp += unique_suffix();
  temp += ".tmp";

  // If the name is already taken this fails and returns without removing anything, since the file
  // found there is not ours.
  auto file = create_exclusive(temp, options.file_mode);
  if (!file) return std::unexpected(file.error());

  // From here on the temporary file is ours: every failure removes it.
  if (auto written = write_all(*file, bytes); !written) {
    (void)file->close();
    remove_quietly(temp);
    return written;
  }
  return publish(*file, temp, path);
}

std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                                  const AtomicWriteOptions& options) {
  return atomic_write(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options);
}

namespace fault {

// Replaces any plan armed before, along with what was left of its skips and budget.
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
