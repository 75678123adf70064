/*
 * Checks the texts an audio error gives for people and for logs, building each kind with sample
 * values and comparing the results with exact strings. A table pairs one error with its readable
 * sentence and its structural form, and a loop over it also collects the kinds seen, so the table
 * cannot fall behind the error type. Two shorter tests cover what the table leaves open: the word
 * printed for a true flag, and quotes inside a text field.
 */
#include "sacd_core/audio/error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

using sacd_core::audio::error::AudioError;
using E = AudioError;

namespace {

struct Row {
  AudioError error;
  std::string display;
  std::string debug;
};

}  // namespace

TEST(AudioError, DisplayAndStructuralTextOfEveryKind) {
  // Values follow the field order shown in the structural text, so swapping two of them changes
  // both strings. In the Truncated row, 16384 bits are the 2048 bytes of a sector and 16392 are
  // one byte more.
  const Row rows[] = {
      {E::NotSectorSized{2047}, "audio sector is not 2048 bytes (got 2047)", "NotSectorSized { got: 2047 }"},
      {E::Truncated{16392, 16384}, "audio header read past end of sector: need 16392 bits, have 16384",
       "Truncated { need_bits: 16392, have_bits: 16384 }"},
      {E::ReservedNonZero{"Packet_Info.Reserved"},
       "reserved field Packet_Info.Reserved was not zero (refusing to guess)",
       "ReservedNonZero { field: \"Packet_Info.Reserved\" }"},
      {E::BadFrameFormat{1}, "reserved Frame_Format value 1 (only 0, 2, 3 are defined)",
       "BadFrameFormat { value: 1 }"},
      {E::DstCodedMismatch{0, false},
       "DST_Coded=false contradicts Frame_Format=0 - the file says both, and they cannot both be true",
       "DstCodedMismatch { frame_format: 0, dst_coded: false }"},
      {E::BadDataType{5}, "reserved Data_Type value 5 (only 2, 3, 7 are defined)", "BadDataType { value: 5 }"},
      {E::BadPacketLength{2046}, "Packet_Length 2046 outside 1..=2045", "BadPacketLength { value: 2046 }"},
      {E::BadNSectors{17}, "N_Sectors 17 outside 1..=16", "BadNSectors { value: 17 }"},
      {E::BadNPackets{0}, "N_Packets 0 below the spec minimum of 1", "BadNPackets { value: 0 }"},
      {E::PacketsExceedSector{5, 2048}, "header (5 bytes) + packets (2048 bytes) exceed the 2048-byte sector",
       "PacketsExceedSector { header_len: 5, payload_len: 2048 }"},
      {E::StuffingNonZero{2047}, "stuffing byte at offset 2047 was not zero", "StuffingNonZero { at: 2047 }"},
      {E::Unmappable{"Audio packet before first Frame_Start"},
       "cannot demux audio area (refusing to guess): Audio packet before first Frame_Start",
       "Unmappable { reason: \"Audio packet before first Frame_Start\" }"},
      {E::EmitPacketCountMismatch{3, 2}, "audio sector header declares 3 packet(s) but 2 payload(s) were given",
       "EmitPacketCountMismatch { header: 3, payloads: 2 }"},
      {E::EmitPayloadLenMismatch{1, 100, 99},
       "audio sector payload[1] is 99 bytes but its header declares Packet_Length 100",
       "EmitPayloadLenMismatch { index: 1, declared: 100, actual: 99 }"},
      {E::EmitHeaderWidthMismatch{9, 8}, "audio sector header wrote 9 bytes but byte_len advertises 8",
       "EmitHeaderWidthMismatch { wrote: 9, advertised: 8 }"},
  };
  // Holds variant indexes; a kind listed twice counts once, so extra rows cannot hide a missing
  // one.
  std::set<std::size_t> kinds;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.debug);
    kinds.insert(r.error.value().index());
    EXPECT_EQ(r.error.display(), r.display);
    EXPECT_EQ(r.error.debug(), r.debug);
    EXPECT_EQ(r.debug.substr(0, r.error.name().size()), r.error.name());
  }
  // A kind added to the variant without a row here makes this comparison fail.
  EXPECT_EQ(kinds.size(), std::variant_size_v<AudioError::Value>);
}

TEST(AudioError, BooleansPrintAsWords) {
  EXPECT_EQ(AudioError(E::DstCodedMismatch{2, true}).debug(), "DstCodedMismatch { frame_format: 2, dst_coded: true }");
  EXPECT_EQ(AudioError(E::DstCodedMismatch{3, true}).display(),
            "DST_Coded=true contradicts Frame_Format=3 - the file says both, and they cannot both be true");
}

// The structural form wraps a text in quotes, so quotes inside it need a backslash to keep the end
// of the field recognisable.
TEST(AudioError, TextsWithQuotesAreEscapedInTheStructuralForm) {
  EXPECT_EQ(AudioError(E::Unmappable{"a \"b\""}).debug(), "Unmappable { reason: \"a \\\"b\\\"\" }");
}
