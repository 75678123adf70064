// The importer's typed pass over kit images: every record is typed, every
// typed record re-emits the bytes it came from, and a record that does not
// parse stays opaque while the import still covers the file exactly.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/image/read.hpp"

namespace read_typed_test {

using namespace sacd_core;
using read::Disc;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;

namespace {

constexpr std::uint64_t S = kit::kSector;

// The pointer does not own its region: it refers into the Disc or into the audio vector given to
// placed(), so both must outlive it.
struct Placed {
  const Region* region;
  std::uint64_t offset;
};

// Lays the regions end to end in disc order: master, then for each area its first TOC, audio,
// post-audio and second TOC, then the tail. The returned pointers refer to elements of the
// caller's audio vector, which is cleared on entry, so reusing it invalidates an earlier result.
std::vector<Placed> placed(const Disc& d, std::vector<Region>& audio) {
  std::vector<const Region*> all;
  audio.clear();
  // Exactly one audio region is added per area, so this capacity is enough. Without it a later
  // emplace_back could reallocate and leave the addresses taken from audio.back() dangling.
  audio.reserve(d.areas.size());
  for (const auto& r : d.master) all.push_back(&r);
  for (const auto& a : d.areas) {
    for (const auto& r : a.toc_1) all.push_back(&r);
    audio.emplace_back(a.audio);
    all.push_back(&audio.back());
    for (const auto& r : a.post_audio) all.push_back(&r);
    for (const auto& r : a.toc_2) all.push_back(&r);
  }
  if (d.tail) all.push_back(&*d.tail);
  std::vector<Placed> out;
  std::uint64_t pos = 0;
  for (const Region* r : all) {
    // The offset is summed from the lengths alone, not taken from the region, so one wrong
    // byte_len() shifts each region behind it.
    out.push_back({r, pos});
    pos += r->byte_len();
  }
  return out;
}

// The emitted bytes of a typed region; nothing for an untyped one.
std::optional<std::vector<std::uint8_t>> emitted(const Region& r) {
  if (r.get_if<OpaqueRegion>() || r.get_if<read::BytesRegion>() || r.get_if<read::StreamedTail>())
    return std::nullopt;
  if (const auto* m = r.get_if<read::MasterTextRegion>()) return m->content.emit().value();
  return std::visit(
      [](const auto& rec) -> std::optional<std::vector<std::uint8_t>> {
        // Decided at compile time for each alternative of the variant: one without emit() takes
        // the nullopt branch, and the record types need not be listed.
        if constexpr (requires { rec.emit(); }) {
          return rec.emit().value();
        } else {
          return std::nullopt;
        }
      },
      r.value);
}

bool is_record_kind(OpaqueKind k) {
  // Opaque regions of these kinds are records left unparsed. Other opaque kinds are not reported,
  // but their offset and length are still checked.
  return k == OpaqueKind::MasterToc || k == OpaqueKind::MasterText || k == OpaqueKind::AreaToc ||
         k == OpaqueKind::Trl1 || k == OpaqueKind::Trl2 || k == OpaqueKind::Igl || k == OpaqueKind::TrackText;
}

struct Imported {
  Disc disc;
  kit::Bytes bytes;
};

// A failed import marks the test as failed and yields a default Disc, so a caller has to look at
// areas before it indexes master.
Imported import_image(const kit::Bytes& bytes) {
  kit::TempDir dir;
  kit::save(bytes, dir / "i.iso");
  auto d = read::import_iso(dir / "i.iso");
  EXPECT_TRUE(d.has_value());
  return {d ? std::move(*d) : Disc{}, bytes};
}

// Checks coverage and that every typed region re-emits its source bytes;
// returns the opaque record regions left (kind and LSN).
std::vector<std::pair<OpaqueKind, std::uint64_t>> check_typed(const Imported& im) {
  std::vector<Region> audio;
  std::vector<std::pair<OpaqueKind, std::uint64_t>> opaque_records;
  std::uint64_t end = 0;
  for (const auto& [r, offset] : placed(im.disc, audio)) {
    end = offset + r->byte_len();
    if (const auto* o = r->get_if<OpaqueRegion>()) {
      EXPECT_EQ(o->offset, offset);
      if (is_record_kind(o->kind)) opaque_records.emplace_back(o->kind, offset / S);
      continue;
    }
    auto out = emitted(*r);
    if (!out) continue;
    EXPECT_EQ(out->size(), r->byte_len()) << r->kind_label();
    EXPECT_TRUE(std::equal(out->begin(), out->end(), im.bytes.begin() + static_cast<std::ptrdiff_t>(offset)))
        << r->kind_label() << " at LSN " << offset / S;
  }
  // The regions follow each other from byte 0, so the last end equals the file size only if the
  // lengths add up to the whole image.
  EXPECT_EQ(end, im.bytes.size());
  return opaque_records;
}

kit::MasterStrings master_strings(std::string title) {
  kit::MasterStrings m{};
  m[0] = std::move(title);
  m[1] = "Artist";
  m[8] = "Disc title";
  return m;
}

// Builds n text channels with one character set code, in the master and the stereo area alike.
// Code 2 is ISO 8859-1 and code 3 Shift JIS. Only track 0 receives text, one list of items per
// channel.
kit::DiscSpec with_channels(std::size_t n, std::uint8_t code = 2) {
  kit::DiscSpec d;
  d.master.channels.entries.assign(n, kit::TextChannel{"en", code});
  d.stereo->channels.entries.assign(n, kit::TextChannel{"en", code});
  for (std::size_t c = 0; c < n; ++c) {
    d.master.texts.push_back(master_strings("Album " + std::to_string(c)));
    d.stereo->area_text.push_back({"Description", "Copyright"});
    d.stereo->tracks[0].text.push_back({{1, "Title"}, {0x82, "Performer phonetic"}});
  }
  // A Track Text without entries needs at least two sectors (its heap would
  // start at 0x1000); a one-sector one stays opaque (see below).
  if (n == 0) d.stereo->track_text_sectors = 2;
  return d;
}

}  // namespace

TEST(ImportTyped, EveryRecordOfKitImagesIsTypedAndReEmitsItsBytes) {
  std::vector<std::pair<std::string, kit::DiscSpec>> specs;
  specs.emplace_back("sample", kit::sample_disc());
  for (std::size_t n = 0; n <= 8; ++n) specs.emplace_back("text channels " + std::to_string(n), with_channels(n));
  {
    kit::DiscSpec d = with_channels(2);
    d.stereo->tracks.clear();
    d.stereo->track_text_sectors = 2;
    specs.emplace_back("no tracks", d);
  }
  {
    kit::DiscSpec d;
    d.stereo->tracks.assign(255, kit::TrackSpec{});
    for (std::size_t t = 0; t < 255; ++t) {
      d.stereo->tracks[t].sectors = 1;
      // Adding 10000 keeps the number at five digits, so each code has twelve characters: t = 7
      // gives USABC1210007.
      d.stereo->tracks[t].isrc = "USABC12" + std::to_string(10000 + t);
      d.stereo->tracks[t].genre_table = 1;
      d.stereo->tracks[t].genre_index = static_cast<std::uint16_t>(1 + t % 29);
      d.stereo->tracks[t].text = {{{1, "T" + std::to_string(t)}}};
    }
    // Each title of two to four characters makes an entry of 4 + 8 = 12 bytes. The 255 entries
    // need 3060 bytes, more than one 2048-byte sector holds.
    d.stereo->track_text_sectors = 3;
    specs.emplace_back("255 tracks", d);
  }
  for (std::uint8_t sectors : {1, 3, 32}) {
    kit::DiscSpec d = with_channels(1);
    d.stereo->track_text_sectors = sectors;
    specs.emplace_back("track text sectors " + std::to_string(sectors), d);
  }
  {
    // double-byte channels: RIS 506 and Big5 texts with two-byte terminators
    kit::DiscSpec d;
    d.master.channels.entries = {{"ja", 3}, {"zh", 6}};
    d.master.texts = {master_strings("\x82\xa0\x82\xa2"), master_strings("\xa4\x40\xa4\x41")};
    d.multichannel = kit::AreaSpec{};
    for (auto* a : {&*d.stereo, &*d.multichannel}) {
      a->channels.entries = d.master.channels.entries;
      a->area_text = {{"\x82\xa0", ""}, {"\xa4\x40", "\xa4\x41"}};
      a->tracks[0].text = {{{1, "\x82\xa0\x82\xa2"}}, {{1, "\xa4\x40"}, {4, "\xa4\x41\xa4\x42"}}};
    }
    d.multichannel->channel_count = 6;
    specs.emplace_back("double-byte", d);
  }
  for (const auto& [name, spec] : specs) {
    SCOPED_TRACE(name);
    const Imported im = import_image(kit::build(spec).bytes);
    ASSERT_FALSE(im.disc.areas.empty());
    EXPECT_TRUE(check_typed(im).empty());
    EXPECT_TRUE(im.disc.master[1].get_if<master_toc::MasterToc>());
    const auto* primary = im.disc.master[2].get_if<read::MasterTextRegion>();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->copy, read::MasterTextCopy::Primary);
    // Entry 12 is a text of the next master copy, ten regions after the primary one; the copy tag
    // tells them apart.
    EXPECT_EQ(im.disc.master[12].get_if<read::MasterTextRegion>()->copy, read::MasterTextCopy::Mirror1);
    EXPECT_EQ(im.disc.master[12].kind_label(), "master text (typed)");
  }
}

