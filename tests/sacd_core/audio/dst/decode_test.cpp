// One frame through decode_frame: argument checks, plain frames, the size
// limit of DST frames, every result code as a DstError, and the texts.
#include "sacd_core/audio/dst/decode.hpp"

#include <gtest/gtest.h>

#include "kit/dst.hpp"

namespace dst = sacd_core::audio::dst;
using dst::DstError;
using sacd_core::audio::error::AudioError;

namespace {

// A plain frame in DST framing: byte k of channel c is (c * 16 + k) & 0xFF.
kit::Bytes plain(std::uint8_t first, std::uint8_t channels, std::size_t size) {
  // The size is free, so callers can also ask for frames that are one byte too short or too long.
  // It must be at least 1 because the first byte is always set.
  kit::Bytes b(size, 0);
  b[0] = first;
  for (std::size_t i = 1; i < size; ++i) {
    // The first byte is not audio, hence i - 1. The channels alternate byte by byte: with 2
    // channels, i = 4 is byte 1 of channel 1 and gets the value 17.
    const std::size_t k = (i - 1) / channels;
    const std::size_t c = (i - 1) % channels;
    b[i] = static_cast<std::uint8_t>(c * 16 + k);
  }
  return b;
}

// The top bit marks the frame as DST-coded and the rest is zero. Such a header fails on its
// segmentation, so that error shows that the frame got past the size check and into the core.
kit::Bytes dst_filled(std::size_t size) {
  kit::Bytes b(size, 0);
  b[0] = 0x80;
  return b;
}

}  // namespace

