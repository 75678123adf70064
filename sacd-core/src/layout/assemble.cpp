/*
 * Writes a disc image's regions, one after another, into a scratch file beside the destination,
 * then publishes that file under the destination's name. The entry point first refuses names that
 * resolve to the source, then creates the scratch file and hands it to fill_scratch. Each region
 * goes through write_region, which either copies a span of the source through Copier or writes
 * bytes held or emitted in memory. Both paths end in one Writer, whose running count feeds the
 * progress callback. If filling fails, the scratch file is removed and the destination has not
 * been touched.
 */
#include "sacd_core/layout/assemble.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <limits>
#include <span>
#include <vector>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/io/write.hpp"

namespace sacd_core::layout {

namespace {

using error::SacdError;
using read::Region;
using Result = std::expected<void, SacdError>;

constexpr std::size_t kBuffer = 8192;
constexpr std::size_t kChunk = 1 << 20;
constexpr std::uint64_t kSector = geometry::SECTOR_SIZE;

SacdError invalid_input(std::string text) { return SacdError::Io{SacdError::Io::Kind::Other, EINVAL, std::move(text)}; }
SacdError io_error(const std::error_code& ec) { return SacdError::from_error_code(ec); }

// Refuses a destination or scratch name that is the source itself.
Result refuse_self_overwrite(const DiscImage& image, const std::filesystem::path& dest,
                             const std::filesystem::path& scratch) {
  std::error_code ec;
  const auto source = std::filesystem::canonical(image.source_path, ec);
  // A source that cannot be resolved is let through here, because fill_scratch opens the same path
  // and returns any failure.
  if (ec) return {};
  // canonical resolves symbolic links and relative parts, so a link to the source counts as the
  // source. It fails for a path that does not exist yet, as with a new destination, and that
  // counts as different.
  auto same = [&](const std::filesystem::path& p) {
    std::error_code e;
    const auto c = std::filesystem::canonical(p, e);
    return !e && c == source;
  };
  constexpr std::string_view kText = "assemble: source and {} refer to the same file - refusing to truncate the input";
  if (same(dest)) return std::unexpected(invalid_input(fmt::format(kText, "dest")));
  if (same(scratch)) return std::unexpected(invalid_input(fmt::format(kText, "dest's \".partial\" scratch file")));
  return {};
}

// Writes through an 8 KiB buffer into the scratch file and reports progress.
class Writer {
 public:
  // Keeps a reference to the progress callback, so the caller's object must outlive the Writer.
  Writer(io::File& file, std::uint64_t total, const AssembleProgress& progress)
      : out_(file, kBuffer), total_(total), progress_(progress) {}

  Result write(std::span<const std::uint8_t> bytes) {
    if (auto w = out_.write(bytes); !w) return std::unexpected(io_error(w.error()));
    // Counts bytes handed to the buffer, so a reported figure can run ahead of what has reached
    // the file.
    written_ += bytes.size();
    return {};
  }
  void report() const {
    if (progress_) progress_(written_, total_);
  }
  // Must follow the last write: an error in writing the bytes still buffered is returned from
  // here.
  Result flush() {
    if (auto w = out_.flush(); !w) return std::unexpected(io_error(w.error()));
    return {};
  }

 private:
  io::BufferedFile out_;
  std::uint64_t total_;
  const AssembleProgress& progress_;
  std::uint64_t written_ = 0;
};

// Holds one chunk buffer that is reused for every copied region, so memory use does not grow with
// region size. Each non-empty copy seeks first, so regions may come from the source in any order.
struct Copier {
  file::ReadFile& source;
  Writer& out;
  std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(kChunk, 0);

