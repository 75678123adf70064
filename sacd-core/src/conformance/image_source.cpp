/*
 * Wraps an open ReadFile as a ByteSource, by way of a file handle that turns its errors into plain
 * message strings.
 */
#include <memory>

#include "conformance/check_common.hpp"

namespace sacd_core::conformance::checks {

namespace {

class ImageHandle final : public fs::source::FileHandle {
 public:
  explicit ImageHandle(file::ReadFile file) : file_(std::move(file)) {}
  std::expected<void, std::string> seek(std::uint64_t offset) override {
    if (auto r = file_.seek_checked(offset); !r) return std::unexpected(platform_message(r.error()));
    return {};
  }
  // Fills the whole span or fails, so success reports the span's full size and never a short read.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    if (auto r = file_.read_exact_checked(out); !r) return std::unexpected(platform_message(r.error()));
    return out.size();
  }

 private:
  file::ReadFile file_;
};

}  // namespace

std::string platform_message(const error::SacdError& e) {
  // An Io error with an empty message falls back to the general display text.
  if (const auto* io = e.get_if<error::SacdError::Io>(); io && !io->message.empty()) return io->message;
  return e.display();
}

fs::ByteSource image_source(file::ReadFile file, std::uint64_t length) {
  return fs::ByteSource::file(std::make_unique<ImageHandle>(std::move(file)), length);
}

}  // namespace sacd_core::conformance::checks
