#pragma once
// Helpers shared by the container tests: byte strings from hex and text,
// reading a whole file, and a sink that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/sink.hpp"

namespace container_test {

using Bytes = std::vector<std::uint8_t>;

// "49 44 33" -> {0x49, 0x44, 0x33}; spaces and commas are ignored.
inline Bytes hex(std::string_view s) {
  Bytes out;
  int hi = -1;
  for (char c : s) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

inline Bytes ascii(std::string_view s) { return {s.begin(), s.end()}; }

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::uint64_t be(const Bytes& b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b.at(at + i);
  return v;
}
inline std::uint64_t le(const Bytes& b, std::size_t at, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{b.at(at + i)} << (8 * i);
  return v;
}

// A tag set with nothing tagged and the given channel count.
inline sacd_core::audio::container::TrackMeta meta_with(std::uint8_t channels) {
  sacd_core::audio::container::TrackMeta m;
  m.channel_count = channels;
  return m;
}

// A sink that fails its `fail_at`-th write (from 0) with a full disk; what
// came before it is kept.
class FailingSink final : public sacd_core::audio::container::Sink {
 public:
  explicit FailingSink(std::size_t fail_at) : fail_at_(fail_at) {}
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    if (writes_++ == fail_at_) return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
    kept_.insert(kept_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::size_t writes() const { return writes_; }
  const Bytes& kept() const { return kept_; }

 private:
  std::size_t fail_at_;
  std::size_t writes_ = 0;
  Bytes kept_;
};

// For every write of `whole` (a run into FailingSink(SIZE_MAX)): the run
// whose sink fails that write ends with the failure, writes nothing after
// it, and wrote before it what the whole run did.
template <class Run>
void expect_every_failed_write_is_the_result(const Run& run, const FailingSink& whole) {
  using sacd_core::audio::container::error::ContainerError;
  const ContainerError want = ContainerError::io(std::make_error_code(std::errc::no_space_on_device));
  for (std::size_t k = 0; k < whole.writes(); ++k) {
    SCOPED_TRACE(k);
    FailingSink sink(k);
    EXPECT_EQ(run(sink), std::unexpected(want));
    EXPECT_EQ(sink.writes(), k + 1);
    EXPECT_TRUE(std::equal(sink.kept().begin(), sink.kept().end(), whole.kept().begin()));
  }
}

}  // namespace container_test
