// Block description at an LSN (signature dispatch, block lengths, the Area
// TOC's text heap, failure lines) and the printing of described blocks.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "doc_support.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/doc/print.hpp"
#include "sacd_core/image/read.hpp"

namespace {

using namespace sacd_core::disc_doc;
using describe::DescribedBlock;
using describe::DocLayout;
using doc_test::find;
using doc_test::has;
using doc_test::span_of;
using sacd_core::sector_desc::FieldInstance;

// A kit image on disk, imported, with a read handle that counts its reads.
struct Opened {
  // Declared first because `path` is initialised from it, and because members are destroyed in
  // reverse order: the read handle goes before the directory object does.
  kit::TempDir dir;
  std::filesystem::path path = dir / "disc.iso";
  kit::Layout layout;
  sacd_core::read::Disc disc;
  // Stays empty until the constructor has imported `disc`, from which it is built.
  std::unique_ptr<DocLayout> doc_layout;
  std::optional<sacd_core::file::ReadFile> file;
  std::size_t reads = 0;

  // Damage is applied after the image is written and before it is imported, so the import, the
  // layout and the describer all see the same damaged bytes. It must leave a file that import_iso
  // still accepts, since the result is dereferenced.
  Opened(const kit::DiscSpec& spec, const std::function<void(const std::filesystem::path&, const kit::Layout&)>& damage = {}) {
    layout = kit::write(spec, path);
    if (damage) damage(path, layout);
    disc = *sacd_core::read::import_iso(path);
    doc_layout = std::make_unique<DocLayout>(disc);
    auto f = sacd_core::file::ReadFile::open(path);
    file.emplace(std::move(*f));
    // The observer captures `this`, so an Opened has to stay where it was constructed for as long
    // as the handle is used.
    file->set_observer([this](std::uint64_t, std::size_t) { ++reads; });
  }
  // `index` matters for Master_Text blocks, whose sector does not tell the caller's channel
  // number; the other blocks here are asked for with the default 0.
  std::expected<DescribedBlock, std::string> at(std::uint64_t lsn, std::uint8_t index = 0) {
    return describe::describe_block_at(*file, *doc_layout, lsn, index, text::EN);
  }
};

TEST(DescribeBlockAt, BlockNamesAndLengths) {
  kit::DiscSpec spec = kit::sample_disc();
  // Five sectors differ from the default Track_Text length of 3 checked below, so a length of 5
  // can only come from the region in the layout.
  spec.stereo->track_text_sectors = 5;
  spec.stereo->pad_sectors = 8;
  // Three signatures go into consecutive pad sectors: one at the region's start and two inside it,
  // where no region starts.
  Opened o(spec, [](const std::filesystem::path& p, const kit::Layout& l) {
    const auto& a = l.area(false);
    // Block offsets in the kit's layout count from the Area TOC's first sector, so `toc1` has to
    // be added to get an LSN.
    const std::uint64_t pad = a.toc1 + a.block.pad_offset;
    kit::patch_file(p, pad * 2048, std::string_view("SACDTTxt"));
    kit::patch_file(p, (pad + 1) * 2048, std::string_view("SACDPLAY"));
    kit::patch_file(p, (pad + 2) * 2048, std::string_view("SACDTTxt"));
  });
  const auto& a = o.layout.area(false);
  const std::uint64_t pad = a.toc1 + a.block.pad_offset;
  struct Case {
    std::uint64_t lsn;
    std::string name;
    std::uint64_t sectors;
  };
  const Case cases[] = {
      {510, "Master_TOC_0", 1},
      {a.toc1, "Area_TOC_0 (stereo)", 1},
      {a.toc1 + a.block.trl1, "Track_List_1, 3 track(s)", 1},
      {a.toc1 + a.block.igl, "ISRC_and_Genre_List (2 sectors), 3 track(s)", 2},
      {a.toc1 + a.block.track_text, "Track_Text (5 sectors), 2 channel(s), 3 track(s)", 5},
      {519, "Manuf_Info", 1},
  };
  for (const auto& c : cases) {
    const auto b = o.at(c.lsn);
    ASSERT_TRUE(b.has_value()) << c.name << ": " << b.error();
    EXPECT_EQ(b->name, c.name);
    EXPECT_EQ(b->sectors, c.sectors);
    doc_test::expect_tiles(b->tiled, static_cast<std::uint32_t>(c.sectors * 2048));
  }
  // A list at a region's start spans that region; where no region starts it
  // takes its default length.
  EXPECT_EQ(o.at(pad)->name, "Track_Text (8 sectors), 2 channel(s), 3 track(s)");
  // The signature is the same as at `pad`, but this sector lies two into the region, so the
  // default 3 sectors apply instead of the region's 8.
  EXPECT_EQ(o.at(pad + 2)->name, "Track_Text (3 sectors), 2 channel(s), 3 track(s)");
  // The 5 default sectors run from pad + 1 to pad + 5, across the Track_Text signature at pad + 2:
  // a block is not cut short by another signature inside it. The 8 pad sectors leave room for it.
  const auto play = o.at(pad + 1);
  ASSERT_TRUE(play.has_value()) << play.error();
  EXPECT_EQ(play->name, "Set_Of_PlayLists (5 sectors)");
  EXPECT_EQ(play->sectors, 5u);
  // The Master_Text index comes from the caller.
  EXPECT_EQ(o.at(512, 1)->name, "Master_Text[1] of 2 text channel(s)");
}

TEST(DescribeBlockAt, FailureLines) {
  kit::DiscSpec spec;
  spec.stereo->pad_sectors = 2;
  Opened o(spec);
  const auto& a = o.layout.area(false);
  const std::uint64_t pad = a.toc1 + a.block.pad_offset;
  EXPECT_EQ(o.at(pad).error(),
            fmt::format("LSN {}: no signature this map can parse (Master_TOC_0, Master_Text, Manuf_Info, Area_TOC_0, "
                        "Track_List_1, Track_List_2, ISRC_and_Genre_List, Track_Text, Index_List, "
                        "Track_WebLink_List, Access_List, Track_List_3, Set_Of_PlayLists)",
                        pad));
  // 2^53 sectors of 2^11 bytes make a byte offset of 2^64, one more than 64 bits can hold. Such an
  // LSN has to be turned down before the multiplication reaches the file, which the unchanged read
  // count proves.
  const std::size_t before = o.reads;
  EXPECT_EQ(o.at(std::uint64_t{1} << 53).error(), "LSN 9007199254740992: cannot be read (out of range)");
  EXPECT_EQ(o.reads, before);
  // LSNs count from 0, so `total_sectors` is the first one past the end. The cause in brackets is
  // left unchecked.
  const auto past = o.at(o.layout.total_sectors);
  ASSERT_FALSE(past.has_value());
  EXPECT_TRUE(past.error().starts_with(fmt::format("LSN {}: cannot be read (", o.layout.total_sectors)));
  // The kit's audio pattern is no audio sector.
  const auto audio = o.at(a.audio_start);
  ASSERT_FALSE(audio.has_value());
  EXPECT_TRUE(audio.error().starts_with(
      fmt::format("LSN {}: inside a Track Area but not a readable audio sector (audio sector: ", a.audio_start)));
  // A list whose further sectors lie past the end of the file.
  Opened cut(kit::DiscSpec{}, [](const std::filesystem::path& p, const kit::Layout& l) {
    // The signature goes into the file's last sector: that one sector reads well and names the
    // list, while the other 31 of its 32 do not exist.
    kit::patch_file(p, (l.total_sectors - 1) * 2048, std::string_view("SACD_ACC"));
  });
  const auto rest = cut.at(cut.layout.total_sectors - 1);
  ASSERT_FALSE(rest.has_value());
  EXPECT_TRUE(rest.error().starts_with(
      fmt::format("LSN {}: Access_List needs 32 sectors, the rest unreadable (", cut.layout.total_sectors - 1)))
      << rest.error();
  // Russian failure lines come from the Russian table.
  const auto ru = describe::describe_block_at(*o.file, *o.doc_layout, std::uint64_t{1} << 53, 0, text::RU);
  // The sentence is translated, but the cause in brackets stays in English.
  EXPECT_EQ(ru.error(), "LSN 9007199254740992: не читается (out of range)");
}

// The text channel count in the Area TOC decides how many pointer rows appear, four per channel: 2
// channels give 8 and 1 gives 4. A count of 9 gives 32 rather than 36, so the rows stop at eight
// channels, and then no Reserved row is left from byte 144 on.
TEST(DescribeBlockAt, AreaTocTextHeap) {
  struct Case {
    std::uint8_t channels;  // the count byte as patched; 0: as the kit wrote it (2)
    std::size_t pointer_rows;
    bool reserved;
  };
  const Case cases[] = {{0, 8, true}, {9, 32, false}, {1, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.channels));
    Opened o(kit::sample_disc(), [&](const std::filesystem::path& p, const kit::Layout& l) {
      // Byte 80 of the Area TOC holds the text channel count.
      if (c.channels != 0) kit::patch_file(p, l.area(false).toc1 * 2048 + 80, kit::Bytes{c.channels});
    });
    const auto b = o.at(o.layout.area(false).toc1);
    ASSERT_TRUE(b.has_value()) << b.error();
    doc_test::expect_tiles(b->tiled);
    std::size_t pointers = 0;
    for (const auto& f : b->tiled.fields) pointers += f.name.find("_Ptr[") != std::string::npos ? 1 : 0;
    EXPECT_EQ(pointers, c.pointer_rows);
    bool reserved = false;
    // The offset limit leaves out the Reserved row at bytes 12..16, which would otherwise make
    // every case true.
    for (const auto& f : b->tiled.fields) reserved = reserved || (f.name == "Reserved" && f.offset >= 144);
    EXPECT_EQ(reserved, c.reserved);
    // Exact spans are checked only on the image as the kit wrote it; the patched counts change
    // which rows exist.
    if (c.channels == 0) {
      EXPECT_EQ(span_of(b->tiled, "Reserved"), std::make_pair(12u, 16u));
      // 17 bytes: the 16 characters of the text and its terminator.
      EXPECT_EQ(span_of(b->tiled, "Area_Description"), std::make_pair(208u, 225u));
      EXPECT_EQ(find(b->tiled, "Area_Description").value, "\"Stereo programme\"");
      const auto unused = find(b->tiled, "Area_Text unused");
      // The unused row has to reach the sector's end, so that no byte after the last text is left
      // without a row.
      EXPECT_EQ(unused.offset + unused.length, 2048u);
      EXPECT_EQ(b->tiled.unclaimed_bytes, 0u);
      // A pointer of 0 (an absent text) has its row and no text.
      EXPECT_EQ(find(b->tiled, "Area_Description_Ptr[2]").value, "0");
    }
  }
}

