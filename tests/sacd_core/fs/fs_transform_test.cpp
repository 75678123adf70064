// The bridge transform on a kit bridge whose stereo area grows: the moved
// image is read back by isoinfo, pycdlib, udfinfo and 7z with every file at
// its new place, and every touched descriptor passes its checksums.
#include <gtest/gtest.h>

#include "fs_transform_support.hpp"

namespace fs_transform_test {

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;

// Refusals are compared as full display strings, so this prefix is part of each expected message.
const std::string U = "unrecognised file-system layout (refusing to guess): ";

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string name_of(const std::string& p) { return p.substr(p.rfind('/') + 1); }

// The stereo area's two TOC blocks grow by two sectors each, behind their
// first two sectors; everything after them moves.
tr::LsnMap growing_map(std::uint64_t tail_sectors) {
  // A span holds old start, new start, old sector count and whether it is resized. The first two
  // sectors of each TOC form a span of their own, because a pointer to a TOC's start must be
  // remapped and a resized span refuses that. Old sectors 549 to 850 shift by 2, those from 854 on
  // by 4.
  tr::LsnMap m;
  m.spans = {{0, 0, 544, false},   {544, 544, 2, false}, {546, 546, 3, true}, {549, 551, 300, false},
             {849, 851, 2, false}, {851, 853, 3, true},  {854, 858, 5, false}, {859, 863, 40, false},
             {899, 903, 5, false}, {904, 908, tail_sectors, false}};
  // Two sectors for each of the two TOC blocks. It is added to disc-size fields and to the image
  // length, so it has to match the shift of the last span.
  m.growth = 4;
  return m;
}

// Keeps both images and the intermediate results of one run, so that a test can trace a new byte
// to its origin. Collected offsets refer to the old image, while the map gives the new places.
struct Grown {
  std::vector<std::uint8_t> old_img, new_img;
  kit::BridgeSpec spec;
  kit::BridgeLayout layout;
  Collected collected;
  tr::BoundedTail tail;
  tr::LsnMap map;
};

// Where the volume structures that may lie outside the head go.
struct Placement {
  // Both defaults lie in the head, which the map leaves in place; sectors from 904 on put them in
  // the tail, which moves by four.
  std::uint32_t reserve_vds_lsn = 48;
  std::uint32_t lvid_lsn = 64;
};

// Builds the source image, collects its sites, narrows the tail, transforms head and tail
// separately and joins them with the moved sectors. The helper returns a value, so it checks with
// EXPECT, as the ASSERT macros need a void function.
Grown grow(Placement place = {}) {
  Grown g;
  auto img = sacd_bridge(30);  // tail 904..933
  // The partition covers sectors 257 to 932, 676 in all, and stops just before the anchor at 933.
  img.spec.partition_length = 933 - 257;
  img.spec.backup_anchor_lsns = {933};  // the last sector, where UDF readers look
  img.spec.reserve_vds_lsn = place.reserve_vds_lsn;
  img.spec.lvid_lsn = place.lvid_lsn;
  g.spec = img.spec;
  g.old_img.assign(std::size_t{img.spec.image_sectors} * 2048, 0);
  // The filler goes in before the bridge is written, or it would wipe out volume structures placed
  // in the tail.
  for (std::size_t i = 904 * 2048; i < 933 * 2048; ++i) g.old_img[i] = 0x5A;  // tail before the anchor
  auto laid = kit::write_bridge(g.old_img, img.spec);
  EXPECT_TRUE(laid.has_value());
  if (laid) g.layout = *laid;
  // Every data sector tells where it was in the source image.
  for (std::uint64_t lsn = 510; lsn < 904; ++lsn) {
    // The value starts at seven times the sector number and rises every 64 bytes, so data copied
    // from a wrong sector or shifted by 64 bytes or more shows up. It is written after the bridge
    // and starts at 510, just past the head window.
    for (std::size_t i = 0; i < 2048; ++i) g.old_img[lsn * 2048 + i] = static_cast<std::uint8_t>(lsn * 7 + i / 64);
  }
  auto c = collect_all(g.old_img);
  EXPECT_TRUE(c.has_value()) << c.error().display();
  g.collected = *c;
  g.map = growing_map(30);
  const auto src = ByteSource::memory(g.old_img);
  // Windows are byte start and length: sectors 0 to 509, and the 30 sectors from 904 on.
  const tr::Window head{0, 510 * 2048}, tail{904 * 2048, 30 * 2048};
  // Cuts the tail down to the sectors that hold sites; here the anchor in the last sector keeps
  // all 30.
  auto bounded = tr::bounded_fs_tail(tail, g.old_img.size(), c->sites);
  EXPECT_TRUE(bounded.has_value());
  g.tail = *bounded;
  // The guard has to pass before the transform, because a site in neither window would keep its
  // old value in the moved image.
  EXPECT_TRUE(tr::coverage_guard(c->sites, head, {bounded->fs_start, bounded->fs_len}).has_value());
  tr::TocLengths lengths;
  // The stereo TOC goes from five to seven sectors, while the multichannel one keeps its five.
  lengths.two_channel = 7 * 2048;
  lengths.multichannel = 5 * 2048;
  // Each call gets the full site lists and returns only its own window, with values already
  // remapped to the new layout.
  auto new_head = tr::transform_window(src, head, c->sites, lengths, g.map, c->partition_start);
  auto new_tail = tr::transform_window(src, {bounded->fs_start, bounded->fs_len}, c->sites, lengths, g.map,
                                       c->partition_start);
  EXPECT_TRUE(new_head.has_value()) << new_head.error().display();
  EXPECT_TRUE(new_tail.has_value()) << new_tail.error().display();
  // The tail's transformed bytes start at old sector 904, which the map sends to 908.
  g.new_img = assemble(g.old_img, g.map, *new_head, 904, *new_tail);
  return g;
}

// The bridge's files at their new places, the Area TOC files with their new
// lengths, sorted.
std::vector<FsFile> moved_files(const Grown& g) {
  // The wanted list comes from the spec and the map, not from the new image, so an error in the
  // transform cannot hide in it.
  std::vector<FsFile> want;
  for (const auto& f : g.spec.files) {
    std::uint64_t len = f.length;
    // A file with _AREA in its path gets the rebuilt length of its area, chosen by the directory
    // prefix; tracks and other files keep theirs.
    if (f.path.find("_AREA") != std::string::npos) len = f.path.starts_with("/2C") ? 7 * 2048 : 5 * 2048;
    want.push_back({f.path, {{static_cast<std::uint32_t>(*g.map.remap_lsn(f.lsn)), static_cast<std::uint32_t>(len)}}});
  }
  return sorted(want);
}

TEST(BridgeTransform, GrownImageIsReadBackByTheOraclesAtTheNewPlaces) {
  require_tools();
  const Grown g = grow();
  // The filesystem part runs to the image end at sector 934, leaving no padding behind it.
  EXPECT_EQ(g.tail, (tr::BoundedTail{904 * 2048, 30 * 2048, 934 * 2048, 0}));
  kit::TempDir dir;
  const auto image = (dir / "grown.iso").string();
  write_file(image, g.new_img);

  const std::vector<FsFile> want = moved_files(g);
  // These two entries are spelled out by hand to check the helper as well: the first TOC copy
  // stays at 544, the second goes from 849 to 851.
  EXPECT_EQ(want[0], (FsFile{"/2C_AUDIO/2C_AREA1.TOC", {{544, 7 * 2048}}}));
  EXPECT_EQ(want[1], (FsFile{"/2C_AUDIO/2C_AREA2.TOC", {{851, 7 * 2048}}}));

  // isoinfo reads the ISO 9660 tree, and pycdlib reads both trees, so each tree is checked against
  // the same list.
  EXPECT_EQ(isoinfo_inventory(image), want);
  const auto py = pycdlib_listing(image);
  EXPECT_EQ(py.iso, want);
  EXPECT_EQ(py.udf, want);
  // 7z lists each file with its new size and extracts its bytes from the new
  // place. (It also warns that no anchor lies 256 sectors before the last
  // sector, where this disc has audio; the source image draws the same
  // warning, so its exit code is not the test.)
  const auto seven = kit::run_command("7z l -tudf " + kit::shell_quote(image));
  // The leading slash is dropped to match the path as 7z prints it, and dots are escaped because
  // the path becomes part of a pattern.
  for (const auto& f : want) {
    const std::regex line(fmt::format(R"(\s{}\s+\d+\s+{}\n)", f.extents[0].length,
                                      std::regex_replace(f.path.substr(1), std::regex(R"([.])"), R"(\.)")));
    EXPECT_TRUE(std::regex_search(seven.output, line)) << f.path << "\n" << seven.output;
  }
  // A resized TOC copy, a stereo track and a multichannel TOC together cover the shifts by two and
  // by four sectors.
  for (const std::string path : {"2C_AUDIO/2C_AREA2.TOC", "2C_AUDIO/TRACK002.2CH", "MC_AUDIO/MC_AREA1.TOC"}) {
    const auto out = dir / "x";
    kit::run_command("7z e -y -tudf -o" + kit::shell_quote(out.string()) + " " + kit::shell_quote(image) + " " + path);
    // The e command of 7z drops directories, so the extracted file is found by its base name
    // alone.
    const auto got = read_file(out / name_of(path));
    const auto& f = *std::find_if(want.begin(), want.end(), [&](const FsFile& w) { return w.path == "/" + path; });
    const auto at = g.new_img.begin() + static_cast<std::ptrdiff_t>(std::uint64_t{f.extents[0].start} * 2048);
    // The sizes must match first; the comparison below runs over the extracted bytes only and
    // would accept a file cut short.
    ASSERT_EQ(got.size(), f.extents[0].length) << path;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), at)) << path;
  }
  // The Area TOC file's first sector is the source's sector 849, now at 851.
  EXPECT_EQ(g.new_img[851 * 2048], static_cast<std::uint8_t>(849 * 7));
  // The partition grows from 676 to 680 blocks and the anchor moves from 933 to 937; the integrity
  // and reserve sequences lie in the head and stay at 64 and 48.
  const auto info = kit::run_command("udfinfo " + kit::shell_quote(image));
  ASSERT_EQ(info.exit_code, 0) << info.output;
  for (const std::string s : {"start=257, blocks=680, type=PSPACE", "start=937, blocks=1, type=ANCHOR",
                              "start=64, blocks=1, type=LVID", "start=48, blocks=16, type=RVDS"}) {
    EXPECT_NE(info.output.find(s), std::string::npos) << s << "\n" << info.output;
  }
  // The ISO volume size grows with the disc, from 934 to 938 sectors.
  const auto d = kit::run_command("isoinfo -d -i " + kit::shell_quote(image));
  EXPECT_NE(d.output.find("Volume size is: 938\n"), std::string::npos) << d.output;

  // Every descriptor listed for a checksum passes CRC and tag checksum in
  // the new image, by Python's binascii.crc_hqx.
  std::vector<std::uint64_t> tags;
  for (const auto& c : g.collected.sites.checksums) {
    // Tag offsets were collected in the old image; those in the tail move by four sectors, those
    // in the head stay.
    tags.push_back(c.tag_offset < 904 * 2048 ? c.tag_offset : c.tag_offset + 4 * 2048);
  }
  // Without a minimum, an empty list would let the loop below pass without checking a single
  // descriptor.
  ASSERT_GT(tags.size(), 40u);
  for (const auto& [off, crc_ok, sum_ok] : python_tag_verdicts(image, tags)) {
    EXPECT_TRUE(crc_ok && sum_ok) << "descriptor at byte " << off;
  }

  const auto old_src = ByteSource::memory(g.old_img);
  const auto new_src = ByteSource::memory(g.new_img);
  // The library's own checks have to accept the image that the outside tools have just read.
  EXPECT_TRUE(tr::verify_transformed_output(new_src).has_value());
  const auto anchors = tr::verify_backup_anchors_preserved(old_src, new_src);
  EXPECT_TRUE(anchors.has_value()) << anchors.error().display();
}

