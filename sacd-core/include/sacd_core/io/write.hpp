#pragma once
// The one layer every file the library writes goes through: exclusive
// creation, writing every byte, flushing a file and its folder to the storage
// device, renaming over a target, quiet removal, and bounded reads of small
// files. Backups, markers, settings and rewritten images all use it, so a
// test can make any one step fail (see `fault`) and watch what is left behind;
// unarmed, a fault point costs one relaxed atomic load.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace sacd_core::io {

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

// Gathers writes into blocks of `capacity` bytes before handing them to the
// file; a write of at least a block with nothing pending goes straight
// through. The file must outlive the buffer.
class BufferedFile {
 public:
  BufferedFile(File& file, std::size_t capacity);
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes);
  // Hands the pending bytes to the file.
  std::expected<void, std::error_code> flush();

 private:
  File& file_;
  std::size_t capacity_;
  std::vector<std::uint8_t> buffer_;
};

// Makes a file written under the temporary name `temp` the file `target`:
// flushes it to the storage device, closes it, renames it over `target`, then
// flushes the folder. A failure before the rename removes `temp` and leaves
// `target` as it was; a failed folder flush is reported although `target`
// already holds the new bytes.
std::expected<void, std::error_code> publish(File& file, const std::filesystem::path& temp,
                                             const std::filesystem::path& target);

// Reads a whole regular file of at most `max_bytes` bytes. Refuses anything
// that is not a regular file (without blocking on a pipe) and larger files
// (EFBIG).
std::expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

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
}  // namespace sacd_core::io
