/*
 * Opens the context's image as a byte source and settles what the bridge checks start from:
 * whether the image carries a bridge, and which files it lists. open_bridge and iso_inventory each
 * open the image anew through open_source and probe it with classify_checked before any volume
 * structure is parsed. No bridge, an unreadable image and a structure that does not parse stay
 * separate results, so a caller can report each differently.
 */
#include "conformance/bridge_common.hpp"

#include <fmt/format.h>

#include "conformance/check_common.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace sacd_core::conformance::checks::bridge {

namespace {

std::string probe_text(const fs::FsError& e) {
  return fmt::format("could not read the file-system recognition area of the image: {}", e.debug());
}

}  // namespace

std::optional<std::expected<ByteSource, std::string>> open_source(const ConformanceCtx& ctx) {
  auto opened = ctx.open_image_file();
  if (!opened) return std::nullopt;
  // The open takes the file's length from its metadata in the same step, so
  // a length that cannot be read is reported as a failed open.
  if (!*opened)
    return std::unexpected(
        fmt::format("cannot open the image to check the bridge file system: {}", platform_message(opened->error())));
  // Taken in its own statement because the next one moves the file out, and the order in which
  // arguments are evaluated is unspecified.
  const std::uint64_t length = (*opened)->size();
  return image_source(std::move(**opened), length);
}

std::expected<ByteSource, CheckOutcome> open_bridge(const ConformanceCtx& ctx) {
  auto src = open_source(ctx);
  if (!src) return std::unexpected(CheckOutcome::not_applicable());
  if (!*src) return std::unexpected(CheckOutcome::io_unavailable(src->error()));
  auto bridged = fs::classify::classify_checked(**src);
  if (!bridged) return std::unexpected(CheckOutcome::io_unavailable(probe_text(bridged.error())));
  if (!*bridged) return std::unexpected(CheckOutcome::not_applicable());
  return std::move(**src);
}

BridgeInventory iso_inventory(const ConformanceCtx& ctx) {
  auto src = open_source(ctx);
  if (!src) return InvNone{};
  if (!*src) return InvUnreadable{src->error()};
  const ByteSource& s = **src;
  auto bridged = fs::classify::classify_checked(s);
  if (!bridged) return InvUnreadable{probe_text(bridged.error())};
  if (!*bridged) return InvNone{};
  // Once the descriptor is found, a parse or read failure is returned as InvFailed; there is no
  // fallback to UDF.
  if (fs::classify::has_iso9660_vd(s)) {
    auto pvd = fs::iso9660::Pvd::parse(s);
    if (!pvd) return InvFailed{fmt::format("ISO9660 PVD did not parse: {}", pvd.error().display())};
    auto files = fs::iso9660::read_inventory(s, *pvd);
    if (!files) return InvFailed{fmt::format("ISO9660 inventory did not read: {}", files.error().display())};
    return InvFiles{std::move(*files), true};
  }
  auto avdp = fs::udf::Avdp::parse_at(s, 256);
  // An anchor that does not parse counts as no inventory, not as a failed one.
  if (!avdp) return InvNone{};
  auto files = fs::udf_file::read_udf_inventory(s, avdp->main_vds);
  if (!files) return InvFailed{fmt::format("UDF inventory did not read: {}", files.error().display())};
  return InvFiles{std::move(*files), false};
}

fs::FsResult<std::vector<std::uint8_t>> read_up_to(const ByteSource& src, std::uint64_t offset, std::uint64_t len) {
  // Nothing of it inside the image: the reader's own refusal names the read.
  if (offset >= src.len()) return src.read_at(offset, len);
  // offset is below src.len() here, so the subtraction cannot wrap. A 10000-byte image read at
  // 8192 for 4096 bytes yields 1808.
  return src.read_at(offset, std::min(len, src.len() - offset));
}

}  // namespace sacd_core::conformance::checks::bridge
