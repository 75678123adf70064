#include "sacd_core/audio/container/dsf_read.hpp"

#include <algorithm>

#include "sacd_core/base/endian.hpp"
#include "sacd_core/io/file.hpp"

namespace sacd_core::audio::container::dsf_read {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Appends bytes [out.size(), want) of the file, a piece at a time, so memory
// follows the bytes read. `want` never exceeds the file's real size.
std::expected<void, sacd_core::error::SacdError> read_to(file::ReadFile& f, std::vector<std::uint8_t>& out, std::uint64_t want) {
  while (out.size() < want) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, want - out.size()));
    const std::size_t at = out.size();
    out.resize(at + piece);
    if (auto r = f.read_exact_checked(std::span(out).subspan(at)); !r) return r;
  }
  return {};
}

using sacd_core::detail::le64;

}  // namespace

std::expected<DsfFile, sacd_core::error::SacdError> DsfFile::open(const std::filesystem::path& path) {
  // Refuses anything but a regular file, without blocking on a FIFO.
  auto opened = file::ReadFile::open(path);
  if (!opened) return std::unexpected(opened.error());
  auto& f = *opened;
  DsfFile out;
  out.file_size = f.size();

  if (auto r = read_to(f, out.head, std::min<std::uint64_t>(92, out.file_size)); !r) return std::unexpected(r.error());
  if (out.head.size() >= 40) {
    // A longer fmt chunk pushes the data chunk header back; keep it in the head.
    const std::uint64_t fmt_size = le64(out.head, 32);
    if (fmt_size >= 52 && fmt_size <= 65508 && 40 + fmt_size > out.head.size()) {
      if (auto r = read_to(f, out.head, std::min<std::uint64_t>(40 + fmt_size, out.file_size)); !r)
        return std::unexpected(r.error());
    }
  }
  if (out.head.size() >= 28) {
    const std::uint64_t pointer = le64(out.head, 20);
    if (pointer != 0 && pointer < out.file_size) {
      if (auto r = f.seek_checked(pointer); !r) return std::unexpected(r.error());
      const std::uint64_t want = std::min(out.file_size - pointer, kMaxTagBytes);
      if (auto r = read_to(f, out.tag_bytes, want); !r) return std::unexpected(r.error());
    }
  }
  return out;
}

}  // namespace sacd_core::audio::container::dsf_read
