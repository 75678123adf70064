// The channel edits and the repairs, each through a plan on a kit image with
// the defect it mends: the result passes layout validation, is assembled,
// and the defect is gone from the re-imported image.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <set>

#include "../fs/fs_support.hpp"
#include "../layout/layout_support.hpp"
#include "kit/audio.hpp"
#include "kit/bridge.hpp"
#include "sacd_core/edit/aliased.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/layout/access_realign.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/bridge_repair.hpp"
#include "sacd_core/layout/validate.hpp"

namespace locale_repair_test {

namespace {

namespace read = sacd_core::read;
namespace edits = sacd_core::edit::edits;
namespace authoring = sacd_core::authoring;
using sacd_core::area_toc::AreaToc;
using sacd_core::edit::EditError;
using sacd_core::edit::EditPlan;
using sacd_core::edit::MetadataEdit;
using sacd_core::master_text::MasterField;
using sacd_core::master_toc::MasterToc;
using sacd_core::text::CharSet;
using sacd_core::track_text::TrackText;

constexpr std::uint64_t S = kit::kSector;

// One kit image in its own directory, with the disc imported from it and what the plans run on it
// reported. `dir` must stay declared before `source`, whose initializer already uses it. Discs
// returned by written() name files in `dir`, so the Session has to be kept as long as those files
// are read.
struct Session {
  kit::TempDir dir;
  read::Disc source;
  std::vector<std::string> lines;
  std::string stderr_text;

  explicit Session(const kit::DiscSpec& spec) : source(layout_test::import_kit(spec, dir)) {}
  // Damages the bytes of the finished image before it is imported, for defects that the kit spec
  // does not express. If the import fails, the test is marked failed and `source` stays an empty
  // disc.
  Session(const kit::DiscSpec& spec, const std::function<void(const std::filesystem::path&)>& spoil) {
    kit::write(spec, dir / "src.iso");
    spoil(dir / "src.iso");
    auto d = read::import_iso(dir / "src.iso");
    EXPECT_TRUE(d.has_value());
    if (d) source = std::move(*d);
  }

  // Runs the edits as one plan on `source`, which is left as it was. `lines` grows over successive
  // calls, while `stderr_text` holds just the latest call's output. The capture is closed before
  // returning, so that the next call can open its own.
  std::expected<read::Disc, EditError> apply(std::vector<MetadataEdit> plan) {
    testing::internal::CaptureStderr();
    auto got = sacd_core::edit::apply_plan_with_grow(source, EditPlan{std::move(plan)},
                                                     [this](std::string_view l) { lines.emplace_back(l); });
    stderr_text = testing::internal::GetCapturedStderr();
    return got;
  }

