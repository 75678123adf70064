/*
 * Supplies the catalogue's rows for a single extracted DSDIFF file. The file is scanned once,
 * before any check runs, and the checks then judge that one recorded result through the shared
 * const context, each returning its own outcome. Because the scanner is tolerant, a malformed file
 * can still reach these rules. The table at the end ties each function to the id and position
 * under which its outcome is saved and compared.
 */
#pragma once
// One extracted DSDIFF file, plain DSD or DST-coded, against the DSDIFF
// format and the recommended SACD use of it: how its chunks tile the FRM8
// form, their ids and pads, the FVER, PROP (FS, CHNL, CMPR, ABSS, LSCO) and
// sound chunks, the DST framing, COMT and MANF. The checks read what the
// tolerant scanner DffFile::open recorded, never the file.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::dff {
using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome chunk_byte_order_be(const ConformanceCtx& ctx);
CheckOutcome chunk_header_shape(const ConformanceCtx& ctx);
CheckOutcome chunk_id_charset(const ConformanceCtx& ctx);
// DSDIFF leaves the pad byte out of a chunk's stated size. With the 12-byte header (4 for the id,
// 8 for the size), a chunk of size 5 takes 12 + 5 + 1 = 18 bytes, and the next one starts there.
CheckOutcome chunk_even_pad(const ConformanceCtx& ctx);
CheckOutcome frm8_ckid(const ConformanceCtx& ctx);
CheckOutcome frm8_formtype_dsd(const ConformanceCtx& ctx);
// The form's size does not count its own 12-byte header, so a form that fills a 1000-byte file
// states 988.
CheckOutcome frm8_ckdatasize(const ConformanceCtx& ctx);
CheckOutcome frm8_required_children(const ConformanceCtx& ctx);
CheckOutcome frm8_order_fver_first(const ConformanceCtx& ctx);
CheckOutcome fver_ckid_size(const ConformanceCtx& ctx);
CheckOutcome fver_version(const ConformanceCtx& ctx);
CheckOutcome prop_ckid_type(const ConformanceCtx& ctx);
CheckOutcome prop_once_before_sound(const ConformanceCtx& ctx);
CheckOutcome fs_ckid_size(const ConformanceCtx& ctx);
// SACD audio runs at 64 times 44100 Hz, which is 2822400 samples per second for each channel.
CheckOutcome fs_value_sacd(const ConformanceCtx& ctx);
CheckOutcome chnl_ckid_shape(const ConformanceCtx& ctx);
CheckOutcome chnl_numchannels_positive(const ConformanceCtx& ctx);
CheckOutcome chnl_predefined_ids(const ConformanceCtx& ctx);
CheckOutcome chnl_order(const ConformanceCtx& ctx);
CheckOutcome cmpr_ckid_shape(const ConformanceCtx& ctx);
CheckOutcome cmpr_type_values(const ConformanceCtx& ctx);
// This rule spans two chunks: the compression type is declared inside PROP, while the sound chunk
// that has to agree with it is a separate child of the form.
CheckOutcome cmpr_matches_sound_chunk(const ConformanceCtx& ctx);
CheckOutcome abss_shape_ranges(const ConformanceCtx& ctx);
CheckOutcome lsco_shape(const ConformanceCtx& ctx);
CheckOutcome lsco_values(const ConformanceCtx& ctx);
// Plain DSD interleaves one byte per channel, so whole groups need a size divisible by the channel
// count: with 6 channels 600 bytes fit, 602 do not.
CheckOutcome dsd_ckid_multiple(const ConformanceCtx& ctx);
CheckOutcome dst_ckid(const ConformanceCtx& ctx);
CheckOutcome sound_once_after_prop(const ConformanceCtx& ctx);
CheckOutcome frte_shape(const ConformanceCtx& ctx);
// At 75 frames a second one frame covers 2822400 / 75 = 37632 samples per channel, or 4704 bytes
// before compression.
CheckOutcome frte_framerate_75(const ConformanceCtx& ctx);
CheckOutcome dstf_ckid_pad(const ConformanceCtx& ctx);
CheckOutcome dst_crc_interleave(const ConformanceCtx& ctx);
CheckOutcome comt_shape(const ConformanceCtx& ctx);
// A comment text of odd length is followed by a pad byte that its count leaves out: 5 characters
// are stored in 6 bytes with a count of 5.
CheckOutcome comt_count_excludes_pad(const ConformanceCtx& ctx);
CheckOutcome comt_cmttype_cmtref(const ConformanceCtx& ctx);
CheckOutcome manf_shape(const ConformanceCtx& ctx);
CheckOutcome sacd_dst_mandatory_mch(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

// Rows fill positions 207 to 243, between the dsf table, which ends at 206, and the Edited Master
// table, which starts at 244. The array size is written out, so a row added without raising 37
// does not compile. An id or position that changes would no longer match the baselines already
// saved.
inline constexpr std::array<RegistryEntry, 37> TABLE{{
    {CatalogId("dff.chunk_byte_order_be"), 207, chunk_byte_order_be},
    {CatalogId("dff.chunk_header_shape"), 208, chunk_header_shape},
    {CatalogId("dff.chunk_id_charset"), 209, chunk_id_charset},
    {CatalogId("dff.chunk_even_pad"), 210, chunk_even_pad},
    {CatalogId("dff.frm8_ckid"), 211, frm8_ckid},
    {CatalogId("dff.frm8_formtype_dsd"), 212, frm8_formtype_dsd},
    {CatalogId("dff.frm8_ckdatasize"), 213, frm8_ckdatasize},
    {CatalogId("dff.frm8_required_children"), 214, frm8_required_children},
    {CatalogId("dff.frm8_order_fver_first"), 215, frm8_order_fver_first},
    {CatalogId("dff.fver_ckid_size"), 216, fver_ckid_size},
    {CatalogId("dff.fver_version"), 217, fver_version},
    {CatalogId("dff.prop_ckid_type"), 218, prop_ckid_type},
    {CatalogId("dff.prop_once_before_sound"), 219, prop_once_before_sound},
    {CatalogId("dff.fs_ckid_size"), 220, fs_ckid_size},
    {CatalogId("dff.fs_value_sacd"), 221, fs_value_sacd},
    {CatalogId("dff.chnl_ckid_shape"), 222, chnl_ckid_shape},
    {CatalogId("dff.chnl_numchannels_positive"), 223, chnl_numchannels_positive},
    {CatalogId("dff.chnl_predefined_ids"), 224, chnl_predefined_ids},
    {CatalogId("dff.chnl_order"), 225, chnl_order},
    {CatalogId("dff.cmpr_ckid_shape"), 226, cmpr_ckid_shape},
    {CatalogId("dff.cmpr_type_values"), 227, cmpr_type_values},
    {CatalogId("dff.cmpr_matches_sound_chunk"), 228, cmpr_matches_sound_chunk},
    {CatalogId("dff.abss_shape_ranges"), 229, abss_shape_ranges},
    {CatalogId("dff.lsco_shape"), 230, lsco_shape},
    {CatalogId("dff.lsco_values"), 231, lsco_values},
    {CatalogId("dff.dsd_ckid_multiple"), 232, dsd_ckid_multiple},
    {CatalogId("dff.dst_ckid"), 233, dst_ckid},
    {CatalogId("dff.sound_once_after_prop"), 234, sound_once_after_prop},
    {CatalogId("dff.frte_shape"), 235, frte_shape},
    {CatalogId("dff.frte_framerate_75"), 236, frte_framerate_75},
    {CatalogId("dff.dstf_ckid_pad"), 237, dstf_ckid_pad},
    {CatalogId("dff.dst_crc_interleave"), 238, dst_crc_interleave},
    {CatalogId("dff.comt_shape"), 239, comt_shape},
    {CatalogId("dff.comt_count_excludes_pad"), 240, comt_count_excludes_pad},
    {CatalogId("dff.comt_cmttype_cmtref"), 241, comt_cmttype_cmtref},
    {CatalogId("dff.manf_shape"), 242, manf_shape},
    {CatalogId("dff.sacd_dst_mandatory_mch"), 243, sacd_dst_mandatory_mch},
}};

}  // namespace sacd_core::conformance::checks::dff