TEST(DescribeBlockAt, WithoutAreaTocListsHaveNoTracks) {
  Opened o(kit::DiscSpec{}, [](const std::filesystem::path& p, const kit::Layout& l) {
    // Only the Area TOC's signature is broken. The track list keeps its own and is still
    // recognised, but its track count comes from the Area TOC, so it falls to 0.
    kit::patch_file(p, l.area(false).toc1 * 2048, std::string_view("XWOCHTOC"));
  });
  const auto b = o.at(o.layout.area(false).toc1 + o.layout.area(false).block.trl1);
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(b->name, "Track_List_1, 0 track(s)");
}

FieldInstance row(std::string name, std::string_view type, std::string_view spec, std::uint32_t offset,
                  std::uint32_t length, std::string value, bool alias = false) {
  auto f = sacd_core::sector_desc::field(std::move(name), type, spec, offset, length, std::move(value));
  f.alias = alias;
  return f;
}

TEST(PrintDescribed, Rows) {
  DescribedBlock block;
  block.name = "Example";
  block.sectors = 1;
  // The offsets are deliberately out of order and overlapping: the printer keeps the order of the
  // vector and does not sort or check tiling.
  block.tiled.fields = {
      row("N_Tracks", "Uint8 (1..255)", "§3.2.1.2.11", 69, 1, "3"),
      row("Album_Title[1]", "Special_String", "§3.1.2.18", 64, 5, "\"Song\""),
      row("Disc_Title", "Special_String", "§3.1.2.26", 64, 5, "\"Song\"", true),
      row("(unclaimed)", "", "", 70, 10, "all zero (10 B)"),
      row("(spec defines no content)", "", "", 80, 10, "all zero (10 B)"),
      row("Area_Flags", "Area_Flags", "§3.2.1.2.3", 21, 1, "0x8C"),
  };
  // 0x8C splits into 8 in the high four bits and 12 in the low four.
  block.tiled.fields.back().bits = sacd_core::sector_desc::bits_for("Area_Flags", 0x8C);
  // High and low bit are equal here, which has to print as "b7" and not as a range.
  block.tiled.fields.back().bits.push_back({"Hybr", "§3.1.1.3.5.1", 1, 7, 7});
  block.tiled.unclaimed_bytes = 10;
  block.tiled.undefined_bytes = 10;
  doc_test::TextSink out;
  ASSERT_FALSE(describe::print_described(block, 544, "  ", text::EN, out));
  // The sums below spell out the columns: name 28, type 22 and section 12 characters, each
  // followed by one space. "(unclaimed)" has 11 characters, hence 17 to fill its name column, and
  // its empty type and section are still padded to full width.
  const auto sp = [](std::size_t n) { return std::string(n, ' '); };
  const std::string expected =
      "  === LSN 544, Example ===\n"
      "    +69        1 B  N_Tracks" + sp(21) + "Uint8 (1..255)" + sp(9) + "§3.2.1.2.11  3 [mandatory §1.3]\n"
      "    +64        5 B  Album_Title[1]" + sp(15) + "Special_String" + sp(9) + "§3.1.2.18    \"Song\" [optional §3.1.2.2]\n"
      "    +64        5 B  Disc_Title" + sp(19) + "Special_String" + sp(9) +
      "§3.1.2.26    \"Song\" (alias) [optional §3.1.2.10]\n"
      "    +70       10 B  (unclaimed)" + sp(17 + 1 + 22 + 1 + 12 + 1) + "all zero (10 B)\n"
      "    +80       10 B  (spec defines no content)" + sp(3 + 1 + 22 + 1 + 12 + 1) + "all zero (10 B)\n"
      "    +21        1 B  Area_Flags" + sp(19) + "Area_Flags" + sp(13) + "§3.2.1.2.3   0x8C [mandatory §1.3]\n" +
      sp(13) + "b7..b4  Reserved" + sp(20 + 1 + 22 + 1) + "§3.2.1.2.3   8\n" +
      sp(13) + "b3..b0  Frame_Format" + sp(16 + 1 + 22 + 1) + "§3.2.1.2.3.1 12\n" +
      sp(17) + "b7  Hybr" + sp(24 + 1 + 22 + 1) + "§3.1.1.3.5.1 1\n"
      "    not parsed, bytes: 10   Reserved by spec, bytes: 10\n";
  EXPECT_EQ(out.text, expected);

  // A block without rows still gets its title and its totals line, the latter indented two further
  // than the title.
  doc_test::TextSink empty;
  DescribedBlock none;
  none.name = "Nothing";
  ASSERT_FALSE(describe::print_described(none, 7, "    ", text::RU, empty));
  EXPECT_EQ(empty.text, "    === LSN 7, Nothing ===\n      не разобрано, байт: 0   Reserved по спеке, байт: 0\n");
}