  // The edited disc, validated, assembled and imported again.
  read::Disc written(const read::Disc& edited) {
    // The layout is validated twice, here before assembly and again after the import, so a fault
    // that arises in writing or reading back is told apart by its "re-imported" prefix.
    const auto image = sacd_core::layout::compile_layout(edited);
    for (const auto& i : sacd_core::layout::validate_layout(image.regions)) ADD_FAILURE() << i.text;
    // Counting up gives out1.iso, out2.iso and so on, so a second call does not overwrite an image
    // that an earlier result still names as its source_iso.
    const auto out = dir / fmt::format("out{}.iso", ++written_count);
    auto done = sacd_core::layout::assemble_leaving_no_partial(image, out);
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().display());
    auto again = read::import_iso(out);
    EXPECT_TRUE(again.has_value());
    if (!again) return {};
    for (const auto& i : sacd_core::layout::validate_layout(sacd_core::layout::compile_layout(*again).regions))
      ADD_FAILURE() << "re-imported: " << i.text;
    return std::move(*again);
  }
  int written_count = 0;
};

// Takes a sector number and turns it into the byte offset that head_region_at expects. A MasterToc
// must stand there, since the result is dereferenced without a check.
const MasterToc& master_at(const read::Disc& d, std::uint64_t lsn) {
  return *read::head_region_at(d.master, lsn * S)->get_if<MasterToc>();
}

// The block must hold a T. The reference points into `block`, so it is valid just as long as that
// vector is alive and unchanged.
template <class T>
const T& first(const std::vector<read::Region>& block) {
  return *block.at(layout_test::nth<T>(block)).template get_if<T>();
}

// Writes the table as one string for easy comparison: language, character set code and a space for
// each channel. English with code 2 and Japanese with code 3 give "en2 ja3 ", with the trailing
// space.
std::string channels_of(const std::vector<std::uint8_t>& table) {
  std::string out;
  for (const auto& [lang, code] : MasterToc::text_channel_list(table))
    out += fmt::format("{}{}{} ", static_cast<char>(lang[0]), static_cast<char>(lang[1]), code);
  return out;
}

std::string album_title(const read::Disc& d, std::uint8_t c, std::uint8_t k, CharSet cs) {
  const auto* text = authoring::master_text_copy(d, c, k);
  if (!text) return "<no record>";
  const auto got = text->read_field_decoded(MasterField::AlbumTitle, cs);
  return got && *got ? **got : "<none>";
}

// Gives the raw image for checks on exact bytes. A file that cannot be opened yields an empty
// vector, not an error.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample's two-channel area alone, its Track_Text laid out as the format
// has it (first item at byte 4096), so that a channel can join it.
kit::DiscSpec stereo_only() {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  spec.stereo->track_text_sectors = 3;
  spec.stereo->track_text_heap = 4096;
  return spec;
}

// The disc with an ISO 9660 and UDF bridge listing its files, the reserve
// sequence in the head (sector 48); `adjust` may spoil what the bridge says.
kit::DiscSpec with_bridge(kit::DiscSpec spec, const std::function<void(kit::BridgeSpec&)>& adjust = {}) {
  // `adjust` has to run before add_bridge, so that the bridge is built from the changed values and
  // is stale from the start. The spec is taken by value, and the caller's own stays without a
  // bridge.
  kit::BridgeSpec bridge = kit::whole_disc_bridge_spec(spec);
  if (adjust) adjust(bridge);
  auto added = kit::add_bridge(spec, bridge);
  EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
  return spec;
}

// The listing a correct bridge should give. It is worked out from the planned layout, so a length
// that `adjust` spoiled does not enter it. Sorting makes the order of the files irrelevant to the
// comparison.
std::vector<sacd_core::fs::FsFile> bridge_listing(const kit::DiscSpec& spec) {
  std::vector<sacd_core::fs::FsFile> out;
  for (const auto& f : kit::sacd_bridge_spec(kit::plan(spec).layout).files)
    out.push_back({f.path, {{f.lsn, static_cast<std::uint32_t>(f.length)}}});
  return fs_test::sorted(out);
}

// A two-channel DST area of 60 frames with its Access_List in both blocks,
// frames of uneven sizes, some pushed to a fresh sector, so that the kit's
// evenly spread entries miss where frames start.
kit::DiscSpec dst_disc() {
  kit::DiscSpec spec = stereo_only();
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                        kit::BlockItem::TrackText};
  // Entry 2 is given a detail record. The test with step 15 relies on this and finds the same 2 in
  // its error.
  spec.stereo->access_detailed = {2};
  kit::AudioSpec a;
  a.frame_format = 0;
  for (std::uint32_t i = 0; i < 60; ++i) {
    // Sizes run from 300 to at most 2799 bytes and follow no even pattern: frames 0 to 4 have 300,
    // 1097, 1894, 2691 and 988 bytes. Equal frames could let evenly spread entries hit the frame
    // starts by chance.
    kit::Bytes f(300 + (i * 797) % 2500, 0x5A);
    f[0] = 0x80;
    a.frames.push_back(std::move(f));
  }
  a.push_to_next_sector = {5, 17, 18, 19, 30};
  kit::put_audio(*spec.stereo, a);
  return spec;
}

// Records a test failure and returns nullopt when the count itself fails, so a caller has to check
// the result before using it.
std::optional<std::vector<sacd_core::reflow::SeekIndexCount>> seek_counts(const read::Disc& d) {
  auto got = sacd_core::reflow::count_misaligned_access_lists(d, [](std::uint64_t) { return true; });
  if (!got) {
    ADD_FAILURE() << got.error().display();
    return std::nullopt;
  }
  return *got;
}

