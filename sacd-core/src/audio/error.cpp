/*
 * Turns an AudioError into text in two forms: display gives a sentence for people, debug the kName
 * followed by the fields. Both hand the held variant to std::visit with a visitor that has one
 * overload per error kind, so a new kind needs an overload in each visitor before this compiles.
 * name reads the kind's kName alone, and the copy, move and comparison members are defined at the
 * end.
 */
#include "sacd_core/audio/error.hpp"

#include <fmt/format.h>

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::error {
namespace {

using E = AudioError;
using debug_text::Fields;

// The limits in these sentences, such as 1..=2045 or 2048, are plain text and not taken from
// constants, so a changed limit has to be changed here too.
struct DisplayVisitor {
  std::string operator()(const E::NotSectorSized& e) const {
    return fmt::format("audio sector is not 2048 bytes (got {})", e.got);
  }
  // Both counts are in bits. The scan in engine.hpp also reports a short chunk this way,
  // multiplying bytes by 8: 2048 bytes asked and 1024 received read as need 16384, have 8192.
  std::string operator()(const E::Truncated& e) const {
    return fmt::format("audio header read past end of sector: need {} bits, have {}", e.need_bits, e.have_bits);
  }
  std::string operator()(const E::ReservedNonZero& e) const {
    return fmt::format("reserved field {} was not zero (refusing to guess)", e.field);
  }
  std::string operator()(const E::BadFrameFormat& e) const {
    return fmt::format("reserved Frame_Format value {} (only 0, 2, 3 are defined)", e.value);
  }
  std::string operator()(const E::DstCodedMismatch& e) const {
    return fmt::format("DST_Coded={} contradicts Frame_Format={} - the file says both, and they cannot both be true",
                       e.dst_coded, e.frame_format);
  }
  std::string operator()(const E::BadDataType& e) const {
    return fmt::format("reserved Data_Type value {} (only 2, 3, 7 are defined)", e.value);
  }
  std::string operator()(const E::BadPacketLength& e) const {
    return fmt::format("Packet_Length {} outside 1..=2045", e.value);
  }
  std::string operator()(const E::BadNSectors& e) const {
    return fmt::format("N_Sectors {} outside 1..=16", e.value);
  }
  std::string operator()(const E::BadNPackets& e) const {
    return fmt::format("N_Packets {} below the spec minimum of 1", e.value);
  }
  // Shows the two parts and leaves the sum to the reader: 40 header bytes and 2020 packet bytes
  // make 2060, 12 more than the sector holds.
  std::string operator()(const E::PacketsExceedSector& e) const {
    return fmt::format("header ({} bytes) + packets ({} bytes) exceed the 2048-byte sector", e.header_len,
                       e.payload_len);
  }
  std::string operator()(const E::StuffingNonZero& e) const {
    return fmt::format("stuffing byte at offset {} was not zero", e.at);
  }
  std::string operator()(const E::Unmappable& e) const {
    return fmt::format("cannot demux audio area (refusing to guess): {}", e.reason);
  }
  std::string operator()(const E::EmitPacketCountMismatch& e) const {
    return fmt::format("audio sector header declares {} packet(s) but {} payload(s) were given", e.header,
                       e.payloads);
  }
  // Names the actual length before the declared one, while the debug form lists declared first;
  // keep the arguments in step with the sentence.
  std::string operator()(const E::EmitPayloadLenMismatch& e) const {
    return fmt::format("audio sector payload[{}] is {} bytes but its header declares Packet_Length {}", e.index,
                       e.actual, e.declared);
  }
  std::string operator()(const E::EmitHeaderWidthMismatch& e) const {
    return fmt::format("audio sector header wrote {} bytes but byte_len advertises {}", e.wrote, e.advertised);
  }
};

// Chains one call per field onto the kName, in the order the fields should appear: num for
// numbers, text for strings, flag for dst_coded. Reordering the calls changes the debug text.
struct DebugVisitor {
  std::string operator()(const E::NotSectorSized& e) const { return Fields(e.kName).num("got", e.got).str(); }
  std::string operator()(const E::Truncated& e) const {
    return Fields(e.kName).num("need_bits", e.need_bits).num("have_bits", e.have_bits).str();
  }
  std::string operator()(const E::ReservedNonZero& e) const { return Fields(e.kName).text("field", e.field).str(); }
  std::string operator()(const E::BadFrameFormat& e) const { return Fields(e.kName).num("value", e.value).str(); }
  std::string operator()(const E::DstCodedMismatch& e) const {
    return Fields(e.kName).num("frame_format", e.frame_format).flag("dst_coded", e.dst_coded).str();
  }
  std::string operator()(const E::BadDataType& e) const { return Fields(e.kName).num("value", e.value).str(); }
  std::string operator()(const E::BadPacketLength& e) const { return Fields(e.kName).num("value", e.value).str(); }
  std::string operator()(const E::BadNSectors& e) const { return Fields(e.kName).num("value", e.value).str(); }
  std::string operator()(const E::BadNPackets& e) const { return Fields(e.kName).num("value", e.value).str(); }
  std::string operator()(const E::PacketsExceedSector& e) const {
    return Fields(e.kName).num("header_len", e.header_len).num("payload_len", e.payload_len).str();
  }
  std::string operator()(const E::StuffingNonZero& e) const { return Fields(e.kName).num("at", e.at).str(); }
  std::string operator()(const E::Unmappable& e) const { return Fields(e.kName).text("reason", e.reason).str(); }
  std::string operator()(const E::EmitPacketCountMismatch& e) const {
    return Fields(e.kName).num("header", e.header).num("payloads", e.payloads).str();
  }
  std::string operator()(const E::EmitPayloadLenMismatch& e) const {
    return Fields(e.kName).num("index", e.index).num("declared", e.declared).num("actual", e.actual).str();
  }
  std::string operator()(const E::EmitHeaderWidthMismatch& e) const {
    return Fields(e.kName).num("wrote", e.wrote).num("advertised", e.advertised).str();
  }
};

}  // namespace

// The visitor receives a const reference, so decay_t strips it down to the plain type whose static
// kName can be named. std::visit needs one return type throughout, so kName must have the same
// type in each error kind.
std::string_view AudioError::name() const {
  return std::visit([](const auto& e) { return std::decay_t<decltype(e)>::kName; }, value_);
}
std::string AudioError::display() const { return std::visit(DisplayVisitor{}, value_); }
std::string AudioError::debug() const { return std::visit(DebugVisitor{}, value_); }

// The move constructor below is declared noexcept, so a throwing move of the variant would end in
// std::terminate. This check turns an error kind with such a member into a compile error instead.
static_assert(std::is_nothrow_move_constructible_v<AudioError::Value>);
// Defaulted here and not in the class, so the variant's copy, move and destroy code is generated
// in this one place.
AudioError::AudioError(const AudioError&) = default;
AudioError::AudioError(AudioError&&) noexcept = default;
AudioError& AudioError::operator=(const AudioError&) = default;
AudioError& AudioError::operator=(AudioError&&) noexcept = default;
AudioError::~AudioError() = default;
// Two errors are equal only if they hold the same kind with equal fields: Truncated with need 16
// and have 8 differs from one with have 0.
bool AudioError::operator==(const AudioError&) const = default;

}  // namespace sacd_core::audio::error
