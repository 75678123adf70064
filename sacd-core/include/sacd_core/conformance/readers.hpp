#pragma once
// Readers and formatters several check families share: the bytes of the
// lists the disc model keeps untyped, the exact read of a span of the image,
// and how a language code and a misfitting two-byte text are shown.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::conformance::checks {

using Bytes = std::vector<std::uint8_t>;
using registry::CheckOutcome;

// No list span longer than this is ever read.
inline constexpr std::uint64_t kMaxListSpan = 4 * 1024 * 1024;

// Why a reader gave no bytes: the image could not be opened, positioned or
// read (Read), or the structure itself rules the read out (Structure: a span
// too large, a member with no bytes on the disc). Structure is a fixed
// property of the image, so it is never reported as a read failure.
struct ReaderError {
  enum class Cause : std::uint8_t { Read, Structure };
  Cause cause = Cause::Read;
  std::string text;
  // IoUnavailable for Read, Undecidable for Structure, with the text.
  CheckOutcome outcome() const;
  bool operator==(const ReaderError&) const = default;
};

// The bytes found; nothing (there is nothing to read); or why they could not be had.
using ByteRead = std::expected<std::optional<Bytes>, ReaderError>;

// Reads `len` bytes at `offset` of the context's image through one open
// (nothing without an image path); a span over kMaxListSpan is refused first,
// without opening, with "{what} region is implausibly large ({len} bytes)".
ByteRead read_list_span(const registry::ConformanceCtx& ctx, std::uint64_t offset, std::uint64_t len,
                        std::string_view what);

// The region of a TOC block that starts at sector `sector`, counting sectors
// from 0 at its first region. A region's sectors are its whole sectors; with
// `Remainder::Ends`, a region whose length is not whole sectors ends the walk.
enum class Remainder : bool { Dropped, Ends };
const read::Region* block_region_at(const std::vector<read::Region>& block, std::uint64_t sector, Remainder remainder);

namespace lists {
// The Index_List / Track_WebLink_List that begins at sector `pointer` of one
// TOC block (sectors counted from 0 at its first region, each region's whole
// sectors): held bytes are copied, an opaque span is read from the image.
// Nothing for pointer 0, an empty block, no region starting there, a region of
// another kind, or an opaque span without an image path.
ByteRead list_bytes(const registry::ConformanceCtx& ctx, const std::vector<read::Region>& block, std::uint16_t pointer);
}  // namespace lists

namespace access_list {
// The block's first Access_List region: held bytes copied, an opaque span
// read; nothing when there is none, or for an opaque span without an image path.
ByteRead acc_bytes(const registry::ConformanceCtx& ctx, const std::vector<read::Region>& block);
}  // namespace access_list

namespace text_channels {
// "$656E"-style upper-case hexadecimal; when both bytes are printable ASCII
// the two characters in double quotes come first: "en" ($656E).
std::string language_code_shown(std::array<std::uint8_t, 2> code);

// How a text fits a two-byte set: its length is odd, a code is missing from
// the set's strict table, or every code is there.
struct TwoByteMisfit {
  enum class Kind : std::uint8_t { OddLength, Misfit, Fits };
  Kind kind = Kind::Fits;
  std::size_t length = 0;              // OddLength: the byte count
  std::array<std::uint8_t, 2> code{};  // Misfit: the first missing code
  bool operator==(const TwoByteMisfit&) const = default;
};
TwoByteMisfit two_byte_misfit(text::CharSet set, std::span<const std::uint8_t> bytes);
}  // namespace text_channels

}  // namespace sacd_core::conformance::checks
