#pragma once
// What the benchmarks that write a whole image share: a kit disc of a given
// size of audio, the reference they are timed against (`cp` of the image and
// a `sync` of the copy), and the median of paired rounds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "timing.hpp"
#include "kit/image.hpp"

namespace bench {

// Runs a shell command; a failing one ends the benchmark.
inline void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The kit's sample disc grown to `gib` GiB of audio: a third in the stereo
// area, two thirds in the multichannel one.
inline kit::DiscSpec two_area_disc(double gib) {
  kit::DiscSpec d = kit::sample_disc();
  const double sectors = gib * (1ULL << 30) / 2048;
  const double shares[] = {1.0 / 3, 2.0 / 3};
  int i = 0;
  for (auto* area : {&d.stereo, &d.multichannel}) {
    auto& tracks = (*area)->tracks;
    const auto per_track = static_cast<std::uint32_t>(sectors * shares[i++] / static_cast<double>(tracks.size()));
    for (auto& t : tracks) t.sectors = std::max<std::uint32_t>(per_track, 80);
  }
  return d;
}

// Seconds taken by `cp from to && sync to`; the copy is removed afterwards.
inline double cp_and_sync(const std::filesystem::path& from, const std::filesystem::path& to) {
  const double t0 = now();
  shell("cp " + quoted(from) + " " + quoted(to) + " && sync " + quoted(to));
  const double s = now() - t0;
  std::filesystem::remove(to);
  return s;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench
