#pragma once
// Reading an Edited Master back, strictly: one sequential pass that requires
// the chunks and properties an Edited Master must have, reads the first
// DIIN's markers and texts, every "ID3 " tag, and for DST cross-checks the
// DSTI index against the DSTF frames it walks. The first problem wins and is
// named; the file is only read.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "sacd_core/audio/container/reader.hpp"
#include "sacd_core/audio/dst/error.hpp"

namespace sacd_core::audio::container::edit_master_read {

using dff_read::ChannelId;
using dff_read::DffError;
using reader::IoKind;
using reader::skip_forward;

// Only the structural text form, which the command line prints.
class EmReadError {
 public:
  // The kinds both strict readers share.
  using NotDsdiff = DffError::NotDsdiff;
  using Truncated = DffError::Truncated;
  using MissingChunk = DffError::MissingChunk;
  using UnsupportedDffVersion = DffError::UnsupportedDffVersion;
  using UnsupportedSampleRate = DffError::UnsupportedSampleRate;
  using Io = DffError::Io;
  struct BadChannels {
    static constexpr std::string_view kName = "BadChannels";
    std::uint16_t got{};
    bool operator==(const BadChannels&) const = default;
  };
  struct BadSoundLayout {
    static constexpr std::string_view kName = "BadSoundLayout";
    std::string reason;
    bool operator==(const BadSoundLayout&) const = default;
  };
  struct FrameWindowOutOfRange {
    static constexpr std::string_view kName = "FrameWindowOutOfRange";
    std::uint32_t start_frame{};
    std::uint32_t frame_count{};
    std::uint32_t total_frames{};
    bool operator==(const FrameWindowOutOfRange&) const = default;
  };
  struct Dst {
    static constexpr std::string_view kName = "Dst";
    dst::error::DstError error;
    bool operator==(const Dst&) const = default;
  };
  struct Interleave {
    static constexpr std::string_view kName = "Interleave";
    bool operator==(const Interleave&) const = default;
  };
  struct Id3 {
    static constexpr std::string_view kName = "Id3";
    id3v2_read::Id3Error error;
    bool operator==(const Id3&) const = default;
  };
  struct Diin {
    static constexpr std::string_view kName = "Diin";
    DffError error;
    bool operator==(const Diin&) const = default;
  };
  using Value = std::variant<NotDsdiff, Truncated, MissingChunk, UnsupportedDffVersion, UnsupportedSampleRate,
                             BadChannels, BadSoundLayout, FrameWindowOutOfRange, Dst, Interleave, Id3, Diin, Io>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  EmReadError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  EmReadError(const EmReadError&);
  EmReadError(EmReadError&&) noexcept;
  EmReadError& operator=(const EmReadError&);
  EmReadError& operator=(EmReadError&&) noexcept;
  ~EmReadError();

  static EmReadError from(const reader::ReadFail& f);

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  // `Diin(Truncated { reading: "MARK text" })`, `Io(NotFound)`.
  std::string debug() const;
  bool operator==(const EmReadError&) const;

 private:
  Value value_;
};

struct DstiEntry {
  std::uint64_t offset = 0;  // of the frame's DSTF body
  std::uint32_t length = 0;
  bool operator==(const DstiEntry&) const = default;
};

// Where the audio lies.
struct DsdLayout {
  std::uint64_t offset = 0;  // of the "DSD " chunk's body
  std::uint64_t length = 0;  // its ckDataSize
  bool operator==(const DsdLayout&) const = default;
};
struct DstLayout {
  std::vector<DstiEntry> index;  // one per frame, each checked against its DSTF
  bool operator==(const DstLayout&) const = default;
};
using SoundLayout = std::variant<DsdLayout, DstLayout>;

struct EditMaster {
  std::vector<ChannelId> channels;
  std::uint8_t channel_count = 0;
  std::uint32_t sample_rate = 0;
  bool dst = false;
  std::optional<std::uint32_t> abss_samples;
  std::optional<std::uint16_t> lsco;
  SoundLayout layout;
  std::uint32_t frames = 0;
  std::optional<std::uint16_t> frame_rate;
  bool has_dst_chunk = false;
  std::vector<id3v2_read::Id3Tags> tags;  // one per "ID3 " chunk, in file order
  bool has_diin = false;
  std::uint64_t diin_count = 0;
  // From the first DIIN:
  std::vector<std::uint8_t> emid;
  bool has_emid = false;
  std::vector<markers::Marker> markers;
  std::optional<std::string> artist;
  std::optional<std::string> title;
  std::uint64_t skipped_marks = 0;
  std::uint64_t mark_count = 0;
  std::uint16_t max_mark_channel = 0;
};

std::expected<EditMaster, EmReadError> read_edit_master(const std::filesystem::path& path);

}  // namespace sacd_core::audio::container::edit_master_read
