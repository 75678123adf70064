// The image map document on kit images: its sections, the balance and the
// counts it returns, damaged and foreign files, the refusals before mapping.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "doc_support.hpp"
#include "kit/bridge.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/doc/disc_doc.hpp"

namespace {

using namespace sacd_core::disc_doc;

// Maps whole image files and checks both results of write_disc_doc: the counts and the text. A
// test writes a kit image or raw bytes to a temporary directory, damages the file if it needs to,
// and only then calls map_file, which imports the file and collects the document in a sink. The
// central check is the balance: balance_sum equals total_sectors when each sector is counted once,
// and the verdict line in the text has to say the same. Helpers read the verdict and the block
// rows back out of the printed text.
struct Mapped {
  std::expected<DocCounts, DocRefusal> counts;
  std::string text;
};

// The import has to succeed even for files that are no SACD image; those simply map without areas.
// The observer goes to write_disc_doc alone, so reads made by the import are not reported to it.
Mapped map_file(const std::filesystem::path& path, DocArgs args = {}, sacd_core::file::ReadObserver observer = {}) {
  auto disc = sacd_core::read::import_iso(path);
  EXPECT_TRUE(disc.has_value());
  doc_test::TextSink sink;
  auto counts = write_disc_doc(path, *disc, args, sink, std::move(observer));
  return {std::move(counts), std::move(sink.text)};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every printed block's rows, alias rows aside, cover it from byte 0 on
// without gap or overlap, up to a whole number of sectors.
void expect_printed_blocks_tile(const std::string& doc) {
  std::istringstream in(doc);
  std::string line;
  const std::regex title(R"(^ +=== LSN \d+, .* ===$)");
  // Bit rows start with "b7" or the like instead of "+offset", so they do not match and do not
  // move the cursor.
  const std::regex row(R"(^ +\+(\d+) +(\d+) B  .*)");
  // The byte at which the next row has to start; empty while outside a block.
  std::optional<std::uint64_t> cursor;
  std::string name;
  std::size_t blocks = 0;
  // Runs at a new title, at the totals line and at the end of the text. Resetting the cursor makes
  // a second call for the same block do nothing.
  auto close = [&] {
    if (cursor) {
      EXPECT_EQ(*cursor % 2048, 0u) << name;
      EXPECT_GT(*cursor, 0u) << name;
      ++blocks;
    }
    cursor.reset();
  };
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, title)) {
      close();
      cursor = 0;
      name = line;
    } else if (cursor && std::regex_match(line, m, row)) {
      // An alias row names bytes that another row already covers, so counting it would look like
      // an overlap.
      if (contains(line, " (alias)")) continue;
      // Afterwards the cursor moves to this row's own end, not the expected one, so a single gap
      // is reported once and not again for every later row.
      EXPECT_EQ(std::stoull(m[1]), *cursor) << name << "\n" << line;
      *cursor = std::stoull(m[1]) + std::stoull(m[2]);
    } else if (cursor && contains(line, "not parsed, bytes:")) {
      close();
    }
  }
  close();
  // Without this, a document in which no title matched would pass with nothing checked.
  EXPECT_GT(blocks, 0u);
}

// Returns what follows the label on the "matches:" line, or an empty string if there is no such
// line. The answer starts 34 characters after the line's start, so a change of the label column
// has to be carried over here.
std::string verdict(const std::string& doc) {
  const auto at = doc.find("    matches:");
  return at == std::string::npos ? "" : doc.substr(at + 34, doc.find('\n', at) - at - 34);
}