// A language is put in lower case before it is judged, which is why the refusal of UK speaks of
// "uk". Each row holds either the full error text or, where `want` is empty, the channel tables
// expected at disc and area level after writing and importing again.
TEST(LocaleEdits, LanguagesAreWrittenLowerCaseAndOnlyWhenKnown) {
  struct Row {
    const char* name;
    MetadataEdit edit;
    std::string want;  // error text; empty: goes through
    std::string channels;
    std::string area_channels;
  };
  // In the first row the new channel gets a disc-level title but no text in the area, so the
  // Master TOC ends with three channels and the area keeps two. The last two rows differ in letter
  // case alone: "uk" equals what the header already holds and is kept, while "UK" counts as a
  // change and is refused.
  const Row rows[] = {
      {"EN is added as en", edits::AddLocale{{'E', 'N'}, CharSet::Iso8859_1}, "", "en2 ja3 en2 ", "en2 ja3 "},
      {"UK is not written", edits::AddLocale{{'U', 'K'}, CharSet::Iso8859_1},
       "edit #1 in plan failed: the program does not write the language \"uk\" - choose another language for the "
       "channel",
       "", ""},
      {"xx is not a language", edits::AddLocale{{'x', 'x'}, CharSet::Iso8859_1},
       "edit #1 in plan failed: the language \"xx\" is not an ISO 639-1 code, and such a code is not written to the "
       "disc (for example: en, de, ja)",
       "", ""},
      {"a header keeps the uk it already has", edits::SetLocaleHeader{1, {'u', 'k'}, CharSet::Iso8859_1}, "",
       "en2 uk2 ", "en2 uk2 "},
      {"but does not take UK", edits::SetLocaleHeader{1, {'U', 'K'}, CharSet::Iso8859_1},
       "edit #1 in plan failed: the program does not write the language \"uk\" - choose another language for the "
       "channel",
       "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec = stereo_only();
    // The header rows need a disc on which channel 1 is already "uk". Its texts are replaced too,
    // because the sample's second channel is Japanese with code 3 and the new header declares code
    // 2.
    if (std::holds_alternative<edits::SetLocaleHeader>(row.edit)) {
      spec.master.channels.entries = {{"en", 2}, {"uk", 2}};
      spec.master.texts[1] = spec.master.texts[0];
      spec.stereo->channels.entries = {{"en", 2}, {"uk", 2}};
      for (auto& t : spec.stereo->tracks) t.text[1] = {{1, "Pisnya"}};
    }
    Session run(spec);
    // The edit under test must come first, since the expected errors name edit #1. The title edit
    // after it addresses channel 2, which exists once the new channel has joined the sample's
    // channels 0 and 1.
    std::vector<MetadataEdit> plan{row.edit};
    // A new channel needs a disc-level text, or the plan takes it back out.
    if (std::holds_alternative<edits::AddLocale>(row.edit))
      plan.push_back(edits::SetMasterTextField{2, MasterField::AlbumTitle, "Sampler"});
    auto got = run.apply(plan);
    if (!row.want.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().display(), row.want);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().display();
    const read::Disc again = run.written(*got);
    // The three Master TOC copies stand ten sectors apart, and all of them must carry the new
    // table.
    for (const std::uint64_t copy : {510u, 520u, 530u}) EXPECT_EQ(channels_of(master_at(again, copy).text_channels), row.channels);
    EXPECT_EQ(channels_of(first<AreaToc>(again.areas[0].toc_2).text_channels), row.area_channels);
  }
}

// German exists at disc level alone, with nothing but an album title; the stereo area keeps the
// sample's English and Japanese. Removing channel 1 therefore leaves two channels on the disc and
// one in the area.
kit::DiscSpec three_channels() {
  kit::DiscSpec spec = stereo_only();
  spec.master.channels.entries = {{"en", 2}, {"ja", 3}, {"de", 2}};
  kit::MasterStrings de{};
  de[0] = "Deutsch";
  spec.master.texts.push_back(de);
  return spec;
}

TEST(LocaleEdits, RemovingTheMiddleChannelShiftsEveryMasterTextCopy) {
  Session run(three_channels());
  auto got = run.apply({edits::RemoveLocale{1}});
  ASSERT_TRUE(got.has_value()) << got.error().display();
  const read::Disc again = run.written(*got);
  EXPECT_EQ(channels_of(master_at(again, 510).text_channels), "en2 de2 ");
  EXPECT_EQ(channels_of(first<AreaToc>(again.areas[0].toc_1).text_channels), "en2 ");
  EXPECT_EQ(first<TrackText>(again.areas[0].toc_2).n_text_channels, 1);
  // The freed slot is checked in the file itself, because the typed records looked up by channel
  // say nothing about what is left in a slot no longer in use.
  const auto bytes = file_bytes(again.source_iso);
  for (std::uint8_t k = 0; k < 3; ++k) {
    EXPECT_EQ(album_title(again, 0, k, CharSet::Iso8859_1), "Orvisk Sampler") << "copy " << int(k);
    EXPECT_EQ(album_title(again, 1, k, CharSet::Iso8859_1), "Deutsch") << "copy " << int(k);
    // The freed third slot holds the signature and nothing else.
    const std::size_t at = (513 + 10 * k) * S;
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at) + 8),
              "SACDText");
    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + S), [](std::uint8_t b) { return b == 0; }))
        << "copy " << int(k);
  }
}

