#pragma once
// One ID3v2 tag of an extracted file (a DSF file's metadata, a DSDIFF
// file's "ID3 " chunk) against ID3v2.3.0: its header, a walk of its frames
// over the declared frame area, and the layout of the text frames the
// system writes. The mapping checks test the system's tag writer against
// its reader, frame by frame, and then whether the reader and the walk
// divide the tag under test alike.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::id3 {
using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome header_magic(const ConformanceCtx& ctx);
CheckOutcome version_2_3(const ConformanceCtx& ctx);
CheckOutcome header_flags_zero(const ConformanceCtx& ctx);
CheckOutcome size_synchsafe(const ConformanceCtx& ctx);
CheckOutcome frame_id_charset(const ConformanceCtx& ctx);
CheckOutcome frame_size_plain_be(const ConformanceCtx& ctx);
CheckOutcome frame_area_bounds(const ConformanceCtx& ctx);
CheckOutcome text_frame_encoding(const ConformanceCtx& ctx);
CheckOutcome txxx_layout(const ConformanceCtx& ctx);
CheckOutcome map_title_tit2(const ConformanceCtx& ctx);
CheckOutcome map_artist_tpe1(const ConformanceCtx& ctx);
CheckOutcome map_album_talb(const ConformanceCtx& ctx);
CheckOutcome map_album_artist_tpe2(const ConformanceCtx& ctx);
CheckOutcome map_genre_tcon(const ConformanceCtx& ctx);
CheckOutcome map_publisher_tpub(const ConformanceCtx& ctx);
CheckOutcome map_copyright_tcop(const ConformanceCtx& ctx);
CheckOutcome map_track_trck(const ConformanceCtx& ctx);
CheckOutcome map_year_tyer(const ConformanceCtx& ctx);
CheckOutcome round_trip_all_tags(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

inline constexpr std::array<RegistryEntry, 19> TABLE{{
    {CatalogId("id3.header_magic"), 266, header_magic},
    {CatalogId("id3.version_2_3"), 267, version_2_3},
    {CatalogId("id3.header_flags_zero"), 268, header_flags_zero},
    {CatalogId("id3.size_synchsafe"), 269, size_synchsafe},
    {CatalogId("id3.frame_id_charset"), 270, frame_id_charset},
    {CatalogId("id3.frame_size_plain_be"), 271, frame_size_plain_be},
    {CatalogId("id3.frame_area_bounds"), 272, frame_area_bounds},
    {CatalogId("id3.text_frame_encoding"), 273, text_frame_encoding},
    {CatalogId("id3.txxx_layout"), 274, txxx_layout},
    {CatalogId("id3.map_title_tit2"), 275, map_title_tit2},
    {CatalogId("id3.map_artist_tpe1"), 276, map_artist_tpe1},
    {CatalogId("id3.map_album_talb"), 277, map_album_talb},
    {CatalogId("id3.map_album_artist_tpe2"), 278, map_album_artist_tpe2},
    {CatalogId("id3.map_genre_tcon"), 279, map_genre_tcon},
    {CatalogId("id3.map_publisher_tpub"), 280, map_publisher_tpub},
    {CatalogId("id3.map_copyright_tcop"), 281, map_copyright_tcop},
    {CatalogId("id3.map_track_trck"), 282, map_track_trck},
    {CatalogId("id3.map_year_tyer"), 283, map_year_tyer},
    {CatalogId("id3.round_trip_all_tags"), 284, round_trip_all_tags},
}};

}  // namespace sacd_core::conformance::checks::id3
