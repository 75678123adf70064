#pragma once
// The few operating-system services the helpers need, in one place: the
// per-user configuration base folder, exclusive file creation, flushing a file
// and its folder to the storage device, renaming over a target, bounded reads
// of small files, the process id and the system clock.
//
// Every file operation passes a fault point that tests can arm (see `fault`)
// to make that step fail; unarmed, the points cost one relaxed atomic load.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace sacd_desktop::platform {

__extension__ typedef unsigned __int128 u128;

// The folder under which the per-user configuration folder lives:
// "APPDATA" when it is set, non-empty and valid UTF-8; otherwise
// $XDG_CONFIG_HOME when it is an absolute path; otherwise ~/.config (home
// from $HOME when absolute, else the password database). Empty when no home
// can be found. Never the shared temporary folder: it is writable by every
// user on this platform.
std::filesystem::path config_base();

// Creates `folder` and every missing ancestor, new folders with `mode`
// (before the umask). An existing folder, or a symbolic link to one, is fine;
// anything else in the way fails with ENOTDIR.
std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder, unsigned mode);

// An open file descriptor, closed when the object goes away.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes now and reports the close's error (a delayed write error surfaces here).
  std::expected<void, std::error_code> close();

 private:
  int fd_ = -1;
};

// Creates a new file for writing; fails when anything (a symbolic link
// included) already has that name.
std::expected<File, std::error_code> create_exclusive(const std::filesystem::path& path, unsigned mode);

// Writes every byte, repeating interrupted and partial writes; a write that
// accepts nothing is an error.
std::expected<void, std::error_code> write_all(File& file, std::span<const std::uint8_t> bytes);

// Flushes the file's data and metadata to the storage device.
std::expected<void, std::error_code> sync(File& file);

// Renames `from` to `to`, replacing an existing file at `to`.
std::expected<void, std::error_code> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries to the storage device (after a rename into it).
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);

// Removes a file, ignoring every error.
void remove_quietly(const std::filesystem::path& path) noexcept;

// Reads a whole regular file of at most `max_bytes` bytes. Refuses anything
// that is not a regular file (without blocking on a pipe) and larger files
// (EFBIG).
std::expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

std::uint32_t process_id();

// Nanoseconds since 1970-01-01 00:00:00 UTC of the system clock; 0 when the
// clock reads earlier.
u128 unix_time_ns();
// The same from a clock reading in seconds and nanoseconds since 1970.
u128 unix_time_ns(std::int64_t seconds, std::int64_t nanoseconds);

// Test hook: makes one step of the file operations above fail once.
namespace fault {

enum class Step { CreateFolder, Create, Write, Sync, Close, Rename, SyncFolder };

struct Plan {
  Step step;
  int error;                      // the errno the step reports
  std::size_t write_budget = 0;   // Step::Write: bytes accepted before the failure
};

// Arms one fault; the step fails the next time it runs, and the fault is spent.
void arm(const Plan& plan);
void disarm();

class Scoped {
 public:
  explicit Scoped(const Plan& plan) { arm(plan); }
  ~Scoped() { disarm(); }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
};

}  // namespace fault
}  // namespace sacd_desktop::platform