TEST(DiscDoc, StereoImage) {
  kit::TempDir dir;
  const auto path = dir / "stereo.iso";
  const auto layout = kit::write(kit::DiscSpec{}, path);
  const auto m = map_file(path);
  ASSERT_TRUE(m.counts.has_value());
  const DocCounts& c = *m.counts;
  EXPECT_EQ(c.total_sectors, layout.total_sectors);
  // Each sector is counted in exactly one place, which is what the verdict YES reports.
  EXPECT_EQ(c.balance_sum, c.total_sectors);
  EXPECT_EQ(c.spec_version, (std::pair<std::uint8_t, std::uint8_t>{1, 20}));
  EXPECT_EQ(c.fs_head_sectors, 510u);
  EXPECT_EQ(c.audio_sectors, layout.area(false).audio_sectors);
  EXPECT_EQ(verdict(m.text), "YES");
  EXPECT_TRUE(m.text.starts_with("SACD IMAGE MAP\n==============\n\nFile:        " + path.string() + "\n"));
  EXPECT_TRUE(contains(m.text, fmt::format("Sectors:     {} of 2048 bytes\n", layout.total_sectors)));
  EXPECT_TRUE(contains(m.text, "Version:     1.20 - version 1.30 or lower,"));
  EXPECT_TRUE(contains(m.text, "  LSN       540..543             4 sec  gap before the first Audio Area  §2.2     Mandatory\n"));
  EXPECT_FALSE(contains(m.text, "Hybr = 1"));
  EXPECT_TRUE(contains(m.text, "=== LSN 510, Master_TOC_0 ===\n"));
  EXPECT_TRUE(contains(m.text, "=== LSN 511, Master_Text[0] of 1 text channel(s) ===\n"));
  EXPECT_TRUE(contains(m.text, "  Listed above, in section 2 (file system).\n"));
  EXPECT_TRUE(contains(m.text, fmt::format("    area 1, track  1:  LSN {:>9} + {:>8} sec  ({} bytes)\n",
                                           layout.area(false).track_starts[0], 8, 8 * 2048)));
  expect_printed_blocks_tile(m.text);
}

TEST(DiscDoc, TwoAreasAtTwoHundredthsWithBridgeAndTail) {
  kit::TempDir dir;
  const auto path = dir / "hybrid.iso";
  kit::DiscSpec spec = kit::sample_disc();
  // Version 2.00 is what makes the EKB1 Area at 448..509 appear, 62 sectors; HeadCases shows that
  // 1.50 does not have it.
  spec.master.version = {2, 0};
  // The top bit of the disc flags is the one printed as Hybr.
  spec.master.disc_flags = 0x80;
  spec.zero_tail_sectors = 2;
  kit::BridgeSpec bridge;
  // The bridge changes the spec, so it has to be added before the image is written.
  ASSERT_TRUE(kit::add_bridge(spec, bridge).has_value());
  const auto layout = kit::write(spec, path);
  const auto m = map_file(path);
  ASSERT_TRUE(m.counts.has_value());
  const DocCounts& c = *m.counts;
  EXPECT_EQ(c.balance_sum, c.total_sectors);
  EXPECT_EQ(c.total_sectors, layout.total_sectors);
  EXPECT_EQ(verdict(m.text), "YES");
  EXPECT_EQ(c.fs_head_sectors, 510u);
  EXPECT_GT(c.fs_parsed, 0u);
  // The tail runs from `tail_lsn` to the end of the file.
  EXPECT_EQ(c.fs_tail_sectors, layout.total_sectors - layout.tail_lsn);
  EXPECT_EQ(c.spec_version, (std::pair<std::uint8_t, std::uint8_t>{2, 0}));
  EXPECT_TRUE(contains(m.text, "Version:     2.00 - version 2.00 or later,"));
  EXPECT_TRUE(contains(m.text, "  LSN       448..509            62 sec  EKB1 Area                        §2.2.3   Mandatory\n"));
  EXPECT_TRUE(contains(m.text, "  LSN       541..543             3 sec  gap before the first Audio Area"));
  EXPECT_TRUE(contains(m.text, "\n  Hybr = 1: the disc this image was ripped from had two layers"));
  EXPECT_TRUE(contains(m.text, "  Listed above, in section 2 (file system).\n"));
  EXPECT_TRUE(contains(m.text, "=== LSN 512, Master_Text[1] of 2 text channel(s) ===\n"));
  EXPECT_TRUE(contains(m.text, "Primary Volume Descriptor"));
  EXPECT_TRUE(contains(m.text, "  File-system tail (ECMA-167). Sectors named by the standard:\n"));
  expect_printed_blocks_tile(m.text);
}

