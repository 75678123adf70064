/*
 * Checks the parser, the emitter and the text helpers for the 4096-byte SACD_IGL block. The track
 * count is handed to the parser, which splits the block into two per-track arrays and the reserved
 * gap behind each; emitting those parts must rebuild the same bytes. The ISRC helpers work as a
 * chain, where normalising comes first and the validity check judges its result.
 */
#include <gtest/gtest.h>

#include "record_test_util.hpp"
#include "sacd_core/records/igl.hpp"

using namespace record_test;
using namespace sacd_core::igl;

TEST(Igl, RandomBlocksReEmitIdenticallyForEveryTrackCount) {
  std::mt19937 rng(1108);
  for (int round = 0; round < 800; ++round) {
    // Rounds 0 to 2 pin the track counts 0, 1 and 255; later rounds draw from 0 to 255.
    const std::size_t n = round < 3 ? std::array<std::size_t, 3>{0, 1, 255}[round] : rng() % 256;
    const auto b = random_record(rng, 4096, "SACD_IGL");
    auto r = IsrcGenreList::parse(b, n);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->isrcs.size(), n);
    // ISRCs start at byte 8 and genres at 3072, which leaves 3064 bytes; 255 tracks use 3060 of
    // them and leave a gap of 4.
    EXPECT_EQ(r->reserved_after_isrcs.size(), 3064 - 12 * n);
    EXPECT_EQ(r->reserved_after_genres.size(), 1024 - 4 * n);
    EXPECT_EQ(r->emit().value(), b);
  }
}

TEST(Igl, FieldsComeFromTheirOffsets) {
  auto b = with_signature(std::vector<std::uint8_t>(4096, 0), "SACD_IGL");
  // Track 1 has its ISRC at 8 + 12 * 1 = 20 and its genre at 3072 + 4 * 1 = 3076, with the index
  // stored high byte first.
  const std::string isrc = "USABC1234567";
  std::copy(isrc.begin(), isrc.end(), b.begin() + 20);  // track 1
  b[3076] = 1, b[3077] = 0, b[3078] = 0x01, b[3079] = 0x02;
  auto r = IsrcGenreList::parse(b, 2).value();
  EXPECT_EQ(r.genres[1], (GenreCode{1, 0, 0x0102}));
  EXPECT_EQ(r.read_isrc(1), "USABC1234567");
  EXPECT_EQ(r.read_isrc(0), std::nullopt);  // 12 zero bytes
  EXPECT_EQ(r.read_isrc(2), std::nullopt);  // past the end
  EXPECT_EQ(isrc_components("usabc1234567"), (IsrcComponents{"US", "ABC", "12", "34567"}));
}

TEST(Igl, ReadIsrcNormalisesOrRejects) {
  struct Case {
    std::string stored;
    std::optional<std::string> want;
  };
  // The stored texts are 12 bytes each. The explicit length keeps the two trailing zeros, and the
  // split literal stops the hex escape from swallowing the letters A, B and C.
  const Case cases[] = {
      {"usabc1234567", "USABC1234567"},
      {std::string("USABC12345\0\0", 12), std::nullopt},
      {"US ABC 12 34", std::nullopt},
      {"\xff\xfe" "ABC1234567", std::nullopt},
  };
  for (const auto& c : cases) {
    IsrcGenreList r;
    Isrc raw{};
    std::copy(c.stored.begin(), c.stored.end(), raw.begin());
    r.isrcs.push_back(raw);
    EXPECT_EQ(r.read_isrc(0), c.want) << c.stored;
  }
}

