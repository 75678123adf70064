// The save that rebuilds an image against copying the same image with cp
// and flushing the copy to the storage device.
//
// A kit disc of `gib` GiB of audio (default 1; a third in the stereo area,
// two thirds in the multichannel one) is written to a temporary folder. In
// each of `rounds` paired rounds (default 3) the image is copied to a fresh
// working name (untimed, which leaves it in the page cache), then timed:
// `cp work copy && sync copy` (the reference), and the save of a first-track
// title far longer than its Track_Text holds, which moves both areas' audio
// and so rebuilds the image (new image, its gate, the full-file backup, the
// rename). The ratio printed is the save's time over the reference's, per
// round and for the medians; the goal is at most 2.5.
//
// Usage: bench_rebuild_save [gib] [rounds]. Laying the image holds its
// audio in memory once; the folder holds the image about four times over.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "timing.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/edit/plan.hpp"

namespace fs = std::filesystem;
namespace writeback = orvisk::sacd::trevane::writeback;

namespace {

void shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

kit::DiscSpec big_disc(double gib) {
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

sacd_core::edit::EditPlan long_track_title() {
  return {{sacd_core::edit::edits::SetTrackField{0, 1, 0, sacd_core::track_text::TrackField::Title,
                                                 std::string(6000, 'x')}}};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 1.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (gib <= 0 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_rebuild_save [gib] [rounds]\n");
    return 2;
  }
  kit::TempDir dir("bench-rebuild-save");
  const fs::path original = dir / "original.iso";
  kit::write(big_disc(gib), original);
  const double mib = static_cast<double>(fs::file_size(original)) / (1 << 20);
  std::printf("kit disc of two areas, %.1f MiB; rebuild save against cp + fsync, %d paired round(s)\n", mib, rounds);

  const fs::path work = dir / "work.iso";
  const fs::path copy = dir / "copy.iso";
  const fs::path backups = dir / "backups";
  std::vector<double> cps, saves;
  for (int r = 0; r < rounds; ++r) {
    shell("cp " + quoted(original) + " " + quoted(work));
    double t0 = bench::now();
    shell("cp " + quoted(work) + " " + quoted(copy) + " && sync " + quoted(copy));
    const double cp_s = bench::now() - t0;
    fs::remove(copy);

    t0 = bench::now();
    auto saved = writeback::save_edits_typed(work, long_track_title(), backups);
    const double save_s = bench::now() - t0;
    if (!saved || !std::holds_alternative<orvisk::model::FullRewrite>(saved->write_method)) {
      std::fprintf(stderr, "the save did not rebuild the image\n");
      return 1;
    }
    fs::remove_all(backups);
    fs::remove(work);
    cps.push_back(cp_s);
    saves.push_back(save_s);
    std::printf("  round %d: cp + fsync %7.3f s  rebuild save %7.3f s  ratio %.2f\n", r + 1, cp_s, save_s,
                save_s / cp_s);
  }
  const double cp_m = median(cps);
  const double save_m = median(saves);
  std::printf("  median:  cp + fsync %7.3f s  rebuild save %7.3f s  ratio %.2f   goal <= 2.5\n", cp_m, save_m,
              save_m / cp_m);
  return 0;
}
