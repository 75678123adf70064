/*
 * Checks what sacd_core::reader::parse reports for SACD images built by the test kit, both intact
 * and damaged. Most tests build an image, copy it for each case, change bytes or mark sectors
 * unreadable, and compare the resulting titles, issues or warnings with the expected ones. The
 * image passes through parsed_ok to run_reader, which saves it to a temporary file, installs a
 * read observer and only then parses, so that reads can be logged or made to fail. Tests that
 * expect an error or need the read log call run_reader directly. Another group calls single reader
 * functions on small hand-made inputs.
 */
#include "sacd_core/describe/reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>

#include "kit/image.hpp"
#include "kit/temp.hpp"

namespace reader_test {

using sacd_core::area_match::AreaRelationship;
using sacd_core::area_toc::AreaKind;
using sacd_core::diag::Diag;
using sacd_core::diag::IoErrorKind;
using sacd_core::disc_model::AreaInfo;
using sacd_core::disc_model::DiscWarning;
using sacd_core::disc_model::ParsedDisc;
using sacd_core::disc_model::ReaderIssue;
using sacd_core::error::SacdError;
using sacd_core::reader::Parsed;

namespace {

constexpr std::uint64_t S = kit::kSector;
using Issues = std::vector<ReaderIssue>;

// Outcome of one parse with a log of its reads. sectors_read notes just the sector in which a read
// starts, so it describes the reads in full only while whole_sectors is true.
struct ReaderRun {
  std::expected<Parsed, SacdError> result;
  std::vector<std::uint64_t> sectors_read;  // in order
  bool whole_sectors = true;                // every read was one aligned sector
};

// The sectors whose reads fail as on a damaged medium.
using Unreadable = std::set<std::uint64_t>;

// Returning false from the observer makes a read fail with an I/O error, which imitates a damaged
// sector; the failed read is still logged. The observer has to be set before parse, or reads would
// be missing from the log, and it refers to run and unreadable, which outlive the parse.
ReaderRun run_reader(const kit::Bytes& image, Unreadable unreadable = {}) {
  kit::TempDir dir;
  const auto path = dir / "disc.iso";
  kit::save(image, path);
  auto file = sacd_core::file::ReadFile::open(path);
  if (!file) return ReaderRun{std::unexpected(file.error()), {}, true};
  ReaderRun run{std::unexpected(SacdError::Truncated{}), {}, true};
  file->set_observer([&run, &unreadable](std::uint64_t offset, std::size_t len) {
    run.sectors_read.push_back(offset / S);
    run.whole_sectors = run.whole_sectors && offset % S == 0 && len == S;
    return !unreadable.contains(offset / S);
  });
  run.result = sacd_core::reader::parse(*file, image.size());
  return run;
}

// EXPECT is used because gtest's fatal ASSERT macros work only in functions that return void.
// After a failure the caller therefore goes on with a default Parsed.
Parsed parsed_ok(const kit::Bytes& image, Unreadable unreadable = {}) {
  ReaderRun run = run_reader(image, std::move(unreadable));
  EXPECT_TRUE(run.result.has_value()) << (run.result ? "" : run.result.error().debug());
  return run.result ? *run.result : Parsed{};
}

// Makes an area with one text channel whose items are titles alone (type 1). An empty string adds
// no item, so the track exists without a title.
kit::AreaSpec titled_area(const std::vector<std::string>& titles, std::uint8_t charset = 2,
                          std::uint8_t channels = 2) {
  kit::AreaSpec a;
  a.channel_count = channels;
  a.channels.entries = {{"en", charset}};
  a.tracks.clear();
  for (const auto& t : titles) {
    kit::TrackSpec ts;
    if (!t.empty()) ts.text = {{{1, t}}};
    a.tracks.push_back(ts);
  }
  return a;
}

// Leaves TrackText out of the order, so the block carries no Track Text at all. titled_area with
// empty strings still has the block, and the tests use both forms of an untitled area.
kit::AreaSpec untitled_area(std::size_t tracks, std::uint8_t channels = 2) {
  kit::AreaSpec a = titled_area(std::vector<std::string>(tracks), 2, channels);
  a.order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  return a;
}

kit::DiscSpec two_areas(kit::AreaSpec stereo, kit::AreaSpec mch) {
  kit::DiscSpec d;
  d.stereo = std::move(stereo);
  d.multichannel = std::move(mch);
  return d;
}

// Byte offset of a field in a sector: with 2048-byte sectors, at(510, 64) is 510 * 2048 + 64 =
// 1044544.
std::uint64_t at(std::uint64_t lsn, std::size_t byte = 0) { return lsn * S + byte; }

// ---- failures of the whole call ----

TEST(Reader, FailsOnlyWhenNothingCanBeSummarised) {
  const kit::Image sample = kit::build(kit::sample_disc());
  const auto& l = sample.layout;
  struct Case {
    std::string name;
    std::function<void(kit::Bytes&)> damage;
    Unreadable unreadable;
    SacdError expected;
  };
  // A null damage leaves the bytes alone and relies on unreadable. The two short images stop
  // inside a sector, at LSN 511 just one byte before its end, and a partly present sector has to
  // count as missing. The sixteen zero bytes at 64 clear the area pointers, so no area can be
  // located.
  const Case cases[] = {
      {"no Master TOC signature", [](kit::Bytes& b) { kit::patch(b, at(510), "SACDMTOX"); }, {}, SacdError::NotSacd{}},
      {"ends inside LSN 510", [](kit::Bytes& b) { b.resize(at(510, 100)); }, {}, SacdError::Truncated{}},
      {"ends inside LSN 511", [](kit::Bytes& b) { b.resize(at(511, 2047)); }, {}, SacdError::Truncated{}},
      {"LSN 511 unreadable", nullptr, {511}, SacdError::from_errno(EIO)},
      {"no area pointers",
       [](kit::Bytes& b) { kit::patch(b, at(510, 64), kit::Bytes(16, 0)); },
       {},
       SacdError::localized(Diag::NoReadableArea{})},
      {"both areas unrecognised",
       [&l](kit::Bytes& b) {
         // Only TOC-1 is spoilt in each area and TOC-2 stays intact, so the expected error also
         // shows that the mirror does not stand in for a bad TOC-1.
         kit::patch(b, at(l.areas[0].toc1), "NOTATOC!");
         kit::patch(b, at(l.areas[1].toc1), "NOTATOC!");
       },
       {},
       SacdError::localized(Diag::NoReadableArea{})},
      {"both areas unreadable", nullptr, {l.areas[0].toc1, l.areas[1].toc1},
       SacdError::localized(Diag::NoReadableArea{})},
  };
  for (const auto& c : cases) {
    kit::Bytes image = sample.bytes;
    if (c.damage) c.damage(image);
    ReaderRun run = run_reader(image, c.unreadable);
    ASSERT_FALSE(run.result.has_value()) << c.name;
    EXPECT_EQ(run.result.error(), c.expected) << c.name << ": " << run.result.error().debug();
  }
}

// ---- the summary of a well-formed disc ----

TEST(Reader, SummarisesTheSampleDisc) {
  const kit::Image sample = kit::build(kit::sample_disc());
  const auto& st = sample.layout.area(false);
  const auto& mc = sample.layout.area(true);
  const Parsed p = parsed_ok(sample.bytes);
  const ParsedDisc& d = p.disc;
  EXPECT_EQ(d.album, "Orvisk Sampler");
  EXPECT_EQ(d.artist, "The Test Kit Ensemble");
  EXPECT_EQ(d.publisher, "Orvisk Records");
  EXPECT_EQ(d.copyright, "");
  EXPECT_EQ(d.catalog, "ORV-0001-1");
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.disc_number, 1);
  EXPECT_EQ(d.disc_total, 1);
  EXPECT_TRUE(d.has_genre);
  EXPECT_EQ(d.iso_size, sample.bytes.size());
  ASSERT_TRUE(d.stereo && d.mch);
  EXPECT_TRUE(d.is_mch);