TEST(LocaleEdits, ChannelRefusals) {
  // The disc has two channels, but the multichannel area has just the second. Removing channel 1
  // would leave that area with none, although the disc would still have one.
  kit::DiscSpec only_ja_in_mc = kit::sample_disc();
  only_ja_in_mc.multichannel->channels.entries = {{"ja", 3}};
  only_ja_in_mc.multichannel->area_text = {{"Multi", "", "", ""}};
  for (auto& t : only_ja_in_mc.multichannel->tracks) t.text = {{{1, "\x89\xB9\x8A\x79"}}};
  // The disc lists en, ja, de and the area ja, de. The area lacks the first channel, so its own
  // channels 0 and 1 answer to the disc's 1 and 2. Compare the repair row further down, where an
  // area with just en is the beginning of the disc's list and can be extended at its end.
  kit::DiscSpec out_of_order = three_channels();
  out_of_order.stereo->channels.entries = {{"ja", 3}, {"de", 2}};
  out_of_order.stereo->area_text = {{"Stereo", "", "", ""}, {}};
  for (auto& t : out_of_order.stereo->tracks) t.text = {{{1, "\x89\xB9\x8A\x79"}}, {{1, "Titel"}}};
  // The channel table and the texts are cut down together at both levels, so that each remaining
  // channel still has its text.
  kit::DiscSpec one = stereo_only();
  one.master.channels.entries = {{"en", 2}};
  one.master.texts.resize(1);
  one.stereo->channels.entries = {{"en", 2}};
  for (auto& t : one.stereo->tracks) t.text.resize(1);
  struct Row {
    const char* name;
    kit::DiscSpec spec;
    MetadataEdit edit;
    std::string want;
  };
  const Row rows[] = {
      {"the only channel of the multichannel area", only_ja_in_mc, edits::RemoveLocale{1},
       "edit #1 in plan failed: cannot remove locale 1 - it is the only text channel of the multichannel area (area "
       "2); write that area's titles in another language first"},
      {"the last channel", one, edits::RemoveLocale{0},
       "edit #1 in plan failed: cannot remove the last locale - disc must keep at least one text channel"},
      {"a channel beyond the table", three_channels(), edits::RemoveLocale{3},
       "edit #1 in plan failed: locale 3 out of range - disc has 3 text channel(s)"},
      {"area channels in another order", out_of_order, edits::EnsureAreaTextChannels{},
       "edit #1 in plan failed: a language cannot be added to area 0: its text channels stand in another order than "
       "the disc's"},
  };
  for (const Row& row : rows) {
    Session run(row.spec);
    auto got = run.apply({row.edit});
    ASSERT_FALSE(got.has_value()) << row.name;
    EXPECT_EQ(got.error().display(), row.want) << row.name;
  }
}

// Patches 16-bit big-endian `value` at byte `at` of sectors `lsns`.
void patch16(const std::filesystem::path& p, std::initializer_list<std::uint64_t> lsns, std::size_t at,
             std::uint16_t value) {
  for (const auto lsn : lsns) kit::patch_file(p, lsn * S + at, kit::be16(value));
}

TEST(RepairEdits, AliasedPositionsAreReportedToTheSinkNeverToStandardError) {
  {
    Session run(stereo_only());
    auto got = run.apply({edits::RepairAliasedPositions{{sacd_core::edit_types::RepairScope::All{}}}});
    ASSERT_TRUE(got.has_value()) << got.error().display();
    // The line is reported even when there was nothing to separate. Its last figure counts areas
    // gone through, not areas changed, as the comparison of the whole disc below shows.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"repair: de-aliased 0 slot(s) (0 MasterText cell(s), 0 TrackText "
                                                   "cell(s)); TOC-2 mirrors normalized across 1 area(s)"}));
    EXPECT_EQ(run.stderr_text, "");
    EXPECT_EQ(*got, run.source);
  }
  // AlbumArtist shares AlbumTitle's string in all three copies.
  Session run(stereo_only(), [](const std::filesystem::path& p) {
    // Positions are 16-bit big-endian values from byte 16 of the record: AlbumTitle at 16,
    // AlbumArtist at 18. Copying the first over the second makes both fields name one string.
    // Sectors 511, 521 and 531 are channel 0 in the three copies.
    std::vector<std::uint8_t> sector(S);
    std::ifstream(p, std::ios::binary).seekg(511 * S).read(reinterpret_cast<char*>(sector.data()), S);
    patch16(p, {511, 521, 531}, 18, static_cast<std::uint16_t>((sector[16] << 8) | sector[17]));
  });
  // Makes sure the patch left the title readable, so that what follows tests the alias and not a
  // broken record.
  ASSERT_EQ(album_title(run.source, 0, 0, CharSet::Iso8859_1), "Orvisk Sampler");
  auto got = run.apply({edits::RepairAliasedPositions{{sacd_core::edit_types::RepairScope::MasterTextAll{}}}});
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // Three copies were patched, yet the report says 1: a field shared in the same way in each copy
  // counts as one cell.
  EXPECT_EQ(run.lines, (std::vector<std::string>{"repair: de-aliased 1 slot(s) (1 MasterText cell(s), 0 TrackText "
                                                 "cell(s)); TOC-2 mirrors normalized across 1 area(s)"}));
  const read::Disc again = run.written(*got);
  for (std::uint8_t k = 0; k < 3; ++k) {
    const auto* text = authoring::master_text_copy(again, 0, k);
    ASSERT_NE(text, nullptr);
    // The artist must keep the words it showed through the alias, but from a position of its own.
    EXPECT_NE(text->positions[0], text->positions[1]) << int(k);
    EXPECT_EQ(**text->read_field_decoded(MasterField::AlbumArtist, CharSet::Iso8859_1), "Orvisk Sampler") << int(k);
  }
}

