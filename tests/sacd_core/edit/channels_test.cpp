/*
 * Tests access to the disc's text channel table and Master Text, and the edits that add, remove or
 * relabel a channel. The table is laid out alike for disc and area: a count in byte 0, then
 * four-byte entries from byte 8 that begin with the language and the character set code. Master
 * Text lies in three copies, channel c of copy k in sector 511 + c + 10k, and the Master TOC in
 * sectors 510, 520 and 530, so a disc-level edit has to reach three places. Refusals return an
 * EditError, and several cases check that the disc still equals a copy taken before the call.
 */
#include "sacd_core/edit/channels.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "edit_support.hpp"

namespace sacd_core::authoring {
namespace {

using edit_test::import_kit;

kit::TextChannels table(std::vector<kit::TextChannel> e) {
  kit::TextChannels t;
  t.entries = std::move(e);
  return t;
}

TEST(MasterTextAccess, CopiesAndRefusals) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.master.channels = table({{"en", 2}, {"ja", 3}, {"de", 2}});
  spec.master.texts.resize(3);
  read::Disc d = import_kit(spec);
  EXPECT_EQ(master_text_channel_count(d), 3);
  ASSERT_NE(master_toc(d), nullptr);

  // Each copy is the region at its own sector, whatever the table declares.
  for (std::uint8_t k = 0; k < 3; ++k)
    for (std::uint8_t c = 0; c < 8; ++c) {
      master_text::MasterText* t = master_text_copy_mut(d, c, k);
      if (!t) continue;
      // Sums the bytes of the regions before the one that holds t, which is found by address.
      // Channel 2 of copy 1, for example, must start at sector 511 + 2 + 10 = 523.
      std::uint64_t at = 0;
      for (auto& r : d.master) {
        if (auto* m = std::get_if<read::MasterTextRegion>(&r.value); m && &m->content == t) break;
        at += r.byte_len();
      }
      EXPECT_EQ(at / kit::kSector, 511U + c + 10U * k) << int(c) << " " << int(k);
    }
  // The declared count limits master_text but not master_text_copy_mut, so the slot of a channel
  // that is not declared yet can be reached. The latter is bounded by eight channels and three
  // copies instead.
  EXPECT_NE(master_text_copy_mut(d, 3, 2), nullptr);
  EXPECT_EQ(d.master_text(3), nullptr);
  EXPECT_EQ(master_text_copy_mut(d, 8, 0), nullptr);
  EXPECT_EQ(master_text_copy_mut(d, 0, 3), nullptr);

  auto ok = master_text_mut(d, 2);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, master_text_copy_mut(d, 2, 0));
  EXPECT_EQ(master_text_mut(d, 3).error(), (EditError{EditError::LocaleOutOfRange{3, 3}}));

  spec.master.channels = table({});
  read::Disc none = import_kit(spec);
  EXPECT_EQ(master_text_mut(none, 0).error(), (EditError{EditError::LocaleOutOfRange{0, 0}}));

  // A declared channel whose primary sector did not parse.
  read::Disc broken = d;
  // The region is picked by address, since the copies of a channel can hold equal text. The
  // replacement is one sector long, so later regions keep their offsets. Only copy 0 is lost, and
  // the other two do not stand in for it.
  for (auto& r : broken.master)
    if (auto* m = r.get_if<read::MasterTextRegion>(); m && &m->content == master_text_copy_mut(broken, 1, 0))
      r = read::OpaqueRegion{read::OpaqueKind::MasterText, 0, kit::kSector};
  EXPECT_EQ(master_text_mut(broken, 1).error(),
            (EditError{EditError::RequiredRegionMissing{"MasterText primary for locale"}}));
}

