// The check context's sector readers and the reader texts every check reports.
#include <fmt/format.h>

#include "conformance/read_text.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance {

// Truncated is tested first so that a short read has its own name, UnexpectedEof; an error that is
// neither that nor Io becomes Other.
std::string_view io_kind_name(const error::SacdError& e) {
  if (e.kind() == error::SacdError::Kind::Truncated) return "UnexpectedEof";
  if (const auto* io = e.get_if<error::SacdError::Io>()) return error::name(io->kind);
  return "Other";
}

// These three texts differ in the step that failed, so a read past the end reports "read failed:
// UnexpectedEof".
std::string open_failed(const error::SacdError& e) { return fmt::format("open failed: {}", io_kind_name(e)); }
std::string seek_failed(const error::SacdError& e) { return fmt::format("seek failed: {}", io_kind_name(e)); }
std::string read_failed(const error::SacdError& e) { return fmt::format("read failed: {}", io_kind_name(e)); }

std::expected<void, std::string> read_at(file::ReadFile& file, std::uint64_t offset, std::span<std::uint8_t> buf) {
  if (auto s = file.seek_checked(offset); !s) return std::unexpected(seek_failed(s.error()));
  // The seek comes first, so an empty buffer still reports a seek that failed.
  if (buf.empty()) return {};
  if (auto r = file.read_exact_checked(buf); !r) return std::unexpected(read_failed(r.error()));
  return {};
}

namespace {

// Any LSN from 2^53 on has a byte offset beyond 64 bits.
constexpr std::uint64_t kLsnLimit = std::uint64_t{1} << 53;

}  // namespace

// Reads one whole sector or returns a text. The limit is tested before the multiplication, which
// would otherwise wrap around 64 bits and read some other sector.
std::expected<registry::Sector, std::string> read_one(file::ReadFile& file, std::uint64_t lsn) {
  if (lsn >= kLsnLimit) return std::unexpected(std::string(kSectorOffsetOverflow));
  registry::Sector sector(geometry::SECTOR_SIZE, 0);
  if (auto r = read_at(file, lsn * geometry::SECTOR_SIZE, sector); !r) return std::unexpected(r.error());
  return sector;
}

namespace registry {

std::string_view CheckOutcome::name() const {
  switch (tag) {
    case Tag::Pass: return "pass";
    case Tag::Fail: return "fail";
    case Tag::NotApplicable: return "not_applicable";
    case Tag::Undecidable: return "undecidable";
    case Tag::IoUnavailable: return "io_unavailable";
  }
  // Reached just for a tag value outside the enumeration.
  return "unknown";
}

std::string CheckOutcome::debug() const { return text.empty() ? std::string(name()) : fmt::format("{}: {}", name(), text); }

// Three answers: nothing without an image path, an error when the open fails, or the open file.
std::optional<std::expected<file::ReadFile, error::SacdError>> ConformanceCtx::open_image_file() const {
  if (!iso_path) return std::nullopt;
  // Counted before the open, so failed attempts count too.
  ++opens_;
  auto f = file::ReadFile::open(*iso_path);
  if (!f) return std::unexpected(std::move(f.error()));
  f->set_observer(observer_);
  // Reads through this file see the overlay's sectors, which is how copies.cpp tries out a copy
  // without writing the image.
  f->set_overlay(overlay_);
  return std::move(*f);
}

std::optional<std::expected<file::ReadFile, std::string>> ConformanceCtx::open_image() const {
  auto f = open_image_file();
  if (!f) return std::nullopt;
  if (!*f) return std::unexpected(open_failed(f->error()));
  return std::move(**f);
}

// One open serves the whole list. The first sector that cannot be read drops those already read
// and returns its error; scan_sectors instead judges each sector as it arrives.
std::expected<std::vector<Sector>, CheckOutcome> ConformanceCtx::sectors(std::span<const std::uint64_t> lsns) const {
  auto opened = open_image();
  if (!opened) return std::unexpected(CheckOutcome::not_applicable());
  if (!*opened) return std::unexpected(CheckOutcome::io_unavailable(opened->error()));
  std::vector<Sector> out;
  out.reserve(lsns.size());
  for (std::uint64_t lsn : lsns) {
    auto s = read_one(**opened, lsn);
    if (!s) return std::unexpected(CheckOutcome::io_unavailable(std::move(s.error())));
    out.push_back(std::move(*s));
  }
  return out;
}

// Opens the image anew on each call, so `sectors` suits a list better.
std::optional<std::expected<Sector, std::string>> ConformanceCtx::try_read_sector(std::uint64_t lsn) const {
  auto opened = open_image();
  if (!opened) return std::nullopt;
  if (!*opened) return std::unexpected(opened->error());
  return read_one(**opened, lsn);
}

}  // namespace registry
}  // namespace sacd_core::conformance
