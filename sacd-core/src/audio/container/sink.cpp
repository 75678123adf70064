/*
 * Writes container bytes to memory or to a file. write_file lets body write through a FileSink
 * into a new .part file beside the target, and hands that to publish only after body and flush
 * have succeeded.
 */
#include "sacd_core/audio/container/sink.hpp"

#include <utility>

namespace sacd_core::audio::container {

std::expected<void, std::error_code> MemorySink::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return {};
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
  // Returns without removing temp: the file was not created here, so it may belong to another
  // writer.
  if (!created) return std::unexpected(error::ContainerError::io(created.error()));
  const auto fail = [&](error::ContainerError e) -> std::expected<void, error::ContainerError> {
    io::remove_quietly(temp);
    return std::unexpected(std::move(e));
  };
  io::File file = std::move(*created);
  FileSink sink(file);
  if (auto r = body(sink); !r) return fail(r.error());
  // Must come before publish, so that an error in writing out the last bytes still stops the file
  // from taking the target's name.
  if (auto r = sink.flush(); !r) return fail(error::ContainerError::io(r.error()));
  if (auto r = io::publish(file, temp, target); !r) return std::unexpected(error::ContainerError::io(r.error()));
  return {};
}

}  // namespace sacd_core::audio::container
