#pragma once
// What the bridge checks share: opening the image as a byte source whose
// every read the context's observer sees, the bridge probe, and the file
// list of the bridge (ISO 9660 when the image has its volume descriptor,
// else UDF).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sacd_core/base/endian.hpp"
#include "sacd_core/conformance/bridge.hpp"
#include "sacd_core/fs/iso9660.hpp"
#include "sacd_core/io/source.hpp"

namespace sacd_core::conformance::checks::bridge {

using fs::ByteSource;
using fs::FsFile;

// The image as a byte source: nothing without an image path, else the
// source or the text of the failed open.
std::optional<std::expected<ByteSource, std::string>> open_source(const ConformanceCtx& ctx);

// A source over an image that carries a bridge, or the outcome the calling
// check returns at once (not applicable, or I/O unavailable).
std::expected<ByteSource, CheckOutcome> open_bridge(const ConformanceCtx& ctx);

// The shared inventory step's result.
struct InvNone {};
struct InvFailed {
  std::string text;
};
struct InvUnreadable {
  std::string text;
};
struct InvFiles {
  std::vector<FsFile> files;
  bool iso = true;  // false: the UDF side's list
};
using BridgeInventory = std::variant<InvNone, InvFailed, InvUnreadable, InvFiles>;

BridgeInventory iso_inventory(const ConformanceCtx& ctx);

// Bytes at `offset`: min(len, what the image holds from there) of them, for
// rules that judge a short read themselves; a read error (also for an offset
// at or past the end) is the reader's.
fs::FsResult<std::vector<std::uint8_t>> read_up_to(const ByteSource& src, std::uint64_t offset, std::uint64_t len);

using detail::le16;
using detail::le32;

}  // namespace sacd_core::conformance::checks::bridge
