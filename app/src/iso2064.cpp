/*
 * Turns an image with 2064-byte sectors into a standard one by keeping only the user bytes of each
 * frame. The conversion writes a temporary file beside the output, reads both files back to
 * compare them, tests whether the result imports as an SACD image and only then renames it into
 * place. That order matters: until the rename, whatever stands at the output path is left alone,
 * and a failure before it removes the temporary file.
 */
#include "orvisk/iso2064.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

#include "orvisk/i18n.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk::iso2064 {

namespace fs = std::filesystem;
namespace io = sacd_core::io;

namespace {

// Whole frames per read: as many as fit in 1 MiB, so a failed read names the
// first frame it was fetching.
constexpr std::size_t FRAMES_PER_READ = (1u << 20) / FRAME_BYTES;
constexpr std::size_t WRITE_BUFFER = 1u << 20;
// Output sectors compared per read of the proof.
constexpr std::size_t SECTORS_PER_PROOF_READ = (1u << 20) / USER_BYTES;

ConvertError failed(std::string message) { return {ConvertError::Kind::ConversionFailed, std::move(message)}; }

std::string why(const std::error_code& ec) { return ec.message(); }

// A read that ends early brings no error code of its own, so this one stands for it in the
// messages.
const std::error_code SHORT_READ = std::make_error_code(std::errc::io_error);

// Reads `frames` whole frames starting at frame `first`; a read that ends
// early is an error, since the size said the frames were there.
std::expected<void, std::error_code> read_frames(io::File& file, std::uint64_t first, std::size_t frames,
                                                 std::vector<std::uint8_t>& buf) {
  // The buffer gets exactly the length wanted, so its size is also the byte count the read must
  // reach.
  buf.resize(frames * FRAME_BYTES);
  auto got = io::pread_all(file, first * FRAME_BYTES, buf);
  if (!got) return std::unexpected(got.error());
  if (*got != buf.size()) return std::unexpected(SHORT_READ);
  return {};
}

// The result is a view into frames, valid only until that buffer is refilled or resized by the
// next read.
std::span<const std::uint8_t> user_bytes(std::span<const std::uint8_t> frames, std::size_t i) {
  return frames.subspan(i * FRAME_BYTES + FRAME_USER_OFFSET, USER_BYTES);
}

// Whether the file imports as an SACD image.
bool reads_as_sacd(const fs::path& path) {
  // An import can succeed and still report that the file is not an image, so both answers count.
  auto disc = sacd_core::read::import_iso(path);
  return disc && !disc->is_not_an_image();
}

// Streams the user bytes of every frame from `in` to `out`.
std::expected<void, ConvertError> copy_frames(io::File& in, io::File& out, std::uint64_t sectors,
                                              const ConvertProgress& progress) {
  io::BufferedFile writer(out, WRITE_BUFFER);
  std::vector<std::uint8_t> frames;
  for (std::uint64_t first = 0; first < sectors; first += FRAMES_PER_READ) {
    // The last batch takes what is left. With 2064-byte frames, 508 fit in one read, so 1000
    // sectors go as 508 and then 492.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(FRAMES_PER_READ, sectors - first));
    if (auto r = read_frames(in, first, count, frames); !r)
      return std::unexpected(failed(fmt::format("read error at sector {}: {}", first, why(r.error()))));
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t n = first + i;
      if (auto w = writer.write(user_bytes(frames, i)); !w)
        return std::unexpected(failed(fmt::format("write error at sector {}: {}", n, why(w.error()))));
      // Reports sector 0 and then each multiple of PROGRESS_EVERY. The full count is reported by
      // convert_to_standard, after the output is in place.
      if (progress && n % PROGRESS_EVERY == 0) progress(n, sectors);
    }
  }
  // The order matters: buffered bytes must reach the file before it is synced, and closing can
  // still report a failed write. Each step is checked because the output is about to be proved and
  // renamed.
  if (auto f = writer.flush(); !f) return std::unexpected(failed("cannot flush output: " + why(f.error())));
  if (auto s = io::sync(out); !s) return std::unexpected(failed("cannot sync output: " + why(s.error())));
  if (auto c = out.close(); !c) return std::unexpected(failed("cannot sync output: " + why(c.error())));
  return {};
}

// Removes the temporary output when the conversion stops before its rename.
struct TempGuard {
  fs::path path;
  bool armed = true;
  ~TempGuard() {
    if (armed) io::remove_quietly(path);
  }
};

}  // namespace

bool is_2064_image(const fs::path& path) {
  // The file layer takes regular files only and never blocks on a pipe.
  auto file = sacd_core::file::ReadFile::open(path);
  if (!file) return false;
  const uint64_t size = file->size();
  // The size must reach past the last of the 8 signature bytes and be a whole number of frames.
  if (size <= MASTER_TOC_SIGNATURE_OFFSET + 7 || size % FRAME_BYTES != 0) return false;
  std::array<std::uint8_t, 8> sig{};
  if (!file->seek(MASTER_TOC_SIGNATURE_OFFSET) || !file->read_exact(sig)) return false;
  return std::memcmp(sig.data(), "SACDMTOC", sig.size()) == 0;
}

fs::path standard_output_path(const fs::path& input) {
  const std::string name = input.filename().native();
  const auto dot = name.rfind('.');
  // Only the last extension is cut, so "a.b.iso" gives "a.b". A dot at the very start begins no
  // extension, so ".iso" stays whole.
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  // A name that is not valid UTF-8 cannot be carried into the new name, so a neutral one takes its
  // place.
  if (stem.empty() || !sacd_core::utf8::is_valid(stem)) stem = "disc";
  return input.parent_path() / (stem + " (standard 2048).iso");
}