  // The stereo area is compared as one value, so a compared field that is not set here must have
  // its default in the parsed area.
  AreaInfo s;
  s.kind = AreaKind::Stereo;
  s.frame_format = 2;
  s.will_reencode_dst = true;
  s.channel_count = 2;
  s.layout = "stereo";
  s.track_count = 3;
  s.toc_lsn = st.toc1;
  s.toc_mirror_lsn = st.toc2;
  s.toc_size = st.block.toc_length;
  s.track_start_lsn = st.audio_start;
  s.track_end_lsn = st.audio_end;
  s.has_track_text = true;
  // The Track Text spans two sectors up to the index list; at least three are read.
  s.free_sectors = std::int64_t{st.audio_start} - (std::int64_t{st.toc1} + st.block.track_text + 3);
  s.tracks = {"Overture", "Interlude in Zeros", "Finale"};
  EXPECT_EQ(*d.stereo, s);

  EXPECT_EQ(d.mch->kind, AreaKind::Multichannel);
  EXPECT_EQ(d.mch->layout, "5.1");
  EXPECT_EQ(d.mch->toc_lsn, mc.toc1);
  EXPECT_EQ(d.mch->toc_mirror_lsn, mc.toc2);
  EXPECT_EQ(d.mch->tracks, (std::vector<std::string>{"Overture", "Interlude in Zeros"}));
  // The disc-wide list takes the stereo titles. The multichannel area has two titles to the stereo
  // area's three, hence Different and the issue below.
  EXPECT_EQ(d.tracks, s.tracks);
  EXPECT_EQ(d.area_relationship, AreaRelationship::Different);
  EXPECT_TRUE(d.disc_warnings.empty());
  EXPECT_EQ(p.issues, (Issues{ReaderIssue::StereoMchTitlesDiffer{}}));
}

TEST(Reader, AlbumTextsFallBackAndTheCatalogIsTrimmed) {
  kit::DiscSpec spec;
  kit::MasterStrings en{};
  en[1] = "";    // AlbumArtist absent
  en[9] = "X";   // DiscArtist
  en[0] = "Album";
  en[3] = "(c) Album";
  en[11] = "(c) Disc";
  en[2] = "\x1B-A";  // AlbumPublisher shows empty in set 7 once the switch is taken out
  en[10] = "Disc publisher";
  spec.master.texts = {en};
  spec.master.channels.entries = {{"en", 7}};
  spec.master.disc_genre = {};
  spec.master.album_genre = {};
  spec.master.year = 1999;
  spec.master.album_set_size = 3;
  spec.master.album_sequence_number = 2;
  kit::Image img = kit::build(spec);
  // The catalogue field is 16 bytes, here two spaces, AB12 and ten NULs; both the leading spaces
  // and the NUL tail have to go.
  kit::Bytes cat(16, 0);
  std::copy_n("  AB12", 6, cat.begin());
  kit::patch(img.bytes, at(510, 88), cat);

  const ParsedDisc d = parsed_ok(img.bytes).disc;
  EXPECT_EQ(d.artist, "X");
  EXPECT_EQ(d.album, "Album");
  EXPECT_EQ(d.copyright, "(c) Album");
  EXPECT_EQ(d.publisher, "Disc publisher");
  EXPECT_EQ(d.catalog, "AB12");
  EXPECT_EQ(d.year, 1999);
  EXPECT_EQ(d.disc_number, 2);
  EXPECT_EQ(d.disc_total, 3);
  EXPECT_FALSE(d.has_genre);
  EXPECT_FALSE(d.is_mch);
  EXPECT_EQ(d.area_relationship, AreaRelationship::Single);

  // One genre byte is enough.
  kit::patch(img.bytes, at(510, 119), kit::Bytes{1});
  // The same image is parsed again, so the byte at 119 is the only difference from the run that
  // gave has_genre false.
  EXPECT_TRUE(parsed_ok(img.bytes).disc.has_genre);
}

// The album artist and title come from the first text channel that holds
// each, read in that channel's own character set.
TEST(Reader, AlbumArtistAndTitleComeFromTheFirstChannelThatHoldsThem) {
  struct Case {
    const char* name;
    std::string artist0, album0, artist1, album1;
    const char* artist;
    const char* album;
  };
  // Artist and album fall back separately: in the second case the artist comes from the second
  // channel while the album stays with the first. Both channels use set 2, so the ja language code
  // does not imply a double-byte set.
  const Case cases[] = {
      {"both in the second channel", "", "", "Kazumi", "Yoru", "Kazumi", "Yoru"},
      {"artist in the second channel only", "", "Night", "Kazumi", "Yoru", "Kazumi", "Night"},
      {"title in the second channel only", "Artist", "", "Kazumi", "Yoru", "Artist", "Yoru"},
      {"the first channel wins", "Artist", "Night", "Kazumi", "Yoru", "Artist", "Night"},
  };
  for (const auto& c : cases) {
    kit::DiscSpec spec;
    kit::MasterStrings first{}, second{};
    first[0] = c.album0;
    first[1] = c.artist0;
    second[0] = c.album1;
    second[1] = c.artist1;
    spec.master.texts = {first, second};
    spec.master.channels.entries = {{"en", 2}, {"ja", 2}};
    const ParsedDisc d = parsed_ok(kit::build(spec).bytes).disc;
    EXPECT_EQ(d.artist, c.artist) << c.name;
    EXPECT_EQ(d.album, c.album) << c.name;
  }
}

// A double-byte channel's text of single-byte characters that ends on an
// odd byte is padded to a whole unit with a NUL, which is not read as text.
TEST(Reader, ADoubleByteTextEndingOnAnOddByteHasNoTrailingNul) {
  kit::DiscSpec spec;
  kit::MasterStrings ja{};
  // Nine bytes, so in two-byte units the last one is 'h' plus the padding NUL; keeping that NUL
  // would make the album ten characters long.
  ja[0] = "Japanisch";
  spec.master.texts = {ja};
  spec.master.channels.entries = {{"ja", 3}};
  const ParsedDisc d = parsed_ok(kit::build(spec).bytes).disc;
  EXPECT_EQ(d.album, "Japanisch");
}

TEST(Reader, MissingMasterTextLeavesTheAlbumTextsEmpty) {
  kit::Image img = kit::build(kit::sample_disc());
  // Only the copy at 511 loses its signature. The album texts are expected to be empty although
  // the mirrors are intact, and the areas are still read because they do not depend on the master
  // text.
  kit::patch(img.bytes, at(511), "NOTEXT!!");
  const Parsed p = parsed_ok(img.bytes);
  EXPECT_EQ(p.disc.album, "");
  EXPECT_EQ(p.disc.artist, "");
  EXPECT_EQ(p.disc.stereo->tracks.size(), 3U);
  ASSERT_FALSE(p.issues.empty());
  // Only the first issue is compared, because the sample disc also raises one for its differing
  // titles.
  EXPECT_EQ(p.issues.front(), ReaderIssue(ReaderIssue::MasterTextMissing{}));
  // The primary no longer matches its mirrors.
  EXPECT_EQ(p.disc.disc_warnings, (std::vector<DiscWarning>{DiscWarning::MasterTextCrossCopyMismatch{0}}));
}

// ---- the three stored copies ----

TEST(Reader, CrossCopiesAreComparedGroupByGroup) {
  const kit::Image base = kit::build(kit::sample_disc());
  using W = std::vector<DiscWarning>;
  struct Case {
    std::string name;
    std::vector<std::uint64_t> patched;  // one byte flipped in each
    std::set<std::uint64_t> unreadable;
    W warnings;
    bool unreadable_issue;
  };
  // The copies lie ten sectors apart: the Master TOC at 510, 520 and 530, eight text sectors after
  // each, then the manufacturer information at 519, 529 and 539. So 524 = 521 + 3 is text channel
  // 3 and 537 = 531 + 6 is channel 6. Warnings come in group order, not in the order of the
  // patches. With one copy left there is nothing to compare, hence no warning, and four unreadable
  // sectors still give a single issue.
  const Case cases[] = {
      {"agree", {}, {}, {}, false},
      {"Master TOC copy 3 differs", {530}, {}, {DiscWarning::MasterTocCrossCopyMismatch{}}, false},
      {"channel 3 text mirror differs", {524}, {}, {DiscWarning::MasterTextCrossCopyMismatch{3}}, false},
      {"Manufacturer copy differs", {539}, {}, {DiscWarning::ManufInfoCrossCopyMismatch{}}, false},
      {"in order", {539, 537, 520}, {},
       {DiscWarning::MasterTocCrossCopyMismatch{}, DiscWarning::MasterTextCrossCopyMismatch{6},
        DiscWarning::ManufInfoCrossCopyMismatch{}},
       false},
      {"520 unreadable, 510 equals 530", {}, {520}, {}, true},
      {"520 unreadable, 530 differs", {530}, {520}, {DiscWarning::MasterTocCrossCopyMismatch{}}, true},
      {"only one copy readable", {}, {520, 530, 529, 539}, {}, true},
  };
  for (const auto& c : cases) {
    kit::Bytes image = base.bytes;
    // XOR with a non-zero value always changes the byte. The patched sectors are all backups, so
    // only the comparison is affected and not the summary itself.
    for (std::uint64_t lsn : c.patched) image[at(lsn, 2000)] ^= 0x5A;
    const Parsed p = parsed_ok(image, c.unreadable);
    EXPECT_EQ(p.disc.disc_warnings, c.warnings) << c.name;
    Issues expected{ReaderIssue::StereoMchTitlesDiffer{}};
    if (c.unreadable_issue) expected.emplace_back(ReaderIssue::CrossCopyBackupUnreadable{});
    EXPECT_EQ(p.issues, expected) << c.name;
  }
}

// ---- area records ----

TEST(Reader, MirrorPointersAndCopies) {
  // Both areas have the same title, so no title issue mixes with the mirror issues expected below.
  const kit::Image base = kit::build(two_areas(titled_area({"a"}), titled_area({"a"}, 2, 6)));
  const auto& st = base.layout.area(false);
  // The first sector number after the image: past_end - 1 is the highest pointer still in range.
  const std::uint32_t past_end = static_cast<std::uint32_t>(base.layout.total_sectors);
  struct Case {
    std::string name;
    std::function<void(kit::Bytes&)> damage;
    std::set<std::uint64_t> unreadable;
    std::uint32_t mirror;
    Issues issues;
  };
  // Byte 68 of LSN 510 holds the stereo TOC-2 pointer. A pointer out of range is reported and the
  // mirror stays 0. One in range is kept even if its sector cannot be read, and that raises no
  // issue. A pointer back to TOC-1 is kept too, as the sector matches itself.
  const Case cases[] = {
      {"pointer 100", [](kit::Bytes& b) { kit::patch(b, at(510, 68), kit::be32(100)); }, {}, 0,
       {ReaderIssue::MirrorTocPointerOutOfRange{AreaKind::Stereo, 100}}},
      {"pointer to the last sector", [&](kit::Bytes& b) { kit::patch(b, at(510, 68), kit::be32(past_end - 1)); }, {},
       past_end - 1, {ReaderIssue::TocMirrorMismatch{AreaKind::Stereo, st.toc1, past_end - 1}}},
      {"pointer past the end", [&](kit::Bytes& b) { kit::patch(b, at(510, 68), kit::be32(past_end)); }, {}, 0,
       {ReaderIssue::MirrorTocPointerOutOfRange{AreaKind::Stereo, past_end}}},
      {"TOC-2 differs in one byte", [&](kit::Bytes& b) { b[at(st.toc2, 1500)] ^= 1; }, {}, st.toc2,
       {ReaderIssue::TocMirrorMismatch{AreaKind::Stereo, st.toc1, st.toc2}}},
      {"TOC-2 unreadable", nullptr, {st.toc2}, st.toc2, {}},
      {"TOC-2 is TOC-1", [&](kit::Bytes& b) { kit::patch(b, at(510, 68), kit::be32(st.toc1)); }, {}, st.toc1, {}},
  };
  for (const auto& c : cases) {
    kit::Bytes image = base.bytes;
    if (c.damage) c.damage(image);
    const Parsed p = parsed_ok(image, c.unreadable);
    ASSERT_TRUE(p.disc.stereo) << c.name;
    EXPECT_EQ(p.disc.stereo->toc_mirror_lsn, c.mirror) << c.name;
    EXPECT_EQ(p.issues, c.issues) << c.name;
  }
}

TEST(Reader, UnusableAreasAreReportedAndLeftOut) {
  const kit::Image base = kit::build(two_areas(titled_area({"s"}), titled_area({"m"}, 2, 6)));
  const auto& st = base.layout.area(false);
  const auto& mc = base.layout.area(true);
  struct Case {
    std::string name;
    std::function<void(kit::Bytes&)> damage;
    Unreadable unreadable;
    Issues issues;
  };
  // Byte 64 of LSN 510 holds the stereo TOC-1 pointer, and each case breaks the stereo area alone.
  // A sector past the end is reported as Truncated and a failing read as Other, so the two causes
  // stay distinct.
  const Case cases[] = {
      {"no signature", [&](kit::Bytes& b) { kit::patch(b, at(st.toc1), "TWOCHTOX"); }, {},
       {ReaderIssue::AreaParseError{st.toc1, Diag::AreaTocNoMagic{st.toc1}}}},
      {"overlaps the master area",
       [&](kit::Bytes& b) {
         // With the real TOC-1 copied to LSN 300, the sector there has a proper signature and can
         // be refused only for its position.
         kit::patch(b, at(300), std::span<const std::uint8_t>(b.data() + at(st.toc1), S));
         kit::patch(b, at(510, 64), kit::be32(300));
       },
       {},
       {ReaderIssue::AreaParseError{300, Diag::AreaTocOverlapsMaster{300}}}},
      {"past the end of the file", [&](kit::Bytes& b) { kit::patch(b, at(510, 64), kit::be32(0x00FFFFFF)); }, {},
       {ReaderIssue::AreaParseError{0x00FFFFFF, Diag::AreaSectorUnreadable{IoErrorKind::Truncated}}}},
      {"read error", nullptr, {st.toc1},
       {ReaderIssue::AreaParseError{st.toc1, Diag::AreaSectorUnreadable{IoErrorKind::Other}}}},
  };
  for (const auto& c : cases) {
    kit::Bytes image = base.bytes;
    if (c.damage) c.damage(image);
    const Parsed p = parsed_ok(image, c.unreadable);
    EXPECT_FALSE(p.disc.stereo) << c.name;
    ASSERT_TRUE(p.disc.mch) << c.name;
    EXPECT_EQ(p.disc.mch->toc_lsn, mc.toc1);
    // The remaining multichannel area supplies the disc-wide titles, and with one area left the
    // relationship is Single, not Different.
    EXPECT_EQ(p.disc.tracks, std::vector<std::string>{"m"}) << c.name;
    EXPECT_EQ(p.disc.area_relationship, AreaRelationship::Single) << c.name;
    EXPECT_EQ(p.issues, c.issues) << c.name;
  }
}

TEST(Reader, AnExtraAreaOfTheSameKindIsIgnored) {
  kit::Image img = kit::build(two_areas(titled_area({"first"}), titled_area({"second"}, 2, 6)));
  const auto& mc = img.layout.area(true);
  // The signature decides the kind, so this turns the multichannel area into a second stereo one.
  // Both copies are changed so that they still match each other.
  for (std::uint32_t lsn : {mc.toc1, mc.toc2}) kit::patch(img.bytes, at(lsn), "TWOCHTOC");
  const Parsed p = parsed_ok(img.bytes);
  ASSERT_TRUE(p.disc.stereo);
  EXPECT_FALSE(p.disc.mch);
  EXPECT_FALSE(p.disc.is_mch);
  EXPECT_EQ(p.disc.stereo->tracks, std::vector<std::string>{"first"});
  EXPECT_EQ(p.issues, (Issues{ReaderIssue::ExtraAreaIgnored{AreaKind::Stereo, mc.toc1}}));
}

TEST(Reader, SpeakerLayoutFollowsChannelsAndMuteFlags) {
  const kit::Image base = kit::build(kit::DiscSpec{});
  const auto& st = base.layout.area(false);
  struct Case {
    std::uint8_t channels;
    std::uint8_t mute;  // the whole Area_Mute_Flags byte
    std::optional<std::string> layout;
  };
  // The mute code sits in bits 6 to 3, hence the shift. With six channels code 8 turns 5.1 into
  // 5.0, 2 gives 3.1, and the two together, 10, give 3.0. Combinations without a named layout,
  // such as code 6 or three channels, leave the layout unset, but the area is still accepted with
  // its channel count.
  const Case cases[] = {
      {2, 0, "stereo"},  {2, 4 << 3, std::nullopt}, {5, 0, "5.0"},  {5, 2 << 3, "3.0"},
      {5, 4 << 3, "quadro"}, {5, 8 << 3, std::nullopt}, {6, 0, "5.1"}, {6, 2 << 3, "3.1"},
      {6, 4 << 3, "4.1"},  {6, 8 << 3, "5.0"},   {6, 10 << 3, "3.0"}, {6, 12 << 3, "quadro"},
      {6, 6 << 3, std::nullopt}, {3, 0, std::nullopt},
      // Bits 2..0 and bit 7 play no part.
      {6, 0x07, "5.1"},  {2, 0x07, "stereo"}, {6, (8 << 3) | 0x03, "5.0"}, {6, 0x80 | (2 << 3), "3.1"},
      {2, 0x80, "stereo"},
  };
  for (const auto& c : cases) {
    kit::Bytes image = base.bytes;
    for (std::uint32_t lsn : {st.toc1, st.toc2}) {
      image[at(lsn, 32)] = c.channels;
      image[at(lsn, 35)] = c.mute;
    }
    const Parsed p = parsed_ok(image);
    ASSERT_TRUE(p.disc.stereo);
    EXPECT_EQ(p.disc.stereo->layout, c.layout) << int(c.channels) << " channels, mute " << int(c.mute);
    EXPECT_EQ(p.disc.stereo->channel_count, c.channels);
  }
}

TEST(Reader, FrameFormatAndDstFlag) {
  const kit::Image base = kit::build(kit::DiscSpec{});
  const auto& st = base.layout.area(false);
  // The format is the low four bits of the byte: 0xF2 gives 2 and 0x0A gives 10. The re-encode
  // flag is expected for formats 2 and 3 and not for 0 or 10.
  const std::pair<std::uint8_t, std::pair<std::uint8_t, bool>> cases[] = {
      {0x00, {0, false}}, {0x02, {2, true}}, {0x03, {3, true}}, {0xF2, {2, true}}, {0x0A, {10, false}},
  };
  for (const auto& [flags, want] : cases) {
    kit::Bytes image = base.bytes;
    // Only TOC-1 is changed, so the expected values must come from it and not from the mirror.
    image[at(st.toc1, 21)] = flags;
    const AreaInfo a = *parsed_ok(image).disc.stereo;
    EXPECT_EQ(a.frame_format, want.first) << int(flags);
    EXPECT_EQ(a.will_reencode_dst, want.second) << int(flags);
  }
}

// ---- the TOC-1 block walk and free room ----

TEST(Reader, FreeSectorsCountFromTheEndOfWhatTheBlockHolds) {
  using B = kit::BlockItem;
  struct Case {
    std::string name;
    std::vector<B> order;
    std::uint8_t tt_sectors;
    std::uint32_t pad;
    bool drop_tt_pointer;
    std::size_t read_sectors;  // Track Text sectors counted; 0 = none met
  };
  // The sectors counted are the span or three, whichever is larger: spans 1 and 2 count as 3, span
  // 5 as 5. With the pointer zeroed no span is known, so the count is 3 although the text occupies
  // five sectors. The titles are expected in that case too, so the block has to be found without
  // its pointer.
  const Case cases[] = {
      {"span 2 reads 3", {B::Trl1, B::Trl2, B::Igl, B::TrackText}, 2, 10, false, 3},
      {"span 1 reads 3", {B::Trl1, B::Trl2, B::Igl, B::TrackText}, 1, 10, false, 3},
      {"span 5 reads 5", {B::Trl1, B::Trl2, B::Igl, B::TrackText}, 5, 0, false, 5},
      {"no pointer reads 3", {B::Trl1, B::Trl2, B::Igl, B::TrackText}, 5, 0, true, 3},
      {"after the access list", {B::Trl1, B::Trl2, B::Acc, B::TrackText}, 1, 5, false, 3},
      {"no Track Text", {B::Trl1, B::Trl2, B::Igl}, 1, 50, false, 0},
  };
  for (const auto& c : cases) {
    kit::DiscSpec spec;
    spec.stereo = titled_area({"t1", "t2"});
    spec.stereo->order = c.order;
    spec.stereo->track_text_sectors = c.tt_sectors;
    spec.stereo->pad_sectors = c.pad;
    kit::Image img = kit::build(spec);
    const auto& a = img.layout.area(false);
    if (c.drop_tt_pointer) kit::patch(img.bytes, at(a.toc1, 128), kit::be16(0));
    const AreaInfo info = *parsed_ok(img.bytes).disc.stereo;
    // When no Track Text is met, a fixed 40 sectors from TOC-1 count as used, whatever the block
    // really holds.
    if (c.read_sectors == 0) {
      EXPECT_EQ(info.free_sectors, std::int64_t{a.audio_start} - a.toc1 - 40) << c.name;
      EXPECT_TRUE(info.tracks.empty()) << c.name;
      EXPECT_FALSE(info.has_track_text) << c.name;
    } else {
      EXPECT_EQ(info.free_sectors,
                std::int64_t{a.audio_start} - (std::int64_t{a.toc1} + a.block.track_text + c.read_sectors))
          << c.name;
      EXPECT_EQ(info.tracks, (std::vector<std::string>{"t1", "t2"})) << c.name;
      EXPECT_TRUE(info.has_track_text) << c.name;
    }
  }
}

TEST(Reader, UnreadableTrackTitles) {
  kit::DiscSpec spec;
  spec.stereo = titled_area({"t1"});
  spec.stereo->track_text_sectors = 2;
  spec.stereo->pad_sectors = 4;
  const kit::Image img = kit::build(spec);
  const auto& a = img.layout.area(false);
  const std::uint64_t tt = a.toc1 + a.block.track_text;
  struct Case {
    std::uint64_t lsn;
    Issues issues;
    std::int64_t free_sectors;
  };
  // An error before or at tt means that no Track Text was met, so the free room falls back to the
  // 40-sector count. At tt + 1 the block has been met, so three sectors from tt are counted, but
  // the titles are dropped and a different issue is raised.
  const Case cases[] = {
      {a.toc1 + 2, {ReaderIssue::TrackTitlesUnreadable{}}, std::int64_t{a.audio_start} - a.toc1 - 40},
      {tt, {ReaderIssue::TrackTitlesUnreadable{}}, std::int64_t{a.audio_start} - a.toc1 - 40},
      {tt + 1, {ReaderIssue::TrackTitleBlockIncomplete{}}, std::int64_t{a.audio_start} - std::int64_t(tt + 3)},
  };
  for (const auto& c : cases) {
    const Parsed p = parsed_ok(img.bytes, {c.lsn});
    EXPECT_TRUE(p.disc.stereo->tracks.empty()) << c.lsn;
    EXPECT_EQ(p.disc.stereo->free_sectors, c.free_sectors) << c.lsn;
    EXPECT_EQ(p.issues, c.issues) << c.lsn;
  }
}

// Each title is decoded once however many tracks name it, and the title bytes
// the tracks name may fill a 32-sector block and no more.
TEST(Reader, TitlesNamedOverAndOverAreCappedAtABlock) {
  kit::DiscSpec spec;
  spec.stereo = titled_area(std::vector<std::string>(255, "t"));
  for (auto& t : spec.stereo->tracks) t.sectors = 1;
  spec.stereo->track_text_sectors = 32;
  const kit::Image base = kit::build(spec);
  const auto& a = base.layout.area(false);
  struct Case {
    std::size_t title_len;
    bool titled;  // 255 x title_len within 65536 bytes
  };
  // 255 * 257 = 65535 bytes fit in 32 * 2048 = 65536, while 255 * 258 = 65790 do not. The
  // 60000-byte title fits in the block once, so it passes the limit only because it is counted for
  // each track that names it.
  for (const Case c : {Case{257, true}, Case{258, false}, Case{60000, false}}) {
    kit::Bytes block(32 * S, 0);
    kit::patch(block, 0, std::string_view("SACDTTxt"));
    // The 255 two-byte pointers from offset 8 end at 518, clear of the entry at 520 that they all
    // name.
    for (std::size_t t = 0; t < 255; ++t) kit::patch(block, 8 + 2 * t, kit::be16(520));
    // One item: count 1, three zero bytes, type 1 for a title and the 0x20 marker. The text begins
    // at 526 and the zeros already in the block end it.
    kit::patch(block, 520, kit::Bytes{1, 0, 0, 0, 1, 0x20});
    kit::patch(block, 526, std::string(c.title_len, 'T'));
    kit::Bytes img = base.bytes;
    kit::patch(img, at(a.toc1 + a.block.track_text), block);
    const AreaInfo info = *parsed_ok(img).disc.stereo;
    if (c.titled) {
      EXPECT_EQ(info.tracks, std::vector<std::string>(255, std::string(c.title_len, 'T'))) << c.title_len;
    } else {
      EXPECT_TRUE(info.tracks.empty()) << c.title_len;
    }
    // Past the limit the titles are dropped, not cut short, and the area then counts as untitled.
    EXPECT_EQ(info.has_track_text, c.titled) << c.title_len;
  }
}

// An area is titled when any of its text channels titles a track; the titles
// shown stay those of the first channel.
TEST(Reader, TitlesInAnyTextChannelMakeAnAreaTitled) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::uint8_t>> channels;  // language, character set
    std::vector<std::vector<std::string>> titles;                 // [track][channel]
    bool titled;
  };
  const Case cases[] = {
      {"first channel titles every track", {{"en", 2}, {"de", 2}}, {{"One", ""}, {"Two", ""}}, true},
      {"only the second channel titles", {{"en", 2}, {"de", 2}}, {{"", "Eins"}, {"", "Zwei"}}, true},
      {"only the third channel titles one track", {{"en", 2}, {"de", 2}, {"fr", 2}}, {{"", "", ""}, {"", "", "Deux"}}, true},
      {"a Japanese second channel titles", {{"en", 2}, {"ja", 3}}, {{"", "\x93\xfa"}, {"", ""}}, true},
      {"no channel titles", {{"en", 2}, {"de", 2}}, {{"", ""}, {"", ""}}, false},
  };
  for (const auto& c : cases) {
    kit::DiscSpec spec;
    spec.stereo = kit::AreaSpec{};
    spec.stereo->channels.entries.clear();
    for (const auto& [lang, cs] : c.channels) spec.stereo->channels.entries.push_back({lang, cs});
    spec.stereo->tracks.assign(c.titles.size(), kit::TrackSpec{});
    for (std::size_t t = 0; t < c.titles.size(); ++t) {
      // Each channel gets a list, even an empty one, so that a title meant for the third channel
      // stays there when the two before it have none.
      spec.stereo->tracks[t].text.assign(c.channels.size(), {});
      for (std::size_t ch = 0; ch < c.channels.size(); ++ch) {
        if (!c.titles[t][ch].empty()) spec.stereo->tracks[t].text[ch] = {{1, c.titles[t][ch]}};
      }
    }
    const ParsedDisc disc = parsed_ok(kit::build(spec).bytes).disc;
    ASSERT_TRUE(disc.stereo) << c.name;
    EXPECT_EQ(disc.stereo->has_track_text, c.titled) << c.name;
    // Blank titles keep their places, so an area titled only in its second channel shows two empty
    // strings while has_track_text is true.
    std::vector<std::string> first;
    for (const auto& t : c.titles) first.push_back(t[0]);
    EXPECT_EQ(disc.stereo->tracks, first) << c.name;
  }
}

