// The audio check of a whole image against reading the same file with cat.
//
// Three kit images are written to a temporary folder:
// - a plain DSD stereo disc (frame format 2) of `gib` GiB of audio (default
//   2): checked for damage;
// - a stereo DST disc of `gib` GiB of real DST frames (kit builder, one
//   order-128 filter per channel: frames of the size a disc holds, within
//   the stereo byte rate, so the disc is clean) with a seek table
//   (Access_List): checked for damage and for where its seek table points;
// - a six-channel DST disc of `seconds` of real DST frames (default 120 s)
//   whose every track marks channels 1 and 2 empty, so every frame of it is
//   decoded: checked with 1 decode thread and with min(8, cores).
// Each is read once by cat untimed (to warm the page cache), then timed best
// of 3: `cat image > /dev/null` and the check. The ratio printed is the
// check's time over cat's (1.0: the check reads as fast as cat; the goal for
// the first two is at most 1.3 on 8 cores); for the third, the speed-up of
// the decode threads.
//
// Usage: bench_audio_check [gib] [seconds]. Laying an image holds its audio
// in memory about three times over.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "timing.hpp"
#include "kit/audio.hpp"
#include "kit/dst.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/audio_check.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"

namespace {

using bench::best_of_3;

void cat(const std::filesystem::path& p) {
  const std::string command = "cat '" + p.string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cat failed\n");
    std::exit(1);
  }
}

kit::DiscSpec plain_disc(double gib) {
  kit::DiscSpec spec;
  kit::AudioSpec a;
  a.frame_format = 2;
  // A 14-sector group carries three frames of 9408 bytes.
  const auto frames = static_cast<std::size_t>(gib * (1ULL << 30) / (14.0 * 2048 / 3));
  a.frames.assign(frames, kit::Bytes(9408, 0x69));
  for (std::size_t i = 0; i < frames; ++i) a.frames[i][i % 9408] = static_cast<std::uint8_t>(i);
  a.track_frames = {static_cast<std::uint32_t>(frames / 2), static_cast<std::uint32_t>(frames - frames / 2)};
  kit::put_audio(*spec.stereo, a);
  return spec;
}

kit::DiscSpec dst_seek_disc(double gib) {
  kit::DiscSpec spec;
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                        kit::BlockItem::TrackText};
  // One seek entry per 100 frames: the table holds 6550 at most.
  spec.stereo->access_step = 100;
  kit::AudioSpec a;
  a.frame_format = 0;
  std::mt19937_64 rng(53);
  std::vector<kit::Bytes> pool;
  for (int i = 0; i < 16; ++i) pool.push_back(kit::dst::build(kit::dst::order128_frame(rng, 2, 4704)).bytes);
  std::size_t bytes = 0;
  for (const auto& f : pool) bytes += f.size();
  const auto frames = static_cast<std::size_t>(gib * (1ULL << 30) / (static_cast<double>(bytes) / 16));
  for (std::size_t i = 0; i < frames; ++i) a.frames.push_back(pool[i % pool.size()]);
  a.track_frames = {static_cast<std::uint32_t>(frames / 2), static_cast<std::uint32_t>(frames - frames / 2)};
  kit::put_audio(*spec.stereo, a);
  return spec;
}

kit::DiscSpec dst_disc(double seconds) {
  kit::DiscSpec spec;
  spec.stereo.reset();
  spec.multichannel = kit::AreaSpec{};
  spec.multichannel->area_config = 4;
  kit::AudioSpec a;
  a.frame_format = 0;
  a.channels = 6;
  std::mt19937_64 rng(38);
  // A handful of distinct real frames, repeated: each decodes in full.
  std::vector<kit::Bytes> pool;
  for (int i = 0; i < 16; ++i) pool.push_back(kit::dst::build(kit::dst::random_frame(rng, 6, 4704)).bytes);
  const auto frames = static_cast<std::uint32_t>(seconds * 75);
  for (std::uint32_t i = 0; i < frames; ++i) a.frames.push_back(pool[i % pool.size()]);
  a.track_frames = {frames / 3, frames / 3, frames - 2 * (frames / 3)};
  kit::put_audio(*spec.multichannel, a);
  for (auto& t : spec.multichannel->tracks) t.track_flags = 0x08;  // TMF1: channels 1 and 2 empty
  return spec;
}