// A Track Text is parsed with a track count and character sets handed in from outside. Three
// tracks and code 3 show that they come from the area's own TOC.
TEST(ImportTyped, RecordsAreReadWithTheirOwnAreaToc) {
  kit::DiscSpec d = with_channels(2, 3);
  d.stereo->tracks.assign(3, kit::TrackSpec{});
  d.stereo->tracks[2].text = {{{1, "\x82\xa0"}}, {}};
  d.stereo->tracks[1].isrc = "usabc1234567";
  const Imported im = import_image(kit::build(d).bytes);
  const auto& toc_1 = im.disc.areas.at(0).toc_1;
  const auto* atoc = toc_1.at(0).get_if<area_toc::AreaToc>();
  ASSERT_NE(atoc, nullptr);
  EXPECT_EQ(atoc->track_count, 3);
  const track_text::TrackText* tt = nullptr;
  const igl::IsrcGenreList* list = nullptr;
  for (const auto& r : toc_1) {
    if (auto* t = r.get_if<track_text::TrackText>()) tt = t;
    if (auto* g = r.get_if<igl::IsrcGenreList>()) list = g;
  }
  ASSERT_TRUE(tt && list);
  EXPECT_EQ(tt->charsets, (std::vector<text::CharSet>{text::CharSet::RisShiftJis, text::CharSet::RisShiftJis}));
  // Channel and track count from 0, so this is the third track. The bytes 82 A0 give U+3042 only
  // when decoded as Shift JIS, the set named by the Area TOC.
  EXPECT_EQ(*tt->read_entry_field_decoded(0, 2, track_text::TrackField::Title, tt->charsets[0], 0), "\u3042");
  EXPECT_EQ(list->read_isrc(1), "USABC1234567");
}

