#pragma once
// Small file helpers for tests that check what a write left on disk.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kit {

// Whole file as bytes in a string; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The same as unsigned bytes.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
// Writes the bytes, replacing the file.
void write_file(const std::filesystem::path& path, const std::string& bytes);
// Names of the entries directly inside `folder`, sorted.
std::vector<std::string> list_names(const std::filesystem::path& folder);

}  // namespace kit
