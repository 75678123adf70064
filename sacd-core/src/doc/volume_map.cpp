/*
 * Lays out the fixed areas at the start of a disc, in sectors, up to the first audio area, and
 * gives the presence classes their display text.
 */
#include "sacd_core/doc/volume_map.hpp"

namespace sacd_core::volume_map {

namespace {

// The first audio area starts here on every disc.
constexpr std::uint64_t FIRST_AUDIO_AREA_LSN = 544;

}  // namespace

std::string_view presence_text(Presence p) {
  switch (p) {
    case Presence::Mandatory: return "Mandatory";
    case Presence::Optional: return "Optional";
    case Presence::Conditional: return "Conditional";
    case Presence::ForeignStandard: return "ForeignStandard";
  }
  // Reached only by a value outside the enumeration, which gives an empty text.
  return {};
}

// Spans must stay in ascending order without holes, since each begins where the one before it
// ends.
std::vector<VolumeSpan> head_spans(bool version_2_or_later) {
  std::vector<VolumeSpan> spans;
  spans.push_back({"File System Area", "§2.2.1", 0, 400, Presence::ForeignStandard});
  if (version_2_or_later) {
    spans.push_back({"DTCP Area", "§2.2.2", 400, 48, Presence::ForeignStandard});
    spans.push_back({"EKB1 Area", "§2.2.3", 448, 62, Presence::Mandatory});
    spans.push_back({"Master TOC Area", "§2.2.4", 510, 30, Presence::Mandatory});
    spans.push_back({"Rev TOC Area", "§2.2.5", 540, 1, Presence::Mandatory});
  } else {
    spans.push_back({"DTCP Area", "§2.2.2", 400, 110, Presence::ForeignStandard});
    spans.push_back({"Master TOC Area", "§2.2.4", 510, 30, Presence::Mandatory});
  }
  // The last span decides the gap: 540 + 1 leaves 3 sectors before 544 with the Rev TOC Area, and
  // 510 + 30 leaves 4 without it.
  const std::uint64_t end = spans.back().first_lsn + spans.back().sector_count;
  if (end < FIRST_AUDIO_AREA_LSN) {
    spans.push_back({"gap before the first Audio Area", "§2.2", end, FIRST_AUDIO_AREA_LSN - end, Presence::Mandatory});
  }
  return spans;
}

}  // namespace sacd_core::volume_map
