#pragma once
// The one reading layer of the DSDIFF readers: an 8192-byte buffered reader
// over the io wing's ReadFile (regular files only, opened without blocking,
// closed when the reader goes), and the strict readers' cursor that names
// every read so a short one can say what ran out.
#include <cstddef>
#include <cstdint>
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/io/file.hpp"

namespace sacd_core::audio::container::reader {

// The kind of an input/output failure.
enum class IoKind : std::uint8_t { Truncated, NotFound, PermissionDenied, Other };

std::string_view name(IoKind kind);
// Truncated from a short read, NotFound and PermissionDenied from the
// platform's error, Other for everything else.
IoKind io_kind(const sacd_core::error::SacdError& e);

class BufferedReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  // Skips read and discard in pieces of at most this many bytes.
  static constexpr std::size_t kSkipPiece = 4096;

  static std::expected<BufferedReader, sacd_core::error::SacdError> open(const std::filesystem::path& path);

  // The file's length when it was opened.
  std::uint64_t file_size() const { return file_.size(); }
  // The file offset of the next byte delivered.
  std::uint64_t position() const { return pos_; }

  // Exactly out.size() bytes; Truncated when the file ends first.
  std::expected<void, IoKind> read_exact(std::span<std::uint8_t> out);
  // As many bytes as the file still holds, up to out.size().
  std::expected<std::size_t, IoKind> read_up_to(std::span<std::uint8_t> out);
  // Reads and discards n bytes; Truncated when the file ends first.
  std::expected<void, IoKind> skip_reading(std::uint64_t n);
  // n bytes into memory. The buffer grows as bytes arrive and never reserves
  // a claimed size, so a forged size in a small file costs nothing; running
  // out of memory is Other.
  std::expected<std::vector<std::uint8_t>, IoKind> take(std::uint64_t n);
  // Moves to an absolute offset, dropping the buffer.
  std::expected<void, IoKind> seek(std::uint64_t offset);

 private:
  explicit BufferedReader(file::ReadFile file);
  std::expected<void, IoKind> fill();

  file::ReadFile file_;
  std::vector<std::uint8_t> buf_;
  std::size_t at_ = 0;   // next byte in buf_
  std::size_t len_ = 0;  // bytes held in buf_
  std::uint64_t pos_ = 0;
};

// Moves the reader n bytes forward from its position, dropping its buffer;
// false when that fails or n is negative.
bool skip_forward(BufferedReader& reader, std::int64_t n);

// A failed strict read: what was being read and the kind of failure.
struct ReadFail {
  IoKind kind = IoKind::Other;
  std::string_view reading;  // a static text naming the step
};

// The strict readers' cursor: every read names its step.
class Cursor {
 public:
  explicit Cursor(BufferedReader& reader) : r_(reader) {}
  std::uint64_t position() const { return r_.position(); }
  std::expected<void, ReadFail> read(std::span<std::uint8_t> out, std::string_view reading);
  std::expected<std::array<std::uint8_t, 4>, ReadFail> id(std::string_view reading);
  std::expected<std::uint16_t, ReadFail> u16(std::string_view reading);
  std::expected<std::uint32_t, ReadFail> u32(std::string_view reading);
  std::expected<std::uint64_t, ReadFail> u64(std::string_view reading);
  std::expected<void, ReadFail> skip(std::uint64_t n, std::string_view reading);
  std::expected<std::vector<std::uint8_t>, ReadFail> take(std::uint64_t n, std::string_view reading);
  // The next id, or nothing at a clean end of the file; 1 to 3 bytes left
  // are Truncated.
  std::expected<std::optional<std::array<std::uint8_t, 4>>, ReadFail> id_or_eof(std::string_view reading);

 private:
  BufferedReader& r_;
};

// The id as 4 bytes.
std::array<std::uint8_t, 4> id_bytes(std::string_view id);
// Whether 4 bytes are the id `id`.
bool is_id(const std::array<std::uint8_t, 4>& b, std::string_view id);
// `[65, 66, 67, 68]`.
std::string byte_list(const std::array<std::uint8_t, 4>& b);
// a + b, held at the largest value.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b);
// A size and its pad byte.
inline std::uint64_t padded(std::uint64_t size) { return sat_add(size, size % 2); }

}  // namespace sacd_core::audio::container::reader
