#pragma once
// Describers of ISO 9660 sectors (primary volume descriptor, set terminator,
// path table and directory sectors) and of the UDF volume recognition
// descriptors that share their "type, five-letter identifier" head.
#include <string>
#include <vector>

#include "sacd_core/doc/fs_values.hpp"

namespace sacd_core::fs::desc {

// Appends Volume_Descriptor_Type, Standard_Identifier and
// Volume_Descriptor_Version.
void iso_vd_head(Bytes bytes, std::vector<FieldInstance>& fields);

TiledFields iso_primary_volume_descriptor(Bytes bytes);
TiledFields iso_set_terminator(Bytes bytes);
// BEA01, NSR02, NSR03, TEA01 and CDW02 descriptors.
TiledFields volume_structure_descriptor(Bytes bytes);

// The records of one path table sector, walked from byte 0; type M tables
// (`big_endian`) read extent and parent number big-endian.
TiledFields path_table_records(Bytes bytes, bool big_endian);
// The directory records of one directory sector, walked from byte 0.
TiledFields directory_records(Bytes bytes);
// The 7-byte recording date of a directory record.
std::string dir_datetime(Bytes bytes, std::uint64_t offset);

}  // namespace sacd_core::fs::desc
