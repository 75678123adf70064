/*
 * Fetches the raw bytes of lists that the disc model left untyped, and words or tests text codes
 * for the channel rules. A list is first located in its block of regions, then copied if its bytes
 * are held or read from the image if only its span is known. The result has three forms: nothing
 * when there is no such list or no image path, the bytes, or an error whose cause decides the
 * outcome.
 */
#include "sacd_core/conformance/readers.hpp"

#include <fmt/format.h>

#include "conformance/read_text.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/text/charset_strict.hpp"

namespace sacd_core::conformance::checks {

CheckOutcome ReaderError::outcome() const {
  return cause == Cause::Read ? CheckOutcome::io_unavailable(text) : CheckOutcome::undecidable(text);
}

ByteRead read_list_span(const registry::ConformanceCtx& ctx, std::uint64_t offset, std::uint64_t len,
                        std::string_view what) {
  if (!ctx.iso_path) return std::nullopt;
  // Must come before the buffer is allocated, or a damaged length field could ask for a huge
  // amount of memory.
  if (len > kMaxListSpan)
    return std::unexpected(
        ReaderError{ReaderError::Cause::Structure, fmt::format("{} region is implausibly large ({} bytes)", what, len)});
  auto opened = ctx.open_image();
  // Only the inner result is tested; the iso_path test at the top stands in for the outer one and
  // has to stay ahead of it.
  if (!*opened) return std::unexpected(ReaderError{ReaderError::Cause::Read, opened->error()});
  Bytes bytes(static_cast<std::size_t>(len), 0);
  if (auto r = read_at(**opened, offset, bytes); !r) return std::unexpected(ReaderError{ReaderError::Cause::Read, r.error()});
  return bytes;
}

namespace {

// The region of an untyped list kind: held bytes copied, or a span read.
ByteRead untyped_bytes(const registry::ConformanceCtx& ctx, const read::Region& r, read::OpaqueKind kind,
                       std::string_view what) {
  if (const auto* b = r.get_if<read::BytesRegion>(); b && b->kind == kind) return b->bytes;
  if (const auto* o = r.opaque(kind)) return read_list_span(ctx, o->offset, o->len, what);
  return std::nullopt;
}

}  // namespace

const read::Region* block_region_at(const std::vector<read::Region>& block, std::uint64_t sector, Remainder remainder) {
  std::uint64_t at = 0;
  for (const auto& r : block) {
    // Matches only the start of a region. With regions of 3 and 2 sectors the starts are 0 and 3:
    // sector 3 gives the second region, sector 4 lies inside it and gives null.
    if (at == sector) return &r;
    const std::uint64_t len = r.byte_len();
    // Under Ends a region with a partial last sector stops the walk, though it can itself still be
    // returned. Otherwise the division drops the partial sector.
    if (at > sector || (remainder == Remainder::Ends && len % geometry::SECTOR_SIZE != 0)) break;
    at += len / geometry::SECTOR_SIZE;
  }
  return nullptr;
}

namespace lists {

ByteRead list_bytes(const registry::ConformanceCtx& ctx, const std::vector<read::Region>& block, std::uint16_t pointer) {
  // Zero means no list; without this test it would match the first region of the block.
  if (pointer == 0) return std::nullopt;
  const read::Region* r = block_region_at(block, pointer, Remainder::Dropped);
  if (!r) return std::nullopt;
  return untyped_bytes(ctx, *r, read::OpaqueKind::AreaTocList, "list");
}

}  // namespace lists

namespace access_list {

ByteRead acc_bytes(const registry::ConformanceCtx& ctx, const std::vector<read::Region>& block) {
  for (const auto& r : block) {
    const auto* b = r.get_if<read::BytesRegion>();
    if ((b && b->kind == read::OpaqueKind::Acc) || r.opaque(read::OpaqueKind::Acc))
      return untyped_bytes(ctx, r, read::OpaqueKind::Acc, "Access_List");
  }
  return std::nullopt;
}

}  // namespace access_list

namespace text_channels {

std::string language_code_shown(std::array<std::uint8_t, 2> code) {
  const auto printable = [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; };
  // The bytes "en" come out as "en" ($656E), while a code with an unprintable byte is shown in hex
  // alone.
  std::string hex = fmt::format("${:02X}{:02X}", code[0], code[1]);
  if (!printable(code[0]) || !printable(code[1])) return hex;
  return fmt::format("\"{}{}\" ({})", static_cast<char>(code[0]), static_cast<char>(code[1]), hex);
}

TwoByteMisfit two_byte_misfit(text::CharSet set, std::span<const std::uint8_t> bytes) {
  // Has to come first, since the loop reads bytes in pairs and would run past the end of an odd
  // length.
  if (bytes.size() % 2 != 0) return {TwoByteMisfit::Kind::OddLength, bytes.size(), {}};
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // The high byte comes first: 0x81 and 0x40 make 0x8140. The first code not allowed ends the
    // search.
    const auto code = static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]);
    if (!charset_strict::two_byte_code_allowed(set, code))
      return {TwoByteMisfit::Kind::Misfit, 0, {bytes[i], bytes[i + 1]}};
  }
  return {};
}

}  // namespace text_channels

}  // namespace sacd_core::conformance::checks