// ---- titles of both areas ----

TEST(Reader, TitlesOfTheTwoAreas) {
  struct Case {
    std::string name;
    kit::AreaSpec stereo, mch;
    std::vector<std::string> tracks;
    AreaRelationship relation;
    bool differ_issue;
  };
  // The relationship and the issue rest on different comparisons. "A  b" and " a B" are Identical
  // once case and spacing are ignored, yet the issue is raised because the texts differ. When just
  // one area is titled, the relationship is Different without an issue, and that area supplies the
  // disc-wide list, whichever it is.
  const Case cases[] = {
      {"identical", titled_area({"A", "B"}), titled_area({"A", "B"}, 2, 6), {"A", "B"}, AreaRelationship::Identical,
       false},
      {"equal once normalised", titled_area({"A  b", "C"}), titled_area({" a B", "c"}, 2, 6), {"A  b", "C"},
       AreaRelationship::Identical, true},
      {"different", titled_area({"A", "B"}), titled_area({"A", "X"}, 2, 6), {"A", "B"}, AreaRelationship::Different,
       true},
      {"different lengths", titled_area({"A", "B"}), titled_area({"A"}, 2, 6), {"A", "B"},
       AreaRelationship::Different, true},
      {"no Track Text in either", untitled_area(3), untitled_area(3, 6), {}, AreaRelationship::IdenticalNameless,
       false},
      {"empty titles in both", titled_area({"", "", ""}), untitled_area(3, 6), {},
       AreaRelationship::IdenticalNameless, false},
      {"only stereo titled", titled_area({"A", "B"}), untitled_area(2, 6), {"A", "B"}, AreaRelationship::Different,
       false},
      {"only multichannel titled", untitled_area(2), titled_area({"A", "B"}, 2, 6), {"A", "B"},
       AreaRelationship::Different, false},
  };
  for (const auto& c : cases) {
    kit::DiscSpec spec = two_areas(c.stereo, c.mch);
    // Empty-titled Track Text blocks need room for an empty heap.
    spec.stereo->track_text_sectors = 2;
    spec.multichannel->track_text_sectors = 2;
    const Parsed p = parsed_ok(kit::build(spec).bytes);
    EXPECT_EQ(p.disc.tracks, c.tracks) << c.name;
    EXPECT_EQ(p.disc.area_relationship, c.relation) << c.name;
    // Looks for this one issue only, so others that an image may raise do not affect the case.
    const bool differ = std::find(p.issues.begin(), p.issues.end(),
                                  ReaderIssue(ReaderIssue::StereoMchTitlesDiffer{})) != p.issues.end();
    EXPECT_EQ(differ, c.differ_issue) << c.name;
  }
}

