#pragma once
// The one layer every file the library writes goes through: exclusive
// creation, writing every byte, flushing a file and its folder to the storage
// device, renaming over a target, quiet removal, and bounded reads of small
// files. Backups, markers, settings and rewritten images all use it, so a
// test can make any one step fail (see `fault`) and watch what is left behind;
// unarmed, a fault point costs one relaxed atomic load.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sacd_core::io {

// Creates `folder` and every missing ancestor, new folders with `mode`
// (before the umask). An existing folder, or a symbolic link to one, is fine;
// anything else in the way fails with ENOTDIR.
std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder, unsigned mode);

// Creates the one folder `folder` with `mode`; its parent must exist. A name
// that is already taken (by anything) fails with EEXIST, which is how a
// caller claims a fresh folder.
std::expected<void, std::error_code> create_folder(const std::filesystem::path& folder, unsigned mode);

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

// Where creating folders inside a chosen one stopped, and why.
struct FolderFailure {
  std::filesystem::path level;  // the base, or the base joined with the levels up to the failing one
  std::error_code error;
};

// Creates the levels of the relative path `below` inside the existing folder
// `base`, each missing one with `mode`, and gives the innermost level held
// open (`base` itself when `below` is empty). `base` is a folder someone
// chose, so links in it are followed; no level of `below` ever is: each is
// made with mkdirat and opened with O_NOFOLLOW|O_DIRECTORY from the level
// above, so a link in the way (to a folder or dangling) fails with ELOOP and
// anything else that is not a folder with ENOTDIR. An absolute `below` or one
// holding ".." fails with EINVAL, naming `base`.
std::expected<File, FolderFailure> create_folders_inside(const std::filesystem::path& base,
                                                         const std::filesystem::path& below, unsigned mode);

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

// Renames `from` to `to` only while nothing has the name `to` (EEXIST
// otherwise): in one step where the file system can refuse within the
// rename, else by a hard link and the removal of `from`; a file system
// that has neither leaves a check just before the rename.
std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                       const std::filesystem::path& to);

// Flushes a folder's entries to the storage device (after a rename into it).
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);

// Removes a file, ignoring every error.
void remove_quietly(const std::filesystem::path& path) noexcept;

// The same steps inside a folder held open (as `create_folders_inside` gives
// it): each `name` is one entry of that folder, so whatever later becomes of
// the path that led to the folder (renamed, a link put in its place) the
// files are made, renamed and removed in the folder that was opened and
// nowhere else. A name of more than one component, "." or ".." fails with
// EINVAL. The fault points are those of the path forms. `read_back` opens
// the new file for reading too (a scratch file read again later).
std::expected<File, std::error_code> create_exclusive_at(const File& folder, const std::filesystem::path& name,
                                                         unsigned mode, bool read_back = false);
std::expected<void, std::error_code> rename_replace_at(const File& folder, const std::filesystem::path& from,
                                                       const std::filesystem::path& to);
std::expected<void, std::error_code> rename_no_replace_at(const File& folder, const std::filesystem::path& from,
                                                          const std::filesystem::path& to);
void remove_quietly_at(const File& folder, const std::filesystem::path& name) noexcept;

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

enum class Follow { Links, NoLinks };

// Opens an existing regular file for reading, or for reading and writing;
// never creates one. The open does not block on a FIFO; anything but a
// regular file fails with EINVAL (a folder with EISDIR). With NoLinks a
// symbolic link in the last component fails (ELOOP).
std::expected<File, std::error_code> open_existing(const std::filesystem::path& path, bool for_writing,
                                                   Follow follow = Follow::Links);

// Reads at `offset` until `out` is full or the file ends, repeating
// interrupted and partial reads; the count read (short only at the end).
std::expected<std::size_t, std::error_code> pread_all(File& file, std::uint64_t offset, std::span<std::uint8_t> out);