// A disc channel is looked up in the area by language, not by position: with the area's order
// swapped, index 0 maps to 1. Case is ignored, as "EN" matches "en". An index past the disc's
// table falls back to the same index in the area, so 2 gives 2 when the area has three channels
// and LocaleOutOfRange (index, count) when it has two.
TEST(AreaChannelForDiscLocale, Table) {
  struct Row {
    std::vector<kit::TextChannel> disc, area;
    std::uint8_t b;
    std::expected<std::uint8_t, EditError> want;
  };
  const Row rows[] = {
      {{{"en", 2}, {"ja", 3}}, {{"ja", 3}, {"en", 2}}, 0, 1},
      {{{"en", 2}, {"ja", 3}}, {{"ja", 3}, {"en", 2}}, 1, 0},
      {{{"en", 2}, {"ja", 3}}, {{"EN", 2}}, 0, 0},
      {{{"en", 2}, {"ja", 3}}, {{"en", 2}, {"ja", 3}, {"fr", 2}}, 2, 2},
      {{{"en", 2}, {"ja", 3}}, {{"en", 2}, {"ja", 3}}, 2, std::unexpected(EditError::LocaleOutOfRange{2, 2})},
      // The disc has the language and the area no channel for it: said so, by name.
      {{{"en", 2}, {"ja", 3}}, {{"en", 2}}, 1, std::unexpected(EditError::AreaLacksLanguage{0, 1, {'j', 'a'}, 3})},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    kit::DiscSpec spec = kit::sample_disc();
    spec.master.channels = table(rows[i].disc);
    spec.master.texts.resize(rows[i].disc.size());
    spec.stereo->channels = table(rows[i].area);
    // The sample's area and track texts are laid out for its own channels and would not fit the
    // row's table, so they are dropped.
    spec.stereo->area_text.clear();
    for (auto& t : spec.stereo->tracks) t.text.clear();
    spec.multichannel.reset();
    const read::Disc d = import_kit(spec);
    EXPECT_EQ(area_channel_for_disc_locale(d, 0, rows[i].b), rows[i].want) << "row " << i;
  }
  const read::Disc sample = import_kit(kit::sample_disc());
  EXPECT_EQ(area_channel_for_disc_locale(sample, 2, 0).error(), (EditError{EditError::AreaOutOfRange{2, 2}}));
  read::Disc no_toc = sample;
  no_toc.areas[1].toc_1.erase(no_toc.areas[1].toc_1.begin());
  EXPECT_EQ(area_channel_for_disc_locale(no_toc, 1, 0).error(),
            (EditError{EditError::RequiredRegionMissing{"AreaToc (TOC-1)"}}));
  read::Disc no_master;
  no_master.areas = sample.areas;
  EXPECT_EQ(area_channel_for_disc_locale(no_master, 0, 0).error(),
            (EditError{EditError::RequiredRegionMissing{"MasterToc primary (LSN 510)"}}));
}

}  // namespace
}  // namespace sacd_core::authoring

namespace sacd_core::authoring {
namespace {

// Disc channel "en"; the stereo area declares one channel and no Track Text,
// the multichannel area two channels with Track Text.
kit::DiscSpec one_disc_channel() {
  kit::DiscSpec spec = kit::sample_disc();
  spec.master.channels = table({{"en", 2}});
  spec.master.texts.resize(1);
  spec.stereo->channels = table({{"en", 2}});
  spec.stereo->area_text = {{"Stereo", "", "", ""}};
  for (auto& t : spec.stereo->tracks) t.text.clear();
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  return spec;
}

// Gives null both when no region is found at that sector and when the one there is not a Master
// TOC, so callers assert before they dereference.
const master_toc::MasterToc* toc_at(const read::Disc& d, std::uint64_t lsn) {
  const read::Region* r = read::head_region_at(d.master, lsn * kit::kSector);
  return r ? r->get_if<master_toc::MasterToc>() : nullptr;
}

// The new channel goes to the end of the disc's table, so the returned index, 1, is the old count.
// An area gets the channel only if its count equalled the disc's before: stereo goes from one to
// two, while multichannel already has two.
TEST(AddLocale, AppendsToTheDiscAndToAreasThatMatchItsCount) {
  read::Disc d = import_kit(one_disc_channel());
  const read::Disc before = d;
  auto got = add_locale(d, {'d', 'e'}, text::CharSet::Iso646);
  // The message after << is evaluated only if the assertion fails, so error() is not called on a
  // result that holds a value.
  ASSERT_TRUE(got.has_value()) << got.error().display();
  EXPECT_EQ(*got, 1);
  EXPECT_EQ(master_text_channel_count(d), 2);
  const auto list = master_toc::MasterToc::text_channel_list(master_toc(d)->text_channels);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[1], (master_toc::TextChannelEntry{{'d', 'e'}, 1}));
  for (std::uint64_t lsn : {520, 530}) {
    ASSERT_NE(toc_at(d, lsn), nullptr);
    EXPECT_EQ(*toc_at(d, lsn), *master_toc(d)) << lsn;
  }

