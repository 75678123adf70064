/*
 * Checks the on-disc lists of track web links, index marks and playlists. Small helpers build
 * zero-filled blocks byte by byte, which pins down the layout without help from the emitters. Emit
 * tests compare exact bytes and feed results back through a parser; playlists are only parsed
 * here. The size and count limits are tested with the exact numbers that the FieldTooLong error
 * carries.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sacd_core/describe/describe.hpp"
#include "sacd_core/records/index_list.hpp"

namespace d = sacd_core::describe;
using sacd_core::edit_types::EditError;
using sacd_core::timecode::TimeCode;

namespace {

// The signature must not be longer than the block, as memcpy does not check. The zero fill
// matters: a zero pointer means no entry, and zero bytes end the texts written by put_text.
std::vector<std::uint8_t> block_with(std::size_t size, std::string_view signature) {
  std::vector<std::uint8_t> b(size, 0);
  std::memcpy(b.data(), signature.data(), signature.size());
  return b;
}

// Writes the high byte first, as the lists store their pointers: 524 becomes 02 0C.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

void put_text(std::vector<std::uint8_t>& b, std::size_t at, std::string_view text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

// The checks are non-fatal because ASSERT needs a function returning void. After a recorded
// mismatch a default value is returned, so the caller can go on.
EditError::FieldTooLong too_long(const std::expected<std::vector<std::uint8_t>, EditError>& r) {
  EXPECT_FALSE(r.has_value());
  if (r.has_value()) return {};
  const auto* e = r.error().get_if<EditError::FieldTooLong>();
  EXPECT_NE(e, nullptr) << r.error().debug();
  return e ? *e : EditError::FieldTooLong{};
}

}  // namespace

// Pointers start at byte 8, two bytes per track, and count from the start of the list. The pointer
// of track 2 stays zero and gives an absent link, which keeps later entries at their track's
// position.
TEST(TrackWebLinkList, ReadsOneEntryPerTrack) {
  auto b = block_with(8192, "SACD_WLL");
  put16(b, 8, 524);
  put16(b, 12, 560);
  put_text(b, 524, "http://a.example");
  put_text(b, 560, "x\xE9");  // ISO 8859-1 byte
  const auto links = d::parse_track_weblink_list(b, 3);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0], "http://a.example");
  EXPECT_EQ(links[1], std::nullopt);
  EXPECT_EQ(links[2], "x\u00E9");
}

TEST(TrackWebLinkList, BadSignatureOrNoTracksGiveNoEntries) {
  auto b = block_with(2048, "SACD_WLX");
  EXPECT_TRUE(d::parse_track_weblink_list(b, 3).empty());
  b = block_with(2048, "SACD_WLL");
  EXPECT_TRUE(d::parse_track_weblink_list(b, 0).empty());
  EXPECT_TRUE(d::parse_track_weblink_list(std::span<const std::uint8_t>(b).first(7), 3).empty());
}

TEST(TrackWebLinkList, PointersOutsideTheDataOrAtZeroBytesGiveAbsentLinks) {
  auto b = block_with(1024, "SACD_WLL");
  put16(b, 8, 1024);  // equal to the data length
  put16(b, 10, 600);  // points at a zero byte
  put16(b, 12, 1023);
  b[1023] = 'z';  // a link running to the end of the data
  const auto links = d::parse_track_weblink_list(b, 3);
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0], std::nullopt);
  EXPECT_EQ(links[1], std::nullopt);
  EXPECT_EQ(links[2], "z");
  // The pointer of track 6 lies past the 18 bytes of data.
  const auto short_links = d::parse_track_weblink_list(std::span<const std::uint8_t>(b).first(18), 6);
  EXPECT_EQ(short_links.size(), 6u);
  EXPECT_EQ(short_links[5], std::nullopt);
}

// Links are packed from byte 524, each followed by one zero byte: eight characters and their zero
// fill 524 to 532, so the third track's link starts at 533. The 543 bytes used are rounded up to
// one 2048-byte sector.
TEST(TrackWebLinkList, EmitLaysOutLinksInTrackOrder) {
  const auto r = d::emit_track_weblink_list({"abcdefgh", std::nullopt, "ijklmnopq"});
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  const auto& b = *r;
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "SACD_WLL");
  EXPECT_EQ(b[8], 524 >> 8);
  EXPECT_EQ(b[9], 524 & 0xFF);
  EXPECT_EQ(b[10], 0);
  EXPECT_EQ(b[11], 0);
  EXPECT_EQ(b[12], 533 >> 8);
  EXPECT_EQ(b[13], 533 & 0xFF);
  EXPECT_EQ(std::string(b.begin() + 524, b.begin() + 532), "abcdefgh");
  EXPECT_EQ(b[532], 0);
  EXPECT_EQ(std::string(b.begin() + 533, b.begin() + 542), "ijklmnopq");
  EXPECT_EQ(b[542], 0);
  EXPECT_TRUE(std::all_of(b.begin() + 543, b.end(), [](std::uint8_t x) { return x == 0; }));
  // And it reads back.
  EXPECT_EQ(d::parse_track_weblink_list(b, 3),
            (std::vector<std::optional<std::string>>{"abcdefgh", std::nullopt, "ijklmnopq"}));
}

TEST(TrackWebLinkList, EmitWithoutLinksIsEmpty) {
  EXPECT_EQ(d::emit_track_weblink_list({}), std::vector<std::uint8_t>{});
  EXPECT_EQ(d::emit_track_weblink_list({std::nullopt, std::string()}), std::vector<std::uint8_t>{});
}

TEST(TrackWebLinkList, EmitRefusesWhatDoesNotFit) {
  // The slot of 128 bytes includes the ending zero, so 127 characters are the longest link. The
  // error counts that zero too: 128 + 1 = 129.
  EXPECT_TRUE(d::emit_track_weblink_list({std::string(127, 'a')}).has_value());
  EXPECT_EQ(too_long(d::emit_track_weblink_list({std::string(128, 'a')})),
            (EditError::FieldTooLong{"Track_WebLink", 129, 128}));
  const auto r129 = d::emit_track_weblink_list({std::string(129, 'a')});
  ASSERT_FALSE(r129.has_value());
  EXPECT_EQ(r129.error().display(), "field Track_WebLink is 130 bytes after encoding - exceeds the 128-byte on-disc slot");

  // 255 links need 524 + 255 * 128 = 33164 bytes, past the 8192 allowed. With a 256th entry the
  // track count is reported instead, so it is checked before the size, and an absent link counts
  // as well.
  std::vector<std::optional<std::string>> many(255, std::string(127, 'w'));
  EXPECT_EQ(too_long(d::emit_track_weblink_list(many)), (EditError::FieldTooLong{"Track_WebLink_List", 33164, 8192}));
  many.push_back(std::nullopt);
  EXPECT_EQ(too_long(d::emit_track_weblink_list(many)), (EditError::FieldTooLong{"Track_WebLink_List", 256, 255}));
}

// Writing is stricter than reading: the parser accepts this ISO 8859-1 character, but the emitter
// refuses it and names it in the error.
TEST(TrackWebLinkList, EmitRefusesCharactersOutsideIso646) {
  const auto r = d::emit_track_weblink_list({"ok", "caf\u00E9"});
  ASSERT_FALSE(r.has_value());
  const auto* e = r.error().get_if<EditError::CharacterNotInCharset>();
  ASSERT_NE(e, nullptr) << r.error().debug();
  EXPECT_EQ(e->field, "Track_WebLink");
  EXPECT_EQ(e->character, U'\u00E9');
  EXPECT_EQ(e->charset_code, 1);
}

TEST(TrackWebLinkList, LargestListReadsBack) {
  // 59 links of 127 characters fill 524 + 59 * 128 = 8076 bytes: four sectors.
  std::vector<std::optional<std::string>> links;
  // Changing the letter from link to link makes a swapped pointer show up.
  for (int i = 0; i < 59; ++i) links.push_back(std::string(127, static_cast<char>('a' + i % 26)));
  links.push_back(std::nullopt);
  const auto r = d::emit_track_weblink_list(links);
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  EXPECT_EQ(r->size(), 8192u);
  EXPECT_EQ(d::parse_track_weblink_list(*r, links.size()), links);
}

// A track's record is a count byte followed by three bytes per mark, so two marks take 7 bytes,
// 524 to 530. Tracks without marks keep a zero pointer and use no room.
TEST(IndexList, EmitPlacesMarksOfOneTrack) {
  const auto r = d::emit_index_list({{}, {TimeCode{0, 10, 0}, TimeCode{1, 0, 0}}, {}});
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  const auto& b = *r;
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "SACD_Ind");
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 8, b.begin() + 14),
            (std::vector<std::uint8_t>{0, 0, 524 >> 8, 524 & 0xFF, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 524, b.begin() + 531),
            (std::vector<std::uint8_t>{0x02, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_TRUE(std::all_of(b.begin() + 531, b.end(), [](std::uint8_t x) { return x == 0; }));
}

// The reader here is the separate IndexList parser, which must agree with the emitter on the
// layout. FF FF FF passes through unchanged.
TEST(IndexList, EmittedListReadsBack) {
  std::vector<std::vector<TimeCode>> marks(5);
  marks[0] = {TimeCode{0, 0, 0}};
  marks[2] = {TimeCode{1, 2, 3}, TimeCode{4, 5, 6}, TimeCode{0xFF, 0xFF, 0xFF}};
  marks[4] = std::vector<TimeCode>(254, TimeCode{9, 9, 9});
  const auto r = d::emit_index_list(marks);
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  const auto parsed = sacd_core::index_list::IndexList::parse(*r, marks.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->tracks, marks);
}

TEST(IndexList, EmitWithoutMarksIsEmpty) {
  EXPECT_EQ(d::emit_index_list({}), std::vector<std::uint8_t>{});
  EXPECT_EQ(d::emit_index_list({{}, {}}), std::vector<std::uint8_t>{});
}

TEST(IndexList, EmitRefusesWhatDoesNotFit) {
  const std::vector<TimeCode> full(254, TimeCode{0, 2, 0});
  EXPECT_TRUE(d::emit_index_list({full}).has_value());
  EXPECT_EQ(too_long(d::emit_index_list({{}, std::vector<TimeCode>(255)})),
            (EditError::FieldTooLong{"N_Stored_Indexes", 255, 254}));

  // Each full track takes 1 + 254 * 3 = 763 bytes. The 27th pushes the total to 21125, past the
  // ten sectors allowed.
  std::vector<std::vector<TimeCode>> tracks(26, full);
  const auto r = d::emit_index_list(tracks);
  ASSERT_TRUE(r.has_value()) << r.error().debug();
  EXPECT_EQ(r->size(), 20480u);  // 524 + 26 * 763 = 20362 bytes used
  tracks.push_back(full);
  EXPECT_EQ(too_long(d::emit_index_list(tracks)), (EditError::FieldTooLong{"Index_List", 21125, 20480}));

  // None of these tracks has a mark, yet the count of 300 is refused before the list can come out
  // empty.
  const auto r300 = d::emit_index_list(std::vector<std::vector<TimeCode>>(300));
  ASSERT_FALSE(r300.has_value());
  EXPECT_EQ(r300.error().display(), "field Index_List is 300 bytes after encoding - exceeds the 255-byte on-disc slot");

  // Pointers are 16-bit: the 87th full track would start past byte 65535.
  EXPECT_EQ(too_long(d::emit_index_list(std::vector<std::vector<TimeCode>>(100, full))),
            (EditError::FieldTooLong{"Index_Ptr", 524 + 86 * 763, 65535}));
}

// Byte 8 holds the playlist count, name pointers start at byte 16, and each playlist has 512 bytes
// of entries from byte 2048 on. There a count byte and one skipped byte come before the pairs.
TEST(SetOfPlayLists, ReadsNamesAndEntries) {
  auto b = block_with(10240, "SACDPLAY");
  b[8] = 2;
  put16(b, 16, 0);
  put16(b, 18, 40);
  put_text(b, 40, "Favourites");
  b[2048 + 512] = 3;
  const std::uint8_t entries[] = {1, 1, 4, 2, 9, 1};
  std::memcpy(b.data() + 2048 + 512 + 2, entries, sizeof entries);
  const auto lists = d::parse_set_of_playlists(b, 1);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], d::Playlist{});
  EXPECT_EQ(lists[1].name, "Favourites");
  EXPECT_EQ(lists[1].entries, (std::vector<d::PlaylistEntry>{{1, 1}, {4, 2}, {9, 1}}));
  // Without a character set the names are not read.
  const auto nameless = d::parse_set_of_playlists(b, 255);
  ASSERT_EQ(nameless.size(), 2u);
  EXPECT_EQ(nameless[1].name, std::nullopt);
  EXPECT_EQ(nameless[1].entries.size(), 3u);
}

// 2048 + 16 * 512 = 10240, so there is room for the entries of 16 playlists, while the name
// pointers lie in the first sector and can serve all 20.
TEST(SetOfPlayLists, PlaylistsPastTheDataKeepNamesWithoutEntries) {
  auto b = block_with(10240, "SACDPLAY");
  b[8] = 20;
  put16(b, 16 + 2 * 17, 100);
  put_text(b, 100, "late");
  b[2048 + 512 * 15] = 1;  // the 16th playlist still fits
  const auto lists = d::parse_set_of_playlists(b, 0);
  ASSERT_EQ(lists.size(), 20u);
  EXPECT_EQ(lists[15].entries.size(), 1u);
  EXPECT_EQ(lists[17].name, "late");
  EXPECT_TRUE(lists[17].entries.empty());
}

TEST(SetOfPlayLists, BadSignatureOrZeroCountGiveNothing) {
  auto b = block_with(10240, "SACDPLAX");
  b[8] = 1;
  EXPECT_TRUE(d::parse_set_of_playlists(b, 0).empty());
  b = block_with(10240, "SACDPLAY");
  EXPECT_TRUE(d::parse_set_of_playlists(b, 0).empty());
  EXPECT_TRUE(d::parse_set_of_playlists(std::span<const std::uint8_t>(b).first(8), 0).empty());
}