// A reserve volume descriptor sequence and an integrity sequence recorded in
// the tail move with it: the anchors and the Logical Volume Descriptor name
// their new sectors, every moved descriptor names its own new sector, and
// the readers accept them there.
TEST(BridgeTransform, VolumeStructuresInTheTailMoveWithIt) {
  require_tools();
  // Both sectors lie in the tail, so the map sends them to 910 and 926.
  const Grown g = grow({.reserve_vds_lsn = 906, .lvid_lsn = 922});
  // Pins the six reserve descriptors to sectors 906 to 911, which the sector numbers below depend
  // on.
  ASSERT_EQ(g.layout.reserve_vds_sectors, (std::vector<std::uint32_t>{906, 907, 908, 909, 910, 911}));
  kit::TempDir dir;
  const auto image = (dir / "grown.iso").string();
  write_file(image, g.new_img);

  // An anchor holds two extents of length and location, so the locations are at bytes 20 and 28.
  // The main sequence stays at 32 because the head does not move.
  for (const std::uint64_t anchor : {256u, 937u}) {
    EXPECT_EQ(le32_at(g.new_img, anchor * 2048 + 20), 32u) << "main sequence named by the anchor at " << anchor;
    EXPECT_EQ(le32_at(g.new_img, anchor * 2048 + 28), 910u) << "reserve sequence named by the anchor at " << anchor;
  }
  // The Logical Volume Descriptor is fourth in its sequence: 32 + 3 = 35 in the main one, 910 + 3
  // = 913 in the moved reserve. Byte 436 is the location half of its integrity sequence extent.
  for (const std::uint64_t lvd : {35u, 913u}) {
    EXPECT_EQ(le32_at(g.new_img, lvd * 2048 + 436), 926u) << "integrity sequence named by the LVD at " << lvd;
  }
  std::vector<std::uint64_t> moved_tags;
  for (std::uint32_t lsn : {906u, 907u, 908u, 909u, 910u, 911u, 922u, 923u}) {
    const std::uint64_t now = lsn + 4;
    // The tag names its own sector at byte 12. That field is covered by the tag checksum, so
    // moving a descriptor means a new checksum even when its body is unchanged.
    EXPECT_EQ(le32_at(g.new_img, now * 2048 + 12), now) << "Tag Location of the descriptor from sector " << lsn;
    moved_tags.push_back(now * 2048);
  }
  // The anchor at 256 stays in place, but its reserve extent changes, so its CRC has to be renewed
  // as well.
  moved_tags.push_back(256 * 2048);
  moved_tags.push_back(937 * 2048);
  for (const auto& [off, crc_ok, sum_ok] : python_tag_verdicts(image, moved_tags)) {
    EXPECT_TRUE(crc_ok && sum_ok) << "descriptor at byte " << off;
  }

  const auto info = kit::run_command("udfinfo " + kit::shell_quote(image));
  // Nothing can be read from the output of a failed run, so the test stops here instead of
  // reporting each missing line.
  ASSERT_EQ(info.exit_code, 0) << info.output;
  for (const std::string s : {"start=910, blocks=16, type=RVDS", "start=926, blocks=1, type=LVID",
                              "start=32, blocks=16, type=MVDS", "start=937, blocks=1, type=ANCHOR"}) {
    EXPECT_NE(info.output.find(s), std::string::npos) << s << "\n" << info.output;
  }
  // pycdlib follows the anchor to the reserve sequence and the LVD to the
  // integrity sequence, and checks every tag it reads.
  const auto py = pycdlib_listing(image);
  // The files lie where they do in the default placement; moving the volume structures must not
  // affect them.
  EXPECT_EQ(py.iso, moved_files(g));
  EXPECT_EQ(py.udf, moved_files(g));

  const auto new_src = ByteSource::memory(g.new_img);
  EXPECT_TRUE(tr::verify_transformed_output(new_src).has_value());
  const auto anchors = tr::verify_backup_anchors_preserved(ByteSource::memory(g.old_img), new_src);
  EXPECT_TRUE(anchors.has_value()) << anchors.error().display();
}

