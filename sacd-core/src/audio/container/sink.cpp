#include "sacd_core/audio/container/sink.hpp"

#include <utility>

namespace sacd_core::audio::container {

std::expected<void, std::error_code> MemorySink::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return {};
}

FileSink::FileSink(io::File file) : file_(std::move(file)) { buffer_.reserve(kBufferSize); }

std::expected<void, std::error_code> FileSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (buffer_.empty() && bytes.size() >= kBufferSize) {
      // Large writes skip the copy.
      return io::write_all(file_, bytes);
    }
    const std::size_t take = std::min(kBufferSize - buffer_.size(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (buffer_.size() == kBufferSize) {
      if (auto r = flush(); !r) return r;
    }
  }
  return {};
}

std::expected<void, std::error_code> FileSink::flush() {
  if (buffer_.empty()) return {};
  auto r = io::write_all(file_, buffer_);
  buffer_.clear();
  return r;
}

std::expected<void, std::error_code> FileSink::sync_and_close() {
  if (auto r = flush(); !r) return r;
  if (auto r = io::sync(file_); !r) return r;
  return file_.close();
}

std::expected<void, error::ContainerError> put(Sink& sink, std::span<const std::uint8_t> bytes) {
  if (auto r = sink.write(bytes); !r) return std::unexpected(error::ContainerError::io(r.error()));
  return {};
}

std::expected<void, error::ContainerError> write_file(
    const std::filesystem::path& target, const std::function<std::expected<void, error::ContainerError>(Sink&)>& body) {
  std::filesystem::path temp = target;
  temp += ".part";
  auto created = io::create_exclusive(temp, 0644);
  if (!created) return std::unexpected(error::ContainerError::io(created.error()));
  const auto fail = [&](error::ContainerError e) -> std::expected<void, error::ContainerError> {
    io::remove_quietly(temp);
    return std::unexpected(std::move(e));
  };
  FileSink sink(std::move(*created));
  if (auto r = body(sink); !r) return fail(r.error());
  if (auto r = sink.sync_and_close(); !r) return fail(error::ContainerError::io(r.error()));
  if (auto r = io::rename_replace(temp, target); !r) return fail(error::ContainerError::io(r.error()));
  if (auto r = io::sync_folder(target.parent_path()); !r) return std::unexpected(error::ContainerError::io(r.error()));
  return {};
}

}  // namespace sacd_core::audio::container
