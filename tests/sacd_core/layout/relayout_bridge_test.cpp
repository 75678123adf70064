// Relayout and the bridge moved with it, on kit images that carry an ISO 9660
// and UDF bridge: an unchanged disc comes back byte for byte, and a disc
// whose Track_Text grew is read back by isoinfo, xorriso, pycdlib and udfinfo
// with every file at its new place.
#include <gtest/gtest.h>

#include "../fs/fs_support.hpp"
#include "kit/bridge.hpp"
#include "layout_support.hpp"
#include "sacd_core/fs/transform.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/bridge_move.hpp"
#include "sacd_core/layout/bridge_repair.hpp"
#include "sacd_core/layout/relayout.hpp"
#include "sacd_core/layout/validate.hpp"

namespace relayout_bridge_test {

namespace {

namespace read = sacd_core::read;
namespace reflow = sacd_core::reflow;
namespace layout = sacd_core::layout;
namespace tr = sacd_core::fs::transform;
using sacd_core::fs::ByteSource;
using sacd_core::fs::FsFile;

constexpr std::uint64_t S = kit::kSector;

// What the tests vary: a second area of six channels, and the pad sectors of the stereo area,
// which decide whether a growing Track_Text has room to expand into.
struct Shape {
  bool two_areas = true;
  std::uint32_t stereo_pad = 0;
};

kit::DiscSpec disc_spec(const Shape& shape) {
  kit::DiscSpec spec = kit::sample_disc();
  if (shape.two_areas) {
    spec.multichannel = kit::AreaSpec{};
    spec.multichannel->channel_count = 6;
    spec.multichannel->area_config = 4;  // 5.1
  }
  spec.stereo->pad_sectors = shape.stereo_pad;
  // Makes room for what the bridge puts at the end. With the tail at sector T the last sector is T
  // + 299, so the backup anchor 256 before it lands at T + 43, behind the start of the reserve
  // sequence at T + 10.
  spec.zero_tail_sectors = 300;
  return spec;
}

// The disc with its bridge: the partition runs to the last sector, backup
// anchors at the last sector and 256 before it, the reserve sequence in the
// tail.
kit::DiscSpec with_bridge(kit::DiscSpec spec, const std::function<void(kit::BridgeSpec&)>& adjust = {}) {
  kit::BridgeSpec bridge = kit::whole_disc_bridge_spec(spec);
  // The sector of the tail comes from planning the disc before the bridge is added, so `spec` must
  // already have its final areas and pads.
  bridge.reserve_vds_lsn = static_cast<std::uint32_t>(kit::plan(spec).layout.tail_lsn) + 10;
  // Runs after the defaults are set and before the bridge is built, so a test can override any of
  // them.
  if (adjust) adjust(bridge);
  auto added = kit::add_bridge(spec, bridge);
  EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
  return spec;
}

// What the bridge of the kit image laid out by `spec` lists, sorted.
std::vector<FsFile> listing(const kit::DiscSpec& spec) {
  std::vector<FsFile> out;
  for (const auto& f : kit::sacd_bridge_spec(kit::plan(spec).layout).files) {
    out.push_back({f.path, {{f.lsn, static_cast<std::uint32_t>(f.length)}}});
  }
  return fs_test::sorted(out);
}

// A failure is recorded but does not stop the test; the path is returned either way, as a string
// for the command line tools.
std::string assemble(const read::Disc& disc, const std::filesystem::path& out) {
  auto r = layout::assemble_leaving_no_partial(layout::compile_layout(disc), out);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
  return out.string();
}

// The byte offsets of every descriptor of both UDF sequences, as udfinfo
// places the sequences.
std::vector<std::uint64_t> sequence_tags(const std::string& image, const std::vector<std::uint8_t>& bytes) {
  const auto info = kit::run_command("udfinfo " + kit::shell_quote(image));
  EXPECT_EQ(info.exit_code, 0) << info.output;
  std::vector<std::uint64_t> tags;
  for (const char* type : {"MVDS", "RVDS"}) {
    const std::string v = fs_test::udfinfo_value(info.output, type);
    EXPECT_FALSE(v.empty()) << type;
    if (v.empty()) continue;
    // The tool prints each sequence as start/length in sectors; a value of 48/16 would mean
    // sectors 48 to 63.
    const std::uint64_t start = std::stoull(v.substr(0, v.find('/'))), n = std::stoull(v.substr(v.find('/') + 1));
    for (std::uint64_t s = start; s < start + n; ++s) {
      // A descriptor starts with a nonzero 16-bit tag identifier, so sectors of the sequence that
      // begin with 0 hold none and are skipped.
      if (fs_test::get16(bytes, s * S) != 0) tags.push_back(s * S);
    }
  }
  return tags;
}

TEST(RelayoutBridge, AnUnchangedDiscComesBackByteForByte) {
  for (const bool two : {false, true}) {
    kit::TempDir dir;
    const auto spec = with_bridge(disc_spec({two, 2}));
    const auto source = dir / "src.iso";
    kit::write(spec, source);
    auto disc = read::import_iso(source);
    ASSERT_TRUE(disc.has_value());
    auto relaid = reflow::relayout_following_the_bridge(source, *disc);
    ASSERT_TRUE(relaid.has_value()) << relaid.error().display();
    // The tail must still be streamed from the source. Having it turned into bytes in memory would
    // leave the output equal, so the comparison of the images below could not notice.
    EXPECT_NE(relaid->tail->get_if<read::StreamedTail>(), nullptr) << "the tail went through the transform";
    const auto out = assemble(*relaid, dir / "out.iso");
    EXPECT_EQ(kit::run_command("cmp " + kit::shell_quote(source.string()) + " " + kit::shell_quote(out)).exit_code, 0)
        << "two areas: " << two;
    EXPECT_TRUE(layout::validate_layout(layout::compile_layout(*relaid).regions).empty());
    auto repaired = reflow::repair_bridge_toc_lengths(*disc);
    ASSERT_TRUE(repaired.has_value()) << repaired.error().display();
    // The flag tells whether the repair changed anything; a bridge with the right lengths must
    // report false.
    EXPECT_FALSE(repaired->second) << "two areas: " << two;
  }
}

const std::string U = "unrecognised file-system layout (refusing to guess): ";

// `patch` changes the image before it is imported, `edit` changes the imported disc afterwards.
// `want` is matched as a prefix, so it may stop before the counts that depend on the disc.
struct TransformRefusal {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> patch;
  std::function<void(read::Disc&)> edit;
  std::string want;
};

TEST(RelayoutBridge, TransformRefusals) {
  // Recording the primary volume descriptor a second time at sector 17 gives the rows a copy to
  // spoil. It also means that a patch aimed at a later check has to change both alike.
  const auto spec = with_bridge(disc_spec({true, 2}), [](kit::BridgeSpec& b) { b.pvd_recorded_twice = true; });
  const std::uint64_t pvd = 16 * S, copy = 17 * S;
  const auto nothing = [](read::Disc&) {};
  const auto unpatched = [](std::vector<std::uint8_t>&) {};
  // The first rows patch the volume descriptors. The last three edit the disc so that it no longer
  // matches its source: the tail region is missing, it has another kind, or the last TOC-2 region
  // of the first area is a sector shorter.
  const std::vector<TransformRefusal> cases = {
      {"type-2 descriptor at 17", [&](auto& b) { b[copy] = 2; }, nothing,
       U + "ISO9660 volume descriptor set has an unhandled descriptor type 2 at logical sector 17 (refusing - it would "
           "carry FS addresses we do not remap)"},
      {"a differing PVD copy", [&](auto& b) { b[copy + 1000] ^= 1; }, nothing,
       U + "ISO9660: the primary volume descriptor is recorded again at logical sector 17, and that copy differs from "
           "the one at sector 16 - refusing: which of the two is right cannot be known"},
      {"no terminator within 64",
       [&](auto& b) {
         // Copies the type byte and the five-byte identifier of the primary descriptor over
         // sectors 17 to 79, which also overwrites the terminator. With sector 16 that makes 64
         // descriptors in a row without an end.
         for (std::uint64_t s = 17; s < 80; ++s) std::copy_n(b.begin() + pvd, 6, b.begin() + s * S);
       },
       nothing,
       U + "ISO9660 volume descriptor set has no terminator within 64 descriptors (logical sectors 16..=79) - "
           "refusing"},
      {"block size 4096",
       [&](auto& b) {
         // ISO 9660 stores the block size twice, low byte first and then high byte first, so 4096
         // (0x1000) is 00 10 10 00 from offset 128. Both descriptors get it, or the refusal of a
         // differing copy would come into play.
         for (const auto d : {pvd, copy}) b[d + 129] = 0x10, b[d + 130] = 0x10, b[d + 128] = 0, b[d + 131] = 0;
       },
       nothing,
       U + "ISO9660 logical block size 4096 is not a power of two between 512 and 2048 (ECMA-119 2nd ed. §6.2.2 / "
           "6th ed. §7.2.2)"},
      {"a path table of 1,048,577 bytes",
       [&](auto& b) {
         for (const auto d : {pvd, copy}) {
           // One byte above the limit: 1048577 is 0x00100001, written low byte first at 132 and
           // high byte first at 136, in both descriptors.
           fs_test::put32(b, d + 132, 1048577);
           b[d + 136] = 0, b[d + 137] = 0x10, b[d + 138] = 0, b[d + 139] = 1;
         }
       },
       nothing, U + "ISO9660 path table claims 1048577 bytes, above the 1048576-byte limit"},
      {"region count", unpatched, [](read::Disc& d) { d.tail.reset(); },
       U + "3c remap: region count changed under relayout ("},
      {"kind change", unpatched,
       [](read::Disc& d) { d.tail = read::Region{read::BytesRegion{read::OpaqueKind::AreaTocPad, {}}}; },
       U + "3c remap: region "},
      {"shrink", unpatched, [](read::Disc& d) { std::get<read::OpaqueRegion>(d.areas[0].toc_2.back().value).len -= S; },
       U + "3c remap: disc shrank under relayout ("},
  };
  for (const auto& c : cases) {
    kit::TempDir dir;
    const auto source = dir / "src.iso";
    auto bytes = kit::build(spec).bytes;
    c.patch(bytes);
    kit::save(bytes, source);
    auto disc = read::import_iso(source);
    ASSERT_TRUE(disc.has_value()) << c.name;
    c.edit(*disc);
    // Taken after the edit, so the comparison below shows what the refused transform did and not
    // what the row did.
    const read::Disc kept = *disc;
    auto r = reflow::transform_bridge_into(source, *disc);
    ASSERT_FALSE(r.has_value()) << c.name;
    const auto* fs = r.error().get_if<reflow::ReflowError::FsTransform>();
    ASSERT_NE(fs, nullptr) << c.name << ": " << r.error().display();
    // The layout refusals name counts of this disc; their texts are pinned
    // on hand-made layouts elsewhere.
    EXPECT_TRUE(fs->error.display().starts_with(c.want)) << c.name << ": " << fs->error.display();
    EXPECT_EQ(*disc, kept) << c.name;
    // The source is only an input; a refusal must leave the file as it was saved.
    EXPECT_EQ(fs_test::read_file(source), bytes) << c.name;
  }
}

TEST(RelayoutBridge, ATocFileLengthTheBridgeGotWrongIsRepaired) {
  fs_test::require_tools();
  const auto right = disc_spec({true, 2});
  const auto spec = with_bridge(right, [](kit::BridgeSpec& b) {
    for (auto& f : b.files) {
      // The bridge lists this TOC file one sector too short while the disc itself is laid out
      // correctly. `right` is passed by value and keeps describing the proper lengths for the
      // checks below.
      if (f.path == "/2C_AUDIO/2C_AREA2.TOC") f.length -= S;
    }
  });
  kit::TempDir dir;
  const auto source = dir / "src.iso";
  kit::write(spec, source);
  auto disc = read::import_iso(source);
  ASSERT_TRUE(disc.has_value());
  const auto listed = fs_test::isoinfo_inventory(source.string());
  // Guards the test itself: if the readers already reported the right lengths, the repair would
  // have nothing to prove.
  ASSERT_NE(listed, listing(right)) << "the bridge starts out wrong";
  auto repaired = reflow::repair_bridge_toc_lengths(*disc);
  ASSERT_TRUE(repaired.has_value()) << repaired.error().display();
  EXPECT_TRUE(repaired->second);
  const auto image = assemble(repaired->first, dir / "out.iso");
  EXPECT_EQ(fs_test::isoinfo_inventory(image), listing(right));
  // A bridge names its files in both ISO 9660 and UDF, so the corrected length has to appear in
  // both trees.
  const auto py = fs_test::pycdlib_listing(image);
  EXPECT_EQ(py.iso, listing(right));
  EXPECT_EQ(py.udf, listing(right));
}

// A descriptor of `bytes` at `sector` whose CRC is wrong and whose tag
// checksum is right.
void break_crc(std::vector<std::uint8_t>& bytes, std::uint64_t sector) {
  const std::uint64_t t = sector * S;
  // Bytes 8 and 9 of a UDF tag hold the descriptor CRC; the XOR with a nonzero value is sure to
  // change it.
  bytes[t + 8] ^= 0x5A;
  unsigned sum = 0;
  // The tag checksum is the sum of the 16 tag bytes without byte 4, where it is stored, cut to 8
  // bits: a sum of 0x1F3 is stored as 0xF3. It has to be redone because the changed CRC byte is
  // part of the sum.
  for (int i = 0; i < 16; ++i) sum += i == 4 ? 0 : bytes[t + i];
  bytes[t + 4] = static_cast<std::uint8_t>(sum);
}

TEST(RelayoutBridge, UdfDescriptorCrcRepairs) {
  // The reserve sequence at sector 48 of the head, and one in the tail.
  for (const bool in_head : {true, false}) {
    kit::BridgeLayout where;
    auto spec = disc_spec({true, 2});
    const kit::Layout laid = kit::plan(spec).layout;
    spec = with_bridge(spec, [&](kit::BridgeSpec& b) {
      if (in_head) b.reserve_vds_lsn = 48;
      where = *kit::build_bridge(b);
    });
    kit::TempDir dir;
    const auto source = dir / "src.iso";
    auto bytes = kit::build(spec).bytes;
    const auto good = bytes;
    const std::uint64_t broken = where.reserve_vds_sectors.at(2);
    // Confirms that the damaged descriptor really lies in the head or in the tail, as the round
    // intends.
    EXPECT_EQ(broken >= laid.tail_lsn, !in_head);
    break_crc(bytes, broken);
    kit::save(bytes, source);
    auto disc = read::import_iso(source);
    ASSERT_TRUE(disc.has_value());
    auto r = reflow::repair_udf_descriptor_crcs(*disc);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    if (!in_head) {
      // A bad CRC in the tail is not repaired: the call succeeds, lists no sectors and returns the
      // disc unchanged.
      EXPECT_TRUE(r->second.empty());
      EXPECT_EQ(r->first, *disc);
      continue;
    }
    EXPECT_EQ(r->second, std::vector<std::uint64_t>{broken});
    // The repaired head is carried as bytes in place of a reference to the source. It starts at
    // byte 0 of the image, so it can be compared directly with the image as it was before the
    // damage.
    const auto* head = r->first.master.front().get_if<read::BytesRegion>();
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(std::equal(head->bytes.begin(), head->bytes.end(), good.begin())) << "the descriptor is as written";
  }
  // No bridge, or an anchor that does not parse: the disc as it was.
  for (const bool bridge : {false, true}) {
    kit::TempDir dir;
    const auto source = dir / "src.iso";
    auto bytes = kit::build(bridge ? with_bridge(disc_spec({true, 2})) : disc_spec({true, 2})).bytes;
    // Clears the anchor at sector 256 and leaves the backup anchors near the end of the image in
    // place. The repair still succeeds without touching the disc.
    if (bridge) std::fill_n(bytes.begin() + 256 * S, S, 0);
    kit::save(bytes, source);
    auto disc = read::import_iso(source);
    ASSERT_TRUE(disc.has_value());
    auto r = reflow::repair_udf_descriptor_crcs(*disc);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_TRUE(r->second.empty());
    EXPECT_EQ(r->first, *disc);
    if (!bridge) {
      auto lengths = reflow::repair_bridge_toc_lengths(*disc);
      ASSERT_TRUE(lengths.has_value());
      EXPECT_FALSE(lengths->second);
      EXPECT_EQ(lengths->first, *disc);
    }
  }
}

// What one growth run leaves behind for the checks. It owns the temporary directory, so the images
// stay on disk while the outside readers open them.
struct Grown {
  kit::TempDir dir;
  std::filesystem::path source;
  std::string image;
  read::Disc before;
  std::vector<std::uint8_t> old_bytes, new_bytes;
};

// Returns void because the fatal assertions used here need that. They leave only this function, so
// each caller has to check for a fatal failure before it uses `g`.
void grow_and_write(Grown& g, const Shape& shape, bool from_pad) {
  const auto spec = with_bridge(disc_spec(shape));
  g.source = g.dir / "src.iso";
  kit::write(spec, g.source);
  auto disc = read::import_iso(g.source);
  ASSERT_TRUE(disc.has_value());
  // Copied before the growth, since the next step changes the disc in place and the tests need the
  // old audio offsets.
  g.before = *disc;
  layout_test::grow_track_text(*disc, 0, 7, from_pad);
  auto relaid = reflow::relayout_following_the_bridge(g.source, *disc);
  ASSERT_TRUE(relaid.has_value()) << relaid.error().display();
  g.image = assemble(*relaid, g.dir / "grown.iso");
  g.old_bytes = fs_test::read_file(g.source);
  g.new_bytes = fs_test::read_file(g.image);
}

TEST(RelayoutBridge, AGrownTrackTextMovesEveryFileOfTheBridge) {
  fs_test::require_tools();
  Grown g;
  grow_and_write(g, {true, 0}, false);
  if (HasFatalFailure()) return;
  auto grown_spec = disc_spec({true, 0});
  // The expected listing comes from planning a disc that had the longer Track_Text from the start,
  // so the moved bridge has to match one that was never moved.
  grown_spec.stereo->track_text_sectors += 7;
  const auto want = listing(grown_spec);
  EXPECT_EQ(fs_test::isoinfo_inventory(g.image), want);
  const auto py = fs_test::pycdlib_listing(g.image);
  EXPECT_EQ(py.iso, want);
  EXPECT_EQ(py.udf, want);
  for (const auto& [path, extents] : fs_test::xorriso_extents(g.image)) {
    const auto f = std::find_if(want.begin(), want.end(), [&](const FsFile& w) { return w.path == path; });
    ASSERT_NE(f, want.end()) << path;
    ASSERT_EQ(extents.size(), 1u) << path;
    EXPECT_EQ(extents[0].first, f->extents[0].start) << path;
  }
  // The addresses inside the descriptors change with the move, so both the CRC and the tag
  // checksum must have been redone. An independent script checks them in both sequences.
  for (const auto& [off, crc_ok, sum_ok] : fs_test::python_tag_verdicts(g.image, sequence_tags(g.image, g.new_bytes))) {
    EXPECT_TRUE(crc_ok) << off;
    EXPECT_TRUE(sum_ok) << off;
  }
  const auto d = kit::run_command("isoinfo -d -i " + kit::shell_quote(g.image));
  // Track_Text grows by 7 sectors in TOC-1 and by 7 in TOC-2, which makes the volume 14 sectors
  // longer.
  EXPECT_NE(d.output.find(fmt::format("Volume size is: {}\n", g.old_bytes.size() / S + 14)), std::string::npos)
      << d.output;
  const auto checked = tr::verify_transformed_output(ByteSource::memory(g.new_bytes));
  EXPECT_TRUE(checked.has_value()) << checked.error().display();
  auto again = read::import_iso(g.image);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(layout::validate_layout(layout::compile_layout(*again).regions).empty());
  // The audio of each area is the source's, at its new place.
  ASSERT_EQ(again->areas.size(), g.before.areas.size());
  for (std::size_t i = 0; i < g.before.areas.size(); ++i) {
    const auto& was = g.before.areas[i].audio;
    const auto& is = again->areas[i].audio;
    ASSERT_EQ(is.len, was.len);
    // The audio of the first area lies behind its TOC-1 only and moves by 7 sectors. The second
    // area comes after both TOC blocks of the first and moves by 14.
    EXPECT_EQ(is.offset, was.offset + (i == 0 ? 7 : 14) * S);
    EXPECT_TRUE(std::equal(g.old_bytes.begin() + static_cast<std::ptrdiff_t>(was.offset),
                           g.old_bytes.begin() + static_cast<std::ptrdiff_t>(was.offset + was.len),
                           g.new_bytes.begin() + static_cast<std::ptrdiff_t>(is.offset)))
        << "area " << i;
  }
}

TEST(RelayoutBridge, GrowthIntoThePadsKeepsTheVolumeSizeAndEveryAddress) {
  fs_test::require_tools();
  Grown g;
  // With 9 pad sectors there is room for the 7 that the text gains, so the growth is taken out of
  // the pads and nothing behind them moves.
  grow_and_write(g, {true, 9}, true);
  if (HasFatalFailure()) return;
  ASSERT_EQ(g.new_bytes.size(), g.old_bytes.size());
  // Of the 9 pad sectors 9 - 7 = 2 are left, so the expected disc is planned with a pad of 2 and
  // the longer Track_Text.
  auto grown_spec = disc_spec({true, 2});
  grown_spec.stereo->track_text_sectors += 7;
  const auto want = listing(grown_spec);
  EXPECT_EQ(fs_test::isoinfo_inventory(g.image), want);
  EXPECT_EQ(fs_test::isoinfo_inventory(g.source.string()).size(), want.size());
  const auto d = kit::run_command("isoinfo -d -i " + kit::shell_quote(g.image));
  EXPECT_NE(d.output.find(fmt::format("Volume size is: {}\n", g.old_bytes.size() / S)), std::string::npos) << d.output;
  const auto checked = tr::verify_transformed_output(ByteSource::memory(g.new_bytes));
  EXPECT_TRUE(checked.has_value()) << checked.error().display();
}

}  // namespace

}  // namespace relayout_bridge_test
