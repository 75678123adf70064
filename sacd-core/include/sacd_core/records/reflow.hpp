#pragma once
// The error of everything that moves or re-lays out the disc's structures:
// growing an area's Track Text, relocating the audio, re-laying out the
// areas, rewriting the bridge file systems for a new layout, closing gaps in
// an area's TOC blocks and realigning the access lists. Most kinds are
// refusals that leave the disc as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/records/access_list.hpp"
#include "sacd_core/base/fs_error.hpp"

namespace sacd_core::reflow {

class ReflowError {
 public:
  struct Unrecognised {
    bool operator==(const Unrecognised&) const = default;
  };
  struct TooManyAreas {
    std::size_t count{};  // how many areas the disc declares
    bool operator==(const TooManyAreas&) const = default;
  };
  struct AreaTocBPresent {
    bool operator==(const AreaTocBPresent&) const = default;
  };
  struct StructureNotTyped {
    std::string what;
    std::size_t area{};
    bool operator==(const StructureNotTyped&) const = default;
  };
  struct MirrorSyncFailed {
    std::string text;
    bool operator==(const MirrorSyncFailed&) const = default;
  };
  struct MalformedLayout {
    std::string text;
    bool operator==(const MalformedLayout&) const = default;
  };
  // The issues layout validation still reports after a re-layout.
  struct PostconditionFailed {
    std::vector<std::string> issues;
    bool operator==(const PostconditionFailed&) const = default;
  };
  struct TrackList3Present {
    std::size_t area{};
    bool operator==(const TrackList3Present&) const = default;
  };
  struct TrailingListOutOfBounds {
    std::size_t area{};
    bool operator==(const TrailingListOutOfBounds&) const = default;
  };
  struct AreaTocTooLarge {
    std::size_t area{};
    std::uint16_t sectors{};             // current Area_TOC_Length
    std::uint16_t track_text_sectors{};  // current Track Text size
    bool stereo{};                       // the two-channel area
    bool operator==(const AreaTocTooLarge&) const = default;
  };
  struct PostAudioAreaPresent {
    bool operator==(const PostAudioAreaPresent&) const = default;
  };
  struct NonEmptyTail {
    bool operator==(const NonEmptyTail&) const = default;
  };
  struct FsTransform {
    fs::FsError error;
    bool operator==(const FsTransform&) const = default;
  };
  struct AccessListPresent {
    std::size_t area{};
    bool operator==(const AccessListPresent&) const = default;
  };
  struct AccessListReadFailed {
    std::string text;
    bool operator==(const AccessListReadFailed&) const = default;
  };
  // An unaccounted span inside a TOC block that holds non-zero bytes.
  struct AreaTocGapNotZero {
    std::size_t area{};
    std::uint64_t offset{};         // where the span begins
    std::uint64_t sectors{};        // its length
    std::uint64_t first_nonzero{};  // bytes from the span's start
    std::string block;              // "TOC-1" or "TOC-2"
    bool operator==(const AreaTocGapNotZero&) const = default;
  };
  struct AreaTocGapNoTrailingPad {
    std::size_t area{};
    std::string block;
    bool operator==(const AreaTocGapNoTrailingPad&) const = default;
  };
  struct AreaTocGapReadFailed {
    std::string text;
    bool operator==(const AreaTocGapReadFailed&) const = default;
  };
  struct AreaTocGapMovesEnumeratedPointer {
    std::size_t area{};
    std::string block;
    std::string which;         // "Track_Text_Ptr" or "Access_List_Ptr"
    std::uint16_t would_be{};  // the sector offset the pointer would get
    bool operator==(const AreaTocGapMovesEnumeratedPointer&) const = default;
  };
  struct AccessListUnreadable {
    std::size_t area{};
    std::string block;
    bool operator==(const AccessListUnreadable&) const = default;
  };
  struct AccessListCannotBeRebuilt {
    std::size_t area{};
    std::string block;
    access_list::AccessRewriteRefusal why;
    bool operator==(const AccessListCannotBeRebuilt&) const = default;
  };
  struct AccessListStillOutsideArea {
    std::size_t area{};
    std::uint32_t lsn{};  // where the aligned index still points
    std::uint32_t lo{};   // first sector of the Track Area
    std::uint32_t hi{};   // last sector of the Track Area
    std::string block;
    bool operator==(const AccessListStillOutsideArea&) const = default;
  };
  struct AccessListRealignReadFailed {
    std::string text;
    bool operator==(const AccessListRealignReadFailed&) const = default;
  };

  enum class Kind : std::uint8_t {
    Unrecognised,
    TooManyAreas,
    AreaTocBPresent,
    StructureNotTyped,
    MirrorSyncFailed,
    MalformedLayout,
    PostconditionFailed,
    TrackList3Present,
    TrailingListOutOfBounds,
    AreaTocTooLarge,
    PostAudioAreaPresent,
    NonEmptyTail,
    FsTransform,
    AccessListPresent,
    AccessListReadFailed,
    AreaTocGapNotZero,
    AreaTocGapNoTrailingPad,
    AreaTocGapReadFailed,
    AreaTocGapMovesEnumeratedPointer,
    AccessListUnreadable,
    AccessListCannotBeRebuilt,
    AccessListStillOutsideArea,
    AccessListRealignReadFailed,
  };

  using Value = std::variant<
      Unrecognised,
      TooManyAreas,
      AreaTocBPresent,
      StructureNotTyped,
      MirrorSyncFailed,
      MalformedLayout,
      PostconditionFailed,
      TrackList3Present,
      TrailingListOutOfBounds,
      AreaTocTooLarge,
      PostAudioAreaPresent,
      NonEmptyTail,
      FsTransform,
      AccessListPresent,
      AccessListReadFailed,
      AreaTocGapNotZero,
      AreaTocGapNoTrailingPad,
      AreaTocGapReadFailed,
      AreaTocGapMovesEnumeratedPointer,
      AccessListUnreadable,
      AccessListCannotBeRebuilt,
      AccessListStillOutsideArea,
      AccessListRealignReadFailed>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  ReflowError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  ReflowError(const ReflowError&);
  ReflowError(ReflowError&&) noexcept;
  ReflowError& operator=(const ReflowError&);
  ReflowError& operator=(ReflowError&&) noexcept;
  ~ReflowError();

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The kind's name ("TooManyAreas").
  std::string_view name() const;
  // The English text shown wherever no localized rendering is done.
  std::string display() const;
  // The kind's name and its fields, for technical detail lines.
  std::string debug() const;

  bool operator==(const ReflowError&) const;

 private:
  Value value_;
};

std::string_view name(ReflowError::Kind k);

}  // namespace sacd_core::reflow
