// The whole description pipeline over synthetic images: import, describe,
// complete the area lists, then the report in both languages and the JSON
// document, each compared with a reviewed golden file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/describe_render.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/image/read.hpp"

namespace d = sacd_core::describe;
namespace dr = orvisk::sacd::trevane::describe_render;

namespace {

std::string golden_path(const std::string& name) { return std::string(ORVISK_TEST_DATA_DIR) + "/describe/" + name; }

// Reads in binary mode so that line ends are compared as they are. A file that cannot be opened
// gives an empty string, so the comparison fails and shows the whole actual text.
std::string read_golden(const std::string& name) {
  std::ifstream in(golden_path(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with the golden file; ORVISK_UPDATE_GOLDEN=1 rewrites it instead
// (for review before committing).
void expect_golden(const std::string& name, const std::string& actual) {
  // Only the presence of the variable counts, so even the value 0 rewrites the files. Nothing is
  // compared in that mode.
  if (std::getenv("ORVISK_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden_path(name), std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, read_golden(name)) << name;
}

// Sets the shared active language for one scope. The destructor does not bring back the previous
// value, so guards must not be nested; the tests render in English first and make the Russian
// guard afterwards.
struct Language {
  explicit Language(const char* code) { orvisk::i18n::ACTIVE.set(code); }
  ~Language() { orvisk::i18n::ACTIVE.set(""); }
};

// Builds the image in memory, patches its bytes, writes it to a temporary file and runs the import
// on that file. ASSERT macros cannot be used in a function that returns a value, so each step is
// checked with EXPECT and an empty description is returned on failure.
d::DiscDescription describe_image(const kit::DiscSpec& spec, const std::function<void(kit::Image&)>& patches = {}) {
  kit::Image image = kit::build(spec);
  // The default argument is an empty function, and calling one would throw.
  if (patches) patches(image);
  kit::TempDir dir("describe_golden");
  const auto path = dir / "disc.iso";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before it is imported.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  const auto disc = sacd_core::read::import_iso(path);
  EXPECT_TRUE(disc.has_value());
  if (!disc) return {};
  auto desc = d::DiscDescription::from_disc(*disc);
  EXPECT_TRUE(desc.has_value());
  if (!desc) return {};
  // The lists are read again from the file, as the commands do.
  const auto source = sacd_core::fs::ByteSource::open(path);
  EXPECT_TRUE(source.has_value());
  // Fills in the description in place. If the file cannot be opened, the failed expectation above
  // is recorded and the description goes back without this step.
  if (source) d::complete_area_lists(*desc, *disc, *source);
  return *desc;
}

kit::DiscSpec stereo_only() {
  kit::DiscSpec spec;
  spec.master.album_catalog_number = "ORV-0002";
  spec.master.channels.entries = {{"en", 1}};
  kit::MasterStrings en{};
  en[0] = "Plain Stereo";
  en[1] = "Solo Player";
  spec.master.texts = {en};
  // A new spec already holds a stereo area; the reference edits it in place.
  kit::AreaSpec& a = *spec.stereo;
  a.channels.entries = {{"en", 1}};
  a.tracks.assign(2, kit::TrackSpec{});
  // The outer list has one entry for each text channel, the inner one pairs an item number with
  // its string. This disc has a single channel, while two_areas gives two.
  a.tracks[0].text = {{{1, "First"}, {4, "Composer A"}}};
  a.tracks[0].isrc = "GBABC2400001";
  a.tracks[0].genre_table = 1;
  a.tracks[0].genre_index = 14;
  a.tracks[1].text = {{{1, "Second"}}};
  a.tracks[1].duration = {1, 0, 37};
  return spec;
}

// Two areas with the same titles, two text channels (English in ISO 8859-1,
// Japanese in Shift_JIS), index marks, track web links and a playlist.
kit::DiscSpec two_areas() {
  kit::DiscSpec spec;
  spec.master.version = {2, 0};
  spec.master.album_catalog_number = "ORV-0003";
  spec.master.album_genre = {1, 0, 0, 5, 2, 0, 0, 9};
  spec.master.channels.entries = {{"en", 2}, {"ja", 3}};
  kit::MasterStrings en{}, ja{};
  en[0] = "Day and Night";
  // Strings are given in the bytes the disc holds, not in UTF-8. A hex escape takes in every hex
  // digit that follows, and the letter t ends it here.
  en[1] = "Ensemble \xC9t\xE9";
  en[8] = "Day and Night";
  ja[0] = "\x89\xB9\x8A\x79";
  spec.master.texts = {en, ja};
  spec.master.weblink = "https://example.org/day";
  kit::AreaSpec a;
  a.channels.entries = {{"en", 2}, {"ja", 3}};
  a.area_text = {{"Two channels", "(c) 2024"}, {"\x89\xB9\x8A\x79", ""}};
  a.tracks.assign(2, kit::TrackSpec{});
  a.tracks[0].duration = {3, 7, 12};
  a.tracks[0].isrc = "JPABC2400001";
  a.tracks[0].text = {{{1, "Morning"}, {2, "Ensemble"}}, {{1, "\x89\xB9\x8A\x79"}}};
  a.tracks[0].indexes = {{0, 0, 0}, {1, 0, 5}};
  a.tracks[1].duration = {2, 0, 40};
  a.tracks[1].text = {{{1, "Evening"}}, {{1, "\x89\xB9\x8A\x79"}}};
  a.tracks[1].track_flags = 0x08;
  spec.stereo = a;
  // Copied only after the stereo area is complete, so the durations, the ISRC and the flags carry
  // over and only the differences are set below.
  kit::AreaSpec mc = a;
  mc.channel_count = 6;
  mc.area_config = 4;
  mc.area_text = {{"Surround", ""}};
  // This title and the next differ from the stereo ones only in letter case and a trailing space,
  // which puts the comparison of titles between areas to the test.
  mc.tracks[0].text = {{{1, "morning "}}, {}};
  mc.tracks[1].text = {{{1, "EVENING"}}, {}};
  // two_areas_patches finds these two lists by their kind and writes their contents, so the two
  // functions must be changed together.
  mc.extra_lists = {{kit::PointerList::WebLink, 4}, {kit::PointerList::PlayLists, 5}};
  spec.multichannel = mc;
  return spec;
}

void two_areas_patches(kit::Image& image) {
  // The stereo area's second track starts two seconds after the first ends.
  const auto& st = image.layout.area(false);
  // The first track lasts 3:07:12, so a start of 3:09:12 leaves a gap of two seconds.
  kit::patch(image.bytes, (std::uint64_t{st.toc1} + st.block.trl2) * kit::kSector + 12, kit::Bytes{3, 9, 12});
  const auto& mc = image.layout.area(true);
  for (const auto& list : mc.block.lists) {
    // List offsets count sectors from the start of the area's table. Widening toc1 first keeps the
    // sum and the product in 64 bits.
    const std::uint64_t at = (std::uint64_t{mc.toc1} + list.offset) * kit::kSector;
    if (list.which == kit::PointerList::WebLink) {
      // 524 is the distance from the start of the list to the string written below; the two
      // numbers must agree. The second entry stays 0.
      kit::patch(image.bytes, at + 8, kit::be16(524));
      kit::patch(image.bytes, at + 10, kit::be16(0));
      // The explicit length keeps the closing zero byte: 26 characters and the terminator make 27.
      // Without it the constructor would stop before the zero.
      kit::patch(image.bytes, at + 524, std::string("http://example.org/morning\0", 27));
    } else if (list.which == kit::PointerList::PlayLists) {
      kit::patch(image.bytes, at + 8, kit::Bytes{2, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0});
      // Clears bytes 20 to 63 of the list. This has to come before the name, which is written at
      // byte 40 inside that range.
      kit::patch(image.bytes, at + 20, kit::Bytes(44, 0));
      // The offset 40 is also stored in the entry written above, so both must move together.
      kit::patch(image.bytes, at + 40, std::string("Favourites\0", 11));
      kit::patch(image.bytes, at + 2048 + 512, kit::Bytes{2, 0, 2, 1, 1, 2});
    }
  }
}

// Differs from the stereo disc only in the version; the damage itself is done to the built bytes
// by damage_master_text.
kit::DiscSpec damaged_master_text() {
  kit::DiscSpec spec = stereo_only();
  spec.master.version = {1, 30};
  return spec;
}

void damage_master_text(kit::Image& image) {
  // Album_Artist (slot 1) and Disc_Title (slot 8) point past the sector.
  kit::patch(image.bytes, 511 * kit::kSector + 16 + 2 * 1, kit::be16(4000));
  // The offset table starts at byte 16 with two bytes for each slot, so slot 8 lies at 16 + 2 x 8
  // = 32. The value 2100 is just beyond a sector of 2048 bytes, and 4000 above is far beyond it.
  kit::patch(image.bytes, 511 * kit::kSector + 16 + 2 * 8, kit::be16(2100));
}

const dr::ReportSections kFull{true, true, true, true};

}  // namespace

TEST(DescribeGolden, StereoOnlyDisc) {
  const d::DiscDescription desc = describe_image(stereo_only());
  expect_golden("stereo_only.en.txt", dr::render(desc, "stereo.iso", kFull, false).text);
  Language ru("ru");
  expect_golden("stereo_only.ru.txt", dr::render(desc, "stereo.iso", kFull, false).text);
}

TEST(DescribeGolden, TwoAreasTwoTextChannels) {
  const d::DiscDescription desc = describe_image(two_areas(), two_areas_patches);
  expect_golden("two_areas.en.txt", dr::render(desc, "two_areas.iso", kFull, false).text);
  expect_golden("two_areas.ms.en.txt", dr::render(desc, "two_areas.iso", {true, false, false, false}, true).text);
  {
    // The block ends the Russian setting before the JSON document is made.
    Language ru("ru");
    expect_golden("two_areas.ru.txt", dr::render(desc, "two_areas.iso", kFull, false).text);
  }
  const auto json = dr::render_json(desc);
  ASSERT_TRUE(json.has_value());
  expect_golden("two_areas.json", *json);
}

TEST(DescribeGolden, DamagedMasterText) {
  const d::DiscDescription desc = describe_image(damaged_master_text(), damage_master_text);
  // Both languages use the same single section, so the two golden files show the same part of the
  // report.
  expect_golden("damaged.en.txt", dr::render(desc, "damaged.iso", {false, true, false, false}, false).text);
  Language ru("ru");
  expect_golden("damaged.ru.txt", dr::render(desc, "damaged.iso", {false, true, false, false}, false).text);
}

TEST(DescribeGolden, VerificationCallKeepsOnlyTheFixedRows) {
  const d::DiscDescription desc = describe_image(two_areas(), two_areas_patches);
  const dr::Report r = dr::render(desc, "two_areas.iso", {}, false);
  expect_golden("two_areas.plain.en.txt", r.text);
  // The report keeps one kind for each line of text. Counting newlines gives the number of lines
  // because the last line ends in one too.
  EXPECT_EQ(r.kinds.size(), static_cast<std::size_t>(std::count(r.text.begin(), r.text.end(), '\n')));
}