TEST(Reader, DoubleByteTitlesAreDecodedInTheChannelsSet) {
  // "日本" in Shift_JIS and "中文" in Big5, with album texts in the same sets.
  kit::DiscSpec spec = two_areas(titled_area({"\x93\xFA\x96\x7B", "\x82\x60"}, 3), titled_area({"\xA4\xA4\xA4\xE5"}, 6, 6));
  spec.master.channels.entries = {{"ja", 3}};
  kit::MasterStrings ja{};
  ja[0] = "\x89\xB9\x8A\x79";  // 音楽
  spec.master.texts = {ja};
  const Parsed p = parsed_ok(kit::build(spec).bytes);
  EXPECT_EQ(p.disc.album, "\xE9\x9F\xB3\xE6\xA5\xBD");
  EXPECT_EQ(p.disc.stereo->tracks, (std::vector<std::string>{"\xE6\x97\xA5\xE6\x9C\xAC", "\xEF\xBC\xA1"}));
  EXPECT_EQ(p.disc.mch->tracks, std::vector<std::string>{"\xE4\xB8\xAD\xE6\x96\x87"});
  // A set-7 title shows its escape switch applied; a Latin-1 one maps byte
  // for character, even where the bytes happen to form UTF-8.
  kit::DiscSpec esc = two_areas(titled_area({"\x1B-B\xB1"}, 7), titled_area({"caf\xE9", "\xC3\xA9"}, 2, 6));
  const Parsed q = parsed_ok(kit::build(esc).bytes);
  EXPECT_EQ(q.disc.stereo->tracks, std::vector<std::string>{"\xC4\x85"});  // U+0105
  // The stored bytes C3 A9 become two characters, U+00C3 and U+00A9, and so four bytes of UTF-8.
  EXPECT_EQ(q.disc.mch->tracks, (std::vector<std::string>{"caf\xC3\xA9", "\xC3\x83\xC2\xA9"}));
}

