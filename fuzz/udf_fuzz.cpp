// The UDF reader over an image given as its non-zero sectors: the anchors,
// the volume descriptor sequences and their checksums, the partition, the
// file set and the file tree, the address sites, and the check that the
// ISO 9660 and UDF trees name the same files.
#include "sacd_core/fs/transform.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"
#include "sacd_core/io/source.hpp"
#include "sparse_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = sacd_core::fs;
  const auto image = fuzz::sparse_image({data, size});
  const auto src = fs::ByteSource::memory(image);
  (void)fs::udf::backup_avdp_anchors(src);
  (void)fs::udf::udf_volume_sites(src, image.size() / fuzz::kSector);
  if (auto anchor = fs::udf::Avdp::parse_at(src, 256)) {
    if (auto descs = fs::udf::read_vds_extent(src, anchor->main_vds))
      (void)fs::udf::volume_descriptor_crc_survey(src, *descs);
    (void)fs::udf_file::read_udf_inventory(src, anchor->main_vds);
    (void)fs::udf_file::read_udf_entry_lengths(src, anchor->main_vds);
    (void)fs::udf_file::udf_file_sites(src, anchor->main_vds);
  }
  (void)fs::transform::verify_transformed_output(src);
  return 0;
}