orvisk::audio_check::AudioCheck check(const std::filesystem::path& path, std::size_t threads) {
  auto disc = sacd_core::read::import_iso(path);
  auto source = sacd_core::fs::ByteSource::open(path);
  if (!disc || !source) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  const sacd_core::audio::area::ReadFn read =
      [&](std::uint64_t offset,
          std::size_t len) -> std::expected<std::vector<std::uint8_t>, sacd_core::audio::area::AudioError> {
    auto got = source->read_at(offset, len);
    if (!got) return std::unexpected(sacd_core::audio::area::AudioError::Truncated{len * 8, 0});
    return std::move(*got);
  };
  return orvisk::audio_check::detail::check_with(*disc, read, source->len(),
                                                  [](std::uint64_t, std::uint64_t) { return true; }, threads);
}

// The check as the programs run it: import, then every area read from the
// file, decoding on as many threads as the machine runs.
orvisk::audio_check::AudioCheck check_file(const std::filesystem::path& path) {
  auto c = orvisk::audio_check::check_audio(path, [](std::uint64_t, std::uint64_t) { return true; });
  if (!c) {
    std::fprintf(stderr, "cannot check %s\n", path.c_str());
    std::exit(1);
  }
  return std::move(*c);
}

void report(const char* what, double mib, double cat_s, double check_s) {
  std::printf("  %-34s %8.3f s  %8.1f MiB/s  time ratio to cat %.2f   goal <= 1.3\n", what, check_s, mib / check_s,
              check_s / cat_s);
}

// The image written, read once by cat to warm the page cache, then cat's
// best time.
double laid_and_cat(const kit::DiscSpec& spec, const std::filesystem::path& path, double& mib) {
  kit::write(spec, path);
  mib = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  cat(path);
  return best_of_3([&] { cat(path); });
}

}  // namespace

int main(int argc, char** argv) {
  const double gib = argc > 1 ? std::atof(argv[1]) : 2.0;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 120.0;
  if (gib <= 0 || seconds <= 0) {
    std::fprintf(stderr, "usage: bench_audio_check [gib] [seconds]\n");
    return 2;
  }
  kit::TempDir dir("bench-audio-check");
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t many = std::min<std::size_t>(8, cores);

  {
    const auto path = dir / "plain.iso";
    double mib = 0;
    const double cat_s = laid_and_cat(plain_disc(gib), path, mib);
    bool clean = false;
    const double check_s = best_of_3([&] { clean = check_file(path).clean; });
    std::printf("plain DSD stereo image, %.1f MiB (%s)\n", mib, clean ? "clean" : "NOT CLEAN");
    std::printf("  %-34s %8.3f s  %8.1f MiB/s\n", "cat", cat_s, mib / cat_s);
    report("audio check", mib, cat_s, check_s);
    std::filesystem::remove(path);
  }
  {
    const auto path = dir / "dst-seek.iso";
    double mib = 0;
    const double cat_s = laid_and_cat(dst_seek_disc(gib), path, mib);
    std::size_t lines = 0;
    bool clean = false;
    const double check_s = best_of_3([&] {
      const auto c = check_file(path);
      lines = c.lines.size() + c.unreadable.size() + c.seek_index.size();
      clean = c.clean;
    });
    std::printf("stereo DST image with a seek table, %.1f MiB (%s, %zu line(s))\n", mib, clean ? "clean" : "NOT CLEAN",
                lines);
    std::printf("  %-34s %8.3f s  %8.1f MiB/s\n", "cat", cat_s, mib / cat_s);
    report("audio check", mib, cat_s, check_s);
    std::filesystem::remove(path);
  }
  {
    const auto path = dir / "dst.iso";
    double mib = 0;
    const double cat_s = laid_and_cat(dst_disc(seconds), path, mib);
    std::size_t notices = 0;
    const double one = best_of_3([&] { notices = check(path, 1).notices.size(); });
    const double par = best_of_3([&] { check(path, many); });
    std::printf("six-channel DST image, %.0f s, %.1f MiB, every track muting channels 1 and 2 (%zu notice line(s))\n",
                seconds, mib, notices);
    std::printf("  %-34s %8.3f s  %8.1f MiB/s\n", "cat", cat_s, mib / cat_s);
    std::printf("  %-34s %8.3f s\n", "audio check, 1 decode thread", one);
    std::printf("  audio check, %zu decode threads      %8.3f s\n", many, par);
    std::printf("  speed-up with %zu threads: %.2f\n", many, one / par);
  }
  return 0;
}