  // Entry 1 starts at byte 8 + 4 = 12, so byte 12 is the first language letter and byte 14 the
  // character set code, 1 for ISO 646.
  auto stereo_toc = *edit_test::first_mut<area_toc::AreaToc>(d.areas[0].toc_1);
  EXPECT_EQ(stereo_toc.text_channels[0], 2);
  EXPECT_EQ(stereo_toc.text_channels[12], 'd');
  EXPECT_EQ(stereo_toc.text_channels[14], 1);
  // The area that already had two channels is left as it was; TOC-2 is the caller's.
  EXPECT_EQ(d.areas[1], before.areas[1]);
  EXPECT_EQ(d.areas[0].toc_2, before.areas[0].toc_2);

  // The new channel's three Master Text copies are blank: the signature and zeros.
  for (std::uint8_t k = 0; k < 3; ++k) {
    master_text::MasterText* t = master_text_copy_mut(d, 1, k);
    ASSERT_NE(t, nullptr);
    auto bytes = t->emit();
    ASSERT_TRUE(bytes.has_value());
    // The whole sector is compared, so a stray byte in any field fails the test. Eight characters
    // are copied because the array also holds a terminating zero.
    std::vector<std::uint8_t> want(kit::kSector, 0);
    const char sig[] = "SACDText";
    std::copy(sig, sig + 8, want.begin());
    EXPECT_EQ(*bytes, want) << int(k);
  }
}

TEST(AddLocale, Refusals) {
  {
    kit::DiscSpec spec = one_disc_channel();
    spec.master.channels = table({{"a1", 2}, {"a2", 2}, {"a3", 2}, {"a4", 2}, {"a5", 2}, {"a6", 2}, {"a7", 2},
                                  {"a8", 2}});
    spec.master.texts.resize(8);
    read::Disc d = import_kit(spec);
    const read::Disc before = d;
    EXPECT_EQ(add_locale(d, {'d', 'e'}, text::CharSet::Iso646).error(),
              (EditError{EditError::LocaleLimitReached{8}}));
    EXPECT_EQ(d, before);
  }
  {
    read::Disc d = import_kit(one_disc_channel());
    // The second call, with a valid set, brings the missing Area TOC to light. As the fault sits
    // in the second area, an edit that wrote to the disc or the first area before checking the
    // second would fail the comparison.
    d.areas[1].toc_1.erase(d.areas[1].toc_1.begin());  // no Area TOC: the reserved set is refused first
    const read::Disc before = d;
    EXPECT_EQ(add_locale(d, {'d', 'e'}, text::CharSet::Reserved(9)).error(),
              (EditError{EditError::InvalidCharSet{9}}));
    EXPECT_EQ(d, before);
    EXPECT_EQ(add_locale(d, {'d', 'e'}, text::CharSet::Iso646).error(),
              (EditError{EditError::RequiredRegionMissing{"AreaToc (TOC-1)"}}));
    EXPECT_EQ(d, before);
  }
  {  // An unreadable Track Text would need one more column of positions.
    read::Disc d = import_kit(one_disc_channel());
    for (auto& r : d.areas[1].toc_1)
      if (r.get_if<track_text::TrackText>()) r = read::OpaqueRegion{read::OpaqueKind::TrackText, 0, r.byte_len()};
    const read::Disc before = d;
    EXPECT_EQ(add_locale(d, {'d', 'e'}, text::CharSet::Iso646).error(),
              (EditError{EditError::OpaqueTrackTextBlocksLocaleEdit{1}}));
    EXPECT_EQ(d, before);
  }
  {  // The sector of the new channel was left unparsed.
    read::Disc d = import_kit(one_disc_channel());
    // Copy 1 is destroyed and not the primary: one unreadable copy is enough to refuse, since the
    // blank text has to go into all three.
    auto* slot = master_text_copy_mut(d, 1, 1);
    ASSERT_NE(slot, nullptr);
    for (auto& r : d.master)
      if (auto* m = r.get_if<read::MasterTextRegion>(); m && &m->content == slot)
        r = read::OpaqueRegion{read::OpaqueKind::MasterText, 0, kit::kSector};
    EXPECT_EQ(add_locale(d, {'d', 'e'}, text::CharSet::Iso646).error(),
              (EditError{EditError::RequiredRegionMissing{"MasterText slot for new locale"}}));
  }
}

}  // namespace
}  // namespace sacd_core::authoring

