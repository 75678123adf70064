// `orvisk-cli disc-doc` on an image followed by a long run of empty sectors
// (a sparse file): the map folds the run into one line, and the memory the
// program takes follows the map, not the file's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "run_cli.hpp"

namespace disc_doc_memory_e2e_test {

namespace {

namespace fs = std::filesystem;
using cli_test::run_cli;

// What an eight times longer empty tail may add to the peak: far below the
// tens of MiB that one record per sector took for it.
constexpr long kExtraRssLimitKib = 12 * 1024;

}  // namespace

TEST(DiscDocMemory, ALongEmptyTailCostsWhatItsLineCosts) {
  kit::TempDir dir{"disc-doc-sparse"};
  struct Run {
    std::uint64_t bytes;
    cli_test::Result result;
    std::string map;
  };
  Run runs[] = {{std::uint64_t{256} << 20, {}, {}}, {std::uint64_t{2} << 30, {}, {}}};
  for (Run& run : runs) {
    const fs::path image = dir / ("disc-" + std::to_string(run.bytes) + ".iso");
    kit::write(kit::sample_disc(), image);
    ASSERT_LT(fs::file_size(image), run.bytes);
    fs::resize_file(image, run.bytes);  // a hole: no disc space, all zeros
    const fs::path map = dir / ("map-" + std::to_string(run.bytes) + ".txt");
    run.result = run_cli({"disc-doc", image.string(), "--out", map.string()});
    ASSERT_EQ(run.result.code, 0) << run.result.err;
    run.map = kit::read_file(map);
  }
  // Both maps hold the same lines but for the numbers of the longer file.
  EXPECT_LT(runs[1].map.size(), runs[0].map.size() + 256);
  EXPECT_LT(runs[1].result.peak_rss_kib - runs[0].result.peak_rss_kib, kExtraRssLimitKib)
      << runs[0].result.peak_rss_kib << " KiB, then " << runs[1].result.peak_rss_kib << " KiB";
}

}  // namespace disc_doc_memory_e2e_test
