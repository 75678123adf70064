// Completing a description with the area lists read through the image's byte
// source.
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/io/source.hpp"

namespace sacd_core::describe {

void complete_area_lists(DiscDescription& desc, const read::Disc& disc, const fs::source::ByteSource& source) {
  complete_area_lists(desc, disc, [&source](std::uint64_t offset, std::uint64_t len) -> std::optional<std::vector<std::uint8_t>> {
    auto bytes = source.read_at(offset, len);
    if (!bytes) return std::nullopt;  // an unreadable list simply stays unread
    return std::move(*bytes);
  });
}

}  // namespace sacd_core::describe
