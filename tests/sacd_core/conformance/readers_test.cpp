// The shared readers and formatters, and the TOC-block copy comparison's
// span reader and outcome.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "sacd_core/conformance/copy_compare.hpp"
#include "sacd_core/conformance/readers.hpp"
#include "sacd_core/conformance/scan.hpp"

namespace readers_test {

namespace {

namespace checks = sacd_core::conformance::checks;
namespace read = sacd_core::read;
using checks::ByteRead;
using checks::ReaderError;
using fixture::io;
using fixture::undecided;
using read::OpaqueKind;
using read::OpaqueRegion;
using Cause = ReaderError::Cause;

constexpr std::uint64_t S = kit::kSector;

// A ByteRead has three states that the rows must tell apart: an error with its cause, a success
// without a value, and a success with bytes.
ByteRead structure(std::string t) { return std::unexpected(ReaderError{Cause::Structure, std::move(t)}); }
ByteRead read_error(std::string t) { return std::unexpected(ReaderError{Cause::Read, std::move(t)}); }
// Success without a value says there is nothing to examine. It is neither an error nor a region of
// zero bytes.
ByteRead nothing() { return std::optional<checks::Bytes>{}; }
ByteRead bytes(checks::Bytes b) { return std::optional(std::move(b)); }

// Copies whole sectors straight from the built image, so expected bytes do not depend on the
// reader under test. The bounds are not checked: the range must lie inside the image.
kit::Bytes slice(const kit::Bytes& image, std::uint64_t lsn, std::uint64_t sectors) {
  const auto at = image.begin() + static_cast<std::ptrdiff_t>(lsn * S);
  return kit::Bytes(at, at + static_cast<std::ptrdiff_t>(sectors * S));
}

// A hand-built TOC block: an Area TOC sector, then the given regions.
std::vector<read::Region> block_of(std::vector<read::Region> rest) {
  // The Area TOC takes sector 0 of the block, so the first region passed in is reached by pointer
  // 1.
  std::vector<read::Region> block{OpaqueRegion{OpaqueKind::AreaToc, 600 * S, S}};
  for (auto& r : rest) block.push_back(std::move(r));
  return block;
}

struct ListRow {
  std::string name;
  std::vector<read::Region> block;
  // Counted in sectors from the start of the block, not from the start of the disc.
  std::uint16_t pointer;
  bool with_path;
  // Deletes the file while its path is still handed over, which separates a failed open from a
  // missing path.
  bool remove_file;
  ByteRead expected;
  bool reads;  // whether the image was opened
};

TEST(Readers, ListBytesFollowsThePointerToItsRegion) {
  kit::DiscSpec spec = kit::sample_disc();
  const kit::Image img = kit::build(spec);
  const auto& st = img.layout.areas[0];
  // Stops the test before lists[0] is taken from an empty vector.
  ASSERT_FALSE(st.block.lists.empty());
  const auto& index = st.block.lists[0];
  const auto index_bytes = slice(img.bytes, st.toc1 + index.offset, index.sectors);
  auto m = fixture::imaged(img.bytes);
  const auto& toc1 = m.disc.areas[0].toc_1;
  // One byte over the limit, 4,194,304 + 1, to pin the exact boundary. The size error needs an
  // image path: without one the same region yields nothing.
  const OpaqueRegion huge{OpaqueKind::AreaTocList, 700 * S, checks::kMaxListSpan + 1};
  // In the partial-sector row the pad has 2048 + 952 = 3000 bytes, which count as one whole
  // sector. With the Area TOC before it, the list that follows is found at pointer 1 + 1 = 2. A
  // pointer has to meet the start of a list region; landing inside a region, on a typed record or
  // on another kind gives nothing rather than an error.
  const ListRow rows[] = {
      {"the index list of the sample disc", toc1, static_cast<std::uint16_t>(index.offset), true, false,
       bytes(index_bytes), true},
      {"pointer 0", toc1, 0, true, false, nothing(), false},
      {"a pointer inside a region", toc1, static_cast<std::uint16_t>(st.block.track_text + 1), true, false, nothing(),
       false},
      {"a pointer at a typed record", toc1, static_cast<std::uint16_t>(st.block.trl1), true, false, nothing(), false},
      {"an opaque list without an image path", toc1, static_cast<std::uint16_t>(index.offset), false, false, nothing(),
       false},
      {"the image removed", toc1, static_cast<std::uint16_t>(index.offset), true, true, read_error("open failed: NotFound"),
       true},
      {"an empty block", {}, 1, true, false, nothing(), false},
      {"a list held in memory", block_of({read::BytesRegion{OpaqueKind::AreaTocList, {'S', 'A', 'C', 'D'}}}), 1, true,
       false, bytes({'S', 'A', 'C', 'D'}), false},
      {"a partial sector counts down to its whole sectors",
       block_of({read::BytesRegion{OpaqueKind::AreaTocPad, kit::Bytes(S + 952, 0)},
                 read::BytesRegion{OpaqueKind::AreaTocList, {9}}}),
       2, true, false, bytes({9}), false},
      {"bytes of another kind", block_of({read::BytesRegion{OpaqueKind::AreaTocPad, {1}}}), 1, true, false, nothing(),
       false},
      {"a span of 4,194,305 bytes", block_of({huge}), 1, true, false,
       structure("list region is implausibly large (4194305 bytes)"), false},
      {"a span of 4,194,305 bytes without an image path", block_of({huge}), 1, false, false, nothing(), false},
      {"a span past the end of the file", block_of({OpaqueRegion{OpaqueKind::AreaTocList, img.bytes.size(), S}}), 1,
       true, false, read_error("read failed: UnexpectedEof"), true},
  };
  for (const auto& r : rows) {
    // Each row gets its own file because a row may delete it; the parsed disc from the shared
    // image can be reused.
    auto own = fixture::imaged(img.bytes);
    if (r.remove_file) std::filesystem::remove(own.path);
    fixture::ReadLog log;
    const fixture::ConformanceCtx ctx(m.disc, r.with_path ? std::optional(own.path) : std::nullopt, {},
                                      log.observer());
    EXPECT_EQ(checks::lists::list_bytes(ctx, r.block, r.pointer), r.expected) << r.name;
    // An attempt to open counts even if it fails, so the row with the removed image expects 1.
    EXPECT_EQ(ctx.opens(), r.reads ? 1U : 0U) << r.name;
    // Checked in one direction only: the row with the removed image is marked as reading, yet its
    // open fails before a byte can be read.
    if (!r.reads) {
      EXPECT_TRUE(log.reads.empty()) << r.name;
    }
  }
}

TEST(Readers, AccBytesTakesTheFirstAccessList) {
  kit::DiscSpec spec = kit::sample_disc();
  // The order is set explicitly so that the first area's block holds an Access_List; the second
  // area has none and serves the row that expects nothing.
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                        kit::BlockItem::TrackText};
  const kit::Image img = kit::build(spec);
  const auto& st = img.layout.areas[0];
  // Offset 0 is the Area TOC sector itself, so a zero here would mean that the list was not
  // placed.
  ASSERT_NE(st.block.acc, 0U);
  auto m = fixture::imaged(img.bytes);
  const auto& toc1 = m.disc.areas[0].toc_1;
  // The Access_List spans 32 sectors, and the reader must return all of them.
  const auto acc = slice(img.bytes, st.toc1 + st.block.acc, 32);
  struct Row {
    std::string name;
    std::vector<read::Region> block;
    bool with_path;
    ByteRead expected;
  };
  // Bytes held in memory are returned even without a path, whereas an opaque region needs the
  // file. The oversized region is refused for its length, 5,000,000 against a limit of 4,194,304.
  const Row rows[] = {
      {"the Access_List on the disc", toc1, true, bytes(acc)},
      {"an opaque Access_List without an image path", toc1, false, nothing()},
      {"no Access_List", m.disc.areas[1].toc_1, true, nothing()},
      {"held in memory", block_of({read::BytesRegion{OpaqueKind::Acc, {7, 7}}}), false, bytes({7, 7})},
      {"too large", block_of({OpaqueRegion{OpaqueKind::Acc, 0, 5'000'000}}), true,
       structure("Access_List region is implausibly large (5000000 bytes)")},
  };
  for (const auto& r : rows) {
    const fixture::ConformanceCtx ctx(m.disc, r.with_path ? std::optional(m.path) : std::nullopt);
    EXPECT_EQ(checks::access_list::acc_bytes(ctx, r.block), r.expected) << r.name;
  }
}

TEST(Readers, ReaderErrorsBecomeOutcomesByTheirCause) {
  // The cause picks the outcome and the text passes through unchanged: a failed read is an I/O
  // outcome, an implausible structure leaves the check undecided.
  EXPECT_EQ((ReaderError{Cause::Read, "read failed: UnexpectedEof"}.outcome()), io("read failed: UnexpectedEof"));
  EXPECT_EQ((ReaderError{Cause::Structure, "list region is implausibly large (9 bytes)"}.outcome()),
            undecided("list region is implausibly large (9 bytes)"));
}

TEST(Readers, LanguageCodeShown) {
  namespace tc = checks::text_channels;
  // The quoted form appears when both bytes are printable ASCII, with space (0x20) and tilde
  // (0x7E) as the accepted ends. One byte outside is enough for hex alone: 'a' with 0x7F gives
  // $617F.
  const std::pair<std::array<std::uint8_t, 2>, std::string> rows[] = {
      {{0x00, 0x00}, "$0000"},
      {{0xFF, 0x01}, "$FF01"},
      {{'d', 'e'}, "\"de\" ($6465)"},
      {{'E', 'N'}, "\"EN\" ($454E)"},
      {{' ', '~'}, "\" ~\" ($207E)"},
      {{'a', 0x7F}, "$617F"},
  };
  for (const auto& [code, shown] : rows) EXPECT_EQ(tc::language_code_shown(code), shown);
}

TEST(Readers, TwoByteMisfit) {
  namespace tc = checks::text_channels;
  using sacd_core::text::CharSet;
  using M = tc::TwoByteMisfit;
  // The number is the text's length and is set for OddLength alone; the pair is set for Misfit
  // alone. In the second row 0x82A0 fits, so the first bad pair, FF FF, is reported and the later
  // 00 01 is not. Odd length is reported although the leading pair 82 A0 would fit.
  const std::tuple<std::string, CharSet, kit::Bytes, M> rows[] = {
      {"odd length", CharSet::RisShiftJis, {0x82, 0xA0, 0x82}, {M::Kind::OddLength, 3, {}}},
      {"a code Shift_JIS lacks", CharSet::RisShiftJis, {0x82, 0xA0, 0xFF, 0xFF, 0x00, 0x01}, {M::Kind::Misfit, 0, {0xFF, 0xFF}}},
      {"Shift_JIS text", CharSet::RisShiftJis, {0x89, 0xB9, 0x8A, 0x79}, {M::Kind::Fits, 0, {}}},
      {"Big5 text in the Shift_JIS table's place", CharSet::Big5, {0xA4, 0x40}, {M::Kind::Fits, 0, {}}},
      {"an empty text", CharSet::GbChinese, {}, {M::Kind::Fits, 0, {}}},
      {"a single-byte set has no table", CharSet::Iso646, {0x41, 0x42}, {M::Kind::Misfit, 0, {0x41, 0x42}}},
  };
  for (const auto& [name, set, text, expected] : rows) EXPECT_EQ(tc::two_byte_misfit(set, text), expected) << name;
}

TEST(Readers, ScanVerdictAndPrecedence) {
  // The flags are "something was tested" and "something was undecided". Undecided wins over
  // tested; with neither set the check is not applicable, and the text is then ignored.
  EXPECT_EQ(checks::scan_verdict(true, false, "x"), fixture::pass());
  EXPECT_EQ(checks::scan_verdict(false, false, "x"), fixture::na());
  EXPECT_EQ(checks::scan_verdict(false, true, "why"), undecided("why"));
  EXPECT_EQ(checks::scan_verdict(true, true, "why"), undecided("why"));
  using checks::PassNeeds;
  using checks::Scan;
  using checks::Stop;
  // The first undecided text is kept; a stop beats it.
  EXPECT_EQ(checks::run_scan(PassNeeds::Always, [](Scan& s) -> Stop {
              s.undecided("first");
              s.undecided("second");
              return std::nullopt;
            }),
            undecided("first"));
  // A stop returned by the scan is final even after an undecided item, so a proven failure is not
  // hidden by a part that could not be judged.
  EXPECT_EQ(checks::run_scan(PassNeeds::Always, [](Scan& s) -> Stop {
              s.undecided("first");
              return fixture::fail("area 2 breaks it");
            }),
            fixture::fail("area 2 breaks it"));
  // The two modes differ when the scan ends without testing anything: NeedsItem gives not
  // applicable, Always gives a pass.
  EXPECT_EQ(checks::run_scan(PassNeeds::NeedsItem, [](Scan&) -> Stop { return std::nullopt; }), fixture::na());
  EXPECT_EQ(checks::run_scan(PassNeeds::Always, [](Scan&) -> Stop { return std::nullopt; }), fixture::pass());
  // One call of tested() is enough to turn the NeedsItem result into a pass.
  EXPECT_EQ(checks::run_scan(PassNeeds::NeedsItem, [](Scan& s) -> Stop {
              s.tested();
              return std::nullopt;
            }),
            fixture::pass());
}

TEST(CopyCompare, MemberSpanReader) {
  const kit::Image img = kit::build(kit::sample_disc());
  auto m = fixture::imaged(img.bytes);
  fixture::ReadLog log;
  auto file = sacd_core::file::ReadFile::open(m.path);
  ASSERT_TRUE(file.has_value());
  // The observer is attached before the first span is requested, so the log would show a read made
  // for the oversized one.
  file->set_observer(log.observer());
  using sacd_core::conformance::read_member_span;
  EXPECT_EQ(read_member_span(*file, 0, 5'000'000).error(),
            (ReaderError{Cause::Structure, "Area TOC list region is implausibly large (5000000 bytes)"}));
  // The length is judged before the file is touched, so an absurd span costs neither a read nor a
  // buffer of that size.
  EXPECT_TRUE(log.reads.empty());
  EXPECT_EQ(read_member_span(*file, 510 * S, 8), kit::bytes_of("SACDMTOC"));
  // A zero length succeeds with no bytes instead of counting as an error.
  EXPECT_EQ(read_member_span(*file, 510 * S, 0), checks::Bytes{});
  // Four bytes are left and eight are asked for: a short read is an error, not a partial result.
  EXPECT_EQ(read_member_span(*file, img.bytes.size() - 4, 8).error(),
            (ReaderError{Cause::Read, "read failed: UnexpectedEof"}));
}

TEST(CopyCompare, VerdictOutcomes) {
  using sacd_core::conformance::OpaqueVerdict;
  using sacd_core::conformance::opaque_verdict_outcome;
  using K = OpaqueVerdict::Kind;
  // Agreement yields no outcome at all, so the caller can go on to the next area.
  EXPECT_EQ(opaque_verdict_outcome({K::Agree, "", Cause::Read}, 1), std::nullopt);
  // The second argument is the area number, and it prefixes failures. The outcomes for a
  // comparison that could not be made carry their text without it.
  EXPECT_EQ(opaque_verdict_outcome({K::Differ, "the Access_List differs between the copies", Cause::Read}, 2),
            fixture::fail("area 2: the Access_List differs between the copies"));
  EXPECT_EQ(opaque_verdict_outcome({K::CannotCompare, "open failed: NotFound", Cause::Read}, 1),
            io("open failed: NotFound"));
  // With the cause Structure the same verdict kind becomes undecided, where Read above gave an I/O
  // outcome.
  for (const char* text : {"an Area TOC list is held in memory, not on the disc",
                           "an Area TOC block holds a region with no source span",
                           "Area TOC list region is implausibly large (5000000 bytes)"})
    EXPECT_EQ(opaque_verdict_outcome({K::CannotCompare, text, Cause::Structure}, 1), undecided(text));
  EXPECT_EQ(sacd_core::conformance::member_kind_name(OpaqueKind::AreaTocList), "Index_List / Track_WebLink_List");
  EXPECT_EQ(sacd_core::conformance::member_kind_name(OpaqueKind::Igl), "IGL (ISRC/genre list)");
  EXPECT_EQ(sacd_core::conformance::member_kind_name(OpaqueKind::Audio), "");
}

// A one-area DST disc (so its blocks carry an opaque Access_List) with an
// Index_List, both blocks identical on disc.
kit::DiscSpec dst_disc() {
  kit::DiscSpec spec;
  spec.stereo->area_flags = 0;
  // The Access_List has to be in the block, since most of the verdict rows patch, move or replace
  // it.
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Acc, kit::BlockItem::TrackText};
  // The second index, beyond the track's start, is what brings an Index_List into the block;
  // lists.at(0) below throws without one.
  spec.stereo->tracks[0].indexes = {{0, 0, 0}, {0, 10, 0}};
  return spec;
}