// Some inputs break several rules at once, so the expected error also fixes which check comes
// first. With 0 channels, frame length 0 and no data, the channel count is reported; with 2
// channels, the frame length is.
TEST(DecodeFrame, RefusalsInOrder) {
  struct Row {
    const char* name;
    kit::Bytes data;
    std::uint8_t channels;
    std::uint32_t frame_len;
    DstError want;
  };
  // A plain frame for 2 channels is 1 + 2 x 4704 = 9409 bytes, and the rows use one byte fewer and
  // one more. For DST-coded data, 20864 bytes is the last size that reaches the core. In the plain
  // first byte the low six bits are reserved, which 0x01 and 0x3F test from both ends.
  const Row rows[] = {
      {"channels 0 before anything", {}, 0, 0, DstError::BadChannels{0}},
      {"channels 7", plain(0, 2, 9409), 7, 4704, DstError::BadChannels{7}},
      {"frame_len 0", {}, 2, 0, DstError::BadFrameLength{0}},
      {"frame_len 4705", plain(0, 2, 9409), 2, 4705, DstError::BadFrameLength{4705}},
      {"empty, 2 channels", {}, 2, 4704, DstError::Bits{AudioError::Truncated{1, 0}}},
      {"empty, 6 channels, 1 byte", {}, 6, 1, DstError::Bits{AudioError::Truncated{1, 0}}},
      {"plain byte 0x01", plain(0x01, 2, 9409), 2, 4704, DstError::ReservedNonZero{"DST Processing_Mode 0 Reserved"}},
      {"plain byte 0x3F", plain(0x3F, 2, 9409), 2, 4704, DstError::ReservedNonZero{"DST Processing_Mode 0 Reserved"}},
      {"plain of 9408 bytes", plain(0, 2, 9408), 2, 4704, DstError::RawDsdLengthMismatch{9409, 9408}},
      {"plain of 9410 bytes", plain(0, 2, 9410), 2, 4704, DstError::RawDsdLengthMismatch{9409, 9410}},
      {"DST of 20865 bytes", dst_filled(20865), 2, 4704,
       DstError::BadHeader{"DST frame larger than the maximum possible for its area"}},
      {"DST of 20864 bytes reaches the core", dst_filled(20864), 2, 4704,
       DstError::BadSegmentation{"C decoder: bad Segmentation"}},
      {"the byte 0x80", {0x80}, 2, 4704, DstError::BadSegmentation{"C decoder: bad Segmentation"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = dst::decode_frame(r.data, r.channels, r.frame_len);
    // Must stop the test if it fails, because the next line reads the error, which exists only
    // when there is no value.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), r.want) << got.error().debug();
  }
}

// Decodes frames whose bytes tell their channel and position, so a swapped channel or a shifted
// byte gives a wrong value.
TEST(DecodeFrame, PlainFramesDeinterleave) {
  struct Row {
    std::uint8_t first;
    std::uint8_t channels;
    std::uint32_t frame_len;
  };
  // Both first bytes, 0x00 and 0x40, must give the same kind of result, so bit 6 is not among the
  // reserved ones. The short frames of 5 bytes and 1 byte show that the length comes from
  // frame_len and not from a fixed 4704.
  for (const Row& r : {Row{0x00, 2, 4704}, Row{0x40, 2, 4704}, Row{0x40, 6, 4704}, Row{0x00, 3, 5}, Row{0x00, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << int{r.first} << " " << int{r.channels} << " " << r.frame_len);
    // Exactly the length decode_frame demands: for 3 channels of 5 bytes, 1 + 3 x 5 = 16.
    const auto got = dst::decode_frame(plain(r.first, r.channels, 1 + std::size_t{r.channels} * r.frame_len),
                                       r.channels, r.frame_len);
    ASSERT_TRUE(got.has_value()) << got.error().debug();
    EXPECT_EQ(got->channels, r.channels);
    EXPECT_EQ(got->frame_len, r.frame_len);
    ASSERT_EQ(got->planes.size(), r.channels);
    for (std::size_t c = 0; c < r.channels; ++c) {
      ASSERT_EQ(got->planes[c].size(), r.frame_len);
      // The cast repeats the wrap to 8 bits made in plain(): channel 1, byte 240 is 256 and so
      // becomes 0.
      for (std::size_t k = 0; k < r.frame_len; ++k) ASSERT_EQ(got->planes[c][k], static_cast<std::uint8_t>(c * 16 + k));
    }
  }
}

// Each row is named after the core's numeric code and provokes it with a real frame, so the whole
// path from the core's return value to the error with its text is covered.
TEST(DecodeFrame, CoreCodesBecomeTheirErrors) {
  using kit::dst::BitWriter;
  // Packs hand-written header bits into bytes, padded to a whole byte: {1, 1, 1, 0} becomes 0xE0,
  // and the 34 bits of the -5 row become five bytes.
  auto frame = [](std::initializer_list<int> bits) {
    BitWriter w;
    for (int b : bits) w.bit(b != 0);
    return w.bytes();
  };
  kit::dst::Frame long_adata;
  long_adata.channels = 6;
  long_adata.filter_seg.lengths = {{}};
  long_adata.filter_map.ids = {{0}};
  long_adata.half_prob.assign(6, false);
  long_adata.filters = {kit::dst::CoefSet{{1, 2, 3}}};
  long_adata.tables = {kit::dst::Table{{64}}};
  // 6 channels x 4704 bytes x 8 = 225792 bits, and two bytes more put A_Data 16 bits over. The
  // frame is larger than the 20864 bytes allowed for 2 channels, so the size limit must depend on
  // the channel count for this row to reach the core.
  long_adata.adata.assign(225792 / 8 + 2, 0x11);
  long_adata.adata_bits = long_adata.adata.size() * 8;
  // A copy, so the changes below leave the too-long frame as it was.
  kit::dst::Frame inconsistent = long_adata;
  // Without A_Data the length limit cannot be the reason for refusing this copy.
  inconsistent.adata_bits = 0;
  inconsistent.filters = {kit::dst::CoefSet{std::vector<std::int32_t>(33, 1)}};
  // The first table segment is 4 x 8 = 32 bits, one fewer than the 33 taps above, and that
  // mismatch is what the core has to report.
  inconsistent.table_seg = kit::dst::Segmentation{true, 4, {{1}}};
  inconsistent.table_map = kit::dst::Mapping{true, {{0, 0}}};

  struct Row {
    const char* name;
    kit::Bytes data;
    std::uint8_t channels;
    DstError want;
  };
  const Row rows[] = {
      {"-1", frame({1, 1, 1, 1, 1, 0, 0, 0}), 6, DstError::BadHeader{"C decoder: truncated DST frame"}},
      {"-2", frame({1, 1, 1, 0}), 2, DstError::BadSegmentation{"C decoder: bad Segmentation"}},
      // per-channel filter mapping of 3 channels: 1 opens filter 1, then 3
      {"-3", frame({1, 1, 1, 1, 1, 0, 1, 1, 1}), 3, DstError::BadMapping{"C decoder: bad Mapping"}},
      // order 1, coded
      {"-4", frame({1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 2,
       DstError::BadFilterCoef{"C decoder: bad Filter_Coef_Sets"}},
      // order 1 plain (coefficient 0), then a table of length 2, coded, method 3
      {"-5", frame({1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    0, 0, 0, 0, 0, 1, 1, 1, 1}),
       2, DstError::BadPtable{"C decoder: bad Probability_Tables"}},
      {"-6", kit::dst::build(inconsistent).bytes, 6, DstError::BadHeader{"C decoder: inconsistent frame header"}},
      {"-8", kit::dst::build(long_adata).bytes, 6, DstError::BadHeader{"C decoder: A_Data too long"}},
  };
  // Every row uses the full frame length of 4704, so the arguments are valid and only the frame
  // data can cause the refusal.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = dst::decode_frame(r.data, r.channels, 4704);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), r.want) << got.error().debug();
  }
}

// Fixes both texts of each error word for word. display() is a sentence for people, while debug()
// gives the type name with its fields, strings in quotes. Any change of wording, field name or
// spacing fails here.
TEST(DstErrorText, DisplayAndStructuralForms) {
  struct Row {
    DstError e;
    const char* display;
    const char* debug;
  };
  // The order of values can differ between the two forms: RawDsdLengthMismatch{9409, 9408} holds
  // the needed size first, but its sentence names the actual 9408 first. Bits puts its own prefix
  // before the text of the error it wraps, and DecodeWorkerPanicked has no fields, so its debug
  // form has no braces.
  const Row rows[] = {
      {DstError::Bits{AudioError::Truncated{1, 0}},
       "DST frame read error: audio header read past end of sector: need 1 bits, have 0",
       "Bits(Truncated { need_bits: 1, have_bits: 0 })"},
      {DstError::BadChannels{7}, "N_Channels 7 outside 1..=6", "BadChannels { value: 7 }"},
      {DstError::BadFrameLength{4705}, "Frame_Length 4705 outside 1..=4704 bytes per channel",
       "BadFrameLength { value: 4705 }"},
      {DstError::ReservedNonZero{"DST Processing_Mode 0 Reserved"},
       "reserved field DST Processing_Mode 0 Reserved was not zero (refusing to guess)",
       "ReservedNonZero { field: \"DST Processing_Mode 0 Reserved\" }"},
      {DstError::RawDsdLengthMismatch{9409, 9408},
       "raw-DSD frame is 9408 bytes, expected 9409 (1 + N_Channels * Frame_Length)",
       "RawDsdLengthMismatch { need: 9409, have: 9408 }"},
      {DstError::BadSegmentation{"C decoder: bad Segmentation"},
       "bad DST Segmentation (refusing to guess): C decoder: bad Segmentation",
       "BadSegmentation { reason: \"C decoder: bad Segmentation\" }"},
      {DstError::BadMapping{"C decoder: bad Mapping"}, "bad DST Mapping (refusing to guess): C decoder: bad Mapping",
       "BadMapping { reason: \"C decoder: bad Mapping\" }"},
      {DstError::BadFilterCoef{"C decoder: bad Filter_Coef_Sets"},
       "bad DST Filter_Coef_Sets (refusing to guess): C decoder: bad Filter_Coef_Sets",
       "BadFilterCoef { reason: \"C decoder: bad Filter_Coef_Sets\" }"},
      {DstError::BadPtable{"C decoder: bad Probability_Tables"},
       "bad DST Probability_Tables (refusing to guess): C decoder: bad Probability_Tables",
       "BadPtable { reason: \"C decoder: bad Probability_Tables\" }"},
      {DstError::BadHeader{"C decoder: truncated DST frame"},
       "bad DST frame header (refusing to guess): C decoder: truncated DST frame",
       "BadHeader { reason: \"C decoder: truncated DST frame\" }"},
      {DstError::BadHeader{"C decoder: inconsistent frame header"},
       "bad DST frame header (refusing to guess): C decoder: inconsistent frame header",
       "BadHeader { reason: \"C decoder: inconsistent frame header\" }"},
      {DstError::BadHeader{"C decoder: bad parameters / not DST-coded"},
       "bad DST frame header (refusing to guess): C decoder: bad parameters / not DST-coded",
       "BadHeader { reason: \"C decoder: bad parameters / not DST-coded\" }"},
      {DstError::BadHeader{"C decoder: A_Data too long"},
       "bad DST frame header (refusing to guess): C decoder: A_Data too long",
       "BadHeader { reason: \"C decoder: A_Data too long\" }"},
      {DstError::BadHeader{"C decoder: unknown error"},
       "bad DST frame header (refusing to guess): C decoder: unknown error",
       "BadHeader { reason: \"C decoder: unknown error\" }"},
      {DstError::BadHeader{"DST frame larger than the maximum possible for its area"},
       "bad DST frame header (refusing to guess): DST frame larger than the maximum possible for its area",
       "BadHeader { reason: \"DST frame larger than the maximum possible for its area\" }"},
      {DstError::DecodeWorkerPanicked{}, "a parallel decode worker thread panicked", "DecodeWorkerPanicked"},
  };
  for (const Row& r : rows) {
    // Both checks are EXPECT, so one run lists every text that differs and not only the first.
    EXPECT_EQ(r.e.display(), r.display);
    EXPECT_EQ(r.e.debug(), r.debug);
  }
}
