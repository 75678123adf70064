/*
 * Picks the field description for one file-system sector by looking at its first bytes. ISO 9660
 * heads are tested first, then the volume structure identifiers, then a UDF tag with a good
 * checksum, whose identifier selects the describer. Only bytes that match none of these fall back
 * on the sector's name, and no match at all gives nullopt.
 */
#include "sacd_core/doc/fs_sector.hpp"

#include <algorithm>
#include <array>

#include "sacd_core/doc/fs_iso.hpp"
#include "sacd_core/doc/fs_udf.hpp"
#include "sacd_core/fs/udf.hpp"

namespace sacd_core::fs::desc {

namespace {

bool head_is(Bytes bytes, std::string_view id) {
  // The identifier sits in bytes 1 to 5, after a type byte, so six bytes must exist before the
  // comparison reads them.
  return bytes.size() >= 6 && std::equal(id.begin(), id.end(), bytes.begin() + 1,
                                         [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

}  // namespace

bool has_iso_head(Bytes bytes) { return head_is(bytes, "CD001"); }

bool has_volume_structure_head(Bytes bytes) {
  constexpr std::array<std::string_view, 5> ids{"BEA01", "NSR02", "NSR03", "TEA01", "CDW02"};
  return std::any_of(ids.begin(), ids.end(), [&](std::string_view id) { return head_is(bytes, id); });
}

bool has_valid_tag(Bytes bytes) { return bytes.size() >= 16 && udf::tag_checksum_ok(bytes.first(16)); }

std::optional<TiledFields> describe_fs_sector(Bytes bytes, std::string_view name) {
  if (bytes.size() < 16) return std::nullopt;
  if (has_iso_head(bytes)) {
    if (bytes[0] == 1) return iso_primary_volume_descriptor(bytes);
    if (bytes[0] == 255) return iso_set_terminator(bytes);
    return std::nullopt;
  }
  if (has_volume_structure_head(bytes)) return volume_structure_descriptor(bytes);
  if (has_valid_tag(bytes)) {
    // The size check above guarantees both identifier bytes. An unlisted identifier returns here,
    // so the name is not consulted once a tag has passed.
    switch (*le_at(bytes, 0, 2)) {
      case 1: return primary_volume_descriptor(bytes);
      case 2: return anchor_volume_descriptor_pointer(bytes);
      case 3: return volume_descriptor_pointer(bytes);
      case 4: return implementation_use_volume_descriptor(bytes);
      case 5: return partition_descriptor(bytes);
      case 6: return logical_volume_descriptor(bytes);
      case 7: return unallocated_space_descriptor(bytes);
      case 8: return terminating_descriptor(bytes);
      case 9: return logical_volume_integrity_descriptor(bytes);
      case 256: return file_set_descriptor(bytes);
      case 257: return file_identifier_descriptors(bytes);
      case 261: return file_entry(bytes);
      default: return std::nullopt;
    }
  }
  // Path tables and directories carry no signature, which leaves the name as the only clue.
  if (name.find("Path Table") != std::string_view::npos) {
    return path_table_records(bytes, name.find("type M") != std::string_view::npos);
  }
  if (name.find("directory") != std::string_view::npos) return directory_records(bytes);
  return std::nullopt;
}

}  // namespace sacd_core::fs::desc