// ---- the pieces ----

TEST(Reader, ReadSectorTellsAnEarlyEndFromAReadError) {
  kit::TempDir dir;
  const auto path = dir / "short.bin";
  // Two whole sectors and 100 bytes of a third. Each byte holds its sector number plus one, so
  // sector 1 must come back as all twos and a read at a wrong offset would show.
  kit::Bytes bytes(2 * S + 100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / S + 1);
  kit::save(bytes, path);
  auto file = sacd_core::file::ReadFile::open(path);
  ASSERT_TRUE(file.has_value());
  using sacd_core::reader::read_sector;
  auto one = read_sector(*file, 1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one, kit::Bytes(S, 2));
  // Sector 2 is cut short and sector 9 lies wholly beyond the end; both count as an early end.
  EXPECT_EQ(read_sector(*file, 2).error(), SacdError(SacdError::Truncated{}));
  EXPECT_EQ(read_sector(*file, 9).error(), SacdError(SacdError::Truncated{}));
  // This sector number times the sector size does not fit in 64 bits, so there is no offset to
  // read at; the error is of kind Io, not Truncated.
  EXPECT_EQ(read_sector(*file, ~std::uint64_t{0}).error().kind(), SacdError::Kind::Io);
  // Only reads at offset 0 fail, so the read of sector 1 below shows that one bad sector does not
  // spoil later reads.
  file->set_observer([](std::uint64_t offset, std::size_t) { return offset != 0; });
  EXPECT_EQ(read_sector(*file, 0).error(), SacdError::from_errno(EIO));
  EXPECT_TRUE(read_sector(*file, 1).has_value());
}