// Only site fields and the checksum bytes of listed descriptors change.
TEST(BridgeTransform, ChangesOnlySiteFieldsAndChecksums) {
  const Grown g = grow();
  // The mask is indexed by old-image offset, the same base the collected sites use.
  std::vector<bool> allowed(g.old_img.size(), false);
  const auto allow = [&](std::uint64_t at, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) allowed[at + i] = true;
  };
  for (const auto& p : g.collected.sites.pointers) {
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          // A both-endian site is written twice, as separate little- and big-endian copies; the
          // other encodings have a single four-byte field.
          if constexpr (std::is_same_v<E, sites::BothEndian32>) {
            allow(e.le_offset, 4);
            allow(e.be_offset, 4);
          } else {
            allow(e.offset, 4);
          }
        },
        p.encoding);
  }
  for (const auto& t : g.collected.sites.toc_lengths) {
    std::visit(
        [&](const auto& f) {
          using F = std::decay_t<decltype(f)>;
          // The ISO data length also exists in both byte orders, while the UDF information length
          // and block count are 64-bit fields of eight bytes.
          if constexpr (std::is_same_v<F, sites::IsoDataLength>) {
            allow(f.le_offset, 4);
            allow(f.be_offset, 4);
          } else {
            allow(f.offset, 8);
          }
        },
        t.field);
  }
  for (const auto& c : g.collected.sites.checksums) {
    // Byte 4 of a tag is its checksum, and bytes 8 and 9 are the CRC of the descriptor body.
    allow(c.tag_offset + 4, 1);
    allow(c.tag_offset + 8, 2);
  }
  std::size_t changed = 0;
  // The head stays in place, so old and new bytes share one offset.
  for (std::size_t i = 0; i < 510 * 2048; ++i) {
    if (g.old_img[i] != g.new_img[i]) {
      ++changed;
      EXPECT_TRUE(allowed[i]) << "head byte " << i;
    }
  }
  // A tail byte is found four sectors later in the new image. The sectors between the windows are
  // left out, as they are plain copies and do not pass through the transform.
  for (std::size_t i = 904 * 2048; i < g.old_img.size(); ++i) {
    if (g.old_img[i] != g.new_img[i + 4 * 2048]) {
      ++changed;
      EXPECT_TRUE(allowed[i]) << "tail byte " << i;
    }
  }
  // Proves that the transform changed something; two equal images would pass the loops above.
  EXPECT_GT(changed, 50u);
}

