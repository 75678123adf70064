#pragma once
// Realigning the Access_Lists of DST areas with their audio: each area that
// carries a list has its audio walked once for where every frame starts;
// every list of the area (TOC-1, then TOC-2) is then rebuilt from those
// starts with its own N_Entries, Main_Step_Size and Detailed flags, and
// refused whole when it cannot describe the audio. Nothing is written: the
// result is a changed copy of the disc. Counting misaligned entries is the
// same rebuild on a copy, compared entry by entry with what is stored.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "sacd_core/audio/error.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/records/reflow.hpp"

namespace sacd_core::reflow {

// Told the audio bytes walked so far (over every walked area); false stops.
using WalkProgress = std::function<bool(std::uint64_t bytes)>;

// One Access_List the realignment changed.
struct ChangedAccessList {
  std::string_view block;  // "TOC-1" or "TOC-2"
  std::size_t area = 0;    // counted from 1
  bool operator==(const ChangedAccessList&) const = default;
};

struct RealignedAccessLists {
  read::Disc disc;
  std::vector<ChangedAccessList> changed;  // in the order they were met
};

// How many main entries of an area's lists the realignment would change.
struct SeekIndexCount {
  std::size_t area = 0;  // counted from 1
  std::size_t misaligned = 0;
  std::size_t total = 0;  // the stored list's N_Entries
  bool operator==(const SeekIndexCount&) const = default;
};

// The disc with every Access_List rebuilt from its area's audio; nothing
// when `progress` asked to stop. `disc` is only read.
std::expected<std::optional<RealignedAccessLists>, ReflowError> realign_access_lists_with(const read::Disc& disc,
                                                                                         const WalkProgress& progress);

// Per area with lists, how many entries the realignment would change;
// nothing when `progress` asked to stop.
std::expected<std::optional<std::vector<SeekIndexCount>>, ReflowError> count_misaligned_access_lists(
    const read::Disc& disc, const WalkProgress& progress);

// Where area `i`'s frames start (counted from 0), as a scan of its audio
// found them (sector offsets from its first audio sector), or the defect
// that scan met.
using FrameStarts =
    std::function<std::expected<std::vector<std::uint32_t>, audio::error::AudioError>(std::size_t area)>;

// The same counts from frame starts the caller's own walk of the audio found
// (an audio check that reads each area once for all its scans).
std::expected<std::vector<SeekIndexCount>, ReflowError> count_misaligned_access_lists_from(
    const read::Disc& disc, const FrameStarts& starts);

// The 65,536 bytes of an Access_List region (read from `source` when it is
// opaque); nothing for any other region.
std::expected<std::optional<std::vector<std::uint8_t>>, ReflowError> acc_region_bytes(
    const read::Region& region, const std::filesystem::path& source, std::size_t area, std::string_view block);

}  // namespace sacd_core::reflow