namespace sacd_core::authoring {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(TextBytesOfLocale, MasterTextThenTracksThenAreaTextOfEachArea) {
  // The stereo area has three tracks, the multichannel area two.
  const read::Disc d = import_kit(kit::sample_disc());
  const std::string ongaku = "\x89\xB9\x8A\x79";
  // Fields without text are left out, which is why this channel lists only titles. Areas and
  // tracks are numbered from 1 in the labels, and the bytes come back as stored, without
  // conversion.
  const std::vector<LabelledText> ja = {
      {"AlbumTitle", bytes(ongaku)},
      {"area 1, track 1 TrackText.Title", bytes(ongaku)},
      {"area 1, track 2 TrackText.Title", bytes(ongaku)},
      {"area 1, track 3 TrackText.Title", bytes(ongaku)},
      {"area 2, track 1 TrackText.Title", bytes(ongaku)},
      {"area 2, track 2 TrackText.Title", bytes(ongaku)},
  };
  EXPECT_EQ(text_bytes_of_locale(d, 1), ja);

  const auto en = text_bytes_of_locale(d, 0);
  std::vector<std::string> labels;
  for (const auto& t : en) labels.push_back(t.label);
  const std::vector<std::string> want_labels = {
      "AlbumTitle", "AlbumArtist", "AlbumPublisher", "DiscTitle", "DiscArtist",
      "area 1, track 1 TrackText.Title", "area 1, track 1 TrackText.Performer",
      "area 1, track 2 TrackText.Title", "area 1, track 2 TrackText.Performer",
      "area 1, track 3 TrackText.Title", "area 1, track 3 TrackText.Performer",
      "area 1 Area_Description", "area 1 Area_Copyright",
      "area 2, track 1 TrackText.Title", "area 2, track 1 TrackText.Performer",
      "area 2, track 2 TrackText.Title", "area 2, track 2 TrackText.Performer",
      "area 2 Area_Description", "area 2 Area_Copyright"};
  // The labels fix the order, and the size check keeps the indexes below in range. Five disc
  // fields and two per track put the title of track 2 at 5 + 2 = 7; three tracks and two area
  // fields later, area 2 starts at 13 and its description follows two tracks at 17.
  EXPECT_EQ(labels, want_labels);
  ASSERT_EQ(en.size(), want_labels.size());
  EXPECT_EQ(en[0].bytes, bytes("Orvisk Sampler"));
  EXPECT_EQ(en[7].bytes, bytes("Interlude in Zeros"));
  EXPECT_EQ(en[17].bytes, bytes("Multichannel programme"));
  EXPECT_TRUE(text_bytes_of_locale(d, 5).empty());
}

}  // namespace
}  // namespace sacd_core::authoring

