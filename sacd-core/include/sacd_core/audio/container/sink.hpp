#pragma once
// Where the container writers put their bytes: a caller-owned sink that takes
// bytes strictly forwards. A file sink buffers 64 KiB over the io wing's
// write_all; the caller flushes, syncs and closes it. `write_file` is the
// whole road for one file: a temporary name beside the target, the writer,
// flush, sync, close and rename, and the temporary file removed on any
// failure, so no half-written file is ever left.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <system_error>
#include <vector>

#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/io/write.hpp"

namespace sacd_core::audio::container {

class Sink {
 public:
  virtual ~Sink() = default;
  // Takes every byte or reports the platform's error.
  virtual std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) = 0;
};

// Collects the bytes in memory.
class MemorySink final : public Sink {
 public:
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override;
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Buffers writes to an open file, handing them to write_all 64 KiB at a time.
class FileSink final : public Sink {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  explicit FileSink(io::File& file) : out_(file, kBufferSize) {}
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override { return out_.write(bytes); }
  // Hands the buffered bytes to the file.
  std::expected<void, std::error_code> flush() { return out_.flush(); }

 private:
  io::BufferedFile out_;
};

// Writes the file `target` through `body`: under `target` + ".part" (created
// exclusively), then flushed, synced, closed and renamed over `target`. On any
// failure the temporary file is removed and `target` is untouched.
std::expected<void, error::ContainerError> write_file(
    const std::filesystem::path& target, const std::function<std::expected<void, error::ContainerError>(Sink&)>& body);

// Writes through a sink, turning its failure into ContainerError::Io.
std::expected<void, error::ContainerError> put(Sink& sink, std::span<const std::uint8_t> bytes);

}  // namespace sacd_core::audio::container
