// The extract command, run as users run it, against what the machine's
// tools make of the same bytes.
//
// Two kit images are written to a temporary folder on disk and read once
// by cat (untimed) so they sit in the page cache:
// - a plain DSD stereo disc of at least `gib` GiB of audio (default 1), in
//   four tracks. Timed in one run, one after another: `cat image >
//   /dev/null` (the read bound), `cp image` into a tmpfs folder (the copy
//   bound: what the file system takes at best), and `orvisk-cli extract`
//   into that folder as DSF and as DSDIFF (as users run it, with the
//   pauses). Printed: each extraction's ratio to cp (1.0: extracting is as
//   fast as copying the image; the goal is at least 0.8) and to cat;
// - a DST stereo disc of `seconds` of kit DST frames (one order-128 filter
//   per channel, default 120 s), extracted to DSF on every core the
//   benchmark may use and under `taskset` to the first of them alone: the
//   speed-up and the core count are printed. Run it under `taskset` to keep
//   it off cores that others measure on.
// Best of 3 each. The output folder lives under /dev/shm and is removed
// after each image, as are the images.
//
// Usage: bench_extract [gib] [seconds]; e.g. `bench_extract 0.05 5` for a
// quick run. ORVISK_BENCH_CLI names another orvisk-cli to time instead of
// the one built beside the benchmark (an earlier build, to pair before and
// after in one sitting). Laying the plain image holds its audio in memory about three
// times over; the tmpfs folder holds one extraction at a time.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "timing.hpp"
#include "kit/audio.hpp"
#include "kit/dst.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"

namespace {

namespace fs = std::filesystem;
using bench::best_of_3;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::string q(const fs::path& p) { return kit::shell_quote(p.string()); }

// `frames` frames split into four tracks.
std::vector<std::uint32_t> four_tracks(std::uint32_t frames) {
  const std::uint32_t quarter = frames / 4;
  return {quarter, quarter, quarter, frames - 3 * quarter};
}

kit::DiscSpec plain_disc(double gib) {
  kit::DiscSpec spec;
  spec.multichannel.reset();
  kit::AudioSpec a;
  a.frame_format = 2;
  const auto frames = static_cast<std::uint32_t>(std::ceil(gib * (1ULL << 30) / 9408.0));
  a.frames.assign(frames, kit::Bytes(9408, 0x69));
  for (std::uint32_t i = 0; i < frames; ++i) a.frames[i][i % 9408] = static_cast<std::uint8_t>(i);
  a.track_frames = four_tracks(frames);
  kit::put_audio(*spec.stereo, a);
  return spec;
}

kit::DiscSpec dst_disc(double seconds) {
  kit::DiscSpec spec;
  spec.multichannel.reset();
  kit::AudioSpec a;
  a.frame_format = 0;
  a.channels = 2;
  std::mt19937_64 rng(36);
  // A handful of distinct real frames, repeated: each decodes in full.
  std::vector<kit::Bytes> pool;
  for (int i = 0; i < 16; ++i) pool.push_back(kit::dst::build(kit::dst::order128_frame(rng, 2, 4704)).bytes);
  const auto frames = static_cast<std::uint32_t>(seconds * 75);
  for (std::uint32_t i = 0; i < frames; ++i) a.frames.push_back(pool[i % pool.size()]);
  a.track_frames = four_tracks(frames);
  kit::put_audio(*spec.stereo, a);
  return spec;
}

// The program timed.
std::string cli_binary() {
  const char* other = std::getenv("ORVISK_BENCH_CLI");
  return other != nullptr && *other != '\0' ? other : ORVISK_CLI_BINARY;
}

// `orvisk-cli extract` of the stereo area into `out`, replacing what an
// earlier run wrote; `prefix` goes before the program.
std::string extract_command(const fs::path& image, const fs::path& out, const std::string& format = "dsf",
                            const std::string& prefix = "") {
  return prefix + q(cli_binary()) + " extract " + q(image) + " --format " + format +
         " --area stereo --overwrite -o " + q(out) + " > /dev/null 2>&1";
}

// The best of three runs of `command`, each into an empty `target`.
double best_of_3_into(const fs::path& target, const std::string& command) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    fs::remove_all(target);
    const double t0 = bench::now();
    run(command);
    best = std::min(best, bench::now() - t0);
  }
  return best;
}

