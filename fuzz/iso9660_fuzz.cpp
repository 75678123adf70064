// The ISO 9660 reader over an image given as its non-zero sectors: the
// bridge check, the primary descriptor set, the directory tree, the path
// table and the address sites a relayout would rewrite.
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/fs/iso9660.hpp"
#include "sacd_core/fs/sites.hpp"
#include "sacd_core/io/source.hpp"
#include "sparse_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = sacd_core::fs;
  const auto image = fuzz::sparse_image({data, size});
  const auto src = fs::ByteSource::memory(image);
  (void)fs::classify::classify_checked(src);
  (void)fs::iso9660::primary_descriptor_sectors(src);
  if (auto pvd = fs::iso9660::Pvd::parse(src)) {
    (void)fs::iso9660::read_inventory(src, *pvd);
    (void)fs::iso9660::read_path_table(src, std::uint64_t{pvd->type_l_path_table} * pvd->logical_block_size,
                                       pvd->path_table_size);
  }
  fs::sites::SiteLists sites;
  (void)fs::iso9660::collect_volume_sites(src, sites);
  return 0;
}