TEST(RepairEdits, ATrackTextChannelCountsAtMost255Aliases) {
  kit::TempDir dir;
  read::Disc disc = layout_test::import_kit(stereo_only(), dir);
  auto& tt = layout_test::mut<TrackText>(disc.areas[0].toc_1, layout_test::nth<TrackText>(disc.areas[0].toc_1));
  // Room is needed first: the repair gives each of the 301 entries its own place, and they would
  // otherwise have to fit into the original three sectors. Cutting the entry to one field keeps
  // each of them small.
  ASSERT_TRUE(tt.grow_to(12 * S).has_value());
  auto slot = tt.entries[0][0];
  slot->entry.fields.resize(1);
  // One slot repeated 301 times means 301 entries with the same position. The first may keep it,
  // so 300 are aliases, more than the reported count can show.
  tt.entries[0].assign(301, slot);
  sacd_core::decode_warning::RepairReport report;
  ASSERT_TRUE(authoring::repair_track_text_area(disc.areas, 0, report).has_value());
  // The 300 aliases are reported as 255, so the count stops at its ceiling and does not wrap round
  // to 44. The set of positions below shows that the ceiling limits the report alone: all 301
  // entries were separated.
  EXPECT_EQ(report.track_text, (std::vector<sacd_core::decode_warning::RepairCell>{{0, 0, 255}}));
  std::set<std::size_t> positions;
  for (const auto& s : tt.entries[0]) positions.insert(s->position);
  EXPECT_EQ(positions.size(), 301u);
  // The disc has one area, so index 1 is the first one out of range.
  EXPECT_EQ(authoring::repair_track_text_area(disc.areas, 1, report).error(), EditError(EditError::AreaOutOfRange{1, 1}));
}

