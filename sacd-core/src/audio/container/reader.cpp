/*
 * Buffers reads from a file and takes big-endian fields out of it. BufferedReader keeps a window
 * of the file in buf_, unread from at_ to len_, while pos_ counts bytes handed out, so the file
 * itself stands ahead of pos_ by what is still buffered. Reads go through read_up_to, which
 * reports an end of file as a short count; read_exact, take and skip_reading turn that into
 * Truncated. Cursor attaches to each failure the caller's text for what was being read.
 */
#include "sacd_core/audio/container/reader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace sacd_core::audio::container::reader {

std::string_view name(IoKind kind) {
  switch (kind) {
    case IoKind::Truncated: return "Truncated";
    case IoKind::NotFound: return "NotFound";
    case IoKind::PermissionDenied: return "PermissionDenied";
    case IoKind::Other: return "Other";
  }
  return "Other";
}

// Truncated is an error type of its own, not an Io kind, hence the separate test; whatever is
// neither becomes Other.
IoKind io_kind(const sacd_core::error::SacdError& e) {
  if (e.get_if<sacd_core::error::SacdError::Truncated>() != nullptr) return IoKind::Truncated;
  if (const auto* io = e.get_if<sacd_core::error::SacdError::Io>()) {
    switch (io->kind) {
      case sacd_core::error::SacdError::Io::Kind::NotFound: return IoKind::NotFound;
      case sacd_core::error::SacdError::Io::Kind::PermissionDenied: return IoKind::PermissionDenied;
      case sacd_core::error::SacdError::Io::Kind::Other: return IoKind::Other;
    }
  }
  return IoKind::Other;
}

BufferedReader::BufferedReader(file::ReadFile file) : file_(std::move(file)), buf_(kBufferSize) {}

std::expected<BufferedReader, sacd_core::error::SacdError> BufferedReader::open(const std::filesystem::path& path) {
  auto f = file::ReadFile::open(path);
  if (!f) return std::unexpected(f.error());
  try {
    return BufferedReader(std::move(*f));
  } catch (const std::bad_alloc&) {
    // The constructor allocates kBufferSize bytes, so running out of memory there becomes an
    // ordinary error instead of an exception.
    return std::unexpected(sacd_core::error::SacdError::from_errno(ENOMEM));
  }
}

// Empties the window before reading, so a failed read leaves no stale bytes behind. Success with
// len_ still 0 is how read_up_to learns of the end of the file.
std::expected<void, IoKind> BufferedReader::fill() {
  at_ = 0;
  len_ = 0;
  auto n = file_.read_some(buf_);
  if (!n) return std::unexpected(io_kind(n.error()));
  len_ = *n;
  return {};
}

// Returns fewer bytes than asked only at the end of the file. An error loses the count, though
// pos_ has already moved past the bytes copied before it.
std::expected<std::size_t, IoKind> BufferedReader::read_up_to(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (at_ == len_) {
      // A large request past an empty buffer goes straight to the file.
      if (out.size() - done >= kBufferSize) {
        // One read may bring less than asked, so the loop goes round again; a rest smaller than
        // kBufferSize then goes through the buffer. at_ and len_ stay equal here, so the window
        // remains empty.
        auto n = file_.read_some(out.subspan(done));
        if (!n) return std::unexpected(io_kind(n.error()));
        if (*n == 0) break;
        done += *n;
        pos_ += *n;
        continue;
      }
      if (auto r = fill(); !r) return std::unexpected(r.error());
      if (len_ == 0) break;
    }
    const std::size_t n = std::min(out.size() - done, len_ - at_);
    std::memcpy(out.data() + done, buf_.data() + at_, n);
    at_ += n;
    done += n;
    pos_ += n;
  }
  return done;
}

std::expected<void, IoKind> BufferedReader::read_exact(std::span<std::uint8_t> out) {
  auto n = read_up_to(out);
  if (!n) return std::unexpected(n.error());
  if (*n < out.size()) return std::unexpected(IoKind::Truncated);
  return {};
}

std::expected<void, IoKind> BufferedReader::skip_reading(std::uint64_t n) {
  std::array<std::uint8_t, kSkipPiece> scratch{};
  while (n > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, kSkipPiece));
    if (auto r = read_exact(std::span(scratch).first(piece)); !r) return r;
    n -= piece;
  }
  return {};
}

