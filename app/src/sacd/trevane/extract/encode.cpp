/*
 * Encodes the plain DSD frames of a track to DST chunk by chunk and spills the result to a scratch
 * file, so that only one chunk of plain and coded frames is in memory at a time. Each chunk is
 * read, encoded on a second thread, decoded again for comparison and only then appended. The
 * calling thread alone runs progress and cancel; it shares atomics with the encoder thread.
 * SpilledFrames keeps offset and length per frame, so frames can be read back by index.
 */
#include "orvisk/sacd/trevane/extract/encode.hpp"

#include <atomic>
#include <thread>

#include "sacd_core/audio/dst/enc/workers.hpp"
#include "sacd_desktop/unique_suffix.hpp"

namespace orvisk::sacd::trevane::extract {
namespace {

namespace io = ::sacd_core::io;
namespace dst = ::sacd_core::audio::dst;

// Null means no hook. When set, it sees each coded frame before the self-check.
std::atomic<EncodedFrameSeam> g_seam{nullptr};

}  // namespace

void set_encoded_frame_seam(EncodedFrameSeam seam) { g_seam.store(seam); }

// The index is not checked: i must be below the number of frames appended.
std::expected<std::vector<std::uint8_t>, ContainerError> SpilledFrames::read(std::size_t i) {
  std::vector<std::uint8_t> bytes(lengths_[i]);
  auto got = io::pread_all(file_, offsets_[i], bytes);
  if (!got) return std::unexpected(ContainerError::io(got.error()));
  if (*got != bytes.size()) return std::unexpected(io_error("scratch file ended early"));
  return bytes;
}

std::expected<void, ContainerError> SpilledFrames::append(std::span<const std::vector<std::uint8_t>> frames) {
  for (const auto& f : frames) {
    if (auto w = io::pwrite_all(file_, end_, f); !w) return std::unexpected(ContainerError::io(w.error()));
    // Recorded only after the write succeeded, so a failed write leaves end_ and both lists at the
    // last whole frame.
    offsets_.push_back(end_);
    lengths_.push_back(static_cast<std::uint32_t>(f.size()));
    end_ += f.size();
  }
  return {};
}

std::expected<SpilledFrames, ContainerError> encode_plain_dsd_track_chunked(
    std::span<const MultiplexedFrame> frames, FrameByteReader& reader, const EncodeSettings& settings,
    const io::File& folder, const std::function<void(std::uint64_t, std::uint64_t)>& progress,
    const std::function<bool()>& cancel) {
  const std::uint64_t total = frames.size();
  if (frames.empty()) return SpilledFrames{};
  // The scratch file has no name once it is open: nothing is left behind
  // whatever happens to the process.
  const std::filesystem::path scratch = ".orvisk-encode." + ::sacd_desktop::unique_suffix() + ".tmp";
  auto created = io::create_exclusive_at(folder, scratch, 0600, true);
  if (!created) return std::unexpected(ContainerError::io(created.error()));
  io::remove_quietly_at(folder, scratch);
  SpilledFrames out(std::move(*created));

  const auto cancelled = [] { return io_error("extract cancelled"); };
  // A chunk of 0 would keep the loop below from advancing.
  const std::size_t chunk = std::max<std::size_t>(settings.chunk_frames, 1);
  std::uint64_t done = 0;
  PlainFrame buffer;
  // The chunk's frames; from the second chunk on, each read swaps in the
  // planes of the frame it replaces, so reading allocates nothing.
  std::vector<DsdFrame> plain;
  for (std::size_t first = 0; first < frames.size(); first += chunk) {
    const std::size_t n = std::min(chunk, frames.size() - first);
    plain.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (cancel()) return std::unexpected(cancelled());
      if (i % 256 == 0) progress(done, total);
      if (auto r = read_plain_dsd_frame(frames[first + i].slices, reader, buffer); !r) return std::unexpected(r.error());
      std::swap(plain[i], buffer.frame);
    }

    // Declared outside the thread's block because the encoder uses them until it is joined.
    std::atomic<std::uint64_t> counter{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::expected<std::vector<dst::enc::FrameResult>, dst::EncodeCancelled> result =
        std::unexpected(dst::EncodeCancelled{});
    bool panicked = false;
    {
      std::jthread encoder([&] {
        // An exception that left the thread function would end the process. It is turned into a
        // flag, and finished is set either way, or the polling loop would not end.
        try {
          dst::enc::EncodeJob job;
          job.level_or_sharing = settings.level;
          job.frames = plain;
          job.progress = &counter;
          job.cancel = [&stop] { return stop.load(); };
          result = dst::enc::encode_frames_parallel_impl(job, settings.threads);
        } catch (...) {
          panicked = true;
        }
        finished.store(true);
      });
      while (!finished.load()) {
        progress(done + std::min<std::uint64_t>(counter.load(), n), total);
        // Only asks the encoder to stop; the loop goes on until it has finished. Leaving the block
        // joins the thread, after which result and panicked can be read without a lock.
        if (cancel()) stop.store(true);
        std::this_thread::sleep_for(settings.poll);
      }
    }
    if (panicked) return std::unexpected(io_error("encode thread panicked"));
    if (!result) return std::unexpected(cancelled());
    if (cancel()) return std::unexpected(cancelled());

    std::vector<std::vector<std::uint8_t>> coded;
    coded.reserve(n);
    for (std::size_t p = 0; p < n; ++p) {
      auto& r = (*result)[p];
      // done + p counts from the start of the track: with chunks of 4, p = 1 in the second chunk
      // is frame 5.
      if (!r) return std::unexpected(io_error("encode frame " + std::to_string(done + p) + ": " + r.error().debug()));
      coded.push_back(std::move(*r));
      if (EncodedFrameSeam seam = g_seam.load()) seam(done + p, coded.back());
    }
    // Nothing is accepted that does not decode back to its plain frame.
    const auto decoded = dst::decode_frames_parallel(coded, 2, settings.threads);
    for (std::size_t p = 0; p < n; ++p) {
      if (!decoded[p] || *decoded[p] != plain[p]) {
        return std::unexpected(io_error("lossless self-check failed at frame " + std::to_string(done + p)));
      }
    }
    // Reached only when the whole chunk has passed the check.
    if (auto a = out.append(coded); !a) return std::unexpected(a.error());
    done += n;
    progress(done, total);
  }
  return out;
}

}  // namespace orvisk::sacd::trevane::extract
