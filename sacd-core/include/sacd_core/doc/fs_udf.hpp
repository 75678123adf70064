#pragma once
// Describers of UDF (ECMA-167) descriptor sectors: the descriptor tag, the
// recurring field types (timestamp, extent_ad, long_ad, regid, charspec) and
// every volume and file structure descriptor the image map opens. Numbers
// are little-endian; recorded values are shown, never checked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/doc/fs_values.hpp"

namespace sacd_core::fs::tag {

struct TagType {
  std::string_view name;     // "Anchor Volume Descriptor Pointer"
  std::string_view section;  // "ECMA-167 §3/10.2"
};

// The descriptor a Tag Identifier names, when it is one ECMA-167 defines.
std::optional<TagType> tag_type(std::uint16_t identifier);

}  // namespace sacd_core::fs::tag

namespace sacd_core::fs::desc {

// Field describers: each appends its rows for the field at `offset` named
// `name`; numbers whose bytes lie past the end of `bytes` read empty.
// The eight rows of the 16-byte tag at offset 0.
void descriptor_tag(Bytes bytes, std::vector<FieldInstance>& fields);
void timestamp(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields);
void extent_ad(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields);
void long_ad(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields);
void regid(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields);
void charspec(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields);

// Descriptor describers, one sector each.
TiledFields primary_volume_descriptor(Bytes bytes);
TiledFields anchor_volume_descriptor_pointer(Bytes bytes);
TiledFields volume_descriptor_pointer(Bytes bytes);
TiledFields implementation_use_volume_descriptor(Bytes bytes);
TiledFields partition_descriptor(Bytes bytes);
TiledFields logical_volume_descriptor(Bytes bytes);
TiledFields unallocated_space_descriptor(Bytes bytes);
TiledFields terminating_descriptor(Bytes bytes);
TiledFields logical_volume_integrity_descriptor(Bytes bytes);
TiledFields file_set_descriptor(Bytes bytes);
// Every File Identifier Descriptor of a directory sector, walked from byte 0.
TiledFields file_identifier_descriptors(Bytes bytes);
TiledFields file_entry(Bytes bytes);

}  // namespace sacd_core::fs::desc