TEST(PrintDescribed, PadsByCharacters) {
  struct Case {
    std::string text;
    std::size_t width;
    Align align;
    std::string padded;
  };
  // Width counts characters, not bytes: "файл" is 8 bytes in UTF-8 but 4 characters, so width 6
  // adds two spaces. Text longer than the width is returned whole, never cut.
  const Case cases[] = {
      {"§2.2", 8, Align::Left, "§2.2    "},
      {"файл", 6, Align::Right, "  файл"},
      {"longer than", 4, Align::Left, "longer than"},
      {"", 3, Align::Left, "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(pad(c.text, c.width, c.align), c.padded);
}

// A sink that fails each write and counts the attempts, so a test can see whether printing went on
// after an error.
class Failing final : public DocSink {
 public:
  std::error_code write(std::string_view) override {
    ++writes;
    return std::make_error_code(std::errc::no_space_on_device);
  }
  std::error_code flush() override { return {}; }
  int writes = 0;
};

TEST(PrintDescribed, StopsAtTheFirstWriteError) {
  DescribedBlock block;
  block.name = "Example";
  block.tiled.fields = {row("A", "Uint8", "§1", 0, 1, "0"), row("B", "Uint8", "§1", 1, 1, "0")};
  Failing out;
  EXPECT_EQ(describe::print_described(block, 0, "  ", text::EN, out), std::make_error_code(std::errc::no_space_on_device));
  // One attempt and no more: after the failure neither the rows nor the totals are tried, and the
  // sink's own error code comes back unchanged.
  EXPECT_EQ(out.writes, 1);
}

}  // namespace
