#include "sacd_core/audio/area_encode.hpp"

#include <gtest/gtest.h>

#include <set>

using sacd_core::audio::area_encode::AreaEncodeError;
using sacd_core::audio::error::AudioError;
using A = AreaEncodeError;

TEST(AreaEncodeError, StructuralTextOfEveryKind) {
  const std::pair<AreaEncodeError, std::string> rows[] = {
      {A::EmptyArea{}, "EmptyArea"},
      {A::EmptyTrack{3}, "EmptyTrack { track_index: 3 }"},
      {A::BadFrameShape{9408, 9000}, "BadFrameShape { expected_bytes: 9408, got_bytes: 9000 }"},
      {A::UnsupportedFrameFormat{1}, "UnsupportedFrameFormat(1)"},
      {A::TooFewFrames{10, 9}, "TooFewFrames { expected: 10, got: 9 }"},
      {A::SelfCheckMismatch{"frame \"7\""}, "SelfCheckMismatch { detail: \"frame \\\"7\\\"\" }"},
      {A::Overflow{"sector count"}, "Overflow { what: \"sector count\" }"},
      {A::Io{sacd_core::diag::IoErrorKind::PermissionDenied}, "Io(PermissionDenied)"},
      {A::EmptyDstBlob{4}, "EmptyDstBlob { frame_index: 4 }"},
      {A::DstBlobTooLarge{4, 30000, 28000}, "DstBlobTooLarge { frame_index: 4, len: 30000, max: 28000 }"},
      {A::DstFrameExceedsNSectors{5, 17, 16}, "DstFrameExceedsNSectors { frame_index: 5, n_sectors: 17, max: 16 }"},
      {A::UnsupportedChannelCount{3}, "UnsupportedChannelCount(3)"},
      {A::DstFrameCountMismatch{8, 7}, "DstFrameCountMismatch { expected: 8, got: 7 }"},
      {A::ZeroMainStepSize{}, "ZeroMainStepSize"},
      {A::IllegalMainStepSize{61}, "IllegalMainStepSize { got: 61 }"},
      {A::Sector{AudioError::BadDataType{5}}, "Sector(BadDataType { value: 5 })"},
      {A::AccessListTooManyEntries{7000, 60, 6550}, "AccessListTooManyEntries { n_entries: 7000, step: 60, max: 6550 }"},
      {A::DstMaxByteRateExceeded{900000, 705600}, "DstMaxByteRateExceeded { rate: 900000, max: 705600 }"},
  };
  std::set<std::size_t> kinds;
  for (const auto& [e, text] : rows) {
    kinds.insert(e.value().index());
    EXPECT_EQ(e.debug(), text);
    EXPECT_EQ(text.substr(0, e.name().size()), e.name());
  }
  EXPECT_EQ(kinds.size(), std::variant_size_v<AreaEncodeError::Value>);
}
