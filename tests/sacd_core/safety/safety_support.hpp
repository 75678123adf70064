#pragma once
// Shared by the write-safety tests: images of known bytes, a fixed clock, the
// folder-format oracle and small file helpers.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/files.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "sacd_core/io/write.hpp"

namespace safety_test {

namespace fs = std::filesystem;

// The byte at offset `i` of a pattern image: no two sectors alike, no
// stretch of one value.
inline std::uint8_t pattern_byte(std::uint64_t i, std::uint8_t seed = 0) {
  return static_cast<std::uint8_t>((i * 131 + i / 2048 * 7 + seed) ^ (i >> 11));
}

inline std::string pattern(std::uint64_t size, std::uint8_t seed = 0) {
  std::string out(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) out[i] = static_cast<char>(pattern_byte(i, seed));
  return out;
}

// Bytes this process, and the children it has waited for, have read so far
// through read(2) and pread(2).
inline std::uint64_t bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  throw std::runtime_error("no rchar in /proc/self/io");
}

// Sets the clock for the life of the value.
class FixedClock {
 public:
  explicit FixedClock(std::int64_t unix_seconds) {
    sacd_core::io::clock::set_now([unix_seconds] {
      return sacd_core::io::clock::TimePoint(std::chrono::seconds(unix_seconds));
    });
  }
  ~FixedClock() { sacd_core::io::clock::set_now({}); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

inline std::string oracle_script(const std::string& name) {
  return std::string(ORVISK_SOURCE_DIR) + "/tests/oracles/" + name;
}

// The entries of a folder, recursively, as relative paths (sorted).
inline std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(fs::relative(e.path(), folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace safety_test
