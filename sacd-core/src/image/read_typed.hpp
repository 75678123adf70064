#pragma once
// The importer's typed pass: replaces each record region it can parse with
// its typed record, in disc order.
#include <vector>

#include "sacd_core/io/file.hpp"
#include "sacd_core/image/read.hpp"

namespace sacd_core::read::detail {

void type_records(file::ReadFile& file, std::vector<Region>& regions);

}  // namespace sacd_core::read::detail
