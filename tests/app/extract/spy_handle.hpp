#pragma once
// An image in memory behind a file handle that notes every read it serves
// and fails, like a bad disc, every read that touches bytes from
// `fail_from` on.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "sacd_core/io/source.hpp"

namespace extract_test {

struct SeenRead {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  bool operator==(const SeenRead&) const = default;
};

class SpyHandle final : public sacd_core::fs::source::FileHandle {
 public:
  SpyHandle(const std::vector<std::uint8_t>& bytes, std::vector<SeenRead>& reads, std::uint64_t fail_from)
      : bytes_(bytes), reads_(reads), fail_from_(fail_from) {}
  std::expected<void, std::string> seek(std::uint64_t offset) override {
    pos_ = offset;
    return {};
  }
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    const std::uint64_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - std::min<std::uint64_t>(pos_, bytes_.size()));
    if (n == 0) return std::size_t{0};
    if (pos_ + n > fail_from_) return std::unexpected(std::string(std::strerror(EIO)));
    reads_.push_back({pos_, n});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return static_cast<std::size_t>(n);
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::vector<SeenRead>& reads_;
  std::uint64_t fail_from_;
  std::uint64_t pos_ = 0;
};

// A byte source over `bytes` (kept alive by the caller) that records into
// `reads`.
inline sacd_core::fs::ByteSource spy_source(const std::vector<std::uint8_t>& bytes, std::vector<SeenRead>& reads,
                                            std::uint64_t fail_from = UINT64_MAX) {
  return sacd_core::fs::ByteSource::file(std::make_unique<SpyHandle>(bytes, reads, fail_from), bytes.size());
}

// Where the furthest read ended.
inline std::uint64_t furthest(const std::vector<SeenRead>& reads) {
  std::uint64_t end = 0;
  for (const SeenRead& r : reads) end = std::max(end, r.offset + r.len);
  return end;
}

}  // namespace extract_test
