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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "copy_reference.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/edit/plan.hpp"

namespace fs = std::filesystem;
namespace writeback = orvisk::sacd::trevane::writeback;

namespace {

sacd_core::edit::EditPlan long_track_title() {
  return {{sacd_core::edit::edits::SetTrackField{0, 1, 0, sacd_core::track_text::TrackField::Title,
                                                 std::string(6000, 'x')}}};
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
  kit::write(bench::two_area_disc(gib), original);
  const double mib = static_cast<double>(fs::file_size(original)) / (1 << 20);
  std::printf("kit disc of two areas, %.1f MiB; rebuild save against cp + fsync, %d paired round(s)\n", mib, rounds);

  const fs::path work = dir / "work.iso";
  const fs::path copy = dir / "copy.iso";
  const fs::path backups = dir / "backups";
  std::vector<double> cps, saves;
  for (int r = 0; r < rounds; ++r) {
    bench::shell("cp " + bench::quoted(original) + " " + bench::quoted(work));
    const double cp_s = bench::cp_and_sync(work, copy);

    const double t0 = bench::now();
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
  const double cp_m = bench::median(cps);
  const double save_m = bench::median(saves);
  std::printf("  median:  cp + fsync %7.3f s  rebuild save %7.3f s  ratio %.2f   goal <= 2.5\n", cp_m, save_m,
              save_m / cp_m);
  return 0;
}