TEST(RepairEdits, EachRepairMendsItsDefect) {
  // A defect comes either from `spec`, when the kit can build it, or from `spoil`, which patches
  // the written image and is left empty otherwise. `mended` looks at the disc after it was edited,
  // written and imported again, not at the plan's direct result.
  struct Row {
    const char* name;
    kit::DiscSpec spec;
    std::function<void(const std::filesystem::path&, const kit::Layout&)> spoil;
    std::vector<MetadataEdit> plan;
    std::function<void(const read::Disc&)> mended;
  };
  kit::DiscSpec genres = stereo_only();
  // Two genre entries of four bytes each, the first with the reserved code 40 and the second with
  // 7. The repair drops the first and moves the second forward, giving 1, 0, 0, 7 followed by
  // zeros.
  genres.master.album_genre = {1, 0, 0, 40, 1, 0, 0, 7};
  genres.stereo->tracks[1].genre_index = 0;
  kit::DiscSpec lacking = stereo_only();
  // The area has lost its Japanese channel while the disc still lists it. Table, area text and
  // track texts are shortened together, so the missing channel is the single defect.
  lacking.stereo->channels.entries = {{"en", 2}};
  lacking.stereo->area_text.resize(1);
  for (auto& t : lacking.stereo->tracks) t.text.resize(1);
  // Channels are declared at both levels, but no title, track text or Track_Text record stands
  // behind them.
  kit::DiscSpec empty;
  empty.master.channels.entries = {{"en", 2}};
  empty.master.texts = {kit::MasterStrings{}};
  empty.stereo->channels.entries = {{"en", 2}};
  empty.stereo->tracks.assign(2, kit::TrackSpec{});
  empty.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  // No Track_Text, so the importer meets the gap before the index list
  // as an unaccounted span of its own.
  kit::DiscSpec gapped = stereo_only();
  gapped.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  gapped.stereo->channels.entries.clear();  // no channel left without its text
  gapped.stereo->area_text.clear();
  for (auto& t : gapped.stereo->tracks) t.text.clear();
  // An index point gives the block an index list for the gap to stand in front of.
  gapped.stereo->tracks[0].indexes = {kit::TimeCode{0, 10, 0}};
  gapped.stereo->list_gap_sectors = 2;
  gapped.stereo->pad_sectors = 4;
  // Planned with the gap still in it, so these are the positions before the repair. The checks
  // below subtract the two gap sectors from them.
  const kit::BlockLayout gapped_block = kit::plan(gapped).layout.areas[0].block;
  const kit::DiscSpec stale_length = with_bridge(stereo_only(), [](kit::BridgeSpec& b) {
    for (auto& f : b.files)
      if (f.path == "/2C_AUDIO/2C_AREA2.TOC") f.length -= S;
  });
  // Filled from inside the callback, after the reserve sequence has been given its place, because
  // the sectors where its descriptors land are known once the bridge is built. `reserve` must be
  // initialized before the two lines that read this.
  kit::BridgeLayout bridge_laid;
  const kit::DiscSpec reserve = with_bridge(stereo_only(), [&](kit::BridgeSpec& b) {
    b.reserve_vds_lsn = 48;
    bridge_laid = *kit::build_bridge(b);
  });
  const std::uint32_t broken_crc = bridge_laid.reserve_vds_sectors.at(2);
  // Kept undamaged, both as the starting point for the spoiled sector and as the exact result the
  // repair must reach.
  const std::vector<std::uint8_t> good_descriptor = bridge_laid.sectors.at(broken_crc);
  const std::vector<Row> rows = {
      {"gap before the index list", gapped, {}, {edits::RepairAreaTocGaps{}},
       [&](const read::Disc& d) {
         for (const auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) {
           const auto& toc = first<AreaToc>(*block);
           // Closing a gap of 2 sectors brings the index list 2 sectors forward and shortens the
           // Area TOC by as much.
           EXPECT_EQ(toc.list_pointers.index_list_ptr, gapped_block.lists.at(0).offset - 2);
           EXPECT_EQ(toc.size, gapped_block.toc_length - 2);
           // The last region is left out, since padding is allowed at the end of the block.
           for (std::size_t i = 0; i + 1 < block->size(); ++i)
             EXPECT_EQ((*block)[i].opaque(read::OpaqueKind::AreaTocPad), nullptr) << "a pad before the end, at " << i;
         }
       }},
      {"stale bridge length", stale_length, {}, {edits::RepairBridgeTocLengths{}},
       [&](const read::Disc& d) {
         EXPECT_EQ(fs_test::isoinfo_inventory(d.source_iso.string()), bridge_listing(stale_length));
         // Running the repair on its own result must report that nothing changed.
         auto again = sacd_core::reflow::repair_bridge_toc_lengths(d);
         ASSERT_TRUE(again.has_value()) << again.error().display();
         EXPECT_FALSE(again->second);
       }},
      {"bad reserve descriptor CRC", reserve,
       [&](const std::filesystem::path& p, const kit::Layout&) {
         // In the ECMA-167 descriptor tag, byte 8 belongs to the stored CRC itself. The content of
         // the descriptor therefore stays as built, and computing the CRC afresh can bring back
         // the good sector byte for byte.
         auto sector = good_descriptor;
         sector[8] ^= 0x5A;  // a CRC-covered byte; the tag checksum is made right again
         unsigned sum = 0;
         // The tag checksum is the sum of the tag's 16 bytes modulo 256, leaving out byte 4, where
         // it is stored. With it correct, the CRC is the one thing wrong with the descriptor.
         for (int i = 0; i < 16; ++i) sum += i == 4 ? 0 : sector[i];
         sector[4] = static_cast<std::uint8_t>(sum);
         kit::patch_file(p, broken_crc * S, sector);
       },
       {edits::RepairUdfDescriptorCrcs{}},
       [&](const read::Disc& d) {
         const auto bytes = file_bytes(d.source_iso);
         EXPECT_TRUE(std::equal(good_descriptor.begin(), good_descriptor.end(), bytes.begin() + broken_crc * S));
         auto again = sacd_core::reflow::repair_udf_descriptor_crcs(d);
         ASSERT_TRUE(again.has_value()) << again.error().display();
         EXPECT_TRUE(again->second.empty());
       }},
      {"shifted Access_List", dst_disc(),
       [](const std::filesystem::path& p, const kit::Layout& l) {
         // Every main entry of TOC-1's list one sector on.
         const std::uint64_t at = (l.areas[0].toc1 + l.areas[0].block.acc) * S;
         const auto bytes = file_bytes(p);
         // The number of main entries is a big-endian value at bytes 8 and 9 of the list. The
         // entries follow from byte 18, five bytes each, and begin with a 24-bit sector number;
         // entry 2 is at byte 28. Adding 1 to the assembled number lets a carry pass into the
         // higher bytes, and the other two bytes of the entry are not touched.
         const std::size_t n = (bytes[at + 8] << 8) | bytes[at + 9];
         for (std::size_t k = 0; k < n; ++k) {
           const std::uint64_t e = at + 18 + 5 * k;
           const std::uint32_t lsn = ((bytes[e] << 16) | (bytes[e + 1] << 8) | bytes[e + 2]) + 1;
           kit::patch_file(p, e, std::vector<std::uint8_t>{std::uint8_t(lsn >> 16), std::uint8_t(lsn >> 8), std::uint8_t(lsn)});
         }
       },
       {edits::RealignAccessLists{}},
       [](const read::Disc& d) {
         const auto counts = seek_counts(d);
         ASSERT_TRUE(counts.has_value());
         EXPECT_EQ(*counts, (std::vector<sacd_core::reflow::SeekIndexCount>{{1, 0, 6}}));
       }},
      {"mirror drift", stereo_only(),
       [](const std::filesystem::path& p, const kit::Layout&) { kit::patch_file(p, 520 * S + 24, "DRIFT"); },
       {edits::RepairMirrorCopies{}},
       [](const read::Disc& d) {
         // Sector 510 is the primary. Just the copy at 520 was damaged, but 530 is compared as
         // well, so that a repair spreading the damage would show.
         EXPECT_EQ(master_at(d, 520), master_at(d, 510));
         EXPECT_EQ(master_at(d, 530), master_at(d, 510));
       }},
      {"reserved genres", genres, {}, {edits::RepairInvalidGenreCodes{}},
       [](const read::Disc& d) {
         for (const std::uint64_t copy : {510u, 520u, 530u})
           EXPECT_EQ(master_at(d, copy).album_genre, (std::array<std::uint8_t, 16>{1, 0, 0, 7})) << copy;
         for (const auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) {
           // Both genre lists are checked for the two cases: track 1, given index 0, ends with an
           // empty code, while the valid code of track 0 must come through unchanged.
           const auto& list = first<sacd_core::igl::IsrcGenreList>(*block);
           EXPECT_EQ(list.genres[1], sacd_core::igl::GenreCode{});
           EXPECT_EQ(list.genres[0], (sacd_core::igl::GenreCode{1, 0, 7}));
         }
       }},
      {"missing area channel (and a title in it, or the plan takes it back)", lacking, {},
       {edits::EnsureAreaTextChannels{},
        edits::SetTrackField{0, 1, 1, sacd_core::track_text::TrackField::Title, "\u97F3\u697D"}},
       [](const read::Disc& d) {
         for (const auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) {
           EXPECT_EQ(channels_of(first<AreaToc>(*block).text_channels), "en2 ja3 ");
           // The channel count in the Track_Text has to follow the table in the Area TOC, or the
           // added title would belong to a channel one of them does not know.
           EXPECT_EQ(first<TrackText>(*block).n_text_channels, 2);
         }
       }},
      {"stale index pointer",
       stereo_only(),
       [](const std::filesystem::path& p, const kit::Layout& l) {
         // The index pointer names the Track_Text.
         patch16(p, {l.areas[0].toc1, l.areas[0].toc2}, 130, static_cast<std::uint16_t>(l.areas[0].block.track_text));
       },
       {edits::RepairStaleListPointers{}},
       [](const read::Disc& d) {
         // The repair clears the pointer in both blocks and does not look for another place to aim
         // it at.
         for (const auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2})
           EXPECT_EQ(first<AreaToc>(*block).list_pointers.index_list_ptr, 0);
       }},
      {"channels without any text", empty, {}, {edits::NormalizeEmptyTextChannels{}},
       [](const read::Disc& d) {
         EXPECT_EQ(master_at(d, 510).text_channels[0], 0);
         for (const auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2})
           EXPECT_EQ(first<AreaToc>(*block).text_channels[0], 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same spec is planned here and written by the Session, so `laid` tells `spoil` in which
    // sectors its targets lie.
    const kit::Layout laid = kit::plan(row.spec).layout;
    Session run(row.spec, [&](const std::filesystem::path& p) {
      if (row.spoil) row.spoil(p, laid);
    });
    auto got = run.apply(row.plan);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    // Some checks read the written file through source_iso, so this runs while `run` still exists.
    // An ASSERT inside `mended` ends that row's check alone, and the loop goes on to the next row.
    row.mended(run.written(*got));
  }
}

// Changes the first byte of `needle` inside sector `lsn` of the image file.
void change_in_sector(const std::filesystem::path& p, std::uint64_t lsn, std::string_view needle, char to) {
  const auto bytes = file_bytes(p);
  // The search is limited to one sector, because the same text also stands in the other copies,
  // and those must stay as they are.
  const std::string sector(bytes.begin() + static_cast<std::ptrdiff_t>(lsn * S),
                           bytes.begin() + static_cast<std::ptrdiff_t>((lsn + 1) * S));
  const auto at = sector.find(needle);
  ASSERT_NE(at, std::string::npos) << needle << " in sector " << lsn;
  kit::patch_file(p, lsn * S + at, std::string(1, to));
}

// Cuts one sector out as a string, so that two sectors compare with a plain equality. The image
// must reach beyond the end of sector `lsn`.
std::string sector_text(const std::vector<std::uint8_t>& bytes, std::uint64_t lsn) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(lsn * S), bytes.begin() + static_cast<std::ptrdiff_t>((lsn + 1) * S)};
}

