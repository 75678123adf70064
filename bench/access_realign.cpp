// Access_List realignment against a plain read of the same audio.
//
// A kit image with one two-channel DST area of about `seconds` of frames
// (75 a second, 2,000 to 6,000 bytes each, Main_Step_Size 10, one detail
// record in every tenth entry) is written to a temporary folder; its list
// is the kit's even spread, so every realignment rebuilds it. The reference
// reads the area's audio span once in 4 MiB pieces, as the realignment's
// frame-start walk does, and touches every sector so the reads cannot be
// skipped. Both run warm (the file in the page cache) and are timed best
// of 3. The realignment parses every sector and packet on top of the read;
// its cost over the reference is what the ratio shows.
//
// Usage: bench_access_realign [seconds] (default 600).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "timing.hpp"
#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/layout/access_realign.hpp"

namespace {

using bench::best_of_3;

kit::DiscSpec disc(double seconds) {
  kit::DiscSpec spec;
  auto& area = *spec.stereo;
  area.order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                kit::BlockItem::TrackText};
  area.access_step = 10;
  kit::AudioSpec a;
  a.frame_format = 0;
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> size(2000, 6000);
  const auto count = static_cast<std::uint32_t>(seconds * 75);
  for (std::uint32_t i = 0; i < count; ++i) {
    kit::Bytes f(size(rng), 0x5A);
    f[0] = 0x80;
    a.frames.push_back(std::move(f));
  }
  for (std::uint16_t k = 0; k < (count - 1) / 10; k += 10) area.access_detailed.push_back(k);
  kit::put_audio(area, a);
  return spec;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  if (seconds <= 0 || seconds * 75 > 65000) {
    std::fprintf(stderr, "seconds: more than 0, at most %.0f (the most an Access_List indexes in steps of 10)\n",
                 65000 / 75.0);
    return 2;
  }
  kit::TempDir dir("bench-realign");
  const auto path = dir / "image.iso";
  kit::write(disc(seconds), path);
  auto imported = sacd_core::read::import_iso(path);
  if (!imported) {
    std::fprintf(stderr, "import failed: %s\n", imported.error().display().c_str());
    return 1;
  }
  const sacd_core::read::Disc& d = *imported;
  const auto& audio = d.areas.at(0).audio;

  unsigned sink = 0;
  const double plain = best_of_3([&] {
    auto source = sacd_core::fs::ByteSource::open(path);
    if (!source) std::exit(1);
    for (std::uint64_t at = 0; at < audio.len; at += 4 << 20) {
      auto got = source->read_at(audio.offset + at, std::min<std::uint64_t>(4 << 20, audio.len - at));
      if (!got) std::exit(1);
      for (std::size_t s = 0; s < got->size(); s += 2048) sink += (*got)[s];
    }
  });
  std::size_t changed = 0;
  const double realign = best_of_3([&] {
    auto got = sacd_core::reflow::realign_access_lists_with(d, [](std::uint64_t) { return true; });
    if (!got || !*got) {
      std::fprintf(stderr, "realignment failed: %s\n", got ? "stopped" : got.error().display().c_str());
      std::exit(1);
    }
    changed = (*got)->changed.size();
  });
  const double mib = static_cast<double>(audio.len) / (1 << 20);
  std::printf("one DST area, %.0f s of audio, %.1f MiB, %zu list(s) rebuilt (check byte %u)\n", seconds, mib, changed,
              sink & 1);
  std::printf("  plain read of the audio   %8.3f s  %8.1f MiB/s\n", plain, mib / plain);
  std::printf("  realignment               %8.3f s  %8.1f MiB/s\n", realign, mib / realign);
  std::printf("  ratio (realignment / plain read): %.2f\n", realign / plain);
  return 0;
}