// Writes every byte at `offset`, repeating interrupted and partial writes.
std::expected<void, std::error_code> pwrite_all(File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// Sets the file's length.
std::expected<void, std::error_code> truncate(File& file, std::uint64_t length);

// The length of an open file.
std::expected<std::uint64_t, std::error_code> file_length(File& file);

// What names a file on this system: its device and inode numbers.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};
// Of the file `path` names, following links.
std::expected<FileId, std::error_code> file_id(const std::filesystem::path& path);
std::expected<FileId, std::error_code> file_id(File& file);

// The full paths of a folder's entries ("." and ".." left out), in the order
// the system gives them. A folder that cannot be opened or read fails: an
// empty list always means an empty folder.
std::expected<std::vector<std::filesystem::path>, std::error_code> list_folder(const std::filesystem::path& folder);

// An exclusive hold on an image file against other holders (every writer of
// images takes one); released when the value goes away. It is an flock(2)
// lock, which survives closing other descriptors of the same file.
class ImageLock {
 public:
  ImageLock() = default;
  explicit ImageLock(File file) : file_(std::move(file)) {}
  bool held() const { return file_.is_open(); }

 private:
  File file_;
};

// Takes the lock on the file `path` names now. A lock held elsewhere fails
// with EWOULDBLOCK at once; a file replaced under the name while the lock was
// being taken is locked again under the new file.
std::expected<ImageLock, std::error_code> lock_image(const std::filesystem::path& path);

// What stands at a path a writer is about to create or replace, links
// followed. A link that leads nowhere counts as something other than a
// regular file: replacing it would replace the link, not what it names.
enum class Occupant { Nothing, RegularFile, Folder, Other };
Occupant occupant(const std::filesystem::path& path);

// Reads a whole regular file of at most `max_bytes` bytes. Refuses anything
// that is not a regular file (without blocking on a pipe) and larger files
// (EFBIG).
std::expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

// This process's id.
std::uint32_t process_id();

// The wall clock and the pause between retries; tests put their own in.
namespace clock {

// Microseconds reach far enough either side of 1970 for any date a test sets.
using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

TimePoint now();
void sleep_for(std::chrono::milliseconds pause);

using NowFn = std::function<TimePoint()>;
using SleepFn = std::function<void(std::chrono::milliseconds)>;
// An empty function puts the system's back.
void set_now(NowFn fn);
void set_sleep(SleepFn fn);

}  // namespace clock

__extension__ typedef unsigned __int128 u128;

// Nanoseconds since 1970-01-01 00:00:00 UTC of `clock::now()`; 0 when the
// clock reads earlier.
u128 unix_time_ns();
// The same from a clock reading in seconds and nanoseconds since 1970.
u128 unix_time_ns(std::int64_t seconds, std::int64_t nanoseconds);

// Suffixes handed out so far by this process.
extern std::atomic<std::uint64_t> UNIQUE_SUFFIX_COUNTER;

// "<process id>-<counter before this call>-<nanoseconds since 1970>", in
// decimal without leading zeros: a temporary name no other write of this
// process, of another process, or of a later process reusing the id makes.
std::string unique_suffix();
// The suffix text from its three parts.
std::string format_suffix(std::uint32_t process_id, std::uint64_t counter, u128 unix_ns);

struct AtomicWriteOptions {
  unsigned file_mode = 0666;    // permissions of the new file (before the umask)
  unsigned folder_mode = 0777;  // permissions of folders created on the way
};

// Writes a whole file so that a reader sees the old file or the new one,
// never a mixture: creates the target's missing parent folders, writes
// `bytes` to "<path>.<unique_suffix>.tmp" (created exclusively), flushes it,
// renames it over `path` and flushes the folder. On failure the temporary
// file is removed, the target is left as it was and the error of the failed
// step is returned. A failure to flush the folder after the rename is
// reported too, though the target then already holds the new bytes.
std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path,
                                                  std::span<const std::uint8_t> bytes,
                                                  const AtomicWriteOptions& options = {});
std::expected<void, std::error_code> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                                  const AtomicWriteOptions& options = {});

// Test hook: makes one step of the file operations above fail once, or
// kills the process there (to prove what a crash at that step leaves).
namespace fault {

enum class Step { CreateFolder, Create, Write, Sync, Close, Rename, SyncFolder, Open, Read, Truncate, List, Lock };
// Fail: the step reports `error`. Kill: SIGKILL this process at the step.
// Call: run `call` just before the step, which then goes ahead (a test
// changes a file under the operation).
enum class Action { Fail, Kill, Call };

struct Plan {
  Step step;
  int error;                      // the errno the step reports
  std::size_t write_budget = 0;   // Step::Write: bytes accepted before the failure
  std::size_t skip = 0;           // runs of the step (Write: whole write calls) let through first
  Action action = Action::Fail;
  std::function<void()> call = {};
  bool sticky = false;            // Fail: every later run fails too, until disarmed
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