// The mirror repair copies each primary over its mirrors; which copy stands
// in the primary's place is the copies' judgement's to say, before the plan.
TEST(RepairEdits, MirrorRepairCopiesEachPrimaryOverItsMirrors) {
  struct Row {
    std::string name;
    std::function<void(const std::filesystem::path&)> spoil;
  };
  const std::vector<Row> rows{
      {"a mirror Master Text with one letter changed",
       [](const std::filesystem::path& p) { change_in_sector(p, 531, "Orvisk Sampler", 'X'); }},
      {"a mirror Manufacturer sector with one letter changed",
       [](const std::filesystem::path& p) { change_in_sector(p, 539, "orvisk test kit", 'X'); }},
  };
  const kit::DiscSpec spec = stereo_only();
  kit::TempDir clean_dir;
  kit::write(spec, clean_dir / "clean.iso");
  // An image of the same spec without damage supplies the expected bytes; comparing the copies
  // with each other would not notice if all of them had taken over the changed letter.
  const auto clean = file_bytes(clean_dir / "clean.iso");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session run(spec, row.spoil);
    auto got = run.apply({edits::RepairMirrorCopies{}});
    ASSERT_TRUE(got.has_value()) << got.error().display();
    const read::Disc d = run.written(*got);
    // The name depends on the counter that written() raises, so this line has to come after that
    // call.
    const auto out = file_bytes(run.dir / fmt::format("out{}.iso", run.written_count));
    // Three sectors from each of the three copies, ten apart. The primaries at 510, 511 and 519
    // are included to prove that the repair copied away from them and not onto them.
    for (const std::uint64_t lsn : {510u, 511u, 519u, 520u, 521u, 529u, 530u, 531u, 539u})
      EXPECT_EQ(sector_text(out, lsn), sector_text(clean, lsn)) << "sector " << lsn;
    for (std::uint8_t k = 0; k < 3; ++k)
      EXPECT_EQ(album_title(d, 0, k, CharSet::Iso8859_1), "Orvisk Sampler") << "copy " << int(k);
  }
}