TEST(BridgeTransform, RemapLsn) {
  tr::LsnMap m;
  // The ten sectors at 544 grow to sixteen, so what began at 554 begins at 560.
  m.spans = {{0, 0, 544, false}, {544, 544, 10, true}, {554, 560, 1000, false}};
  // 600 is 46 sectors into the last span, and 560 + 46 = 606.
  EXPECT_EQ(*m.remap_lsn(600), 606u);
  // The last sector of the first span: its end, 544, already belongs to the next one.
  EXPECT_EQ(*m.remap_lsn(543), 543u);
  // Even the unmoved first sector of a resized span is refused, so a layout has to split off
  // sectors that pointers may name.
  EXPECT_EQ(m.remap_lsn(544).error().display(),
            U + "3c remap: old LSN 544 falls inside a resized region (start 544, 10 sectors) - unexpected FS reference");
  // The last span ends before 554 + 1000 = 1554, so this is the first sector outside the map.
  EXPECT_EQ(m.remap_lsn(1554).error().display(), U + "3c remap: old LSN 1554 is in no region");
  // Its end would be UINT64_MAX - 1 + 5. It goes to the front so that it is met before the span
  // that holds sector 3.
  m.spans.insert(m.spans.begin(), {UINT64_MAX - 1, 0, 5, false});
  EXPECT_EQ(m.remap_lsn(3).error().display(), U + "3c remap: span end overflows u64");
  tr::LsnMap far;
  // Here the span itself is fine, but its new start plus the offset 5 no longer fits 64 bits.
  far.spans = {{0, UINT64_MAX - 1, 10, false}};
  EXPECT_EQ(far.remap_lsn(5).error().display(), U + "3c remap: remapped LSN overflows u64");
}

