#pragma once
// The last check before a laid-out image is written: every structural
// contradiction between the Master TOC, the Area TOCs and their lists, the
// three copies of the Master TOC and Master Text, and the audio regions that
// can be proven from the flat region list. Nothing is changed and nothing
// stops the walk; an empty list means the layout is valid.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/image/read.hpp"

namespace sacd_core::layout {

// One finding, an English sentence.
struct LayoutIssue {
  std::string text;
  bool operator==(const LayoutIssue&) const = default;
};

// Phrases the issue scan reads findings by: Master Text mirror drift, Master
// TOC copy drift, and TOC-2 drift. Only the findings that report such drift
// carry them.
inline constexpr std::string_view kMasterTextChannel = "MasterText channel ";
inline constexpr std::string_view kMasterTocCopyAtLsn = "Master TOC copy at LSN ";
inline constexpr std::string_view kToc2MustMatchToc1 = "Area TOC-2 must be identical to Area TOC-1";

// Stages, in this order: Master TOC area pointers and sizes; each typed Area
// TOC against its length and audio; track counts of the lists; TOC-1 against
// TOC-2; the Master Text copies; the Master TOC copies.
std::vector<LayoutIssue> validate_layout(std::span<const read::Region> regions);

}  // namespace sacd_core::layout