TEST(RepairEdits, BridgeRepairsThatFindNothingSaySoAndChangeNothing) {
  // The disc is built without calling with_bridge. Both repairs must still succeed, leave the disc
  // equal to its source and say so in exactly one line, each in its own words.
  for (const MetadataEdit& edit : {MetadataEdit{edits::RepairBridgeTocLengths{}}, MetadataEdit{edits::RepairUdfDescriptorCrcs{}}}) {
    Session run(stereo_only());
    auto got = run.apply({edit});
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, run.source);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], std::holds_alternative<edits::RepairBridgeTocLengths>(edit)
                                ? "repair: nothing repaired - the bridge already records the disc's Area TOC lengths"
                                : "repair: nothing repaired - no UDF descriptor CRC in the file-system head needed "
                                  "rewriting");
  }
}

}  // namespace

TEST(RepairEdits, RealigningListsThatAlreadyMatchSaysSoAndChangesNothing) {
  kit::DiscSpec spread = dst_disc();
  // Evenly spread entries are what the first repair has to find wrong, so the test asks for them
  // by name and does not lean on the kit's default.
  spread.stereo->access_entries = kit::AccessEntries::Even;
  Session run(spread);
  auto first = run.apply({edits::RealignAccessLists{}});
  ASSERT_TRUE(first.has_value()) << first.error().display();
  // `lines` is never cleared, so this also ensures that the single line expected at the end comes
  // from the second run.
  EXPECT_TRUE(run.lines.empty());
  EXPECT_NE(*first, run.source) << "the kit's evenly spread entries miss the frames";
  // The second run works on the repaired disc as read back from its image, which shows that the
  // new entries survive writing and still match.
  run.source = run.written(*first);
  auto again = run.apply({edits::RealignAccessLists{}});
  ASSERT_TRUE(again.has_value()) << again.error().display();
  EXPECT_EQ(*again, run.source);
  EXPECT_EQ(run.lines, std::vector<std::string>{
                           "repair: nothing repaired - every Access_List already matches where its area's frames start"});
}

TEST(RepairEdits, AnAccessListTheAudioCannotFillEndsThePlan) {
  // Main_Step_Size 15 has no tenths for the detail record of entry 2.
  kit::DiscSpec spec = dst_disc();
  // A tenth of 15 is 1.5, not a whole number, so the positions inside entry 2 are undefined. The
  // plan must stop there and not write a list with guessed values.
  spec.stereo->access_step = 15;
  Session run(spec);
  auto got = run.apply({edits::RealignAccessLists{}});
  ASSERT_FALSE(got.has_value());
  const auto* failed = got.error().get_if<EditError::PlanEditFailed>();
  ASSERT_NE(failed, nullptr) << got.error().display();
  // The index counts from 0, although the displayed message would call the same edit #1.
  EXPECT_EQ(failed->index, 0u);
  // The cause is kept as a typed error within the plan's error. It names the block, TOC-1, and the
  // 2 is the entry for which dst_disc() asked for a detail record.
  EXPECT_EQ(*failed->source, EditError(EditError::Reflow{sacd_core::reflow::ReflowError::AccessListCannotBeRebuilt{
                                 1, "TOC-1", sacd_core::access_list::SubEntriesUndefined{2}}}));
}

}  // namespace locale_repair_test