using sites::BothEndian32;
using sites::SiteKind;
using sites::U32Be;
using sites::U32Le;

// Refusal cases leave the expected bytes out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct WindowCase {
  std::string name;
  // These three and the map are what a row varies; the source, the window and the partition start
  // are the same for all rows.
  sites::SiteLists sites;
  tr::TocLengths lengths;
  tr::LsnMap map;
  std::string want;                   // empty: accepted
  std::vector<std::uint8_t> expect;   // when accepted: the bytes at 100..116 of the window
};

TEST(BridgeTransform, WindowTable) {
  std::vector<std::uint8_t> img(8 * 2048, 0);
  // The type sits in the top two bits, so bytes 104 to 107 read 00 08 00 40, and a new length must
  // leave that 40 standing.
  put32(img, 104, (1u << 30) | 2048);  // an extent length of type 1
  const auto src = ByteSource::memory(img);
  // Sectors 0 to 7 stay and 8 to 107 move up by twelve, so one map gives both moved and unmoved
  // targets.
  tr::LsnMap ident;
  ident.spans = {{0, 0, 8, false}, {8, 20, 100, false}};
  ident.growth = 2;
  tr::LsnMap moved_partition = ident;
  // Sector 2, the partition start passed to each row, now lands at 5, which the transform must
  // refuse.
  moved_partition.spans = {{0, 3, 8, false}};
  // Sets the stereo length only; rows that pass empty lengths test the case in which none is
  // known.
  const auto two = [](std::uint64_t v) {
    tr::TocLengths l;
    l.two_channel = v;
    return l;
  };
  const auto toc = [](sites::TocLengthField f) {
    return sites::TocLengthSite{f, "L", 0, sites::TocFile::TwoChannel};
  };
  // In the accepted rows, 4097 is 0x1001 and needs three blocks of 2048 bytes, while 4096 needs
  // two. A block count is eight bytes wide, so writing it at 100 also clears the extent length
  // preset at 104. In the refused rows, fields at 2044 cross the window end at 2048, the checksum
  // body would end at 116 + 2000 = 2116, and sector 9 maps to 2^32 + 1.
  const std::vector<WindowCase> cases = {
      {"absolute, relative and growing sites",
       {{{U32Le{100}, "a", 9, SiteKind::AbsoluteLsn},
         {U32Be{104}, "b", 5, SiteKind::PartitionBlock},
         {BothEndian32{108, 112}, "c", 700, SiteKind::GrowsWithDisc},
         {U32Le{100}, "unchanged is never written", 0x1234, SiteKind::Unchanged}},
        {},
        {}},
       {}, ident, "",
       // LSN 9 -> 21; block 5 of a partition at 2 is LSN 7 -> 7, block 5; 700 + 2.
       {21, 0, 0, 0, 0, 0, 0, 5, 0xBE, 2, 0, 0, 0, 0, 2, 0xBE}},
      {"lengths: ISO data length, information length",
       {{}, {}, {toc(sites::IsoDataLength{100, 104}), toc(sites::UdfInformationLength{108})}}, two(4097), ident, "",
       {0x01, 0x10, 0, 0, 0, 0, 0x10, 0x01, 0x01, 0x10, 0, 0, 0, 0, 0, 0}},
      {"extent length keeps its type; blocks recorded round up",
       {{}, {}, {toc(sites::UdfExtentLength{104}), toc(sites::UdfBlocksRecorded{108})}}, two(4096), ident, "",
       {0, 0, 0, 0, 0, 0x10, 0, 0x40, 2, 0, 0, 0, 0, 0, 0, 0}},
      {"blocks recorded of 4097 bytes", {{}, {}, {toc(sites::UdfBlocksRecorded{100})}}, two(4097), ident, "",
       {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"partition start moved",
       {{{U32Le{100}, "p", 1, SiteKind::PartitionBlock}}, {}, {}}, {}, moved_partition,
       U + "3c: UDF partition start moved under relayout (2 -> 5); partition-relative remap would use a stale base - "
           "refusing"},
      {"site in a resized region", {{{U32Le{100}, "a", 3, SiteKind::AbsoluteLsn}}, {}, {}}, {},
       tr::LsnMap{{{0, 0, 8, true}}, 0},
       U + "3c remap: old LSN 3 falls inside a resized region (start 0, 8 sectors) - unexpected FS reference"},
      {"site outside the window still fails", {{{U32Le{900000}, "far", 500, SiteKind::AbsoluteLsn}}, {}, {}}, {},
       ident, U + "3c remap: old LSN 500 is in no region"},
      {"value past 32 bits", {{{U32Le{100}, "big", 9, SiteKind::AbsoluteLsn}}, {}, {}}, {},
       tr::LsnMap{{{0, 0, 8, false}, {8, 0x100000000ull, 4, false}}, 0},
       U + "3c: remapped value 4294967297 does not fit u32 (site big)"},
      {"both-byte field straddling the window", {{{BothEndian32{2044, 2048}, "edge", 3, SiteKind::AbsoluteLsn}}, {}, {}},
       {}, ident, U + "3c: both-byte field straddles the region buffer boundary (site edge)"},
      {"no such Area TOC length", {{}, {}, {toc(sites::UdfInformationLength{100})}}, {}, ident,
       U + "3c: the bridge records an Area TOC file whose length the standard ties to 2CH_TOC_Length, but the rebuilt "
           "disc states no such length - refusing to guess it"},
      {"ISO length past 32 bits", {{}, {}, {toc(sites::IsoDataLength{100, 104})}}, two(1ull << 32), ident,
       U + "3c: Area TOC length 4294967296 does not fit the 32-bit field (site L)"},
      {"extent length past 30 bits", {{}, {}, {toc(sites::UdfExtentLength{100})}}, two(1ull << 30), ident,
       U + "3c: Area TOC length 1073741824 exceeds the 30-bit extent length field (site L)"},
      {"64-bit length past the window", {{}, {}, {toc(sites::UdfInformationLength{2044})}}, two(2048), ident,
       U + "3c: 64-bit length at 2044 runs past the region buffer (site L)"},
      {"64-bit count past the window", {{}, {}, {toc(sites::UdfBlocksRecorded{2044})}}, two(2048), ident,
       U + "3c: 64-bit block count at 2044 runs past the region buffer (site L)"},
      {"checksum body past the window", {{}, {{100, 116, 2000}}, {}}, {}, ident,
       U + "3c: checksum body range past region buffer"},
  };
  for (const auto& c : cases) {
    // The window is the first sector, and the partition starts at sector 2, so partition block 5
    // means sector 7.
    auto r = tr::transform_window(src, {0, 2048}, c.sites, c.lengths, c.map, 2);
    // A refused row is done once its message matches, as it has no expected bytes.
    if (!c.want.empty()) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().display(), c.want) << c.name;
      continue;
    }
    // The result is dereferenced below, so a refusal has to end the test here.
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    EXPECT_EQ(std::vector<std::uint8_t>(r->begin() + 100, r->begin() + 116), c.expect) << c.name;
    EXPECT_EQ(img, std::vector<std::uint8_t>(src.read_at(0, img.size()).value())) << "the source is never written";
  }
}