// Each case damages a fresh copy of one good image and names the records that must stay opaque, by
// kind and LSN. The others must still re-emit their bytes.
TEST(ImportTyped, RecordsThatDoNotParseStayOpaque) {
  kit::DiscSpec spec = with_channels(1);
  spec.stereo->track_text_sectors = 3;
  const kit::Image base = kit::build(spec);
  // Refers into base, and the damage functions capture it by reference, so base has to stay alive
  // until the loop is done.
  const kit::AreaLayout& a = base.layout.areas.at(0);
  const std::uint64_t toc1 = a.toc1, toc2 = a.toc2;
  const std::uint64_t tt1 = toc1 + a.block.track_text, tt2 = toc2 + a.block.track_text;
  using K = OpaqueKind;
  struct Case {
    std::string name;
    std::function<void(kit::Bytes&)> damage;
    std::vector<std::pair<K, std::uint64_t>> opaque;
  };
  std::vector<Case> cases = {
      {"second Master TOC copy without its signature",
       [](kit::Bytes& b) { kit::patch(b, 520 * S, "SACDMTOX"); },
       {{K::MasterToc, 520}}},
      {"TOC-2 Area TOC without its signature: its lists stay opaque too",
       [&](kit::Bytes& b) { kit::patch(b, toc2 * S, "NOTATOC!"); },
       {{K::AreaToc, toc2},
        {K::Trl1, toc2 + a.block.trl1},
        {K::Trl2, toc2 + a.block.trl2},
        {K::Igl, toc2 + a.block.igl},
        {K::TrackText, tt2}}},
      {"track text pointer inside the pointer table",
       [&](kit::Bytes& b) { kit::patch(b, tt1 * S + 8, kit::be16(4)); },
       {{K::TrackText, tt1}}},
      // nine declared channels of 255 tracks need a pointer table beyond the
      // empty heap start: the block parses but would not emit, so it stays opaque
      {"track text that cannot re-emit",
       [&](kit::Bytes& b) {
         // Byte 80 takes the channel count and byte 69 the track count. Each TOC copy is read with
         // its own Area TOC, so both are patched.
         for (std::uint64_t toc : {toc1, toc2}) {
           kit::patch(b, toc * S + 80, kit::Bytes{9});
           kit::patch(b, toc * S + 69, kit::Bytes{255});
         }
         // Zeroing bytes 8 to 4095 clears the pointers, and the heap of a block without entries
         // starts at 4096. The table would end at 8 + 2 * 9 * 255 = 4598, past that start but
         // still inside the three sectors.
         for (std::uint64_t tt : {tt1, tt2}) kit::patch(b, tt * S + 8, kit::Bytes(4088, 0));
       },
       {{K::TrackText, tt1}, {K::TrackText, tt2}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit::Bytes bytes = base.bytes;
    c.damage(bytes);
    const Imported im = import_image(bytes);
    ASSERT_EQ(im.disc.areas.size(), 1u);
    auto left = check_typed(im);
    // Both lists are put in LSN order, so a case may name its records in another order.
    std::sort(left.begin(), left.end(), [](auto& x, auto& y) { return x.second < y.second; });
    std::sort(c.opaque.begin(), c.opaque.end(), [](auto& x, auto& y) { return x.second < y.second; });
    EXPECT_EQ(left, c.opaque);
  }
}

TEST(ImportTyped, OneSectorTrackTextWithoutEntriesStaysOpaque) {
  kit::DiscSpec spec = with_channels(1);
  // Removes the text that with_channels gave the track. An empty heap would start at 4096, but a
  // one-sector block ends at 2048, so the copy in each TOC stays opaque.
  spec.stereo->tracks[0].text.clear();
  const kit::Image img = kit::build(spec);
  const kit::AreaLayout& a = img.layout.areas.at(0);
  const Imported im = import_image(img.bytes);
  EXPECT_EQ(check_typed(im), (std::vector<std::pair<OpaqueKind, std::uint64_t>>{
                                 {OpaqueKind::TrackText, a.toc1 + a.block.track_text},
                                 {OpaqueKind::TrackText, a.toc2 + a.block.track_text}}));
}

TEST(ImportTyped, TypedLabelsAndLengths) {
  kit::DiscSpec spec = with_channels(1);
  spec.stereo->track_text_sectors = 3;
  const Imported im = import_image(kit::build(spec).bytes);
  std::map<std::string_view, std::uint64_t> seen;
  for (const auto& r : im.disc.areas.at(0).toc_1) seen[r.kind_label()] = r.byte_len();
  EXPECT_EQ(seen.at("area TOC (typed)"), S);
  EXPECT_EQ(seen.at("SACDTRL1 (typed)"), S);
  EXPECT_EQ(seen.at("SACDTRL2 (typed)"), S);
  EXPECT_EQ(seen.at("SACD_IGL (typed)"), 2 * S);
  EXPECT_EQ(seen.at("SACDTTxt (typed)"), 3 * S);
  EXPECT_EQ(im.disc.master[1].kind_label(), "master TOC (typed)");
  EXPECT_EQ(im.disc.master[1].byte_len(), S);
}

}  // namespace read_typed_test