TEST(Reader, TrackEntryTitle) {
  std::vector<std::uint8_t> b(64, 0);
  // Writes one item: type, marker, then text from p + 2. The zeros that fill the buffer act as
  // terminators.
  auto item = [&b](std::size_t p, std::uint8_t type, std::uint8_t marker, std::string_view text) {
    b[p] = type;
    b[p + 1] = marker;
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(p + 2));
  };
  // An entry begins with its item count and its items start four bytes on, here at 12.
  b[8] = 2;  // entry at 8: Performer, then Title
  // The seven bytes are rounded up to a multiple of four, which gives 12 + 8 = 20.
  item(12, 2, 0x20, "Perf");  // 2 + 4 + 1 -> next item at 20
  item(20, 1, 0x20, "Title");
  b[36] = 2;  // entry at 36: the first item's marker is not a space
  item(40, 2, 0x00, "P");
  item(44, 1, 0x20, "T");
  using sacd_core::reader::parse_track_entry_in;
  EXPECT_EQ(parse_track_entry_in(b, b.size(), 8, 2), "Title");
  // A title does follow at 44, but the search ends at the bad marker instead of stepping over it.
  EXPECT_EQ(parse_track_entry_in(b, b.size(), 36, 2), "");
  EXPECT_EQ(parse_track_entry_in(b, b.size(), 0, 2), "");
  EXPECT_EQ(parse_track_entry_in(b, b.size(), 61, 2), "");  // no room for the entry header
  // The count is taken from the entry: one item (Performer) gives no title.
  b[8] = 1;
  EXPECT_EQ(parse_track_entry_in(b, b.size(), 8, 2), "");
  // A title without terminator runs to the given length.
  b[8] = 2;
  // The title's text starts at 22, so a length of 25 leaves three bytes of it.
  EXPECT_EQ(parse_track_entry_in(b, 25, 8, 2), "Tit");
  // An item header that reaches the end stops the search.
  EXPECT_EQ(parse_track_entry_in(b, 22, 8, 2), "");
  // In a double-byte channel the terminator is a zero pair counted from the
  // text start: an odd-length Performer (2 + 9 + 2 -> 16 bytes) is stepped
  // over whole, and a lone zero byte inside a pair does not end the title.
  std::vector<std::uint8_t> d(64, 0);
  d[8] = 2;
  d[12] = 2;
  d[13] = 0x20;
  std::copy_n("performer", 9, d.begin() + 14);
  d[28] = 1;
  d[29] = 0x20;
  const std::uint8_t title[] = {0x82, 0x60, 0x41, 0x00, 0x82, 0x61};  // A, 'A' and a zero, B
  std::copy(std::begin(title), std::end(title), d.begin() + 30);
  // The length 8 (3 + 1 + 1 + 3) is given because a std::string made from the literal alone would
  // stop at the embedded NUL.
  EXPECT_EQ(parse_track_entry_in(d, d.size(), 8, 3), std::string("\xEF\xBC\xA1" "A" "\0" "\xEF\xBC\xA2", 8));
}

