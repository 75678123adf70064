/*
 * Checks the header of a DSF file field by field and turns a breach into a failure text. The
 * checks go through with_head, which settles the cases of no file and of a head too short, and
 * then read little-endian fields at fixed offsets: the DSD chunk at bytes 0 to 27, the fmt chunk
 * from byte 28. The data chunk has no fixed place, so data_chunk_at derives it from the fmt chunk
 * size. The checks share no state and can run in any order; some that build on fields judged
 * elsewhere step aside when those hold unusable values.
 */
#include "sacd_core/conformance/dsf.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "conformance/check_common.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/conformance/quote.hpp"

namespace sacd_core::conformance::checks::dsf {

namespace {

using Head = std::span<const std::uint8_t>;
using audio::container::dsf_read::DsfFile;
using detail::le32;
using detail::le64;

CheckOutcome truncated(std::string_view field) {
  return CheckOutcome::fail(fmt::format(
      "the .dsf file is truncated - it is too short to hold the {} (DSF spec p.3: the DSD and fmt chunks are "
      "mandatory and fixed-size)",
      field));
}

// Runs `rule` on the file when its head holds `need` bytes; a short head fails
// with the truncation text of `field`, an empty slot is not applicable.
template <class Rule>
CheckOutcome with_head(const ConformanceCtx& ctx, std::size_t need, std::string_view field, Rule&& rule) {
  if (!ctx.dsf) return CheckOutcome::not_applicable();
  const Head head(ctx.dsf->head);
  // Rules for fixed offsets rely on this bounds check and index the head without testing it again,
  // so need must reach the end of the last field they read. A 4-byte field at offset 72 needs 76.
  if (head.size() < need) return truncated(field);
  return rule(head, *ctx.dsf);
}

std::string signature(Head head, std::size_t at) { return quote::quoted(head.subspan(at, 4)); }

constexpr std::uint64_t kFmtMin = 52;
constexpr std::uint64_t kFmtMax = 65508;

// The count of channels a Channel-Type implies, or 0 outside 1..=7.
std::uint32_t implied_channels(std::uint32_t type) {
  // Indexed by the type itself, with a filler at 0. Types 4 and 5 both stand for four channels, so
  // the type cannot be recovered from the count; type 6 gives 5 and type 7 gives 6.
  constexpr std::uint32_t kImplied[] = {0, 1, 2, 3, 4, 4, 5, 6};
  return type >= 1 && type <= 7 ? kImplied[type] : 0;
}

// The sample data is whole blocks of Block-size-per-channel bytes for every
// channel, eight samples to a byte, as many blocks as Sample-count needs (the
// last one padded): the count is held against the data that is there. Judged
// only when the fields it builds on hold sane values; their own checks say
// otherwise.
CheckOutcome sample_data_holds_sample_count(Head h, std::uint64_t data_len) {
  if (h.size() < 76) return CheckOutcome::pass();
  const std::uint32_t channels = le32(h, 52);
  const std::uint64_t samples = le64(h, 64);
  const std::uint32_t block = le32(h, 72);
  if (channels < 1 || channels > 6 || channels != implied_channels(le32(h, 48)) || block != 4096)
    return CheckOutcome::pass();
  // A block covers 4096 * 8 = 32768 samples of one channel. For 2822400 samples in two channels
  // that is 86 full blocks and 4352 samples over, so 87 blocks and 87 * 4096 * 2 = 712704 bytes.
  const std::uint64_t per_block = std::uint64_t{block} * 8;
  // Rounding up by testing the remainder avoids adding per_block - 1 to the count, a sum that
  // could wrap for a count near 2^64.
  const std::uint64_t blocks = samples / per_block + (samples % per_block != 0 ? 1 : 0);
  __extension__ typedef unsigned __int128 u128;
  const u128 need = static_cast<u128>(blocks) * block * channels;
  if (need == data_len) return CheckOutcome::pass();
  const std::string needed = need > std::numeric_limits<std::uint64_t>::max()
                                 ? std::string("more than 2^64")
                                 : std::to_string(static_cast<std::uint64_t>(need));
  return fail_with(
      "Sample-count = {} needs {} block(s) of {} bytes per channel, {} bytes of sample data for {} channel(s), but the "
      "data chunk holds {} (DSF spec p.4)",
      samples, blocks, block, needed, channels, data_len);
}

// Where the data chunk starts: 28 + S, when the fmt chunk size can be read,
// lies in range and the head holds `extra` bytes past it.
std::optional<std::uint64_t> data_chunk_at(Head head, std::uint64_t extra) {
  if (head.size() < 40) return std::nullopt;
  const std::uint64_t s = le64(head, 32);
  // The range test comes before the sum: with s at most 65508, 28 + s + extra cannot wrap,
  // whatever the file claims. For s = 52 and extra = 12 the head must hold 92 bytes, and the
  // result is 80.
  if (s < kFmtMin || s > kFmtMax || head.size() < 28 + s + extra) return std::nullopt;
  return 28 + s;
}

}  // namespace

CheckOutcome dsd_signature(const ConformanceCtx& ctx) {
  return with_head(ctx, 4, "DSD chunk signature", [](Head h, const DsfFile&) {
    if (opens_with(h, "DSD ")) return CheckOutcome::pass();
    return fail_with("DSD chunk signature is {}, expected \"DSD \" (DSF spec p.3)", signature(h, 0));
  });
}

CheckOutcome dsd_chunk_size_28(const ConformanceCtx& ctx) {
  return with_head(ctx, 12, "DSD chunk size", [](Head h, const DsfFile&) {
    const std::uint64_t v = le64(h, 4);
    if (v == 28) return CheckOutcome::pass();
    return fail_with("DSD chunk Size-of-chunk = {}, expected 28 (DSF spec p.3)", v);
  });
}

CheckOutcome total_file_size(const ConformanceCtx& ctx) {
  return with_head(ctx, 20, "total-file-size field", [](Head h, const DsfFile& f) {
    const std::uint64_t v = le64(h, 12);
    if (v == f.file_size) return CheckOutcome::pass();
    return fail_with("Total-file-size field = {} but the file is {} bytes (DSF spec p.3)", v, f.file_size);
  });
}

// Zero stands for a file without a tag and passes. The comparison is strict because a pointer
// equal to the file length leaves no byte to point at: in a 1000-byte file 999 passes and 1000
// fails.
CheckOutcome metadata_ptr_valid(const ConformanceCtx& ctx) {
  return with_head(ctx, 28, "metadata pointer", [](Head h, const DsfFile& f) {
    const std::uint64_t p = le64(h, 20);
    if (p == 0 || p < f.file_size) return CheckOutcome::pass();
    return fail_with("Pointer-to-Metadata = {} is not 0 and not < file length {} (DSF spec p.3)", p, f.file_size);
  });
}

CheckOutcome fmt_signature(const ConformanceCtx& ctx) {
  return with_head(ctx, 32, "fmt chunk signature", [](Head h, const DsfFile&) {
    if (opens_with(h.subspan(28), "fmt ")) return CheckOutcome::pass();
    return fail_with("fmt chunk signature is {}, expected \"fmt \" (DSF spec p.3)", signature(h, 28));
  });
}

// A larger fmt chunk is accepted, since data_chunk_at moves the data chunk along with the size.
// The upper bound kFmtMax is not tested here.
CheckOutcome fmt_chunk_size_52(const ConformanceCtx& ctx) {
  return with_head(ctx, 40, "fmt chunk size", [](Head h, const DsfFile&) {
    const std::uint64_t s = le64(h, 32);
    if (s >= kFmtMin) return CheckOutcome::pass();
    return fail_with("fmt chunk Size-of-chunk = {}, below the 52 bytes the fields it must hold occupy (DSF spec p.3)",
                     s);
  });
}

CheckOutcome format_version_1(const ConformanceCtx& ctx) {
  return with_head(ctx, 44, "format version", [](Head h, const DsfFile&) {
    const std::uint32_t v = le32(h, 40);
    if (v == 1) return CheckOutcome::pass();
    return fail_with("Format-version = {}, expected 1 (DSF spec p.3)", v);
  });
}

CheckOutcome format_id_0(const ConformanceCtx& ctx) {
  return with_head(ctx, 48, "format ID", [](Head h, const DsfFile&) {
    const std::uint32_t v = le32(h, 44);
    if (v == 0) return CheckOutcome::pass();
    return fail_with("Format-ID = {}, expected 0 (DSD raw) (DSF spec p.3)", v);
  });
}

CheckOutcome channel_type_range(const ConformanceCtx& ctx) {
  return with_head(ctx, 52, "channel type", [](Head h, const DsfFile&) {
    const std::uint32_t v = le32(h, 48);
    if (v >= 1 && v <= 7) return CheckOutcome::pass();
    return fail_with("Channel-Type = {} is outside 1..=7 (DSF spec p.3)", v);
  });
}

CheckOutcome channel_num_range(const ConformanceCtx& ctx) {
  return with_head(ctx, 56, "channel count", [](Head h, const DsfFile&) {
    const std::uint32_t v = le32(h, 52);
    if (v >= 1 && v <= 6) return CheckOutcome::pass();
    return fail_with("Channel-num = {} is outside 1..=6 (DSF spec p.3)", v);
  });
}

CheckOutcome channel_type_num_consistent(const ConformanceCtx& ctx) {
  // Only the bytes up to the type are asked for first, so that a type outside 1..=7, which
  // channel_type_range reports, is not applicable even when the count is cut off. The count is
  // bounds-checked once it is needed.
  return with_head(ctx, 52, "channel type", [](Head h, const DsfFile&) {
    const std::uint32_t type = le32(h, 48);
    const std::uint32_t implied = implied_channels(type);
    if (implied == 0) return CheckOutcome::not_applicable();
    if (h.size() < 56) return truncated("channel count");
    const std::uint32_t num = le32(h, 52);
    if (num == implied) return CheckOutcome::pass();
    return fail_with("Channel-num = {} does not match Channel-Type {} (implies {} channels) (DSF spec p.4 Annotation 1)",
                     num, type, implied);
  });
}

CheckOutcome sampling_frequency(const ConformanceCtx& ctx) {
  return with_head(ctx, 60, "sampling frequency", [](Head h, const DsfFile&) {
    const std::uint32_t v = le32(h, 56);
    if (v == 2822400 || v == 5644800) return CheckOutcome::pass();
    return fail_with("Sampling-frequency = {} is not 2822400 or 5644800 (DSF spec p.3)", v);
  });
}

CheckOutcome bits_per_sample(const ConformanceCtx& ctx) {
  return with_head(ctx, 64, "bits-per-sample field", [](Head h, const DsfFile&) {
    const std::uint32_t v = le32(h, 60);
    if (v == 1 || v == 8) return CheckOutcome::pass();
    return fail_with("Bits-per-sample = {} is not 1 or 8 (DSF spec p.3)", v);
  });
}

CheckOutcome block_size_4096(const ConformanceCtx& ctx) {
  return with_head(ctx, 76, "block size per channel", [](Head h, const DsfFile&) {
    const std::uint32_t v = le32(h, 72);
    if (v == 4096) return CheckOutcome::pass();
    return fail_with("Block-size-per-channel = {}, expected 4096 (DSF spec p.4)", v);
  });
}

CheckOutcome fmt_reserved_zero(const ConformanceCtx& ctx) {
  return with_head(ctx, 80, "fmt Reserved field", [](Head h, const DsfFile&) {
    const std::uint32_t v = le32(h, 76);
    if (v == 0) return CheckOutcome::pass();
    return fail_with("fmt-chunk Reserved = {:#x}, expected 0 (DSF spec p.4)", v);
  });
}

CheckOutcome data_signature(const ConformanceCtx& ctx) {
  // A need of 0 lets a head of any length through, because the position depends on the fmt chunk
  // size and data_chunk_at does the bounds check instead. Its 4 extra bytes cover the signature.
  return with_head(ctx, 0, "data chunk signature", [](Head h, const DsfFile&) {
    const auto at = data_chunk_at(h, 4);
    if (!at) return truncated("data chunk signature");
    if (opens_with(h.subspan(*at), "data")) return CheckOutcome::pass();
    return fail_with("data chunk signature is {}, expected \"data\" (DSF spec p.4)", signature(h, *at));
  });
}

CheckOutcome data_chunk_size(const ConformanceCtx& ctx) {
  return with_head(ctx, 0, "data chunk size", [](Head h, const DsfFile& f) {
    const auto at = data_chunk_at(h, 12);
    if (!at) return truncated("data chunk size");
    const std::uint64_t d = le64(h, *at + 4);
    // Sample data begins at a and runs up to the tag, or to the end of the file when there is no
    // tag. With the chunk at 80 and no tag, a file of 712796 bytes has 712796 - 92 = 712704 bytes
    // of data, and the size field must read 712716.
    const std::uint64_t a = *at + 12;
    const std::uint64_t p = le64(h, 20);
    std::uint64_t l = 0;
    if (p > 0) {
      // A pointer past the file or into the headers gives no usable length; without this test p -
      // a could wrap to a huge value.
      if (p >= f.file_size || p < a) return CheckOutcome::not_applicable();
      l = p - a;
    } else {
      if (f.file_size < a) return CheckOutcome::not_applicable();
      l = f.file_size - a;
    }
    // The expected size stays at the 64-bit maximum instead of wrapping to a small number when 12
    // is added.
    const std::uint64_t e = l > std::numeric_limits<std::uint64_t>::max() - 12 ? std::numeric_limits<std::uint64_t>::max()
                                                                               : l + 12;
    if (d != e)
      return fail_with("data-chunk Size-of-chunk = {}, expected {} (sample-data length {} + 12) (DSF spec p.4)", d, e,
                       l);
    // The sample count is compared only once the chunk size is known to fit the file, so a wrong
    // size field is reported first and on its own.
    return sample_data_holds_sample_count(h, l);
  });
}

CheckOutcome id3v2_at_end(const ConformanceCtx& ctx) {
  return with_head(ctx, 28, "metadata pointer", [](Head h, const DsfFile& f) {
    const std::uint64_t p = le64(h, 20);
    if (p == 0) return CheckOutcome::pass();
    if (p >= f.file_size) return CheckOutcome::not_applicable();
    const std::span<const std::uint8_t> m(f.tag_bytes);
    const auto size = opens_with(m, "ID3") ? id3_declared_size(m) : std::nullopt;
    if (!size)
      return CheckOutcome::fail("Pointer-to-Metadata is non-zero but does not point at a well-formed ID3v2 tag (DSF spec p.3)");
    // The declared size leaves out the 10-byte tag header. A tag at byte 1000 that declares 246
    // bytes takes up 256 and must end a file of 1256 bytes.
    const std::uint64_t t = 10 + *size;
    if (p > std::numeric_limits<std::uint64_t>::max() - t)
      return CheckOutcome::fail("ID3v2 tag length overflows the file offset (DSF spec p.3)");
    if (p + t == f.file_size) return CheckOutcome::pass();
    return fail_with(
        "ID3v2 tag ends at byte {} but the file is {} bytes - the tag must be at the end of the file (DSF spec p.3)",
        p + t, f.file_size);
  });
}

}  // namespace sacd_core::conformance::checks::dsf
