/*
 * Maps the eight fixed Area TOC paths of a bridge to the area they belong to, and each area to the
 * name of its length field for use in messages.
 */
#include "sacd_core/fs/sites.hpp"

#include <array>
#include <utility>

namespace sacd_core::fs::sites {

std::optional<TocFile> toc_file_from_bridge_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, TocFile>, 8> PATHS{{
      {"/2C_AUDIO/2C_AREA1.TOC", TocFile::TwoChannel},
      {"/2C_AUDIO/2C_AREA2.TOC", TocFile::TwoChannel},
      {"/2C_AUDIO/2C_AREA3.TOC", TocFile::TwoChannelB},
      {"/2C_AUDIO/2C_AREA4.TOC", TocFile::TwoChannelB},
      {"/MC_AUDIO/MC_AREA1.TOC", TocFile::Multichannel},
      {"/MC_AUDIO/MC_AREA2.TOC", TocFile::Multichannel},
      {"/MC_AUDIO/MC_AREA3.TOC", TocFile::MultichannelB},
      {"/MC_AUDIO/MC_AREA4.TOC", TocFile::MultichannelB},
  }};
  // The paths above are 22 characters long, so another length cannot match; an entry of a
  // different length would never be found while this test stands.
  if (path.size() != 22) return std::nullopt;
  for (const auto& [p, f] : PATHS) {
    if (p == path) return f;
  }
  return std::nullopt;
}

std::string_view toc_length_name(TocFile f) {
  switch (f) {
    case TocFile::TwoChannel: return "2CH_TOC_Length";
    case TocFile::TwoChannelB: return "2CH_TOC_B_Length";
    case TocFile::Multichannel: return "MC_TOC_Length";
    case TocFile::MultichannelB: return "MC_TOC_B_Length";
  }
  // Reached only by a value outside the enumerators, which gets an empty name.
  return {};
}

}  // namespace sacd_core::fs::sites
