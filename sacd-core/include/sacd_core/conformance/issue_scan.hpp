#pragma once
// The issue scan: what is wrong with an image, in a few findings a person can
// act on. Each finding has a kind (`FindingCode`), a class (`Category`:
// repairable, unusual, broken), a fixed citation of the format's standard and
// a subject carrying what a sentence about it needs. A finding is Repairable
// only when the matching repair, run on a copy of the disc in memory (or its
// own precondition tested), succeeded on this very image; nothing is written.
// The steps run in a fixed order and never fail: a step that cannot read or
// decide adds nothing.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd_core/describe/disc_model.hpp"
#include "sacd_core/image/read.hpp"

namespace sacd_core::conformance {

enum class Category : std::uint8_t { Repairable = 0, Unusual = 1, Broken = 2 };

// The kinds, in their fixed order (the values are part of the interface).
#define SACD_FINDING_CODES(X)      \
  X(MasterTocCopyDrift)            \
  X(AreaTocCopyDrift)              \
  X(StaleListPointer)              \
  X(ListPointerToMissingList)      \
  X(BridgeFileSystem)              \
  X(NoBridgeFileSystem)            \
  X(RepackerTail)                  \
  X(AreaTitlesDiffer)              \
  X(ReservedPostAudioGap)          \
  X(AccessListPresent)             \
  X(UnusualSpecVersion)            \
  X(NotSectorMultiple)             \
  X(TruncatedStructure)            \
  X(SourceUnreadable)              \
  X(NeedsTextNormalization)        \
  X(NonStandardTextNoAutoFix)      \
  X(EmptyDeclaredTextChannel)      \
  X(BrokenAreaTocMirror)           \
  X(UnreadableAreaToc)             \
  X(MasterTextPointerOutsideHeap)  \
  X(AreaTocInnerGap)               \
  X(AccessListOutOfArea)           \
  X(BridgeAreaTocLengthStale)      \
  X(UdfDescriptorCrcMismatch)      \
  X(LayoutInconsistency)

enum class FindingCode : std::uint8_t {
#define SACD_FINDING_ENUM(n) n,
  SACD_FINDING_CODES(SACD_FINDING_ENUM)
#undef SACD_FINDING_ENUM
};

// The code's name as written above ("MasterTocCopyDrift").
std::string_view name(FindingCode code);

namespace subject {

struct Whole {
  bool operator==(const Whole&) const = default;
};
struct Area {
  std::uint32_t area = 0;  // from 1
  bool operator==(const Area&) const = default;
};
struct SpecVersion {
  std::uint8_t major = 0, minor = 0;
  bool operator==(const SpecVersion&) const = default;
};
// An area whose TOC-2 holds no typed Area TOC; whether TOC-1 fits its slot.
struct AreaMirror {
  bool fits = false;
  std::uint32_t area = 0;
  bool operator==(const AreaMirror&) const = default;
};
struct MasterTextSlot {
  std::uint8_t channel = 0;  // from 0
  std::uint16_t position = 0;
  std::string_view field;    // "AlbumTitle" ... "DiscCopyrightPhonetic"
  bool operator==(const MasterTextSlot&) const = default;
};
struct TextChannel {
  std::uint8_t channel = 0;  // from 0
  bool operator==(const TextChannel&) const = default;
};
struct AreaTocPair {
  bool fixable = false;
  std::uint32_t area = 0;
  // What differs between the two copies, the members' names joined by ", ".
  std::string members;
  // Which copy the repair keeps (the copies' judgement): TOC-2 where only
  // its Area TOC record passes the checks; where neither passes, nothing can
  // be kept and the pair is not fixable.
  bool toc_2_kept = false;
  bool kept_fails = false;
  bool operator==(const AreaTocPair&) const = default;
};
struct ExtraBytes {
  std::uint64_t extra = 0;  // bytes past the last whole sector
  bool operator==(const ExtraBytes&) const = default;
};
struct MasterCopy {
  disc_model::DiscWarning item;
  bool fixable = false;
  // The sector of the copy the repair keeps (the copies' judgement); nothing
  // where no copy passes the checks of its record.
  std::optional<std::uint64_t> kept_lsn{};
  bool operator==(const MasterCopy&) const = default;
};
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct AreaTocGap {
  bool fixable = false;
  std::uint32_t area = 0;
  std::uint64_t gap_sectors = 0;
  bool operator==(const AreaTocGap&) const = default;
};
struct Sector {
  std::uint64_t lsn = 0;    // the first descriptor with a wrong checksum
  std::uint64_t count = 0;  // how many there are
  bool operator==(const Sector&) const = default;
};
// A list pointer that points at no list.
struct ListPointer {
  std::uint8_t what = 0;  // what the sector holds: 0 Track_Text, 1 another list, 2 zeros, 3 other data
  bool stereo = false;
  bool weblink = false;   // the Track_WebLink_List pointer, else the Index_List pointer
  std::uint32_t area = 0;
  std::uint32_t flagged_tracks = 0;  // tracks carrying the "has index" mark
  std::uint64_t sector = 0;
  bool operator==(const ListPointer&) const = default;
};

}  // namespace subject

using FindingSubject =
    std::variant<subject::Whole, subject::Area, subject::SpecVersion, subject::AreaMirror, subject::MasterTextSlot,
                 subject::TextChannel, subject::AreaTocPair, subject::ExtraBytes, subject::MasterCopy, subject::Text,
                 subject::AreaTocGap, subject::Sector, subject::ListPointer>;

struct Finding {
  FindingSubject subject;
  std::string_view citation;
  FindingCode code = FindingCode::SourceUnreadable;
  Category category = Category::Broken;
  bool repairable = false;  // exactly when `category` is Repairable
  bool operator==(const Finding&) const = default;
};

// The findings of `disc`, imported from `iso_path`, in the order of the steps.
std::vector<Finding> scan(const read::Disc& disc, const std::filesystem::path& iso_path);

// Imports `iso_path` and scans it; a file that cannot be read or is no SACD
// image gives findings that say so.
std::vector<Finding> scan_path(const std::filesystem::path& iso_path);

// Whether a layout issue is explained by a known copy drift of the Master TOC
// area (`master_drift`) or of an Area TOC pair (`area_drift`).
bool issue_subsumed_by_drift(std::string_view issue_text, bool master_drift, bool area_drift);

// Whether the edited layout has issues and every one is explained by a
// repairable copy drift of the source image.
bool edited_issues_all_repairable_drift(std::span<const read::Region> edited_layout, const read::Disc& source_disc,
                                        const std::filesystem::path& iso_path);

}  // namespace sacd_core::conformance