  // Copies `len` bytes of the source from `offset`, one MiB at a time.
  Result copy(std::uint64_t offset, std::uint64_t len) {
    if (len == 0) return {};
    if (!source.seek(offset))
      return std::unexpected(SacdError::Io{SacdError::Io::Kind::Other, std::nullopt,
                                           fmt::format("cannot position the source at byte {}", offset)});
    while (len > 0) {
      // With 2.5 MiB to copy, the passes take 1 MiB, 1 MiB and 512 KiB, with a progress report
      // after each.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(len, kChunk));
      const std::span<std::uint8_t> part(chunk.data(), n);
      if (auto r = source.read_exact_checked(part); !r) {
        // An I/O error passes through unchanged; any other read failure is reported as the source
        // being too short.
        if (r.error().get_if<SacdError::Io>()) return std::unexpected(r.error());
        return std::unexpected(SacdError::Io{SacdError::Io::Kind::Other, std::nullopt,
                                             "the source image ended before the region was copied (short read)"});
      }
      if (auto w = out.write(part); !w) return w;
      out.report();
      len -= n;
    }
    return {};
  }
};

// Serialises the whole record in memory before writing, so a record that cannot be emitted adds no
// bytes to the output.
template <class T>
Result emit_into(const T& record, Writer& out) {
  auto bytes = record.emit();
  if (!bytes) return std::unexpected(bytes.error());
  if (auto w = out.write(*bytes); !w) return w;
  out.report();
  return {};
}

// Region kinds fall into three groups: source spans copied as they are, bytes already held in
// memory, and typed records that serialise themselves. Output is purely sequential, so each region
// lands where the previous one ended and a wrong length would shift everything after it.
Result write_region(const DiscImage& image, const Region& region, Copier& copier, Writer& out) {
  if (const auto* o = region.get_if<read::OpaqueRegion>()) return copier.copy(o->offset, o->len);
  if (const auto* b = region.get_if<read::BytesRegion>()) {
    // A partial sector would put the following regions off their sector boundaries, so it is
    // refused before any of it is written.
    if (b->bytes.size() % kSector != 0)
      return std::unexpected(SacdError::malformed(fmt::format(
          "transformed FS region is {} bytes, not a {}-byte sector multiple", b->bytes.size(), kSector)));
    if (auto w = out.write(b->bytes); !w) return w;
    out.report();
    return {};
  }
  // The tail has two parts: file-system bytes held in memory, then padding copied straight from
  // the source.
  if (const auto* t = region.get_if<read::StreamedTail>()) {
    if (t->pad_src_offset == 0 && t->pad_len != 0)
      return std::unexpected(
          SacdError::malformed("streamed-tail padding has a zero source offset but non-zero length"));
    if (t->fs_bytes.size() % kSector != 0)
      return std::unexpected(SacdError::malformed(fmt::format(
          "streamed-tail FS window is {} bytes, not a {}-byte sector multiple", t->fs_bytes.size(), kSector)));
    if (auto w = out.write(t->fs_bytes); !w) return w;
    out.report();
    if (t->pad_len == 0) return {};
    // The source's size is looked up so that padding beyond its end gives an error naming the
    // span, instead of a short read part-way through the copy.
    const auto info = file::path_info(image.source_path);
    if (!info) return std::unexpected(info.error());
    // Tested by subtraction because the sum could wrap round to a small value and then pass the
    // check against the source size.
    if (t->pad_src_offset > std::numeric_limits<std::uint64_t>::max() - t->pad_len)
      return std::unexpected(SacdError::malformed("streamed-tail padding extent overflows u64"));
    const std::uint64_t end = t->pad_src_offset + t->pad_len;
    if (end > info->size)
      return std::unexpected(SacdError::malformed(fmt::format(
          "streamed-tail padding [{}..{}) runs past the source length {}", t->pad_src_offset, end, info->size)));
    return copier.copy(t->pad_src_offset, t->pad_len);
  }
  // The visitor has to compile for every alternative, so the kinds dealt with above need a branch
  // that keeps them out of emit_into.
  return std::visit(
      [&](const auto& record) -> Result {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, read::MasterTextRegion>)
          return emit_into(record.content, out);
        else if constexpr (std::is_same_v<T, read::OpaqueRegion> || std::is_same_v<T, read::BytesRegion> ||
                           std::is_same_v<T, read::StreamedTail>)
          return {};  // handled above
        else
          return emit_into(record, out);
      },
      region.value);
}

// Writes every region into the scratch file, which this call created as `file`.
Result fill_scratch(const DiscImage& image, io::File& file, const AssembleProgress& progress) {
  auto source = file::ReadFile::open(image.source_path);
  if (!source) return std::unexpected(source.error());
  // Summed before any write so that the first progress report already carries the final total.
  // Progress ends exactly at the total when byte_len agrees with what write_region puts out.
  std::uint64_t total = 0;
  for (const auto& r : image.regions) total += r.byte_len();
  Writer out(file, total, progress);
  Copier copier{*source, out};
  for (const auto& r : image.regions)
    if (auto w = write_region(image, r, copier, out); !w) return w;
  return out.flush();
}

}  // namespace

// Appends to the whole name, so disc.iso becomes disc.iso.partial in the same folder. Replacing
// the extension instead would make disc.iso and disc.img share one scratch name.
std::filesystem::path scratch_path(const std::filesystem::path& dest) {
  auto s = dest;
  s += ".partial";
  return s;
}

std::expected<void, SacdError> assemble_leaving_no_partial_with_progress(const DiscImage& image,
                                                                         const std::filesystem::path& dest,
                                                                         const AssembleProgress& progress) {
  const auto scratch = scratch_path(dest);
  // Runs before the scratch file is created, so a refusal leaves the disk as it was.
  if (auto r = refuse_self_overwrite(image, dest, scratch); !r) return r;

  // The scratch name is created exclusively and never followed: whatever
  // already holds it (an interrupted earlier write, an unrelated file, a
  // link) is left alone, and only a file this call created is ever removed.
  auto file = io::create_exclusive(scratch, 0644);
  if (!file) {
    if (file.error() == std::errc::file_exists)
      return std::unexpected(SacdError::Io{
          SacdError::Io::Kind::Other, EEXIST,
          fmt::format("assemble: scratch file {} already exists - remove it if an earlier write was interrupted, "
                      "then try again",
                      scratch.string())});
    return std::unexpected(io_error(file.error()));
  }
  if (auto r = fill_scratch(image, *file, progress); !r) {
    *file = io::File{};  // closed before the name goes
    io::remove_quietly(scratch);
    return r;
  }
  // A failed folder flush after the rename is still reported: the
  // destination holds the new image, but the rename may not survive a power cut.
  if (auto r = io::publish(*file, scratch, dest); !r) return std::unexpected(io_error(r.error()));
  return {};
}

std::expected<void, SacdError> assemble_leaving_no_partial(const DiscImage& image,
                                                           const std::filesystem::path& dest) {
  // Passes an empty callback, which Writer::report tests for before calling.
  return assemble_leaving_no_partial_with_progress(image, dest, {});
}

}  // namespace sacd_core::layout
