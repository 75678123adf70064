#pragma once
// Describers of the one-sector TOC records (Master TOC, Master_Text,
// Manuf_Info, the two track lists) and of the 8-sector Track_List_3: every
// byte named, per-track entries listed as far as the area's track count
// reaches, flag bytes with their bit rows.
#include <cstdint>
#include <expected>
#include <optional>

#include "sacd_core/base/error.hpp"
#include "sacd_core/doc/field.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::sector_desc {

// A described block, or the disc model's malformed-record error of the
// record that did not parse.
using Described = std::expected<TiledFields, error::SacdError>;

// The caller sends only sectors that begin "SACDMTOC"; never fails.
TiledFields describe_master_toc(Bytes sector);
// `n_channels` and `channel` go to the Master_Text parser; `charset` sets
// the width of the text terminators (two bytes in the double-byte sets).
Described describe_master_text(Bytes sector, std::uint8_t n_channels, std::uint8_t channel,
                               std::optional<text::CharSet> charset);
Described describe_manuf_info(Bytes sector);
Described describe_trl1(Bytes sector, std::uint8_t n_tracks);
Described describe_trl2(Bytes sector, std::uint8_t n_tracks);
// `block` must be 16384 bytes; `n_channels` is the area's text channel count.
Described describe_track_list_3(Bytes block, std::uint8_t n_tracks, std::uint8_t n_channels);

}  // namespace sacd_core::sector_desc