// Grows the vector piece by piece, so that a huge n from a damaged length field ends as Truncated
// soon after the file does, rather than claiming n bytes up front. For n = 150000 the pieces are
// 65536, 65536 and 18928.
std::expected<std::vector<std::uint8_t>, IoKind> BufferedReader::take(std::uint64_t n) {
  constexpr std::size_t kPiece = 64 * 1024;
  try {
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - out.size(), kPiece));
      const std::size_t had = out.size();
      out.resize(had + piece);
      auto got = read_up_to(std::span(out).subspan(had));
      if (!got) return std::unexpected(got.error());
      if (*got < piece) return std::unexpected(IoKind::Truncated);
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoKind::Other);
  }
}

// The window has to go, since its bytes belong to the old place. pos_ changes only once the file
// has moved.
std::expected<void, IoKind> BufferedReader::seek(std::uint64_t offset) {
  at_ = 0;
  len_ = 0;
  if (auto r = file_.seek_checked(offset); !r) return std::unexpected(io_kind(r.error()));
  pos_ = offset;
  return {};
}

// Refuses a negative n, and a target at the 64-bit maximum, which is what sat_add gives on
// overflow.
bool skip_forward(BufferedReader& reader, std::int64_t n) {
  if (n < 0) return false;
  const std::uint64_t target = sat_add(reader.position(), static_cast<std::uint64_t>(n));
  if (target == std::numeric_limits<std::uint64_t>::max()) return false;
  return reader.seek(target).has_value();
}

std::expected<void, ReadFail> Cursor::read(std::span<std::uint8_t> out, std::string_view reading) {
  if (auto r = r_.read_exact(out); !r) return std::unexpected(ReadFail{r.error(), reading});
  return {};
}

std::expected<std::array<std::uint8_t, 4>, ReadFail> Cursor::id(std::string_view reading) {
  std::array<std::uint8_t, 4> b{};
  if (auto r = read(b, reading); !r) return std::unexpected(r.error());
  return b;
}

namespace {
template <class T>
std::expected<T, ReadFail> read_be(Cursor& c, std::string_view reading) {
  std::array<std::uint8_t, sizeof(T)> b{};
  if (auto r = c.read(b, reading); !r) return std::unexpected(r.error());
  T v = 0;
  // Most significant byte first: 0x12 0x34 gives 0x12, then 0x1234. For a 16-bit T the shift runs
  // in int, and the cast brings it back.
  for (std::uint8_t x : b) v = static_cast<T>((v << 8) | x);
  return v;
}
}  // namespace

std::expected<std::uint16_t, ReadFail> Cursor::u16(std::string_view reading) {
  return read_be<std::uint16_t>(*this, reading);
}
std::expected<std::uint32_t, ReadFail> Cursor::u32(std::string_view reading) {
  return read_be<std::uint32_t>(*this, reading);
}
std::expected<std::uint64_t, ReadFail> Cursor::u64(std::string_view reading) {
  return read_be<std::uint64_t>(*this, reading);
}

std::expected<void, ReadFail> Cursor::skip(std::uint64_t n, std::string_view reading) {
  if (auto r = r_.skip_reading(n); !r) return std::unexpected(ReadFail{r.error(), reading});
  return {};
}

std::expected<std::vector<std::uint8_t>, ReadFail> Cursor::take(std::uint64_t n, std::string_view reading) {
  auto r = r_.take(n);
  if (!r) return std::unexpected(ReadFail{r.error(), reading});
  return std::move(*r);
}

// No byte at all is a regular end and gives nullopt; one to three bytes are a cut-off id and give
// Truncated.
std::expected<std::optional<std::array<std::uint8_t, 4>>, ReadFail> Cursor::id_or_eof(std::string_view reading) {
  std::array<std::uint8_t, 4> b{};
  auto n = r_.read_up_to(b);
  if (!n) return std::unexpected(ReadFail{n.error(), reading});
  if (*n == 0) return std::nullopt;
  if (*n < b.size()) return std::unexpected(ReadFail{IoKind::Truncated, reading});
  return b;
}

// A shorter id is padded with zero bytes and a longer one cut at four, so "ab" gives 61 62 00 00
// in hex, and is_id compares no more than four characters.
std::array<std::uint8_t, 4> id_bytes(std::string_view id) {
  std::array<std::uint8_t, 4> b{};
  for (std::size_t i = 0; i < 4 && i < id.size(); ++i) b[i] = static_cast<std::uint8_t>(id[i]);
  return b;
}

bool is_id(const std::array<std::uint8_t, 4>& b, std::string_view id) { return b == id_bytes(id); }

std::string byte_list(const std::array<std::uint8_t, 4>& b) {
  std::string out = "[";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(b[i]);
  }
  return out + "]";
}

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // max - b cannot wrap, so the test itself never overflows: with a = max - 1 and b = 2, a exceeds
  // max - 2 and the result is max.
  return a > max - b ? max : a + b;
}

}  // namespace sacd_core::audio::container::reader
