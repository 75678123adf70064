#include "kit/files.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kit {

namespace {

// Reads in large blocks: a character at a time is slow under the sanitizers,
// and the tests read whole disc images, often after every step of a loop.
template <typename Out>
Out read_whole(const std::filesystem::path& path) {
  Out out;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    out.insert(out.end(), block.data(), block.data() + got);
  }
  return out;
}

}  // namespace

std::string read_file(const std::filesystem::path& path) { return read_whole<std::string>(path); }

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  return read_whole<std::vector<std::uint8_t>>(path);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> list_names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kit
