// DST encoding speed and compression per level, on kit sigma-delta audio.
//
// For 2 and 6 channels: about 30 s of second-order sigma-delta sines, one
// tone per channel. Per level ("max", "high", "fast", "turbo"): the
// compression ratio (plain bytes / DST bytes), frames per second on 1
// thread and on every core through the encoder workers (mode 0,
// verification on, as extraction runs them), and how many times slower
// than our decoder on the same frames the encoder is (1 thread each).
// Best of 3 runs, except "max" which runs once.
//
// Usage: bench_dst_encode [seconds] (default 30).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kit/dsd.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/enc/workers.hpp"
#include "sacd_core/audio/dst/encoder_levels.hpp"

namespace core = sacd_core::audio::dst::core;
namespace dst = sacd_core::audio::dst;
namespace enc = sacd_core::audio::dst::enc;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<dst::DsdFrame> sigma_frames(std::uint8_t ch, std::size_t n) {
  kit::DsdSource src(kit::DsdKind::sigma_delta, ch, ch);
  std::vector<dst::DsdFrame> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(dst::DsdFrame{src.next_planes(), dst::kSacdFrameLen, ch});
  return out;
}

struct Run {
  double wall = 0;
  std::vector<dst::FrameBytes> frames;
};

Run encode(const std::vector<dst::DsdFrame>& frames, int level, std::size_t threads, int rounds) {
  Run best{1e30, {}};
  for (int i = 0; i < rounds; ++i) {
    enc::EncodeJob job;
    job.level_or_sharing = static_cast<std::uint8_t>(level);
    job.frames = frames;
    const double w0 = now();
    auto out = enc::encode_frames_parallel_impl(job, threads);
    const double wall = now() - w0;
    if (!out) {
      std::fprintf(stderr, "encoding cancelled\n");
      std::exit(1);
    }
    std::vector<dst::FrameBytes> bytes;
    for (auto& r : *out) {
      if (!r) {
        std::fprintf(stderr, "encoding failed: %s\n", r.error().debug().c_str());
        std::exit(1);
      }
      bytes.push_back(std::move(*r));
    }
    if (wall < best.wall) best = Run{wall, std::move(bytes)};
  }
  return best;
}

double decode(const std::vector<dst::FrameBytes>& frames, std::uint8_t ch) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const double w0 = now();
    const auto out = dst::decode_frames_parallel(frames, ch, 1);
    best = std::min(best, now() - w0);
    for (const auto& r : out) {
      if (!r) {
        std::fprintf(stderr, "decode failed: %s\n", r.error().display().c_str());
        std::exit(1);
      }
    }
  }
  return best;
}

void run(std::uint8_t ch, double seconds, std::size_t cores) {
  const auto count = static_cast<std::size_t>(seconds * 75);
  const auto frames = sigma_frames(ch, count);
  const double plain = static_cast<double>(count) * (ch * dst::kSacdFrameLen + 1);
  std::printf("%u channels, %zu frames (%.0f s of audio), %zu cores\n", unsigned{ch}, count, seconds, cores);
  std::printf("  level   ratio   fps 1 thread   fps %2zu threads   encode/decode time\n", cores);
  for (int level = 0; level < 4; ++level) {
    const int rounds = level == 0 ? 1 : 3;
    const Run one = encode(frames, level, 1, rounds);
    const Run many = encode(frames, level, cores, rounds);
    double coded = 0;
    for (const auto& f : one.frames) coded += static_cast<double>(f.size());
    const double dec = decode(one.frames, ch);
    std::printf("  %-6s %6.3f   %12.1f   %13.1f   %8.1f\n",
                std::string(core::enc_level_name(static_cast<core::EncLevel>(level))).c_str(), plain / coded,
                static_cast<double>(count) / one.wall, static_cast<double>(count) / many.wall, one.wall / dec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  for (std::uint8_t ch : {2, 6}) run(ch, seconds, cores);
  return 0;
}
