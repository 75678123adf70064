#include "orvisk/iso2064.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using orvisk::iso2064::is_2064_image;

namespace {
fs::path write_file(const std::string& name, uint64_t size, uint64_t sig_at, bool with_sig) {
  fs::path p = fs::path(testing::TempDir()) / name;
  {
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    if (with_sig && sig_at + 8 <= size) {
      o.seekp(static_cast<std::streamoff>(sig_at));
      o.write("SACDMTOC", 8);
    }
  }
  fs::resize_file(p, size);
  return p;
}
}  // namespace

TEST(Iso2064, Recognition) {
  const uint64_t sig = 510 * 2064 + 12;
  struct Case {
    const char* name;
    uint64_t size;
    uint64_t sig_at;
    bool with_sig;
    bool want;
  };
  const Case cases[] = {
      {"good.iso", 600 * 2064, sig, true, true},
      {"no_sig.iso", 600 * 2064, sig, false, false},
      {"sig_at_2048_place.iso", 600 * 2064, 510 * 2048, true, false},
      {"not_multiple.iso", 600 * 2064 + 1, sig, true, false},
      {"standard.iso", 600 * 2048, sig, true, false},
      {"too_small.iso", 510 * 2064, 0, false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_2064_image(write_file(c.name, c.size, c.sig_at, c.with_sig)), c.want) << c.name;
  EXPECT_FALSE(is_2064_image(fs::path(testing::TempDir()) / "missing.iso"));
  EXPECT_FALSE(is_2064_image(fs::path(testing::TempDir())));
}

TEST(Iso2064, PipeIsNoImageAndDoesNotBlock) {
  const fs::path fifo = fs::path(testing::TempDir()) / "iso2064-fifo.iso";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(is_2064_image(fifo));  // a plain open would wait for a writer for ever
  fs::remove(fifo);
}