TEST(Reader, TrackTextSpan) {
  // In this sector offset 10 holds the block length, 128 the Track Text pointer, and 134 and 138
  // pointers to other lists, as 16-bit values with the high byte first.
  std::vector<std::uint8_t> s(2048, 0);
  auto set = [&s](std::size_t at, std::uint16_t v) {
    s[at] = static_cast<std::uint8_t>(v >> 8);
    s[at + 1] = static_cast<std::uint8_t>(v);
  };
  using sacd_core::reader::track_text_span;
  set(10, 60);
  set(128, 5);
  set(134, 40);
  set(132, 7);  // the access list plays no part
  // The span ends at the nearest list after the start: 40 - 5 = 35. Counting the 7 at 132 would
  // give 2.
  EXPECT_EQ(track_text_span(s), (std::pair<std::uint16_t, std::uint16_t>{5, 35}));
  set(134, 0);
  // With no list after it, the Track Text runs to the block end: 60 - 5 = 55.
  EXPECT_EQ(track_text_span(s), (std::pair<std::uint16_t, std::uint16_t>{5, 55}));
  set(138, 80);  // beyond the block end: the end stays
  EXPECT_EQ(track_text_span(s), (std::pair<std::uint16_t, std::uint16_t>{5, 55}));
  set(128, 60);
  EXPECT_EQ(track_text_span(s), (std::pair<std::uint16_t, std::uint16_t>{60, 0}));
  set(128, 70);
  // A start past the block end gives 0 as well; 60 - 70 kept in 16 bits would wrap to 65526.
  EXPECT_EQ(track_text_span(s), (std::pair<std::uint16_t, std::uint16_t>{70, 0}));
}

