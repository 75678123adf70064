// DST decoding speed against ffmpeg's decoder, on the same kit frames.
//
// For 2 and 6 channels, three sets of about 30 s of frames go into
// DSDIFF-DST files: kit frames (one order-128 filter per channel, random
// A_Data half the plain size) and kit sigma-delta audio as our encoder codes
// it at levels "fast" and "turbo".
// ffmpeg's DST time is `ffmpeg -threads 1 -nostdin -i x.dff -f null -` less
// the same command on a plain DSDIFF of the decoded planes (its time
// includes DSD-to-PCM, which the plain file also pays). Ours decodes from
// memory on 1 and on min(8, cores) threads. Best of 3 each. The per-core
// ratio compares CPU time (children's rusage for ffmpeg, the process CPU
// clock for ours); the speed-up compares wall time.
//
// Goals: per core at least 1.5 times ffmpeg; 8 threads at least 6 times
// one. Usage: bench_dst_decode [seconds] (default 30).
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit/dsd.hpp"
#include "kit/dsdiff.hpp"
#include "kit/dst.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/dst/core.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/enc/workers.hpp"
#include "sacd_core/audio/dst/encoder_levels.hpp"

namespace dst = sacd_core::audio::dst;

namespace {

struct Time {
  double wall = 0;
  double cpu = 0;
};

double process_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double children_cpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class F>
Time best_of_3(F run) {
  Time best{1e30, 1e30};
  for (int i = 0; i < 3; ++i) {
    const Time t = run();
    best.wall = std::min(best.wall, t.wall);
    best.cpu = std::min(best.cpu, t.cpu);
  }
  return best;
}

Time ffmpeg_time(const std::filesystem::path& file) {
  return best_of_3([&] {
    const std::string cmd = "ffmpeg -threads 1 -nostdin -v error -i '" + file.string() + "' -f null - >/dev/null 2>&1";
    const double c0 = children_cpu();
    const double w0 = now();
    const int rc = std::system(cmd.c_str());
    const Time t{now() - w0, children_cpu() - c0};
    if (rc != 0) {
      std::fprintf(stderr, "ffmpeg failed on %s\n", file.c_str());
      std::exit(1);
    }
    return t;
  });
}

Time our_time(const std::vector<dst::FrameBytes>& frames, std::uint8_t channels, std::size_t threads) {
  return best_of_3([&] {
    const double c0 = process_cpu();
    const double w0 = now();
    const auto out = dst::decode_frames_parallel(frames, channels, threads);
    const Time t{now() - w0, process_cpu() - c0};
    for (const auto& r : out) {
      if (!r) {
        std::fprintf(stderr, "decode failed: %s\n", r.error().display().c_str());
        std::exit(1);
      }
    }
    return t;
  });
}

void write(const std::filesystem::path& p, const kit::Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<dst::FrameBytes> order128_frames(std::uint8_t channels, std::size_t count) {
  std::mt19937_64 rng(channels);
  std::vector<dst::FrameBytes> frames;
  frames.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    kit::dst::Frame f = kit::dst::order128_frame(rng, channels, std::size_t{channels} * 4704 / 2);
    f.adata[0] &= 0x3F;  // a check bit of 0, which ffmpeg insists on
    frames.push_back(kit::dst::build(f).bytes);
  }
  return frames;
}

std::vector<dst::FrameBytes> encoded_frames(std::uint8_t channels, std::size_t count, std::size_t threads,
                                            dst::core::EncLevel level) {
  kit::DsdSource src(kit::DsdKind::sigma_delta, channels, channels);
  std::vector<dst::DsdFrame> planar;
  planar.reserve(count);
  for (std::size_t i = 0; i < count; ++i) planar.push_back(dst::DsdFrame{src.next_planes(), 4704, channels});
  dst::enc::EncodeJob job;
  job.level_or_sharing = static_cast<std::uint8_t>(level);
  job.frames = planar;
  job.skip_verification = true;
  auto out = dst::enc::encode_frames_parallel_impl(job, threads);
  std::vector<dst::FrameBytes> frames;
  for (auto& r : *out) {
    if (!r) {
      std::fprintf(stderr, "encoding failed: %s\n", r.error().debug().c_str());
      std::exit(1);
    }
    frames.push_back(std::move(*r));
  }
  return frames;
}

void run(const char* label, std::uint8_t channels, const std::vector<dst::FrameBytes>& frames, std::size_t threads) {
  const std::size_t count = frames.size();
  const double seconds = static_cast<double>(count) / 75;
  const auto decoded = dst::decode_frames_parallel(frames, channels, threads);
  std::vector<kit::Bytes> planes(channels);
  for (const auto& r : decoded) {
    if (!r) {
      std::fprintf(stderr, "decode failed: %s\n", r.error().display().c_str());
      std::exit(1);
    }
    for (std::size_t c = 0; c < channels; ++c) planes[c].insert(planes[c].end(), r->planes[c].begin(), r->planes[c].end());
  }
  kit::TempDir dir("bench-dst");
  write(dir / "dst.dff", kit::dsdiff_dst(channels, frames));
  write(dir / "plain.dff", kit::dsdiff_plain(planes));

  const Time ff_dst = ffmpeg_time(dir / "dst.dff");
  const Time ff_plain = ffmpeg_time(dir / "plain.dff");
  const Time ff{ff_dst.wall - ff_plain.wall, ff_dst.cpu - ff_plain.cpu};
  const Time one = our_time(frames, channels, 1);
  const Time many = our_time(frames, channels, threads);
  std::printf("%s, %u channels, %zu frames (%.0f s of audio)\n", label, unsigned{channels}, count, seconds);
  std::printf("  ffmpeg DST decode   cpu %7.3f s  (dst %.3f - plain %.3f)\n", ff.cpu, ff_dst.cpu, ff_plain.cpu);
  std::printf("  ours, 1 thread      cpu %7.3f s  wall %7.3f s\n", one.cpu, one.wall);
  std::printf("  ours, %zu threads    cpu %7.3f s  wall %7.3f s\n", threads, many.cpu, many.wall);
  std::printf("  per-core ratio (ffmpeg cpu / ours cpu): %.2f   goal >= 1.5\n", ff.cpu / one.cpu);
  std::printf("  speed-up on %zu threads (wall): %.2f   goal >= 6 on 8 cores\n", threads, one.wall / many.wall);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const std::size_t threads = std::min<std::size_t>(8, std::max(1U, std::thread::hardware_concurrency()));
  std::printf("kernel paths:");
  for (auto p : dst::core::kernel_paths()) std::printf(" %s", p == dst::core::KernelPath::avx2 ? "avx2" : "sse4");
  std::printf("\n");
  const auto count = static_cast<std::size_t>(seconds * 75);
  for (std::uint8_t channels : {2, 6}) {
    run("kit order-128 frames", channels, order128_frames(channels, count), threads);
    run("kit sigma-delta, encoded \"fast\"", channels,
        encoded_frames(channels, count, threads, dst::core::EncLevel::fast), threads);
    run("kit sigma-delta, encoded \"turbo\"", channels,
        encoded_frames(channels, count, threads, dst::core::EncLevel::turbo), threads);
  }
  return 0;
}
