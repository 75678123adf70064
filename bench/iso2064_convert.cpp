// Conversion of a 2064-byte-frame rip against `cat rip > /dev/null` of the
// same file, in one run, so the ratio says how close the conversion (read,
// strip, write, sync, re-read both files for the proof, import) comes to
// merely reading the input once.
//
// The rip wraps a kit disc whose single area holds about the asked size of
// audio. Each side runs once to warm the page cache, then best of 3 wall
// times. Usage: bench_iso2064_convert [MiB] (default 256).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/raw_frames.hpp"
#include "kit/temp.hpp"
#include "orvisk/iso2064.hpp"

namespace fs = std::filesystem;

namespace {

template <class F>
double best_of_3(F run) {
  run();  // warm the cache
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  spec.stereo->tracks.resize(1);
  spec.stereo->tracks[0].sectors = static_cast<std::uint32_t>(mib * 512);
  kit::TempDir dir("bench-iso2064");
  const fs::path rip = dir / "rip.iso";
  const fs::path out = dir / "out.iso";
  {
    const kit::Image image = kit::build(spec);
    kit::save(kit::wrap_2064(image.bytes, 1), rip);
  }
  const double bytes = static_cast<double>(fs::file_size(rip));

  const std::string cat = "cat " + kit::shell_quote(rip.string()) + " > /dev/null";
  const double cat_s = best_of_3([&] {
    if (std::system(cat.c_str()) != 0) std::fprintf(stderr, "cat failed\n");
  });
  std::uint64_t sectors = 0;
  const double convert_s = best_of_3([&] {
    auto r = orvisk::iso2064::convert_to_standard(rip, out, {.overwrite = true});
    if (!r) {
      std::fprintf(stderr, "conversion failed: %s\n", r.error().message.c_str());
      std::exit(1);
    }
    sectors = r->sectors;
  });

  const double mb = bytes / 1e6;
  std::printf("rip: %.0f MB, %llu frames\n", mb, static_cast<unsigned long long>(sectors));
  std::printf("cat > /dev/null: %.3f s (%.0f MB/s)\n", cat_s, mb / cat_s);
  std::printf("convert:         %.3f s (%.0f MB/s)\n", convert_s, mb / convert_s);
  std::printf("throughput ratio (convert / cat): %.3f\n", (mb / convert_s) / (mb / cat_s));
  return 0;
}