// The result has exactly track_count entries: a short list is filled up with empty strings and a
// long one is cut.
TEST(Reader, PaddedTitles) {
  AreaInfo a;
  a.track_count = 3;
  a.tracks = {"a"};
  EXPECT_EQ(sacd_core::reader::padded_titles(a), (std::vector<std::string>{"a", "", ""}));
  a.track_count = 1;
  a.tracks = {"a", "b"};
  EXPECT_EQ(sacd_core::reader::padded_titles(a), std::vector<std::string>{"a"});
}

TEST(Reader, IssueKeys) {
  // Keys and names depend on the type of issue alone, so empty payloads are enough here and the
  // channel number 2 does not appear in the name below.
  EXPECT_EQ(ReaderIssue(ReaderIssue::MasterTextMissing{}).key(), "diag.master_text_missing");
  EXPECT_EQ(ReaderIssue(ReaderIssue::TocMirrorMismatch{}).key(), "diag.toc_mirror_mismatch");
  EXPECT_EQ(ReaderIssue(ReaderIssue::CrossCopyBackupUnreadable{}).key(), "diag.cross_copy_backup_unreadable");
  EXPECT_EQ(sacd_core::disc_model::area_kind_key(AreaKind::Multichannel), "diag.area_kind.multichannel");
  EXPECT_EQ(DiscWarning(DiscWarning::MasterTextCrossCopyMismatch{2}).name(), "master_text_cross_copy_mismatch");
}

// ---- bounded reads ----

TEST(Reader, ReadsABoundedSetOfSectorsAndNeverAudio) {
  kit::DiscSpec mch_first = kit::sample_disc();
  mch_first.multichannel_first = true;
  kit::DiscSpec long_text = kit::sample_disc();
  long_text.stereo->track_text_sectors = 32;
  // The default disc is the tight one. The reader counts at least three Track Text sectors, but
  // here the audio begins after the first, so a read that was not stopped at the audio start would
  // fail the check below.
  const std::pair<std::string, kit::DiscSpec> discs[] = {
      {"default", kit::DiscSpec{}},  // a one-sector Track Text right before the audio
      {"sample", kit::sample_disc()},
      {"multichannel first", mch_first},
      {"32-sector Track Text", long_text},
      {"no Track Text", two_areas(untitled_area(2), untitled_area(2, 6))},
  };
  for (const auto& [name, spec] : discs) {
    const kit::Image img = kit::build(spec);
    const ReaderRun run = run_reader(img.bytes);
    ASSERT_TRUE(run.result.has_value()) << name;
    // The log notes only where a read starts, so the checks on sectors below mean something only
    // if no read is longer than one sector.
    EXPECT_TRUE(run.whole_sectors) << name;
    const std::size_t areas = img.layout.areas.size();
    // The bound is 2 + 82 * areas + 30, so 196 reads for two areas. It grows with the number of
    // areas, not with the tracks or the length of the audio.
    EXPECT_LE(run.sectors_read.size(), 2 + areas * (1 + 1 + 48 + 32) + 30) << name;
    for (std::uint64_t lsn : run.sectors_read) {
      EXPECT_GE(lsn, 510U) << name;
      for (const auto& a : img.layout.areas)
        EXPECT_FALSE(lsn >= a.audio_start && lsn <= a.audio_end) << name << ": read audio sector " << lsn;
      EXPECT_LT(lsn, img.layout.tail_lsn) << name;
    }
  }
}

}  // namespace

}  // namespace reader_test
