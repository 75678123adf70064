// The ID3 family against hand-built tags, tags the library writes, and tags
// mutagen rewrote.
#include <gtest/gtest.h>

#include "extracted_fixture.hpp"
#include "kit/oracle.hpp"

namespace id3_checks_test {

namespace {

using fixture::fail;
using fixture::na;
using fixture::pass;
using fixture::undecided;
using xf::Bytes;
using xf::kId3;

// A tag of `version` with `flags` around the frame area `area`, with
// `trailing` bytes after it.
Bytes tag(const Bytes& area, std::uint8_t version = 3, std::uint8_t flags = 0, const Bytes& trailing = {}) {
  // The size field counts the frame area alone, without the ten header bytes and without
  // `trailing`. It is synchsafe, seven bits to a byte, so an area of 200 bytes is written as 00 00
  // 01 48. A tag with trailing bytes therefore declares less than what follows its header.
  const auto size = sacd_core::audio::container::id3v2::syncsafe(static_cast<std::uint32_t>(area.size()));
  // The version argument is the first of two version bytes and the second is fixed at 0, which is
  // why the failure text for a version 4 tag reads 0x04 0x00.
  return container_test::cat({xf::ascii("ID3"), {version, 0, flags}, Bytes(size.begin(), size.end()), area, trailing});
}
// A frame with a plain big-endian size.
Bytes frame(std::string_view id, const Bytes& body) {
  // The size counts the body without the ten bytes of id, size and flags. Unlike the tag size it
  // uses all eight bits of each byte, so a body of 200 bytes gives 00 00 00 C8. The id is written
  // unchecked, which lets a row pass a lower-case one.
  return container_test::cat({xf::ascii(id), xf::be_bytes(body.size(), 4), {0, 0}, body});
}
// The encoding byte is only put in front and the characters are not converted, so this suits
// one-byte text such as encodings 0 and 3 with ASCII. The UTF-16 rows spell out their bytes by
// hand.
Bytes text(std::uint8_t encoding, std::string_view s) { return container_test::cat({{encoding}, xf::ascii(s)}); }

// The tag goes straight into an otherwise default Read, with no container file around it, and only
// the ID3 family is run. The outcomes thus depend on the tag bytes alone.
fixture::Outcomes run_tag(const Bytes& t) {
  xf::Read r;
  r.tag = t;
  return xf::run(r, kId3);
}

// These checks compare a frame with the field the reader took from it, so they need both a
// walkable frame area and a tag that parses. When either is lacking they share one outcome, which
// is why they are kept as a group.
const char* const kMappingIds[] = {"id3.map_title_tit2",   "id3.map_artist_tpe1",       "id3.map_album_talb",
                                   "id3.map_album_artist_tpe2", "id3.map_genre_tcon", "id3.map_publisher_tpub",
                                   "id3.map_copyright_tcop", "id3.map_track_trck",     "id3.map_year_tyer"};
// Gives the whole mapping group the same outcome, to be laid over an all-pass result with `with`.
fixture::Outcomes mappings(const fixture::CheckOutcome& o) {
  fixture::Outcomes out;
  for (const char* id : kMappingIds) out[id] = o;
  return out;
}
// The three reasons follow how far reading gets. The area is not located when the header is cut
// short or its size is unusable, and not walked when the area is found but its frames or padding
// break off. The last reason is for frames that can be walked in a tag the reader rejects. Tests
// compare these strings in full, so they must match the check's wording.
const std::string kNotLocated = "the tag's frame area could not be located, so its field<->frame mapping could not be read";
const std::string kNotWalked = "the tag's frames could not be walked, so its field<->frame mapping could not be read";
const std::string kNoParse = "the tag under test did not parse, so its field<->frame mapping could not be read";
// The checks that look inside frames. They do not apply once the walk fails, even if a good TIT2
// came before the fault.
const fixture::Outcomes kFramesNa{{"id3.frame_id_charset", na()},
                                  {"id3.frame_size_plain_be", na()},
                                  {"id3.text_frame_encoding", na()},
                                  {"id3.txxx_layout", na()}};

TEST(Id3Checks, EmptySlotIsNotApplicable) { EXPECT_EQ(xf::run({}, kId3), xf::all(kId3, na())); }

TEST(Id3Checks, TagsOfTheWritersPass) {
  kit::TempDir dir("orvisk-id3");
  // The file is written and read back, so the tag under test has been through the library's writer
  // and the container around it.
  const auto dsf = xf::read_dsf(xf::saved(dir, xf::dsf_bytes(xf::tagged(2)), {}, "a.dsf"));
  // Stops here when the container holds no tag, since the family would then report not applicable
  // throughout and hide the real cause.
  ASSERT_TRUE(dsf.tag.has_value());
  EXPECT_EQ(xf::run(dsf, kId3), xf::all(kId3, pass()));
  const auto dff = xf::read_dff(
      xf::saved(dir, container_test::track_bytes(xf::tagged(2), false, 2, std::nullopt), {}, "b.dff"));
  ASSERT_TRUE(dff.tag.has_value());
  EXPECT_EQ(xf::run(dff, kId3), xf::all(kId3, pass()));
}

// `changes` lists only the outcomes that differ from a pass. A check that a row leaves out is
// still compared, and must pass.
struct Row {
  const char* name;
  Bytes tag;
  fixture::Outcomes changes;
};

TEST(Id3Checks, EachRuleAndEdgeFailsWithItsText) {
  // Twelve bytes: a ten-byte frame header, the encoding byte and one character. This is the 12 in
  // the expected size messages.
  const Bytes title = frame("TIT2", text(0, "A"));
  // Rows without a TXXX frame expect its layout check to be not applicable, unless kFramesNa
  // already says so. In the UTF-16 rows the description ends at a zero pair that lies on a
  // two-byte boundary counted from after the encoding byte. The zeros at body indexes 5 and 6
  // (offset 4 in the text) end it, while those at 4 and 5 (offset 3) are the halves of two
  // different units and do not.
  const Row rows[] = {
      {"only ID3", xf::ascii("ID3"),
       fixture::with(fixture::with(kFramesNa, mappings(undecided(kNotLocated))),
                     {{"id3.version_2_3", fail("truncated ID3v2 header: no version bytes (ID3v2.3.0 §3.1)")},
                      {"id3.header_flags_zero", fail("truncated ID3v2 header: no flags byte (ID3v2.3.0 §3.1)")},
                      {"id3.size_synchsafe", fail("truncated ID3v2 header: no size field (ID3v2.3.0 §3.1)")},
                      {"id3.frame_area_bounds", na()}})},
      {"empty tag", tag({}), {{"id3.txxx_layout", na()}}},
      {"version 4", tag(title, 4),
       {{"id3.version_2_3", fail("ID3v2 version bytes = 0x04 0x00, expected 03 00 (ID3v2.3.0 §3.1)")},
        {"id3.txxx_layout", na()}}},
      {"flags", tag(title, 3, 0x40),
       fixture::with(mappings(undecided(kNoParse)),
                     {{"id3.header_flags_zero", fail("ID3v2 header flags byte = 0x40, expected 0x00 (ID3v2.3.0 §3.1)")},
                      {"id3.txxx_layout", na()}})},
      {"size byte with its top bit", [&] {
         Bytes t = tag(title);
         // Index 9 is the last size byte. 12 is 0x0C and becomes 0x8C, which no synchsafe number
         // may contain. With no usable size there is no area to measure, so the bounds check does
         // not apply.
         t[9] |= 0x80;
         return t;
       }(),
       fixture::with(fixture::with(kFramesNa, mappings(undecided(kNotLocated))),
                     {{"id3.size_synchsafe", fail("ID3v2 tag size byte has its high bit set (not a valid synchsafe "
                                                  "integer) (ID3v2.3.0 §3.1)")},
                      {"id3.frame_area_bounds", na()}})},
      {"size past the bytes present", [&] {
         Bytes t = tag(title);
         // The header still declares 12 bytes while 11 remain, so both the size check and the
         // bounds check fail.
         t.pop_back();
         return t;
       }(),
       fixture::with(fixture::with(kFramesNa, mappings(undecided(kNotLocated))),
                     {{"id3.size_synchsafe", fail("ID3v2 declared synchsafe tag size 12 != frame-area length 11 "
                                                  "(ID3v2.3.0 §3.1)")},
                      {"id3.frame_area_bounds", fail("ID3v2 declared tag size 12 exceeds the 11 frame-area bytes "
                                                     "present (ID3v2.3.0 §3.3)")}})},
      {"bytes after the tag", tag(title, 3, 0, {1, 2, 3}),
       {{"id3.size_synchsafe", fail("ID3v2 declared synchsafe tag size 12 != frame-area length 15 (ID3v2.3.0 §3.1)")},
        {"id3.txxx_layout", na()}}},
      {"padding then a non-zero byte", tag(container_test::cat({title, {0, 0, 7}})),
       fixture::with(fixture::with(kFramesNa, mappings(undecided(kNotWalked))),
                     {{"id3.frame_area_bounds", fail("non-zero bytes follow the last frame where only padding is "
                                                     "allowed (ID3v2.3.0 §3.3)")}})},
      {"zero padding", tag(container_test::cat({title, Bytes(20, 0)})), {{"id3.txxx_layout", na()}}},
      {"a frame past the area", [&] {
         // Works on a copy, as `title` is shared with the other rows.
         Bytes area = title;
         area[7] = static_cast<std::uint8_t>(area.size() - 10 + 1);  // one byte more than the area holds
         return tag(area);
       }(),
       fixture::with(fixture::with(kFramesNa, mappings(undecided(kNotWalked))),
                     {{"id3.frame_size_plain_be",
                       fail("a frame's plain-BE size field exceeds the bytes remaining in the tag (ID3v2.3.0 §3.3)")},
                      {"id3.frame_area_bounds", fail("a frame overruns the ID3v2 frame area (ID3v2.3.0 §3.3)")}})},
      {"a cut frame header", tag(container_test::cat({title, {'T', 'P', 'E'}})),
       fixture::with(fixture::with(kFramesNa, mappings(undecided(kNotWalked))),
                     {{"id3.frame_area_bounds",
                       fail("the ID3v2 frame area ends inside a frame header (ID3v2.3.0 §3.3)")}})},
      {"lower-case frame id", tag(container_test::cat({title, frame("Tpe1", text(0, "B"))})),
       {{"id3.frame_id_charset", fail("frame id \"Tpe1\" is not 4 chars in A-Z 0-9 (ID3v2.3.0 §3.3)")},
        {"id3.txxx_layout", na()}}},
      {"UTF-8 text frame", tag(frame("TPE1", text(3, "B"))),
       {{"id3.text_frame_encoding",
         fail("text frame \"TPE1\" encoding byte = 0x03, expected 0x00 or 0x01 (ID3v2.3.0 §4.2, our output)")},
        {"id3.txxx_layout", na()}}},
      {"empty text frame", tag(frame("TPE1", {})),
       {{"id3.text_frame_encoding", fail("text frame \"TPE1\" body is empty (no encoding byte) (ID3v2.3.0 §4.2)")},
        {"id3.txxx_layout", na()}}},
      {"UTF-8 TXXX with its terminator", tag(frame("TXXX", {3, 'D', 0, 'v'})),
       {{"id3.text_frame_encoding",
         fail("text frame \"TXXX\" encoding byte = 0x03, expected 0x00 or 0x01 (ID3v2.3.0 §4.2, our output)")}}},
      {"Latin-1 TXXX without a terminator", tag(frame("TXXX", {0, 'D', 'v'})),
       {{"id3.txxx_layout", fail("TXXX frame has no description terminator (layout is encoding + description + "
                                 "terminator + value) (ID3v2.3.0 §4.2.2)")}}},
      {"UTF-16 TXXX", tag(frame("TXXX", {1, 0xFF, 0xFE, 'D', 0, 0, 0, 0xFF, 0xFE, 'v', 0})), {}},
      {"UTF-16 TXXX with its zero pair at an even index", tag(frame("TXXX", {1, 0xFF, 0xFE, 'D', 0, 0, 'v'})),
       {{"id3.txxx_layout", fail("TXXX frame has no description terminator (layout is encoding + description + "
                                 "terminator + value) (ID3v2.3.0 §4.2.2)")}}},
      {"TXXX with encoding 4", tag(frame("TXXX", {4, 'D', 0, 'v'})),
       fixture::with(mappings(undecided(kNoParse)),
                     {{"id3.text_frame_encoding", fail("text frame \"TXXX\" encoding byte = 0x04, expected 0x00 or "
                                                       "0x01 (ID3v2.3.0 §4.2, our output)")},
                      {"id3.txxx_layout",
                       fail("TXXX encoding byte 0x04 is not a known ID3v2 text encoding (ID3v2.3.0 §4.2.2)")}})},
      {"empty TXXX", tag(frame("TXXX", {})),
       {{"id3.text_frame_encoding", fail("text frame \"TXXX\" body is empty (no encoding byte) (ID3v2.3.0 §4.2)")},
        {"id3.txxx_layout", fail("TXXX frame body is empty (no encoding byte) (ID3v2.3.0 §4.2.2)")}}},
  };
  // The expectation is not fatal, so one failing row does not hide the rest, and the row's name
  // tells which it was.
  for (const auto& row : rows)
    EXPECT_EQ(run_tag(row.tag), fixture::with(xf::all(kId3, pass()), row.changes)) << row.name;
}

TEST(Id3Checks, AVersion4TagWhoseSizesReadTwoWaysHidesItsTitleFromTheWalk) {
  // The first frame's size bytes 00 00 01 00 are 128 as synchsafe and 256
  // as big-endian: the reader meets the TIT2 after 128 bytes, the walk
  // steps over it.
  const std::string hidden(117, 'H');
  // The body is 118 bytes, the encoding byte and 117 letters. Being below 128, that size reads the
  // same as synchsafe and as big-endian, so only the first frame is ambiguous.
  const Bytes tit2 = container_test::cat({xf::ascii("TIT2"), {0, 0, 0, 118, 0, 0}, text(0, hidden)});
  // The area is 10 + 128 + 128 = 266 bytes, the last 128 being the whole TIT2 frame. Read as
  // big-endian, the first frame's 256 bytes end exactly at the end of the area, so the walk
  // finishes without an overrun and reports no TIT2.
  const Bytes area = container_test::cat({xf::ascii("ZZZZ"), {0, 0, 1, 0, 0, 0}, Bytes(128, 0), tit2});
  const auto out = run_tag(tag(area, 4));
  // The mapping check sees a title from the reader but no frame to have supplied it, and the
  // message quotes the full value.
  EXPECT_EQ(out.at("id3.map_title_tit2"),
            fail("the tag carries no \"TIT2\" frame, yet the reader produced a value (\"" + hidden +
                 "\") for the field that frame is the only source of (ID3v2.3.0 §4.2)"));
  // Neither way of reading the sizes yields a TPE1, and a frame that is absent without a value in
  // its field is no fault.
  EXPECT_EQ(out.at("id3.map_artist_tpe1"), pass());
  EXPECT_EQ(out.at("id3.version_2_3"), fail("ID3v2 version bytes = 0x04 0x00, expected 03 00 (ID3v2.3.0 §3.1)"));
}

// mutagen rewrites the tag of a file the library wrote.
void retag(const std::filesystem::path& path, int version, int encoding) {
  // The path is quoted for the shell because the command is passed as one string.
  const auto r = kit::run_command(std::string(ORVISK_SOURCE_DIR) + "/tests/oracles/mutagen_tags.py retag " +
                                  std::to_string(version) + " " + std::to_string(encoding) + " " +
                                  kit::shell_quote(path.string()));
  // The ASSERT macros return without a value, so this helper has to be void. The script's output
  // is shown on failure.
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

TEST(Id3Checks, MutagenTagsOfOurFiles) {
  kit::TempDir dir("orvisk-id3");
  struct Case {
    std::string_view kind;
    int version, encoding;
    fixture::Outcomes changes;
  };
  const std::string v4 = "ID3v2 version bytes = 0x04 0x00, expected 03 00 (ID3v2.3.0 §3.1)";
  // Encoding 1 is accepted, so the version 4 tag that uses it fails on its version alone. Encoding
  // 3 also fails the text frame check, whose message names TIT2.
  const Case cases[] = {
      {"dsf", 3, 1, {}},
      {"dff", 3, 1, {}},
      {"dsf", 4, 1, {{"id3.version_2_3", fail(v4)}}},
      {"dff", 4, 3,
       {{"id3.version_2_3", fail(v4)},
        {"id3.text_frame_encoding",
         fail("text frame \"TIT2\" encoding byte = 0x03, expected 0x00 or 0x01 (ID3v2.3.0 §4.2, our output)")}}},
  };
  for (const auto& c : cases) {
    const auto path = dir / (c.kind == "dsf" ? "t.dsf" : "t.dff");
    const Bytes file = c.kind == "dsf" ? xf::dsf_bytes(xf::tagged(2))
                                       : container_test::track_bytes(xf::tagged(2), false, 2, std::nullopt);
    xf::saved(dir, file, {}, path.filename().string());
    // The order matters: the library writes the file, mutagen replaces the tag in place, and only
    // then is the file read for the checks.
    retag(path, c.version, c.encoding);
    const auto r = c.kind == "dsf" ? xf::read_dsf(path) : xf::read_dff(path);
    ASSERT_TRUE(r.tag.has_value()) << c.kind;
    // Byte 3 follows the letters ID3 and holds the major version. This shows that the tag read
    // back has the version asked of mutagen before its outcomes are compared.
    EXPECT_EQ((*r.tag)[3], c.version);
    EXPECT_EQ(xf::run(r, kId3), fixture::with(xf::all(kId3, pass()), c.changes))
        << c.kind << " v2." << c.version << " encoding " << c.encoding;
  }
}

}  // namespace

}  // namespace id3_checks_test
