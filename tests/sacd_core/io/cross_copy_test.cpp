/*
 * Checks that try_read_sector yields a sector only when all 2048 bytes of it lie in the file,
 * using a temporary file that ends halfway through its fourth sector.
 */
#include "sacd_core/io/cross_copy.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

using sacd_core::cross_copy::try_read_sector;
using sacd_core::file::ReadFile;

TEST(CrossCopy, TryReadSectorGivesWholeSectorsOnly) {
  // The process id in the name keeps test processes running at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("orvisk_cross_copy_" + std::to_string(::getpid()) + ".bin");
  {
    // Three and a half sectors; every byte says which sector it is in.
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 3 * 2048 + 1024; ++i) out.put(static_cast<char>(0x10 + i / 2048));
  }
  // The stream closed at the end of the block above, so its buffered bytes are in the file by now.
  auto file = ReadFile::open(path);
  ASSERT_TRUE(file.has_value());

  auto s2 = try_read_sector(*file, 2);
  ASSERT_TRUE(s2.has_value());
  EXPECT_EQ(s2->size(), 2048U);
  EXPECT_EQ(std::count(s2->begin(), s2->end(), 0x12), 2048);
  auto s0 = try_read_sector(*file, 0);
  ASSERT_TRUE(s0.has_value());
  EXPECT_EQ((*s0)[2047], 0x10);

  EXPECT_FALSE(try_read_sector(*file, 3).has_value()) << "the file ends inside the sector";
  EXPECT_FALSE(try_read_sector(*file, 4).has_value());
  // Times 2048 this number overflows 64 bits, and it must still be refused.
  EXPECT_FALSE(try_read_sector(*file, std::numeric_limits<std::uint64_t>::max()).has_value());
  // A failed attempt does not spoil the next one.
  EXPECT_TRUE(try_read_sector(*file, 1).has_value());
  std::filesystem::remove(path);
}
