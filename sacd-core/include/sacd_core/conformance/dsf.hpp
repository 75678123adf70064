#pragma once
// One extracted DSF file against the DSF format: the fixed DSD and fmt
// chunks, where the data chunk starts and how long it says it is, and the
// metadata pointer with the ID3v2 tag it must point at, at the file's end.
// The checks read the head and tag bytes DsfFile::open kept; a file too
// short for a field fails with that field's truncation text.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::dsf {
using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome dsd_signature(const ConformanceCtx& ctx);
CheckOutcome dsd_chunk_size_28(const ConformanceCtx& ctx);
CheckOutcome total_file_size(const ConformanceCtx& ctx);
CheckOutcome metadata_ptr_valid(const ConformanceCtx& ctx);
CheckOutcome fmt_signature(const ConformanceCtx& ctx);
CheckOutcome fmt_chunk_size_52(const ConformanceCtx& ctx);
CheckOutcome format_version_1(const ConformanceCtx& ctx);
CheckOutcome format_id_0(const ConformanceCtx& ctx);
CheckOutcome channel_type_range(const ConformanceCtx& ctx);
CheckOutcome channel_num_range(const ConformanceCtx& ctx);
CheckOutcome channel_type_num_consistent(const ConformanceCtx& ctx);
CheckOutcome sampling_frequency(const ConformanceCtx& ctx);
CheckOutcome bits_per_sample(const ConformanceCtx& ctx);
CheckOutcome block_size_4096(const ConformanceCtx& ctx);
CheckOutcome fmt_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome data_signature(const ConformanceCtx& ctx);
CheckOutcome data_chunk_size(const ConformanceCtx& ctx);
CheckOutcome id3v2_at_end(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

inline constexpr std::array<RegistryEntry, 18> TABLE{{
    {CatalogId("dsf.dsd_signature"), 189, dsd_signature},
    {CatalogId("dsf.dsd_chunk_size_28"), 190, dsd_chunk_size_28},
    {CatalogId("dsf.total_file_size"), 191, total_file_size},
    {CatalogId("dsf.metadata_ptr_valid"), 192, metadata_ptr_valid},
    {CatalogId("dsf.fmt_signature"), 193, fmt_signature},
    {CatalogId("dsf.fmt_chunk_size_52"), 194, fmt_chunk_size_52},
    {CatalogId("dsf.format_version_1"), 195, format_version_1},
    {CatalogId("dsf.format_id_0"), 196, format_id_0},
    {CatalogId("dsf.channel_type_range"), 197, channel_type_range},
    {CatalogId("dsf.channel_num_range"), 198, channel_num_range},
    {CatalogId("dsf.channel_type_num_consistent"), 199, channel_type_num_consistent},
    {CatalogId("dsf.sampling_frequency"), 200, sampling_frequency},
    {CatalogId("dsf.bits_per_sample"), 201, bits_per_sample},
    {CatalogId("dsf.block_size_4096"), 202, block_size_4096},
    {CatalogId("dsf.fmt_reserved_zero"), 203, fmt_reserved_zero},
    {CatalogId("dsf.data_signature"), 204, data_signature},
    {CatalogId("dsf.data_chunk_size"), 205, data_chunk_size},
    {CatalogId("dsf.id3v2_at_end"), 206, id3v2_at_end},
}};

}  // namespace sacd_core::conformance::checks::dsf
