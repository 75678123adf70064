/*
 * Checks that a container error of each listed kind renders two texts: a sentence from display()
 * and a struct-like form from debug(). The table pairs an error value with both strings, and one
 * loop compares them, so changing the wording of either form means changing the row here. The I/O
 * kind is built from a std::error_code instead of plain fields, and is also opened again through
 * get_if.
 */
#include "sacd_core/audio/container/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using sacd_core::audio::container::error::ContainerError;
using E = ContainerError;

TEST(ContainerError, EveryKindByTextAndStructure) {
  struct Case {
    ContainerError error;
    std::string display;
    std::string debug;
  };
  // The frame count 4294967296 is 2^32, one more than a u32 can hold, so it has to travel in a
  // wider field to be printed whole.
  const Case cases[] = {
      {E::UnsupportedChannels{4},
       "N_Channels 4 has no DSDIFF channel layout (expected 1, 2, 5 or 6; 2, 5 or 6 for an Edited Master)",
       "UnsupportedChannels { n_channels: 4 }"},
      {E::FrameLengthMismatch{2, 4704, 4703}, "frame 2 length mismatch: index said 4704 bytes, stream gave 4703",
       "FrameLengthMismatch { frame: 2, expected: 4704, got: 4703 }"},
      {E::FrameChannelMismatch{0, 2, 6}, "frame 0 channel count mismatch: expected 2 channels, got 6",
       "FrameChannelMismatch { frame: 0, expected: 2, got: 6 }"},
      {E::DsfBlockCount{3, 4}, "DSF block count invariant: emitted 3 blocks, expected 4",
       "DsfBlockCount { emitted: 3, expected: 4 }"},
      {E::SourceEnded{10, 7}, "frame source ended early: expected 10 frames, got 7", "SourceEnded { expected: 10, got: 7 }"},
      {E::TooManyFrames{4294967296ULL}, "track has 4294967296 frames, more than DSDIFF numFrames (u32) can hold",
       "TooManyFrames { frames: 4294967296 }"},
      {E::MarkerModel{"no track start"}, "marker model error - no track start", "MarkerModel(\"no track start\")"},
      {E::UnsupportedSampleRate{5644800}, "DSD sample rate 5644800 Hz is not supported (expected 2822400)",
       "UnsupportedSampleRate { rate: 5644800 }"},
      {ContainerError::io(std::error_code(ENOSPC, std::generic_category())),
       "container write I/O error: No space left on device", "Io(\"No space left on device\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // The table compares only texts; this reads the stored number back, which a caller needs to tell
  // one I/O failure from another.
  const auto io = ContainerError::io(std::error_code(EIO, std::generic_category()));
  EXPECT_EQ(io.get_if<E::Io>()->error.code, EIO) << "the platform's error number travels with it";
}

}  // namespace