namespace sacd_core::authoring {
namespace {

using text::CharSet;

// Entry c starts at byte 8 + 4c and its third byte is the character set code: byte 10 for channel
// 0, byte 14 for channel 1. at() throws if the table is too short.
std::uint8_t code_of(const std::vector<std::uint8_t>& t, std::size_t c) { return t.at(10 + 4 * c); }

// When no set is given, the code is worked out from the channel's text: ASCII alone gives 1, and
// the byte E9, above the ASCII range, gives 2. Only headers change. The stored bytes are not
// converted, so the set has to fit what is already there.
TEST(SetLocaleHeaderInner, RewritesTheEntriesOfTheDiscAndItsAreas) {
  read::Disc d = import_kit(kit::sample_disc());
  ASSERT_TRUE(set_locale_header_inner(d, 0, {'e', 'n'}, std::nullopt).has_value());  // all ASCII: code 1
  EXPECT_EQ(code_of(master_toc(d)->text_channels, 0), 1);
  for (std::uint64_t lsn : {520, 530}) EXPECT_EQ(*toc_at(d, lsn), *master_toc(d));
  for (auto& area : d.areas) EXPECT_EQ(code_of(edit_test::first_mut<area_toc::AreaToc>(area.toc_1)->text_channels, 0), 1);
  // The stored text is untouched.
  EXPECT_EQ(text_bytes_of_locale(d, 0), text_bytes_of_locale(import_kit(kit::sample_disc()), 0));

  kit::DiscSpec latin = kit::sample_disc();
  latin.master.texts[0][0] = "Caf\xE9";
  read::Disc l = import_kit(latin);
  // With no areas left, the disc's own text alone decides the set, and the edit has to succeed
  // without an Area TOC.
  l.areas.clear();
  ASSERT_TRUE(set_locale_header_inner(l, 0, {'f', 'r'}, std::nullopt).has_value());
  EXPECT_EQ(code_of(master_toc(l)->text_channels, 0), 2);
  EXPECT_EQ(master_toc(l)->text_channels.at(8), 'f');
}

TEST(SetLocaleHeaderInner, Refusals) {
  kit::DiscSpec control = kit::sample_disc();
  control.master.texts[0][0] = "Line\nbreak";
  kit::DiscSpec ascii_sjis = kit::sample_disc();
  ascii_sjis.master.texts[1][0] = "ASCII";
  // Cuts the track texts to channel 0, because the sample's two-byte titles in channel 1 would
  // keep that channel from being ASCII only.
  for (auto& t : ascii_sjis.stereo->tracks) t.text.resize(1);
  for (auto& t : ascii_sjis.multichannel->tracks) t.text.resize(1);
  kit::DiscSpec two = kit::sample_disc();
  two.master.channels = table({{"en", 2}, {"de", 2}});
  two.master.texts[1] = kit::MasterStrings{};
  two.master.texts[1][0] = "Titel";
  // The areas still hold the sample's "ja" titles, but the disc channel is now "de", so they do
  // not count as its text.
  kit::DiscSpec silent = two;
  silent.master.texts[1] = kit::MasterStrings{};

  using L = edit_types::Language;
  struct Row {
    const char* what;
    kit::DiscSpec spec;
    std::uint8_t channel;
    L language;
    std::optional<CharSet> set;
    std::optional<EditError> want;
  };
  // The SetLocale errors carry the language, the current set and, where there is one, the target.
  // A two-byte target is refused even if the channel already has that set. With no set given,
  // two-byte text is reported against target 2. An explicit set must fit the stored characters: E9
  // does not fit set 1, and a line break does not fit set 7 either. Two channels may not share a
  // language and set pair, but a channel's own entry is not counted as a duplicate.
  const Row rows[] = {
      {"control byte", control, 0, {'e', 'n'}, std::nullopt, EditError::SetLocaleNoSingleByteFit{{'e', 'n'}, 2}},
      {"to a two-byte set", kit::sample_disc(), 0, {'e', 'n'}, CharSet::RisShiftJis,
       EditError::SetLocaleToTwoByte{{'e', 'n'}, 2, 3}},
      {"to the two-byte set it has", kit::sample_disc(), 1, {'j', 'a'}, CharSet::RisShiftJis,
       EditError::SetLocaleToTwoByte{{'j', 'a'}, 3, 3}},
      {"two-byte text to ISO 646", kit::sample_disc(), 1, {'j', 'a'}, CharSet::Iso646,
       EditError::SetLocaleTwoByteText{{'j', 'a'}, 3, 1}},
      {"two-byte text, set worked out", kit::sample_disc(), 1, {'j', 'a'}, std::nullopt,
       EditError::SetLocaleTwoByteText{{'j', 'a'}, 3, 2}},
      {"ASCII-only Shift JIS channel", ascii_sjis, 1, {'j', 'a'}, CharSet::Iso646, std::nullopt},
      {"Latin-1 text to ISO 646", [] {
         kit::DiscSpec s = kit::sample_disc();
         s.master.texts[0][1] = "Caf\xE9";
         return s;
       }(), 0, {'e', 'n'}, CharSet::Iso646, EditError::SetLocaleCharNotInTarget{{'e', 'n'}, 2, 1}},
      {"a line break fits set 7 no better", control, 0, {'e', 'n'}, CharSet::Iso8859_1Esc,
       EditError::SetLocaleCharNotInTarget{{'e', 'n'}, 2, 7}},
      {"another channel's pair", two, 1, {'e', 'n'}, CharSet::Iso8859_1, EditError::LocaleAlreadyExists{{'e', 'n'}, 2}},
      {"its own pair", two, 0, {'e', 'n'}, CharSet::Iso8859_1, std::nullopt},
      {"no text to work it out from", silent, 1, {'d', 'e'}, std::nullopt,
       EditError::RequiredRegionMissing{"any text in this channel to work the character set out from"}},
      {"beyond the table", two, 2, {'e', 'n'}, CharSet::Iso646, EditError::LocaleOutOfRange{2, 2}},
      {"reserved set", two, 1, {'d', 'e'}, CharSet::Reserved(9), EditError::InvalidCharSet{9}},
  };
  for (const auto& r : rows) {
    read::Disc d = import_kit(r.spec);
    const read::Disc before = d;
    auto got = set_locale_header_inner(d, r.channel, r.language, r.set);
    if (!r.want) {
      EXPECT_TRUE(got.has_value()) << r.what << ": " << got.error().display();
      continue;
    }
    ASSERT_FALSE(got.has_value()) << r.what;
    EXPECT_EQ(got.error(), *r.want) << r.what << ": " << got.error().display();
    EXPECT_EQ(d, before) << r.what;
  }
}

}  // namespace
}  // namespace sacd_core::authoring

