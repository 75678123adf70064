#pragma once
// Recognising a file-system sector by its own first bytes, and choosing the
// describer that opens it field by field.
#include <optional>
#include <string_view>

#include "sacd_core/doc/fs_values.hpp"

namespace sacd_core::fs::desc {

// Bytes 1..5 are "CD001": an ISO 9660 volume descriptor.
bool has_iso_head(Bytes bytes);
// Bytes 1..5 are "BEA01", "NSR02", "NSR03", "TEA01" or "CDW02".
bool has_volume_structure_head(Bytes bytes);
// Bytes 0..15 are a UDF descriptor tag whose checksum is right; neither the
// descriptor CRC nor the tag location is looked at.
bool has_valid_tag(Bytes bytes);

// The rows of a file-system sector, picked by its head (volume descriptor,
// volume structure descriptor, valid UDF tag) and, for path table and
// directory sectors, which have none, by the `name` sector naming gave it.
// Nothing when no describer fits.
std::optional<TiledFields> describe_fs_sector(Bytes bytes, std::string_view name);

}  // namespace sacd_core::fs::desc