// The size of every file under `folder`.
std::uintmax_t bytes_under(const fs::path& folder) {
  std::uintmax_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) n += e.file_size();
  }
  return n;
}

// CPU seconds of the children waited for so far.
double children_cpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

// The cores this process may run on, lowest first.
std::vector<int> allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &set)) out.push_back(c);
    }
  }
  if (out.empty()) out.push_back(0);
  return out;
}

void line(const char* what, double mib, double s) { std::printf("  %-36s %8.3f s  %8.1f MiB/s\n", what, s, mib / s); }

}  // namespace

int main(int argc, char** argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 1.0;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 120.0;
  if (gib <= 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: bench_extract [gib] [seconds]\n");
    return 2;
  }
  kit::TempDir dir("bench-extract");
  const fs::path shm = fs::path("/dev/shm") / ("bench-extract-" + std::to_string(getpid()));
  const std::vector<int> allowed = allowed_cores();
  const auto cores = static_cast<unsigned>(allowed.size());
  const std::string one_core = "taskset -c " + std::to_string(allowed.front()) + " ";

  {
    const fs::path image = dir / "plain.iso";
    kit::write(plain_disc(gib), image);
    const double mib = static_cast<double>(fs::file_size(image)) / (1 << 20);
    run("cat " + q(image) + " > /dev/null");
    fs::create_directories(shm);
    const double cat_s = best_of_3([&] { run("cat " + q(image) + " > /dev/null"); });
    const double cp_s = best_of_3_into(shm / "copy.iso", "cp " + q(image) + " " + q(shm / "copy.iso"));
    fs::remove_all(shm / "copy.iso");
    const double dsf_s = best_of_3_into(shm / "out", extract_command(image, shm / "out", "dsf"));
    const double written = static_cast<double>(bytes_under(shm / "out")) / (1 << 20);
    const double dff_s = best_of_3_into(shm / "out", extract_command(image, shm / "out", "dsdiff"));
    fs::remove_all(shm);
    fs::remove(image);
    std::printf("plain DSD stereo image, %.1f MiB, into tmpfs (%.1f MiB of DSF written)\n", mib, written);
    line("cat image > /dev/null", mib, cat_s);
    line("cp image to tmpfs", mib, cp_s);
    line("orvisk-cli extract --format dsf", mib, dsf_s);
    line("orvisk-cli extract --format dsdiff", mib, dff_s);
    std::printf("  ratio cp / extract: DSF %.2f, DSDIFF %.2f (goal at least 0.8)\n", cp_s / dsf_s, cp_s / dff_s);
    std::printf("  ratio cat / extract: DSF %.2f, DSDIFF %.2f\n", cat_s / dsf_s, cat_s / dff_s);
  }
  {
    const fs::path image = dir / "dst.iso";
    kit::write(dst_disc(seconds), image);
    const double mib = static_cast<double>(fs::file_size(image)) / (1 << 20);
    run("cat " + q(image) + " > /dev/null");
    fs::create_directories(shm);
    const double cpu0 = children_cpu();
    const double all_s = best_of_3([&] { run(extract_command(image, shm / "out")); });
    const double busy = (children_cpu() - cpu0) / 3;
    const double one_s = best_of_3([&] { run(extract_command(image, shm / "out", "dsf", one_core)); });
    fs::remove_all(shm);
    fs::remove(image);
    std::printf("DST stereo image, %.0f s of order-128 frames, %.1f MiB, to DSF in tmpfs\n", seconds, mib);
    line("extract on all allowed cores", mib, all_s);
    line(("extract under " + one_core).c_str(), mib, one_s);
    std::printf("  speed-up on %u cores: %.2f (%.1f s of sound per second on all cores, %.1f s CPU per run)\n", cores,
                one_s / all_s, seconds / all_s, busy);
  }
  return 0;
}
