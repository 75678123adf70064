#pragma once
// The error of audio sector parsing and area reassembly. The parser refuses
// rather than repairs: every reserved bit, out-of-range value and non-zero
// stuffing byte is named. The three Emit kinds belong to a sector writer and
// are raised by nothing here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace sacd_core::audio::error {

class AudioError {
 public:
  struct NotSectorSized {
    static constexpr std::string_view kName = "NotSectorSized";
    std::size_t got{};
    bool operator==(const NotSectorSized&) const = default;
  };
  struct Truncated {
    static constexpr std::string_view kName = "Truncated";
    std::size_t need_bits{};
    std::size_t have_bits{};
    bool operator==(const Truncated&) const = default;
  };
  struct ReservedNonZero {
    static constexpr std::string_view kName = "ReservedNonZero";
    std::string_view field;  // a static text: "Audio_Header.Reserved", "Packet_Info.Reserved"
    bool operator==(const ReservedNonZero&) const = default;
  };
  struct BadFrameFormat {
    static constexpr std::string_view kName = "BadFrameFormat";
    std::uint8_t value{};
    bool operator==(const BadFrameFormat&) const = default;
  };
  struct DstCodedMismatch {
    static constexpr std::string_view kName = "DstCodedMismatch";
    std::uint8_t frame_format{};
    bool dst_coded{};
    bool operator==(const DstCodedMismatch&) const = default;
  };
  struct BadDataType {
    static constexpr std::string_view kName = "BadDataType";
    std::uint8_t value{};
    bool operator==(const BadDataType&) const = default;
  };
  struct BadPacketLength {
    static constexpr std::string_view kName = "BadPacketLength";
    std::uint16_t value{};
    bool operator==(const BadPacketLength&) const = default;
  };
  struct BadNSectors {
    static constexpr std::string_view kName = "BadNSectors";
    std::uint8_t value{};
    bool operator==(const BadNSectors&) const = default;
  };
  struct BadNPackets {
    static constexpr std::string_view kName = "BadNPackets";
    std::uint8_t value{};
    bool operator==(const BadNPackets&) const = default;
  };
  struct PacketsExceedSector {
    static constexpr std::string_view kName = "PacketsExceedSector";
    std::size_t header_len{};
    std::size_t payload_len{};
    bool operator==(const PacketsExceedSector&) const = default;
  };
  struct StuffingNonZero {
    static constexpr std::string_view kName = "StuffingNonZero";
    std::size_t at{};  // byte offset in the sector
    bool operator==(const StuffingNonZero&) const = default;
  };
  struct Unmappable {
    static constexpr std::string_view kName = "Unmappable";
    std::string_view reason;  // a static text
    bool operator==(const Unmappable&) const = default;
  };
  struct EmitPacketCountMismatch {
    static constexpr std::string_view kName = "EmitPacketCountMismatch";
    std::size_t header{};
    std::size_t payloads{};
    bool operator==(const EmitPacketCountMismatch&) const = default;
  };
  struct EmitPayloadLenMismatch {
    static constexpr std::string_view kName = "EmitPayloadLenMismatch";
    std::size_t index{};
    std::uint16_t declared{};
    std::size_t actual{};
    bool operator==(const EmitPayloadLenMismatch&) const = default;
  };
  struct EmitHeaderWidthMismatch {
    static constexpr std::string_view kName = "EmitHeaderWidthMismatch";
    std::size_t wrote{};
    std::size_t advertised{};
    bool operator==(const EmitHeaderWidthMismatch&) const = default;
  };

  using Value = std::variant<NotSectorSized, Truncated, ReservedNonZero, BadFrameFormat, DstCodedMismatch,
                             BadDataType, BadPacketLength, BadNSectors, BadNPackets, PacketsExceedSector,
                             StuffingNonZero, Unmappable, EmitPacketCountMismatch, EmitPayloadLenMismatch,
                             EmitHeaderWidthMismatch>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  AudioError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  AudioError(const AudioError&);
  AudioError(AudioError&&) noexcept;
  AudioError& operator=(const AudioError&);
  AudioError& operator=(AudioError&&) noexcept;
  ~AudioError();

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // The kind's name ("BadDataType").
  std::string_view name() const;
  // The fixed English text with the fields filled in.
  std::string display() const;
  // The structural form: `BadDataType { value: 5 }`.
  std::string debug() const;

  bool operator==(const AudioError&) const;

 private:
  Value value_;
};

// The reassembly engine's own refusals (AudioError::Unmappable reasons).
namespace reason {
inline constexpr std::string_view kSpanNotWhole = "audio span not a whole number of sectors";
inline constexpr std::string_view kNoFrameInfo = "Frame_Start without matching Frame_Info";
inline constexpr std::string_view kNSectorsRange = "N_Sectors out of per-channel range";
inline constexpr std::string_view kAudioBeforeStart = "Audio packet before first Frame_Start";
inline constexpr std::string_view kNotIncreasing =
    "Time_Code not contiguously increasing; cannot bound a track-subset scan";
inline constexpr std::string_view kCancelled = "scan cancelled";
}  // namespace reason

}  // namespace sacd_core::audio::error
