// The restore of a full-file backup against copying the same image with cp
// and flushing the copy to the storage device.
//
// A kit disc of `gib` GiB of audio (default 0.5; a third in the stereo area,
// two thirds in the multichannel one) is written to a temporary folder and a
// full-file backup of it made. In each of `rounds` paired rounds (default 3)
// the image has one Master Text sector changed (untimed), then is timed:
// `cp image copy && sync copy` (the reference), and the restore of the
// backup over the image (the checks of the backup and of the disc, the copy
// under a temporary name with its audio compared with the image's and every
// byte read back, the rename). The ratio printed is the restore's time over
// the reference's, per round and for the medians.
//
// Usage: bench_full_restore [gib] [rounds]. Laying the image holds its audio
// in memory once; the folder holds the image about three times over.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "copy_reference.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/restore.hpp"

namespace fs = std::filesystem;
namespace backup = sacd_core::backup;

namespace {

// Flips the bytes of the first Master Text sector, as an edit of the album
// texts would change them.
void edit_album_text(const fs::path& image) {
  std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
  std::string sector(2048, '\0');
  f.seekg(511 * 2048);
  f.read(sector.data(), 2048);
  for (auto& c : sector) c = static_cast<char>(c ^ 0x5a);
  f.seekp(511 * 2048);
  f.write(sector.data(), 2048);
  if (!f) {
    std::fprintf(stderr, "could not change the image\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 0.5;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (gib <= 0 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_full_restore [gib] [rounds]\n");
    return 2;
  }
  kit::TempDir dir("bench-full-restore");
  const fs::path image = dir / "image.iso";
  const auto layout = kit::write(bench::two_area_disc(gib), image);
  auto folder = backup::create_full_file_backup_with_progress(image, dir / "backups", layout.areas.at(0).audio_start, {});
  if (!folder) {
    std::fprintf(stderr, "the backup failed: %s\n", folder.error().debug().c_str());
    return 1;
  }
  const double mib = static_cast<double>(fs::file_size(image)) / (1 << 20);
  std::printf("kit disc of two areas, %.1f MiB; full-file restore against cp + fsync, %d paired round(s)\n", mib,
              rounds);

  const fs::path copy = dir / "copy.iso";
  std::vector<double> cps, restores;
  for (int r = 0; r < rounds; ++r) {
    edit_album_text(image);
    const double cp_s = bench::cp_and_sync(image, copy);

    const double t0 = bench::now();
    auto restored = backup::restore_inner(*folder, std::nullopt, false);
    const double restore_s = bench::now() - t0;
    if (!restored) {
      std::fprintf(stderr, "the restore failed: %s\n", restored.error().debug().c_str());
      return 1;
    }
    cps.push_back(cp_s);
    restores.push_back(restore_s);
    std::printf("  round %d: cp + fsync %7.3f s  full-file restore %7.3f s  ratio %.2f\n", r + 1, cp_s, restore_s,
                restore_s / cp_s);
  }
  const double cp_m = bench::median(cps);
  const double restore_m = bench::median(restores);
  std::printf("  median:  cp + fsync %7.3f s  full-file restore %7.3f s  ratio %.2f\n", cp_m, restore_m,
              restore_m / cp_m);
  return 0;
}
