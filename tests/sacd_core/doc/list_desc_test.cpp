// The list describers: entries up to the area's counts, texts through their
// pointers with their terminators, item sizes, and Reserved runs.
#include <gtest/gtest.h>

#include "doc_support.hpp"
#include "kit/image.hpp"
#include "sacd_core/doc/list_desc.hpp"

namespace {

using namespace sacd_core::sector_desc;
using namespace doc_test;
using sacd_core::text::CharSet;
using Span = std::pair<std::uint32_t, std::uint32_t>;

Sector block_with(std::string_view sig, std::size_t sectors) {
  Sector s(sectors * 2048, 0);
  put_text(s, 0, sig);
  return s;
}

// The [offset, end) of every row named `name`, in order.
std::vector<Span> spans(const TiledFields& t, const std::string& name) {
  // Names such as Reserved and Padding2 occur more than once in a description, so the whole list
  // is returned, and an empty list means there is no such row.
  std::vector<Span> out;
  for (const auto& f : t.fields) {
    if (f.name == name) out.emplace_back(f.offset, f.offset + f.length);
  }
  return out;
}

TEST(DescribeIgl, ReservedRunsByTrackCount) {
  struct Case {
    std::uint8_t n;
    std::vector<Span> reserved_runs;  // the two list-level runs
  };
  // ISRC entries take 12 bytes from 8 and genre entries 4 bytes from 3072. For 255 tracks they end
  // at 8 + 3060 = 3068 and 3072 + 1020 = 4092, leaving four bytes after each list; with no tracks
  // both areas are Reserved throughout.
  const Case cases[] = {
      {0, {{8, 3072}, {3072, 4096}}},
      {255, {{3068, 3072}, {4092, 4096}}},
  };
  for (const auto& c : cases) {
    const auto b = block_with("SACD_IGL", 2);
    const auto t = describe_igl(b, c.n);
    ASSERT_TRUE(t.has_value()) << t.error().display();
    expect_tiles(*t, 4096);
    std::vector<Span> runs;
    for (const auto& s : spans(*t, "Reserved")) {
      if (s.second - s.first != 1) runs.push_back(s);  // each genre carries a 1-byte Reserved
    }
    EXPECT_EQ(runs, c.reserved_runs);
  }
  EXPECT_EQ(describe_igl(block_with("SACD_IGL", 1), 1).error().display(),
            "ISRC_and_Genre_List block is not two sectors");
}

TEST(DescribeIgl, KitIsrcAndGenre) {
  const auto spec = kit::sample_disc();
  const auto image = kit::build(spec);
  const auto& area = image.layout.area(false);
  const std::uint64_t at = (area.toc1 + area.block.igl) * 2048;
  // The describer wants exactly the two sectors of the list, so they are copied out of the image
  // from the area's first sector plus the list's relative position.
  const Sector b(image.bytes.begin() + at, image.bytes.begin() + at + 4096);
  const auto t = describe_igl(b, 3);
  ASSERT_TRUE(t.has_value());
  expect_tiles(*t, 4096);
  EXPECT_EQ(value(*t, "Country_Code[2]"), "\"XX\"");
  EXPECT_EQ(value(*t, "Designation_Code[3]"), "\"00003\"");
  // Rows count tracks from 1 and the spec's vector from 0, so index 1 is compared with tracks[0].
  EXPECT_EQ(value(*t, "Genre_Index[1]"), std::to_string(spec.stereo->tracks[0].genre_index));
}

TEST(DescribeAccessList, EntriesAndDetailedLists) {
  auto b = block_with("SACD_ACC", 32);
  put_be(b, 8, 3, 2);
  b[10] = 30;
  // Each entry is five bytes from 16, two of flags and three of address, so the second starts at
  // 21, the third at 26, and the table ends at 31. Entry rows count from 0.
  put_be(b, 16, 0x8001, 2);
  put_be(b, 18, 70000, 3);
  put_be(b, 21, 0x0005, 2);
  put_be(b, 26, 0x8002, 2);
  const auto t = describe_access_list(b);
  ASSERT_TRUE(t.has_value());
  expect_tiles(*t, 65536);
  EXPECT_EQ(spans(*t, "Access_Flags[2]"), (std::vector<Span>{{26, 28}}));
  EXPECT_EQ(value(*t, "Entry[0]"), "70000");
  EXPECT_EQ(value(*t, "Access_Flags[0]"), "0x8001");
  // Two of the three entries have the top flag bit set, with pointers 1 and 2, and two detailed
  // lists of 27 bytes each follow from the middle of the block at 32768.
  EXPECT_EQ(spans(*t, "Detailed_List[0]"), (std::vector<Span>{{32768, 32795}}));
  EXPECT_EQ(spans(*t, "Detailed_List[1]"), (std::vector<Span>{{32795, 32822}}));
  EXPECT_FALSE(has(*t, "Detailed_List[2]"));
  EXPECT_EQ(spans(*t, "Reserved"), (std::vector<Span>{{11, 16}, {31, 32768}, {32822, 65536}}));
  // The top flag bit decides what the other 15 bits are called: clear, as in 0x0005, they are a
  // margin; set, as in 0x8001, a pointer to a detailed list.
  const auto margin = find(*t, "Access_Flags[1]");
  ASSERT_EQ(margin.bits.size(), 2u);
  EXPECT_EQ(margin.bits[1].name, "Access_Margin");
  EXPECT_EQ(margin.bits[1].value, 5u);
  EXPECT_EQ(margin.bits[0].high_bit, 15);
  EXPECT_EQ(find(*t, "Access_Flags[0]").bits[1].name, "Detailed_List_Ptr");

  auto full = block_with("SACD_ACC", 32);
  // The entry area ends at 32768, so (32768 - 16) / 5 gives 6550 whole entries, the last numbered
  // 6549. They end at 32766, and the two spare bytes become Reserved.
  put_be(full, 8, 9000, 2);
  const auto capped = describe_access_list(full);
  expect_tiles(*capped, 65536);
  EXPECT_TRUE(has(*capped, "Entry[6549]"));
  EXPECT_FALSE(has(*capped, "Entry[6550]"));
  EXPECT_EQ(spans(*capped, "Reserved")[1], (Span{32766, 32768}));

  EXPECT_EQ(describe_access_list(block_with("SACD_ACC", 31)).error().display(),
            "Access_List block is not 65536 bytes (32 sectors)");
  EXPECT_EQ(describe_access_list(block_with("SACD_ACX", 32)).error().display(), "missing SACD_ACC magic");
}

TEST(DescribeIndexList, PointersAndTimeCodes) {
  auto b = block_with("SACD_Ind", 1);
  put_be(b, 8, 524, 2);  // track 1
  put_be(b, 10, 0, 2);   // track 2: none
  put_be(b, 12, 540, 2); // track 3
  // A record is a count followed by three bytes of minutes, seconds and frames for each index. The
  // stored indexes start at number 2, so a count of 2 gives indexes 2 and 3 and the record ends at
  // 531.
  b[524] = 2;
  b[525] = 0;
  b[526] = 20;
  b[527] = 0;
  b[528] = 0;
  b[529] = 30;
  b[530] = 5;
  b[540] = 1;
  b[541] = 1;
  const auto t = describe_index_list(b, 3);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  expect_tiles(*t);
  EXPECT_TRUE(has(*t, "Index_Ptr[2]"));
  EXPECT_FALSE(has(*t, "N_Stored_Indexes[2]"));
  EXPECT_EQ(value(*t, "Index_Start_TC[1][2]"), "0:20:00");
  EXPECT_EQ(value(*t, "Index_Start_TC[1][3]"), "0:30:05");
  EXPECT_FALSE(has(*t, "Index_Start_TC[1][1]"));
  EXPECT_EQ(spans(*t, "Index_Start_TC[3][2]"), (std::vector<Span>{{541, 544}}));
  // The bytes between two records stay unclaimed; the list ends in Reserved.
  EXPECT_EQ(spans(*t, "(unclaimed)"), (std::vector<Span>{{531, 540}}));
  EXPECT_EQ(spans(*t, "Reserved"), (std::vector<Span>{{14, 524}, {544, 2048}}));

  auto bad = block_with("SACD_Ind", 1);
  // Records must begin at 524, so a first pointer of 600 makes the whole list fail instead of
  // leaving a gap.
  put_be(bad, 8, 600, 2);
  EXPECT_EQ(describe_index_list(bad, 1).error().display(), "Index_List: first non-zero Index_Ptr is 600, must be 524");
}

// A 3-sector Track_Text block of one channel and one track whose record, at
// 4096, holds `items`.
Sector track_text_block(const std::vector<std::pair<std::uint8_t, std::string>>& items, bool double_byte) {
  // The record pointer at 8 counts bytes from the start of the block. Zero bytes already in the
  // block serve as the text terminators, so only the item size has to allow for them.
  auto b = block_with("SACDTTxt", 3);
  put_be(b, 8, 4096, 2);
  b[4096] = static_cast<std::uint8_t>(items.size());
  std::size_t at = 4100;
  for (const auto& [type, text] : items) {
    b[at] = type;
    b[at + 1] = 0x20;
    put_text(b, at + 2, text);
    const std::size_t w = double_byte ? 2 : 1;
    // Two leading bytes, the text and its terminator, rounded up to a multiple of four: ABCDEF
    // takes 2 + 6 + 1 = 9 and so 12 bytes, and ABCDE takes exactly 8.
    at += (text.size() + w + 2 + 3) / 4 * 4;
  }
  return b;
}

TEST(DescribeTrackText, ItemSizes) {
  struct Case {
    std::string text;
    CharSet charset;
    Span sp_string;
    std::vector<Span> padding2;
    std::uint32_t item_end;
  };
  const Case cases[] = {
      {"ABCDE", CharSet::Iso8859_1, {4102, 4108}, {}, 4108},
      {"ABCDEF", CharSet::Iso8859_1, {4102, 4109}, {{4109, 4112}}, 4112},
      {"ABCD", CharSet::RisShiftJis, {4102, 4108}, {}, 4108},
      {"ABCDEF", CharSet::KscKorean, {4102, 4110}, {{4110, 4112}}, 4112},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The block is laid with the terminator width of the same character set the describer is
    // given; if the two differed, the expected string ends would be off by one.
    const auto b = track_text_block({{1, c.text}}, c.charset.is_double_byte());
    const std::vector<CharSet> sets{c.charset};
    const auto t = describe_track_text(b, 1, 1, sets);
    ASSERT_TRUE(t.has_value()) << t.error().display();
    expect_tiles(*t, 3 * 2048);
    EXPECT_EQ(spans(*t, "Sp_String[1][1][1]"), (std::vector<Span>{c.sp_string}));
    EXPECT_EQ(value(*t, "Sp_String[1][1][1]"), "\"" + c.text + "\"");
    EXPECT_EQ(spans(*t, "Padding2"), c.padding2);
    EXPECT_EQ(spans(*t, "Track_Text_Item_Ptr[1][1]"), (std::vector<Span>{{8, 10}}));
    EXPECT_EQ(spans(*t, "Reserved").front(), (Span{10, 4096}));
    EXPECT_EQ(spans(*t, "Reserved").back(), (Span{c.item_end, 3 * 2048}));
  }
}

TEST(DescribeTrackText, TextTypeNames) {
  // The value 128 marks the phonetic form of the type in the low bits: 130 is 128 + 2, and 137 is
  // 128 + 9, reserved just as 9 is.
  const std::pair<std::uint8_t, std::string> cases[] = {
      {1, "1 (Title)"},
      {8, "8 (Copyright)"},
      {130, "130 (Performer(s), phonetic text)"},
      {9, "9 (reserved)"},
      {137, "137 (reserved)"},
  };
  for (const auto& [type, shown] : cases) {
    const auto b = track_text_block({{type, "x"}}, false);
    const std::vector<CharSet> sets{CharSet::Iso646};
    const auto t = describe_track_text(b, 1, 1, sets);
    ASSERT_TRUE(t.has_value()) << t.error().display();
    EXPECT_EQ(value(*t, "Text_Type[1][1][1]"), shown);
  }
}

TEST(DescribeTrackText, KitRecordsTile) {
  const auto spec = kit::sample_disc();
  const auto image = kit::build(spec);
  const auto& area = image.layout.area(false);
  const std::uint64_t at = (area.toc1 + area.block.track_text) * 2048;
  const std::uint64_t len = area.block.track_text_sectors * 2048;
  const Sector b(image.bytes.begin() + at, image.bytes.begin() + at + len);
  const std::vector<CharSet> sets{CharSet::Iso8859_1, CharSet::RisShiftJis};
  const auto t = describe_track_text(b, 2, 3, sets);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  expect_tiles(*t, static_cast<std::uint32_t>(len));
  EXPECT_EQ(value(*t, "Sp_String[1][2][1]"), "\"Interlude in Zeros\"");
  EXPECT_EQ(value(*t, "Sp_String[1][1][2]"), "\"The Test Kit Ensemble\"");
  EXPECT_EQ(find(*t, "Sp_String[2][3][1]").length, 6u);  // four bytes and a two-byte terminator
}

TEST(DescribePlaylists, Cases) {
  auto b = block_with("SACDPLAY", 5);
  b[8] = 2;
  put_be(b, 16, 300, 2);   // [1][1]
  put_be(b, 18, 2048, 2);  // [1][2]: outside the heap
  put_be(b, 20, 100, 2);   // [2][1]: below the heap
  put_be(b, 22, 300, 2);   // [2][2]: the same name again
  put_text(b, 300, "List");
  // Name pointers are laid out by playlist and then by channel from 16, so two of each end at 24.
  // Names live in 272 to 2048; a pointer outside that range keeps its own row but gets no name
  // row.
  const auto t = describe_playlists(b, 2);
  ASSERT_TRUE(t.has_value());
  expect_tiles(*t, 5 * 2048);
  EXPECT_TRUE(has(*t, "PlayList_Name_Ptr[1][2]"));
  EXPECT_FALSE(has(*t, "PlayList_Name[1][2]"));
  EXPECT_FALSE(has(*t, "PlayList_Name[2][1]"));
  EXPECT_EQ(spans(*t, "PlayList_Name[1][1]"), (std::vector<Span>{{300, 305}}));
  EXPECT_EQ(value(*t, "PlayList_Name[1][1]"), "\"List\"");
  // Both pointers lead to 300, whose bytes already belong to the name of [1][1], so the second row
  // is flagged as an alias of them.
  EXPECT_TRUE(find(*t, "PlayList_Name[2][2]").alias);
  EXPECT_EQ(spans(*t, "PlayList[2]"), (std::vector<Span>{{2560, 3072}}));
  EXPECT_EQ(spans(*t, "Reserved"), (std::vector<Span>{{9, 16}, {24, 272}, {305, 2048}, {3072, 10240}}));

  auto one = block_with("SACDPLAY", 1);
  // Playlist bodies of 512 bytes start at 2048, so a one-sector block has no room for them
  // whatever its count says; the description must still end at 2048.
  one[8] = 3;
  const auto single = describe_playlists(one, 1);
  ASSERT_TRUE(single.has_value());
  expect_tiles(*single);
  EXPECT_FALSE(has(*single, "PlayList[1]"));
  EXPECT_EQ(single->fields.back().offset + single->fields.back().length, 2048u);
  EXPECT_EQ(describe_playlists(block_with("SACDPLAX", 1), 1).error().display(), "missing SACDPLAY magic");
}

TEST(DescribeWebLinkList, LinksStopAtTheirTerminatorOr128Bytes) {
  auto b = block_with("SACD_WLL", 1);
  put_be(b, 8, 524, 2);
  put_be(b, 10, 700, 2);
  put_be(b, 12, 0, 2);
  put_text(b, 524, "http://a");
  // With no terminator in reach the link is cut at 128 bytes, 700 to 828. The last of these is
  // taken as the terminator, so 127 characters show, and the other 72 fall into Reserved.
  put_text(b, 700, std::string(200, 'x'));
  const auto t = describe_weblink_list(b, 3);
  ASSERT_TRUE(t.has_value());
  expect_tiles(*t);
  EXPECT_EQ(spans(*t, "Track_WebLink[1]"), (std::vector<Span>{{524, 533}}));
  EXPECT_EQ(value(*t, "Track_WebLink[1]"), "\"http://a\"");
  EXPECT_EQ(spans(*t, "Track_WebLink[2]"), (std::vector<Span>{{700, 828}}));
  EXPECT_EQ(value(*t, "Track_WebLink[2]"), "\"" + std::string(127, 'x') + "\"");
  EXPECT_FALSE(has(*t, "Track_WebLink[3]"));
  EXPECT_EQ(spans(*t, "Reserved"), (std::vector<Span>{{14, 524}, {828, 2048}}));
}

}  // namespace