TEST(Igl, NormaliseAndValidate) {
  struct Case {
    std::string in, norm;
    bool valid;
  };
  // The word ISRC is dropped only when white space follows it, so "ISRC   " becomes empty while
  // "ISRC" and "ISRC:" stay. That test has to come before trailing white space is trimmed.
  const Case cases[] = {
      {" isrc us-abc-12-34567 ", "USABC1234567", true},
      {"ISRC: US-ABC-12-34567", "ISRC: USABC1234567", false},  // inner white space stays
      {"ISRC:US-ABC-12-34567", "ISRC:USABC1234567", false},
      {"ISRC   ", "", false},
      {"ISRC", "ISRC", false},
      {"\u00a0USABC1234567\u00a0", "USABC1234567", true},
      {"\vUSABC1234567", "\vUSABC1234567", false},
      {"US ABC 12 34567", "US ABC 12 34567", false},
      {"ISRC\u00a0GB1231200001", "GB1231200001", true},
      {"USABC123456", "USABC123456", false},
      {"USABC12345678", "USABC12345678", false},
      {"1SABC1234567", "1SABC1234567", false},
      {"USABC123456A", "USABC123456A", false},
      {"ISRCUSABC1234567", "ISRCUSABC1234567", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_isrc(c.in), c.norm) << c.in;
    EXPECT_EQ(is_valid_isrc(normalize_isrc(c.in)), c.valid) << c.in;
  }
  // The validity check does not fold case itself, so lower-case input must be normalised first.
  EXPECT_FALSE(is_valid_isrc("usABC1234567"));
  EXPECT_TRUE(is_valid_isrc("GB1231200001"));
}

TEST(Igl, GeneralGenreLookup) {
  EXPECT_EQ(general_genre_index("  rhythm & BLUES \t"), 24);
  EXPECT_EQ(general_genre_index("Not defined"), 1);
  EXPECT_EQ(general_genre_index("\u3000blues"), 29);
  EXPECT_EQ(general_genre_index("Rock"), std::nullopt);
  EXPECT_EQ(general_genre_index("Rhythm and Blues"), std::nullopt);
  EXPECT_EQ(GENERAL_GENRES.size(), 29u);
  for (std::size_t i = 0; i < GENERAL_GENRES.size(); ++i) EXPECT_EQ(GENERAL_GENRES[i].first, i + 1);
}

TEST(Igl, ParseRefusals) {
  // This block lacks the magic too, so the message shows that the size is checked first.
  EXPECT_EQ(malformed_text(IsrcGenreList::parse(std::vector<std::uint8_t>(2048, 0), 1).error()),
            "SACD_IGL block is not 4096 bytes");
  EXPECT_EQ(malformed_text(
                IsrcGenreList::parse(with_signature(std::vector<std::uint8_t>(4096, 0), "SACD_igl"), 1).error()),
            "missing SACD_IGL magic");
  EXPECT_EQ(malformed_text(
                IsrcGenreList::parse(with_signature(std::vector<std::uint8_t>(4096, 0), "SACD_IGL"), 256).error()),
            "track_count 256 exceeds SACD maximum 255");
}

TEST(Igl, EmitRefusals) {
  // Each step mends the fault just reported so that the next check is reached: equal lengths, then
  // the maximum, then the two gaps. One track needs gaps of 3064 - 12 = 3052 and 1024 - 4 = 1020
  // bytes.
  IsrcGenreList r;
  r.isrcs.resize(2);
  r.genres.resize(1);
  EXPECT_EQ(malformed_text(r.emit().error()),
            "IsrcGenreList: isrcs.len() = 2 but genres.len() = 1 (the two per-track arrays must have equal length)");
  r.isrcs.resize(256);
  r.genres.resize(256);
  EXPECT_EQ(malformed_text(r.emit().error()), "IsrcGenreList: track count 256 exceeds SACD maximum 255");
  r.isrcs.resize(1);
  r.genres.resize(1);
  EXPECT_EQ(malformed_text(r.emit().error()),
            "IsrcGenreList: reserved_after_isrcs has 0 bytes, expected 3052 (must fill the gap between the ISRC "
            "array end and offset 3072)");
  r.reserved_after_isrcs.resize(3052);
  EXPECT_EQ(malformed_text(r.emit().error()),
            "IsrcGenreList: reserved_after_genres has 0 bytes, expected 1020 (must fill the gap between the "
            "Genre_Code array end and offset 4096)");
}