TEST(BridgeTransform, BoundedTailAndCoverage) {
  // The tail covers sectors 100 to 109.
  const tr::Window tail{100 * 2048, 10 * 2048};
  sites::SiteLists s;
  // Without sites the filesystem part is empty, and all ten sectors count as padding.
  EXPECT_EQ(*tr::bounded_fs_tail(tail, 110 * 2048, s), (tr::BoundedTail{100 * 2048, 0, 100 * 2048, 10 * 2048}));
  // The eight-byte field ends 5000 bytes into the tail, which rounds up to three whole sectors,
  // 6144 bytes.
  s.toc_lengths.push_back({sites::UdfInformationLength{100 * 2048 + 4992}, "L", 0, sites::TocFile::TwoChannel});
  EXPECT_EQ(*tr::bounded_fs_tail(tail, 110 * 2048, s), (tr::BoundedTail{100 * 2048, 6144, 100 * 2048 + 6144, 10 * 2048 - 6144}));
  // A field starting before the tail does not count, one in it that ends past it is capped.
  s.pointers.push_back({U32Le{99 * 2048}, "before", 0, SiteKind::AbsoluteLsn});
  // The tag is inside the tail but its body runs 496 bytes past the end, so the length stops at
  // ten sectors.
  s.checksums.push_back({110 * 2048 - 16, 110 * 2048, 496});
  EXPECT_EQ(tr::bounded_fs_tail(tail, 110 * 2048, s)->fs_len, 10u * 2048);
  // The filesystem part now ends at sector 110, past a file of 105 sectors, so the padding would
  // be negative.
  EXPECT_EQ(tr::bounded_fs_tail(tail, 105 * 2048, s).error().display(),
            U + "3c: padding length underflow (fs_end past file length)");

  sites::SiteLists mid;
  // With a head of 2044 bytes only the little-endian copy is inside, and the message names the
  // big-endian one at 2044: both copies have to be covered.
  mid.pointers.push_back({BothEndian32{2040, 2044}, "dirrec@2040.extent", 0, SiteKind::AbsoluteLsn});
  EXPECT_EQ(tr::coverage_guard(mid, {0, 2044}, {8192, 2048}).error().display(),
            U + "3c: pointer site dirrec@2040.extent at byte 2044 falls outside the head and tail FS regions "
                "(unexpected mid-disc FS reference)");
  // Four more bytes of head cover both copies, and an empty tail is no obstacle.
  EXPECT_TRUE(tr::coverage_guard(mid, {0, 2048}, {8192, 0}).has_value());
  sites::SiteLists sum;
  // The tag is in the last 16 bytes of the head, but its body starts at 8192, in the gap before
  // the tail at 10240, so covering the tag alone is not enough.
  sum.checksums.push_back({8192 - 16, 8192, 100});
  EXPECT_EQ(tr::coverage_guard(sum, {0, 8192}, {8192 + 2048, 2048}).error().display(),
            U + "3c: checksum site (tag at byte 8176) falls outside the head and tail FS regions");
  sites::SiteLists len;
  // Byte 5000 lies between the head's end at 4096 and the tail's start at 8192.
  len.toc_lengths.push_back({sites::UdfBlocksRecorded{5000}, "UDF FE /X logical_blocks_recorded", 0, sites::TocFile::TwoChannel});
  EXPECT_EQ(tr::coverage_guard(len, {0, 4096}, {8192, 2048}).error().display(),
            U + "3c: Area TOC length site UDF FE /X logical_blocks_recorded at byte 5000 falls outside the head and "
                "tail FS regions (unexpected mid-disc FS reference)");
}

}  // namespace

}  // namespace fs_transform_test