// Returns a reference into the block, so assigning to offset or len edits the parsed area in
// place. Only opaque regions match: a member already replaced by a BytesRegion is not found, and
// the throw then fails the test instead of letting a row pass without its edit.
read::OpaqueRegion& member(std::vector<read::Region>& block, OpaqueKind kind) {
  for (auto& r : block)
    if (auto* o = std::get_if<OpaqueRegion>(&r.value); o && o->kind == kind) return *o;
  throw std::logic_error("no such member");
}

TEST(CopyCompare, OpaqueVerdictRows) {
  using sacd_core::conformance::OpaqueVerdict;
  using sacd_core::conformance::toc_a_opaque_verdict;
  using K = OpaqueVerdict::Kind;
  const kit::Image img = kit::build(dst_disc());
  const auto& lay = img.layout.areas[0];
  // Block offsets are in sectors from the start of the TOC copy. The widening cast comes first, so
  // both the sum and the byte offset are computed in 64 bits.
  const std::uint64_t toc2_acc = (std::uint64_t{lay.toc2} + lay.block.acc) * S;
  const std::uint64_t toc2_index = (std::uint64_t{lay.toc2} + lay.block.lists.at(0).offset) * S;
  struct Row {
    std::string name;
    // Changes the image before it is parsed; may be empty.
    std::function<void(kit::Bytes&)> patch_image;
    // Changes the parsed area or the file after parsing, for states a freshly parsed disc would
    // not show; may be empty.
    std::function<void(read::DiscArea&, const std::filesystem::path&)> edit;
    OpaqueVerdict expected;
    // Whether at least one read must reach the file; this pins the shortcuts as well as the
    // verdicts.
    bool reads;
  };
  const OpaqueVerdict agree{};
  const std::string shape =
      "the two copies carry a different set of opaque Area TOC members (Access_List / Index_List / "
      "Track_WebLink_List / IGL / Track_Text)";
  const std::vector<Row> rows = {
      {"identical copies", {}, {}, agree, true},
      {"Access_List differs", [&](kit::Bytes& b) { kit::patch(b, toc2_acc + 100, "X"); }, {},
       {K::Differ, "the Access_List differs between the copies", Cause::Read}, true},
      {"Index_List differs", [&](kit::Bytes& b) { kit::patch(b, toc2_index + 9, "X"); }, {},
       {K::Differ, "the Index_List / Track_WebLink_List differs between the copies", Cause::Read}, true},
      {"same offsets are the same bytes, read nowhere", [&](kit::Bytes& b) { kit::patch(b, toc2_acc + 100, "X"); },
       [](read::DiscArea& a, const std::filesystem::path&) {
         // All three opaque members have to be redirected, because one left at its own offset
         // would still be read. The patched byte in TOC-2 then no longer matters: both copies name
         // the same place on disc.
         for (auto kind : {OpaqueKind::Acc, OpaqueKind::TrackText, OpaqueKind::AreaTocList})
           member(a.toc_2, kind).offset = member(a.toc_1, kind).offset;
       },
       agree, false},
      {"a member missing from TOC-2", {},
       [](read::DiscArea& a, const std::filesystem::path&) {
         // The sets of members are compared before their contents, so the verdict comes without a
         // read.
         std::erase_if(a.toc_2, [](const read::Region& r) { return r.opaque(OpaqueKind::Acc) != nullptr; });
       },
       {K::Differ, shape, Cause::Read}, false},
      // An edit holds the list in memory: it is compared as it will be written.
      {"a member held in memory", {},
       [](read::DiscArea& a, const std::filesystem::path&) {
         // The length stays the same, so the zeros themselves are the difference. The other copy
         // is still on disc, which is why a read is expected.
         for (auto& r : a.toc_2)
           if (const auto* o = r.opaque(OpaqueKind::Acc))
             r = read::BytesRegion{OpaqueKind::Acc, checks::Bytes(static_cast<std::size_t>(o->len), 0)};
       },
       {K::Differ, "the Access_List differs between the copies", Cause::Read}, true},
      {"a member held in memory with the bytes of the other copy", {},
       [&](read::DiscArea& a, const std::filesystem::path&) {
         for (auto& r : a.toc_2)
           if (const auto* o = r.opaque(OpaqueKind::Acc)) {
             // Taken from the unpatched image at the TOC-1 offset, which matches the file because
             // this row has no image patch.
             const auto from = img.bytes.begin() + static_cast<std::ptrdiff_t>(member(a.toc_1, OpaqueKind::Acc).offset);
             r = read::BytesRegion{OpaqueKind::Acc, checks::Bytes(from, from + static_cast<std::ptrdiff_t>(o->len))};
           }
       },
       agree, true},
      {"a span one byte over 4 MiB", {},
       [](read::DiscArea& a, const std::filesystem::path&) {
         // 4 * 1024 * 1024 = 4,194,304, plus one. Both copies get the same length, so a difference
         // in size cannot decide the verdict first.
         member(a.toc_1, OpaqueKind::Acc).len = 4'194'305;
         member(a.toc_2, OpaqueKind::Acc).len = 4'194'305;
       },
       {K::CannotCompare, "Area TOC list region is implausibly large (4194305 bytes)", Cause::Structure}, false},
      {"a streamed tail in a block", {},
       [](read::DiscArea& a, const std::filesystem::path&) { a.toc_2.push_back(read::StreamedTail{}); },
       {K::CannotCompare, "an Area TOC block holds a region with no source span", Cause::Structure}, false},
      {"a removed file", {},
       [](read::DiscArea&, const std::filesystem::path& p) { std::filesystem::remove(p); },
       {K::CannotCompare, "open failed: NotFound", Cause::Read}, false},
      {"a member past the end of the file", {},
       [&](read::DiscArea& a, const std::filesystem::path&) {
         // Only the last sector of the image lies behind this offset, while the Access_List is
         // longer than one sector, so the read runs past the end.
         member(a.toc_2, OpaqueKind::Acc).offset = img.bytes.size() - S;
       },
       {K::CannotCompare, "read failed: UnexpectedEof", Cause::Read}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh copy per row keeps one row's patch out of the next and leaves img.bytes intact for
    // the row that copies from it.
    kit::Bytes bytes = img.bytes;
    if (row.patch_image) row.patch_image(bytes);
    auto m = fixture::imaged(bytes);
    ASSERT_EQ(m.disc.areas.size(), 1U);
    read::DiscArea area = m.disc.areas[0];
    // Runs after parsing and before the comparison, so the parsed area can disagree with the file
    // on purpose.
    if (row.edit) row.edit(area, m.path);
    fixture::ReadLog log;
    EXPECT_EQ(toc_a_opaque_verdict(area, m.path, log.observer()), row.expected);
    // Compares in both directions, so an unexpected read fails the row just as a missing one does.
    // A failed open leaves the log empty, hence false for the removed file.
    EXPECT_EQ(!log.reads.empty(), row.reads);

  }
}

}  // namespace

}  // namespace readers_test