namespace sacd_core::authoring {
namespace {

// A stereo area of three channels, each with area text and a title per track.
kit::DiscSpec three_area_channels() {
  kit::DiscSpec spec = kit::sample_disc();
  spec.master.channels = table({{"en", 2}, {"ja", 3}, {"de", 2}});
  spec.master.texts.resize(3);
  spec.stereo->channels = table({{"en", 2}, {"ja", 3}, {"de", 2}});
  spec.stereo->area_text = {{"English", "", "", ""}, {"SACD", "", "", ""}, {"Deutsch", "(c) de", "", ""}};
  for (auto& t : spec.stereo->tracks) t.text = {{{1, "en"}}, {{1, "\x89\xB9"}}, {{1, "de"}}};
  spec.multichannel.reset();
  return spec;
}

// Removing channel r moves the later entries up by one and zeroes the last one used. For r = 0,
// "ja" moves from byte 12 to 8, "de" from 16 to 12, and bytes 16 to 19 become zero. Area text and
// Track Text columns have to move the same way, or a header would describe another channel's
// bytes.
TEST(RemoveTextChannel, ShiftsTheTableAndKeepsTheOtherChannelsBytes) {
  struct Row {
    std::uint8_t r;
    std::vector<std::array<std::uint8_t, 4>> entries;  // the four bytes of entries 0..2 after
    std::vector<std::size_t> kept;                     // source channels left, in order
  };
  const Row rows[] = {
      {2, {{'e', 'n', 2, 0}, {'j', 'a', 3, 0}, {0, 0, 0, 0}}, {0, 1}},
      {0, {{'j', 'a', 3, 0}, {'d', 'e', 2, 0}, {0, 0, 0, 0}}, {1, 2}},
  };
  const read::Disc source = import_kit(three_area_channels());
  for (const auto& row : rows) {
    read::Disc d = source;
    auto& block = d.areas[0].toc_1;
    // The const_cast only satisfies first_mut: source is read, not changed. As d is a separate
    // copy, these pointers keep showing the state before the edit.
    const auto* toc_before = edit_test::first_mut<area_toc::AreaToc>(const_cast<read::Disc&>(source).areas[0].toc_1);
    const auto* tt_before =
        edit_test::first_mut<track_text::TrackText>(const_cast<read::Disc&>(source).areas[0].toc_1);
    ASSERT_TRUE(remove_text_channel(block, row.r, 0).has_value()) << int(row.r);
    const auto* toc = edit_test::first_mut<area_toc::AreaToc>(block);
    const auto* tt = edit_test::first_mut<track_text::TrackText>(block);
    EXPECT_EQ(toc->text_channels[0], 2);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_TRUE(std::equal(row.entries[i].begin(), row.entries[i].end(), toc->text_channels.begin() + 8 + 4 * i))
          << int(row.r) << " entry " << i;
    const auto stored_before = toc_before->area_text_stored();
    const auto stored = toc->area_text_stored();
    ASSERT_EQ(stored.size(), row.kept.size());
    ASSERT_EQ(tt->entries.size(), row.kept.size());
    // Channels are compared through kept: after channel 0 is removed, new channel 0 must equal old
    // channel 1. The titles differ by channel, so a column left in the wrong place is noticed.
    for (std::size_t i = 0; i < row.kept.size(); ++i) {
      EXPECT_EQ(stored[i], stored_before[row.kept[i]]) << int(row.r) << " channel " << i;
      EXPECT_EQ(tt->entries[i].size(), tt_before->entries[row.kept[i]].size());
      for (std::size_t t = 0; t < tt->entries[i].size(); ++t)
        EXPECT_EQ(tt->entries[i][t]->entry, tt_before->entries[row.kept[i]][t]->entry);
    }
    // The Track Text block keeps its own channel count, which has to agree with the one in the
    // Area TOC.
    EXPECT_EQ(tt->n_text_channels, 2);
  }
}

TEST(RemoveTextChannel, Refusals) {
  const read::Disc source = import_kit(three_area_channels());
  struct Row {
    const char* what;
    std::function<void(std::vector<read::Region>&)> damage;
    std::uint8_t r;
    EditError want;
  };
  // Three entries need 8 + 3 * 4 = 20 bytes, so a table of 19 is one byte short and is refused
  // even though its count byte still says three. A cleared table has no count byte and is treated
  // as zero channels.
  const Row rows[] = {
      {"beyond the table", [](auto&) {}, 3, EditError::LocaleOutOfRange{3, 3}},
      {"empty table", [](auto& b) { edit_test::first_mut<area_toc::AreaToc>(b)->text_channels.clear(); }, 0,
       EditError::LocaleOutOfRange{0, 0}},
      {"table too short",
       [](auto& b) { edit_test::first_mut<area_toc::AreaToc>(b)->text_channels.resize(19); }, 0,
       EditError::Sacd{"AreaToc.text_channels is 19 bytes but removing locale 0 from 3 channel(s) needs at least 20 "
                       "bytes (the field is 40 bytes)"}},
      {"no Area TOC", [](auto& b) { b.erase(b.begin()); }, 0, EditError::RequiredRegionMissing{"AreaToc (TOC-1)"}},
      {"unreadable Track Text",
       [](auto& b) {
         // The lambda's parameter is auto, which makes the type of r dependent, so get_if with
         // explicit arguments needs the template keyword to parse.
         for (auto& r : b)
           if (r.template get_if<track_text::TrackText>())
             r = read::OpaqueRegion{read::OpaqueKind::TrackText, 0, r.byte_len()};
       },
       0, EditError::OpaqueTrackTextBlocksLocaleEdit{0}},
  };
  for (const auto& row : rows) {
    read::Disc d = source;
    // The damage is done before the reference copy is taken, so the comparison at the end shows
    // only what the refused call itself changed.
    row.damage(d.areas[0].toc_1);
    const auto before = d.areas[0].toc_1;
    auto got = remove_text_channel(d.areas[0].toc_1, row.r, 0);
    ASSERT_FALSE(got.has_value()) << row.what;
    EXPECT_EQ(got.error(), row.want) << row.what << ": " << got.error().display();
    EXPECT_EQ(d.areas[0].toc_1, before) << row.what;
  }
}

}  // namespace
}  // namespace sacd_core::authoring