// Compares the paths with links resolved, so a link to the input is recognised as the input. A
// path that cannot be resolved, such as one that does not exist, counts as a different file.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// Stays in the folder of the output so that the final rename does not have to cross file systems.
// For "a.iso" and the suffix "7" the name is "a.iso.partial-7.tmp".
fs::path temporary_output(const fs::path& output, const std::string& suffix) {
  std::string name = output.filename().string();
  if (name.empty() || name == "." || name == ".." || !sacd_core::utf8::is_valid(name)) name = "disc";
  return output.parent_path() / (name + ".partial-" + suffix + ".tmp");
}

// Returns nothing when the output holds exactly the user bytes of the input, and otherwise the
// reason. Both files are opened again by path, so the comparison reads the files and not the
// buffers of the copy.
std::optional<std::string> prove_conversion(const fs::path& input, const fs::path& output, std::uint64_t sectors) {
  std::error_code ec;
  const std::uint64_t size = fs::file_size(output, ec);
  if (ec) return "cannot read output size: " + why(ec);
  // The loop below looks at the expected sectors only, so extra bytes at the end would go
  // unnoticed without this test.
  if (size != sectors * USER_BYTES)
    return fmt::format("conversion check failed: output is {} bytes, expected {}", size, sectors * USER_BYTES);
  auto in = io::open_existing(input, false);
  if (!in) return "cannot re-open input: " + why(in.error());
  auto out = io::open_existing(output, false);
  if (!out) return "cannot re-open output: " + why(out.error());
  std::vector<std::uint8_t> frames;
  std::vector<std::uint8_t> written;
  // The same sector number leads to different offsets: frame n starts at n * FRAME_BYTES in the
  // input and sector n at n * USER_BYTES in the output.
  for (std::uint64_t first = 0; first < sectors; first += SECTORS_PER_PROOF_READ) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(SECTORS_PER_PROOF_READ, sectors - first));
    if (auto r = read_frames(*in, first, count, frames); !r)
      return fmt::format("conversion check failed: cannot re-read input sector {}: {}", first, why(r.error()));
    written.resize(count * USER_BYTES);
    auto got = io::pread_all(*out, first * USER_BYTES, written);
    if (!got || *got != written.size())
      return fmt::format("conversion check failed: cannot re-read output sector {}: {}", first,
                         why(got ? SHORT_READ : got.error()));
    for (std::size_t i = 0; i < count; ++i) {
      const auto want = user_bytes(frames, i);
      if (std::memcmp(written.data() + i * USER_BYTES, want.data(), USER_BYTES) != 0)
        return fmt::format(
            "conversion check failed: output sector {} does not match the input payload - the converted image was "
            "NOT written and your original is untouched",
            first + i);
    }
  }
  return std::nullopt;
}

std::expected<Converted, ConvertError> convert_to_standard(const fs::path& input, const fs::path& output,
                                                           const ConvertOptions& options,
                                                           const ConvertProgress& progress) {
  // A dangling link counts as something in the way, never as a free name.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(output, ec))) {
    // Tested before the overwrite option, so that even overwriting cannot replace the source.
    if (same_file(input, output))
      return std::unexpected(failed("output is the same file as the input - refusing to overwrite the source"));
    if (!options.overwrite) return std::unexpected(failed("output file already exists: " + output.string()));
    // The rename at the end would put the image in the place of whatever is
    // there; overwriting stands for an old image file only.
    if (io::occupant(output) != io::Occupant::RegularFile)
      return std::unexpected(failed("output is not a regular file: " + output.string() + " - refusing to replace it"));
  }
  auto in = io::open_existing(input, false);
  if (!in) return std::unexpected(failed("cannot open input: " + why(in.error())));
  auto size = io::file_length(*in);
  if (!size) return std::unexpected(failed("cannot read input size: " + why(size.error())));
  if (*size == 0 || *size % FRAME_BYTES != 0)
    return std::unexpected(failed("input is not a uniform 2064-byte-sector image"));
  const std::uint64_t sectors = *size / FRAME_BYTES;

  const fs::path temp = temporary_output(output, io::unique_suffix());
  auto out = io::create_exclusive(temp, 0666);
  if (!out) return std::unexpected(failed("cannot create output: " + why(out.error())));
  // Set up only once the temporary file has been created, so an earlier return has nothing to
  // remove.
  TempGuard guard{temp};

  if (auto copied = copy_frames(*in, *out, sectors, progress); !copied) return std::unexpected(copied.error());
  if (auto proof = prove_conversion(input, temp, sectors)) return std::unexpected(failed(*proof));
  // The answer is returned in Converted too, so a caller that allows unreadable output still
  // learns of it.
  const bool readable = reads_as_sacd(temp);
  if (!readable && !options.allow_unreadable)
    return std::unexpected(ConvertError{ConvertError::Kind::OutputNotReadable,
                                        i18n::t_args("iso2064.output_not_readable",
                                                     {{"flag", options.unreadable_switch}})});
  if (auto r = io::rename_replace(temp, output); !r)
    return std::unexpected(failed("cannot finalise output: " + why(r.error())));
  // The temporary name is gone after the rename, so there is nothing left for the guard to remove.
  guard.armed = false;
  fs::path folder = output.parent_path();
  // A bare file name has an empty parent path, which stands for the current folder.
  if (folder.empty()) folder = ".";
  // The rename itself lives in the folder entry, so the folder is synced as well. An error here
  // comes after the output has already taken its place.
  if (auto s = io::sync_folder(folder); !s) return std::unexpected(failed("cannot finalise output: " + why(s.error())));
  if (progress) progress(sectors, sectors);
  return Converted{sectors, readable};
}

}  // namespace orvisk::iso2064