TEST(DiscDoc, HeadCases) {
  struct Case {
    std::string what;
    std::function<void(kit::DiscSpec&)> spec;
    std::function<void(const std::filesystem::path&)> damage;
    std::string version_line;
    bool ekb1;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> version;
  };
  // A broken Master TOC signature does not stop the map: the version is reported as not stated and
  // the count stays empty. Version 1.50 gets the same wording as 1.20, and of these cases only
  // 2.00 names the EKB1 Area.
  const Case cases[] = {
      {"broken signature at 510",
       [](kit::DiscSpec&) {},
       [](const std::filesystem::path& p) { kit::patch_file(p, 510 * 2048, std::string_view("XACDMTOC")); },
       "Version:     not stated - this image carries no Master TOC to read it from\n", false, std::nullopt},
      {"version 1.50", [](kit::DiscSpec& d) { d.master.version = {1, 50}; }, [](const std::filesystem::path&) {},
       "Version:     1.50 - version 1.30 or lower,", false, std::pair<std::uint8_t, std::uint8_t>{1, 50}},
      {"version 2.00", [](kit::DiscSpec& d) { d.master.version = {2, 0}; }, [](const std::filesystem::path&) {},
       "Version:     2.00 - version 2.00 or later,", true, std::pair<std::uint8_t, std::uint8_t>{2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    const auto path = dir / "disc.iso";
    kit::DiscSpec spec;
    // The spec is changed before the image is written and the damage is done after, since writing
    // would overwrite it.
    c.spec(spec);
    kit::write(spec, path);
    c.damage(path);
    const auto m = map_file(path);
    ASSERT_TRUE(m.counts.has_value());
    EXPECT_TRUE(contains(m.text, c.version_line));
    EXPECT_EQ(contains(m.text, "EKB1 Area"), c.ekb1);
    EXPECT_EQ(m.counts->spec_version, c.version);
  }
}

TEST(DiscDoc, BlockPastItsRegionCountsTwice) {
  kit::TempDir dir;
  const auto path = dir / "over.iso";
  kit::DiscSpec spec;
  spec.zero_tail_sectors = 32;  // room for the 32 sectors the list claims
  const auto layout = kit::write(spec, path);
  // An Access_List signature in the last sector of the Master TOC mirrors
  // claims 32 sectors, running over the Area TOC that follows.
  kit::patch_file(path, 543 * 2048, std::string_view("SACD_ACC"));
  const auto m = map_file(path);
  ASSERT_TRUE(m.counts.has_value());
  // The list starting at 543 claims 543..574, yet the Area TOC at 544 is still described in its
  // own right. Sectors claimed by both are counted twice, so the sum exceeds the file and the
  // verdict names the surplus.
  EXPECT_GT(m.counts->balance_sum, m.counts->total_sectors);
  EXPECT_EQ(verdict(m.text), fmt::format("NO, {} more counted than the file holds",
                                         m.counts->balance_sum - m.counts->total_sectors));
  EXPECT_TRUE(contains(m.text, "=== LSN 544, Area_TOC_0 (stereo) ===\n"));
  // The patch at 543 relies on the Area TOC starting right after it; this fails if the kit's
  // layout moves.
  EXPECT_EQ(layout.area(false).toc1, 544u);
}

TEST(DiscDoc, SmallAndForeignFiles) {
  kit::TempDir dir;
  const auto tiny = dir / "tiny.bin";
  {
    // The inner scope closes the stream, so all bytes are on disk before the file is mapped.
    std::ofstream f(tiny, std::ios::binary);
    f << std::string(1000, 'x');
  }
  const auto t = map_file(tiny);
  ASSERT_TRUE(t.counts.has_value());
  // 1000 bytes are less than one sector, and only whole sectors count.
  EXPECT_EQ(t.counts->total_sectors, 0u);
  EXPECT_EQ(t.counts->fs_head_sectors, 0u);
  EXPECT_EQ(t.counts->fs_parsed + t.counts->fs_not_parsed, 0u);
  EXPECT_EQ(t.counts->spec_version, std::nullopt);
  EXPECT_TRUE(contains(t.text, "Sectors:     0 of 2048 bytes\n"));
  EXPECT_TRUE(contains(t.text, "  sectors named: 0, not named: 0\n"));

  // A file of 600 sectors that is no SACD image: one whole region walked
  // sector by sector; zeros are padding, the rest is not assigned.
  const auto foreign = dir / "foreign.bin";
  {
    std::ofstream f(foreign, std::ios::binary);
    f << std::string(598 * 2048, '\0') << std::string(2 * 2048, 'z');
  }
  const auto f = map_file(foreign);
  ASSERT_TRUE(f.counts.has_value());
  EXPECT_EQ(f.counts->total_sectors, 600u);
  // The two sectors of 'z' are each refused once and left unassigned; with the 598 zero sectors
  // they make up all 600.
  EXPECT_EQ(f.counts->unassigned_sectors, 2u);
  EXPECT_EQ(f.counts->refusals, 2u);
  EXPECT_EQ(f.counts->zero_sectors, 598u);
  EXPECT_TRUE(contains(f.text, "Areas:       0\n"));
  EXPECT_TRUE(contains(f.text, "  LSN 598: no signature this map can parse (Master_TOC_0,"));
  // The head's 510 sectors are named in section 2 as well as walked here.
  EXPECT_EQ(f.counts->fs_head_sectors, 510u);
  // 600 sectors walked and 510 named in the head make 1110, which is 510 above the file's 600.
  EXPECT_EQ(verdict(f.text), "NO, 510 more counted than the file holds");
}

// More failure text than the document keeps in memory: section 4 still
// lists every failure of section 3, in order.
TEST(DiscDoc, ManyFailuresAreListedInOrder) {
  kit::TempDir dir;
  const auto path = dir / "noise.bin";
  // One failure line lists every block name and runs to over 200 characters, so 6000 of them come
  // to more than a megabyte.
  constexpr std::uint64_t SECTORS = 6000;
  {
    std::ofstream f(path, std::ios::binary);
    for (std::uint64_t i = 0; i < SECTORS; ++i) f << std::string(2048, static_cast<char>('a' + i % 26));
  }
  const auto m = map_file(path);
  ASSERT_TRUE(m.counts.has_value());
  EXPECT_EQ(m.counts->refusals, SECTORS);
  EXPECT_EQ(m.counts->unassigned_sectors, SECTORS);
  const auto totals = m.text.find("=== 4. TOTALS ===");
  ASSERT_NE(totals, std::string::npos);
  std::istringstream walk(m.text.substr(0, totals)), listed(m.text.substr(totals));
  std::vector<std::string> in_walk, in_list;
  for (std::string line; std::getline(walk, line);) {
    // Lines about regions also start with "  LSN ", so the failure text is needed to tell them
    // apart. The two sections indent by 2 and 4 spaces; cutting that off lets the lines compare
    // equal.
    if (line.starts_with("  LSN ") && contains(line, ": no signature")) in_walk.push_back(line.substr(2));
  }
  for (std::string line; std::getline(listed, line);) {
    if (line.starts_with("    LSN ")) in_list.push_back(line.substr(4));
  }
  // Checked first, so that two empty lists cannot pass as equal.
  ASSERT_EQ(in_walk.size(), SECTORS);
  EXPECT_EQ(in_list, in_walk);
}

TEST(DiscDoc, RefusalBeforeMap) {
  kit::TempDir dir;
  const auto path = dir / "two.iso";
  const auto layout = kit::write(kit::sample_disc(), path);
  auto disc = sacd_core::read::import_iso(path);
  ASSERT_TRUE(disc.has_value());
  const auto& st = layout.area(false);
  const auto& mc = layout.area(true);
  // Spans include their last sector, hence the - 1.
  const LsnSpan stereo{st.audio_start, st.audio_start + st.audio_sectors - 1};
  const LsnSpan multi{mc.audio_start, mc.audio_start + mc.audio_sectors - 1};
  struct Case {
    std::uint64_t from, to;
    bool refused;
  };
  // One shared sector is enough to accept a range: the second and fourth cases each touch a span
  // with a single sector and reach outside it with the other. The first lies before all audio and
  // the third starts right after the last span.
  const Case cases[] = {
      {0, 0, true},
      {stereo.second, stereo.second + 1, false},  // a span's last sector
      {multi.second + 1, multi.second + 100, true},
      {stereo.first - 1, stereo.first, false},
  };
  for (const auto& c : cases) {
    const auto r = refusal_before_map(path, *disc, DocArgs{c.from, c.to, Lang::En});
    EXPECT_EQ(r.has_value(), c.refused) << c.from;
    if (!r) continue;
    const auto* range = std::get_if<DocRefusal::RangeOutsideAudio>(&r->value);
    ASSERT_NE(range, nullptr);
    // The refusal carries the spans of both areas, whichever side the range missed them on.
    EXPECT_EQ(range->spans, (std::vector<LsnSpan>{stereo, multi}));
    // Nothing is written for a refusal.
    doc_test::TextSink sink;
    // write_disc_doc makes the same check by itself, so a caller that skips refusal_before_map
    // still gets no partial document.
    const auto w = write_disc_doc(path, *disc, DocArgs{c.from, c.to, Lang::En}, sink);
    EXPECT_FALSE(w.has_value());
    EXPECT_EQ(sink.text, "");
  }
  // Without a range nothing is refused; an image without audio refuses every
  // range and says it has none.
  EXPECT_FALSE(refusal_before_map(path, *disc, DocArgs{}).has_value());
  const auto foreign = dir / "foreign.bin";
  // The temporary stream is closed at the end of this statement, before the import opens the file.
  // 4096 zero bytes make two sectors and no areas.
  std::ofstream(foreign, std::ios::binary) << std::string(4096, '\0');
  auto none = sacd_core::read::import_iso(foreign);
  const auto r = refusal_before_map(foreign, *none, DocArgs{5, 9, Lang::En});
  ASSERT_TRUE(r.has_value());
  const auto& range = std::get<DocRefusal::RangeOutsideAudio>(r->value);
  // An empty list of spans selects the wording that the image has no audio.
  EXPECT_EQ(sacd_core::disc_doc::text::refuse_range_outside_audio(range.from, range.to, range.spans),
            "disc-doc: the range --from 5 --to 9 touches no audio sector: this image has none.");
}

TEST(DiscDoc, ReadsOnlyWhatItShows) {
  kit::TempDir dir;
  const auto path = dir / "two.iso";
  const auto layout = kit::write(kit::sample_disc(), path);
  std::vector<std::uint64_t> audio_read;
  const auto& st = layout.area(false);
  const auto& mc = layout.area(true);
  auto in_audio = [&](std::uint64_t lsn) {
    return (lsn >= st.audio_start && lsn < st.audio_start + st.audio_sectors) ||
           (lsn >= mc.audio_start && lsn < mc.audio_start + mc.audio_sectors);
  };
  // Has to be a sector that starts no track: `expected` is not stripped of duplicates, while
  // `audio_read` is.
  const std::uint64_t asked = st.audio_start + 5;
  const auto m = map_file(path, DocArgs{asked, asked, Lang::En}, [&](std::uint64_t offset, std::size_t len) {
    // Turns a byte range into every sector it touches, even in part: offset 2047 with length 2
    // touches sectors 0 and 1.
    for (std::uint64_t lsn = offset / 2048; lsn * 2048 < offset + len; ++lsn) {
      if (in_audio(lsn)) audio_read.push_back(lsn);
    }
  });
  ASSERT_TRUE(m.counts.has_value());
  std::sort(audio_read.begin(), audio_read.end());
  // The test asks which audio sectors are read, not how often or in what order; unique needs the
  // sorting before it.
  audio_read.erase(std::unique(audio_read.begin(), audio_read.end()), audio_read.end());
  // Of all the audio, only each track's first sector in both areas and the one sector asked for
  // may be read.
  std::vector<std::uint64_t> expected(st.track_starts.begin(), st.track_starts.end());
  expected.insert(expected.end(), mc.track_starts.begin(), mc.track_starts.end());
  expected.push_back(asked);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(audio_read, expected);
}

}  // namespace
