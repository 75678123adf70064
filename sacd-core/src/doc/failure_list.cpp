#include "doc/failure_list.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace sacd_core::disc_doc::detail {

namespace {

// An unnamed file in the temporary folder, gone when its descriptor closes.
io::File open_spill() {
  std::error_code ec;
  const auto folder = std::filesystem::temp_directory_path(ec);
  if (ec) return io::File{};
  return io::File{::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
}

// Reads exactly `out.size()` bytes at `offset`.
bool read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t have = 0;
  while (have < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + have, out.size() - have, static_cast<off_t>(offset + have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FailureList::FailureList(std::size_t memory_budget) : budget_(memory_budget) {}

void FailureList::add(std::string_view text) {
  ++count_;
  if (held_ + text.size() <= budget_ || spill_failed_) {
    held_ += text.size();
    memory_.emplace_back(text);
    return;
  }
  if (!spill_.is_open()) {
    early_ = memory_.size();
    spill_ = open_spill();
    if (!spill_.is_open()) {
      // No room for a spill file: keep the text in memory; the document
      // comes out the same.
      spill_failed_ = true;
      memory_.emplace_back(text);
      return;
    }
  }
  // Each text goes as a 4-byte length and its bytes.
  const auto len = static_cast<std::uint32_t>(text.size());
  std::array<std::uint8_t, 4> head{};
  std::memcpy(head.data(), &len, head.size());
  if (!io::write_all(spill_, head) ||
      !io::write_all(spill_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    // The spill file stops taking texts: the rest of the file is unusable.
    // Keep what follows in memory and forget the half-written record.
    spill_failed_ = true;
    memory_.emplace_back(text);
    return;
  }
  spill_bytes_ += head.size() + text.size();
}

void FailureList::for_each(const std::function<bool(std::string_view)>& each) const {
  // In the order met: the texts held before the spill began, the spilled
  // ones, then any kept in memory after the spill file failed.
  const std::size_t early = spill_.is_open() ? early_ : memory_.size();
  for (std::size_t i = 0; i < early; ++i) {
    if (!each(memory_[i])) return;
  }
  std::uint64_t at = 0;
  std::string text;
  while (at < spill_bytes_) {
    std::array<std::uint8_t, 4> head{};
    if (!read_at(spill_.fd(), at, head)) break;
    std::uint32_t len = 0;
    std::memcpy(&len, head.data(), head.size());
    text.resize(len);
    if (!read_at(spill_.fd(), at + head.size(), std::span(reinterpret_cast<std::uint8_t*>(text.data()), len))) break;
    at += head.size() + len;
    if (!each(text)) return;
  }
  for (std::size_t i = early; i < memory_.size(); ++i) {
    if (!each(memory_[i])) return;
  }
}

}  // namespace sacd_core::disc_doc::detail
