// Lays down the discs and files the window tests open:
//
//   orvisk_gui_discs <folder>
//   orvisk_gui_discs <folder> keypress   (only keypress.iso, for the bench)
//
// sampler.iso      the kit's two-area sample disc (reading warnings, findings)
// conformant.iso   the kit's conformant disc (every check passes)
// markup.iso       a disc whose album title and first track title are markup
// v130.iso         the sample disc as a version 1.30 disc, its first stereo
//                  track with a web link (web link fields are shown)
// genres.iso       the sample disc with genre codes kept as they are: the
//                  disc's undefined (table 1, index 0), the first stereo
//                  track's of the Japanese table, the second's undefined
// <markup>.iso     the conformant disc under a file name that is markup
// not-sacd.iso     600 zero sectors: no SACD master directory
// folder.iso/      a folder with an image's name
// latin.iso        one text channel, English in ISO 646
// latin1.iso       one text channel, Swedish in ISO 8859-1
// ambiguous.iso    German on the disc, twice in its area in other sets
// swapped-set.iso  Swedish on the disc in ISO 8859-1, in its area in ISO 646
// accented.iso     French in ISO 8859-1, its album title accented
// bilingual.iso    English in ISO 8859-1 and Japanese in RIS 506 on the disc
//                  and in both areas: eight stereo tracks, seventeen
//                  multichannel ones, each titled in both languages
// misdeclared.iso  the conformant disc with English alone, in ISO 646, whose
//                  album title holds a Latin-1 byte (only that check fails)
// rip.iso          the sample disc as a raw rip of 2064-byte frames
// shifted-access.iso  the conformant disc whose multichannel Access_List
//                  starts one sector late (a one-click repair)
// aliased-text.iso the conformant disc whose English album artist points at
//                  the album title's stored string in every Master_Text copy
//                  (no text of the album changes until those are repaired)
// damaged-audio.iso   the conformant disc with one audio sector of zeros in
//                  the middle of its stereo audio
// flipped-mtoc.iso    the conformant disc with one reserved byte of the first
//                  Master TOC copy set
// fs-code-toc1.iso   the conformant disc whose stereo TOC-1 says FS_Code 5 (its
//                  TOC-2 is whole: the repair keeps TOC-2)
// unkept-mtoc.iso  the conformant disc with another reserved byte set in each
//                  Master TOC copy (no copy passes: nothing can be repaired)
// damaged-text.iso the latin disc whose album title position points into
//                  the Master_Text header in every copy
// untexted.iso     the sample disc's two languages declared with not a
//                  single text in them: no Master_Text, Area_Text or
//                  Track_Text (a save must bring it to standard first)
// unreadable-titles.iso  the sample disc whose first area's track title
//                  table is spoiled in both copies (the other area's is whole)
// keypress.iso     two areas of 255 tracks each, eight text channels, every
//                  track titled in every channel (the key-press benchmark)
// long.iso         a plain-DSD stereo disc of three 40-second tracks, long
//                  enough to be stopped while it is extracted
// library/         a folder to scan: two untitled discs, a titled one, one
//                  under a file name that is markup and a file that is no disc
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/raw_frames.hpp"
#include "kit/repairable.hpp"

namespace {

// Text a page would run if it were ever put into markup.
constexpr const char* MARKUP_TITLE = "<img src=x onerror=document.title='pwned'>";
constexpr const char* MARKUP_TRACK = "<b onmouseover=document.title='pwned'>bold</b>";
constexpr const char* MARKUP_FILE = "<img src=x onerror=document.title='pwned'>.iso";

// The sample disc without a single track title.
kit::DiscSpec untitled_disc() {
  kit::DiscSpec d = kit::sample_disc();
  for (kit::AreaSpec* a : {&*d.stereo, &*d.multichannel})
    for (auto& track : a->tracks)
      for (auto& channel : track.text)
        for (auto& item : channel)
          if (item.text_type == 1) item.text = "";
  return d;
}

// The sample disc's stereo area alone, with the text channels given: the
// disc's own (one title) and the area's (every track with one title per
// area channel). Its title table starts where the format puts it, which
// leaves room for another channel.
kit::DiscSpec one_area_disc(std::vector<kit::TextChannel> disc, std::string title, std::vector<kit::TextChannel> area,
                            std::vector<std::string> track_titles) {
  kit::DiscSpec d = kit::sample_disc();
  d.multichannel.reset();
  d.master.channels.entries = std::move(disc);
  d.master.texts.resize(1);
  d.master.texts[0][0] = std::move(title);
  d.stereo->track_text_sectors = 3;
  d.stereo->track_text_heap = 4096;
  d.stereo->area_text.assign(area.size(), {});
  d.stereo->channels.entries = std::move(area);
  for (auto& track : d.stereo->tracks) {
    if (track_titles.empty()) {
      track.text.resize(1);
      continue;
    }
    track.text.clear();
    for (const auto& t : track_titles) track.text.push_back({{1, t}});
  }
  return d;
}

// The conformant disc with one text channel, English declared in ISO 646 on
// the disc and in both areas, whose album title holds a Latin-1 byte: that
// byte is the one thing a check finds wrong.
kit::DiscSpec misdeclared_disc() {
  kit::DiscSpec d = kit::conformant_disc();
  d.master.channels.entries = {{"en", 1}};
  d.master.texts.resize(1);
  d.master.texts[0][0] = "Caf\xE9";
  for (kit::AreaSpec* a : {&*d.stereo, &*d.multichannel}) {
    a->channels.entries = {{"en", 1}};
    a->area_text.resize(1);
    for (auto& track : a->tracks) track.text.resize(1);
  }
  return d;
}

// A disc (the sample disc by default) with its languages declared and no
// text anywhere.
kit::DiscSpec untexted_disc(kit::DiscSpec d = kit::sample_disc()) {
  for (auto& channel : d.master.texts)
    for (auto& text : channel) text.clear();
  for (kit::AreaSpec* a : {&*d.stereo, &*d.multichannel}) {
    std::erase(a->order, kit::BlockItem::TrackText);
    for (auto& texts : a->area_text)
      for (auto& text : texts) text.clear();
    for (auto& track : a->tracks) track.text.clear();
  }
  return d;
}

// The largest disc the editor is timed on: two areas of 255 tracks, eight
// text channels on the disc and in both areas, a title in each.
kit::DiscSpec keypress_disc() {
  kit::DiscSpec d = kit::sample_disc();
  const std::vector<kit::TextChannel> eight = {{"en", 2}, {"de", 2}, {"fr", 2}, {"es", 2}, {"it", 2}, {"nl", 2}, {"sv", 2}, {"da", 2}};
  d.master.channels.entries = eight;
  d.master.texts.assign(eight.size(), {});
  for (std::size_t c = 0; c < eight.size(); ++c) d.master.texts[c][0] = fmt::format("Album {}", eight[c].language);
  for (kit::AreaSpec* a : {&*d.stereo, &*d.multichannel}) {
    a->channels.entries = eight;
    a->area_text.assign(eight.size(), {});
    a->track_text_sectors = 32;
    kit::TrackSpec proto = a->tracks.front();
    proto.indexes.clear();
    proto.sectors = 4;
    a->tracks.assign(255, proto);
    for (std::size_t t = 0; t < a->tracks.size(); ++t) {
      a->tracks[t].text.assign(eight.size(), {});
      for (std::size_t c = 0; c < eight.size(); ++c) a->tracks[t].text[c] = {{1, fmt::format("T{} {}", t + 1, eight[c].language)}};
    }
  }
  return d;
}

// The sample disc with eight stereo and seventeen multichannel tracks, an
// English album artist and a Japanese one, every track titled in English
// and in Japanese (Shift_JIS "kyoku" and its number).
kit::DiscSpec bilingual_disc() {
  kit::DiscSpec d = kit::sample_disc();
  d.master.texts[1][1] = "\x82\xE2\x82\xDC\x82\xBE";  // "yamada" in Shift_JIS
  d.master.texts[0][1] = "Hanako Yamada";
  const auto titled = [](kit::AreaSpec& a, std::size_t count, const std::string& word) {
    kit::TrackSpec proto = a.tracks.front();
    proto.indexes.clear();
    proto.sectors = 4;
    a.tracks.assign(count, proto);
    a.track_text_sectors = 4;
    for (std::size_t i = 0; i < count; ++i)
      a.tracks[i].text = {{{1, fmt::format("{} {}", word, i + 1)}}, {{1, fmt::format("\x8B\xC8{}", i + 1)}}};
  };
  titled(*d.stereo, 8, "Song");
  titled(*d.multichannel, 17, "Movement");
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "keypress")) {
    std::fprintf(stderr, "usage: orvisk_gui_discs <folder> [keypress]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  try {
    if (argc == 3) {
      std::filesystem::create_directories(dir);
      kit::write(keypress_disc(), dir / "keypress.iso");
      return 0;
    }
    std::filesystem::create_directories(dir / "folder.iso");
    kit::write(kit::sample_disc(), dir / "sampler.iso");
    kit::write(kit::conformant_disc(), dir / "conformant.iso");
    kit::write(kit::conformant_disc(), dir / MARKUP_FILE);
    // One text channel, English in ISO 646, on the disc and in its area.
    kit::write(one_area_disc({{"en", 1}}, "Latin Only", {{"en", 1}}, {}), dir / "latin.iso");
    kit::write(one_area_disc({{"sv", 2}}, "Sommar", {{"sv", 2}}, {}), dir / "latin1.iso");
    kit::Image damaged_text = kit::build(one_area_disc({{"en", 1}}, "Latin Only", {{"en", 1}}, {}));
    for (std::uint64_t lsn : {511, 521, 531}) kit::patch(damaged_text.bytes, lsn * kit::kSector + 16, kit::be16(3));
    kit::save(damaged_text.bytes, dir / "damaged-text.iso");
    kit::write(misdeclared_disc(), dir / "misdeclared.iso");
    kit::write(untexted_disc(), dir / "untexted.iso");
    kit::Image unreadable_titles = kit::build(kit::sample_disc());
    const auto& first = unreadable_titles.layout.areas.at(0);
    for (const std::uint32_t copy : {first.toc1, first.toc2})
      kit::patch(unreadable_titles.bytes, (std::uint64_t{copy} + first.block.track_text) * kit::kSector, "XXXXXXXX");
    kit::save(unreadable_titles.bytes, dir / "unreadable-titles.iso");
    // German on the disc in ISO 8859-1 while its area declares German twice,
    // in RIS 506 and ISO 646: which area channel a German title goes to
    // cannot be told. The area's list stands in another order than the disc's.
    kit::write(one_area_disc({{"de", 2}}, "Zweideutig", {{"de", 3}, {"de", 1}}, {"Japanisch", "Lateinisch"}),
               dir / "ambiguous.iso");
    // English on the disc while its area also carries French in ISO 8859-1,
    // with French titles: a French channel added later lands in that one.
    kit::write(one_area_disc({{"en", 1}}, "Foreign", {{"en", 1}, {"fr", 2}}, {"One", "Un"}), dir / "foreign-area.iso");
    // Swedish on the disc in ISO 8859-1 while its area declares Swedish in
    // ISO 646: that area channel is the tab's until Swedish in ISO 646 is
    // added, which takes it over.
    kit::write(one_area_disc({{"sv", 2}}, "Sommar", {{"sv", 1}}, {"Natt"}), dir / "swapped-set.iso");
    // French in ISO 8859-1 whose only album or disc text, the album title,
    // has an accent ("Été", its ISO 8859-1 bytes): no text of the disc fits
    // a Japanese channel.
    kit::DiscSpec accented = one_area_disc({{"fr", 2}}, "", {{"fr", 2}}, {"Soleil"});
    accented.master.texts[0] = {};
    accented.master.texts[0][0] = "\xC9t\xE9";
    kit::write(accented, dir / "accented.iso");
    kit::write(bilingual_disc(), dir / "bilingual.iso");
    // English and German on the disc, each with an album title, while the
    // area lists English alone: lining the area up for a language added
    // gives it German too, with no text there.
    kit::DiscSpec narrow = one_area_disc({{"en", 2}, {"de", 2}}, "Album", {{"en", 2}}, {"One"});
    narrow.master.texts.resize(2);
    narrow.master.texts[1][0] = "Album";
    kit::write(narrow, dir / "narrow-area.iso");
    kit::write(kit::signal_disc(2, 2, {3000, 3000, 3000}), dir / "long.iso");

    kit::DiscSpec markup = kit::sample_disc();
    markup.master.texts[0][0] = MARKUP_TITLE;
    markup.stereo->tracks[0].text[0][0].text = MARKUP_TRACK;
    markup.multichannel->tracks[0].text[0][0].text = MARKUP_TRACK;
    kit::write(markup, dir / "markup.iso");

    kit::DiscSpec linked = kit::sample_disc();
    kit::set_version(linked, 1, 30);
    linked.stereo->tracks[0].weblink = "https://example.org/track-1";
    kit::write(linked, dir / "v130.iso");
    // The sample disc whose stereo Index_List region has two sectors for a
    // list that needs one.
    kit::DiscSpec roomy_marks = kit::sample_disc();
    roomy_marks.stereo->extra_lists.push_back({kit::PointerList::Index, 2});
    kit::write(roomy_marks, dir / "roomy-marks.iso");

    kit::DiscSpec odd = kit::sample_disc();
    odd.master.disc_genre = {1, 0, 0, 0};
    odd.stereo->tracks[0].genre_table = 2;
    odd.stereo->tracks[0].genre_index = 5;
    odd.stereo->tracks[1].genre_table = 1;
    odd.stereo->tracks[1].genre_index = 0;
    kit::write(odd, dir / "genres.iso");

    const kit::Bytes raw = kit::wrap_2064(kit::build(kit::sample_disc()).bytes, 9);
    std::ofstream(dir / "rip.iso", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size()));

    kit::Image shifted = kit::build(kit::conformant_disc());
    kit::shift_first_access_entry_in(shifted.bytes, shifted.layout, 1);
    kit::save(shifted.bytes, dir / "shifted-access.iso");
    // Two album fields sharing one stored string: the first channel's
    // Master_Text (after each Master TOC copy) gets the album title's
    // position as the album artist's too.
    kit::Image aliased = kit::build(kit::conformant_disc());
    for (const std::uint64_t lsn : {511, 521, 531}) {
      const std::uint64_t title = lsn * kit::kSector + 16;
      kit::patch(aliased.bytes, title + 2, kit::Bytes(aliased.bytes.begin() + static_cast<std::ptrdiff_t>(title),
                                                      aliased.bytes.begin() + static_cast<std::ptrdiff_t>(title + 2)));
    }
    kit::save(aliased.bytes, dir / "aliased-text.iso");
    // The same fault on a disc whose languages hold no text: its repair is
    // refused until the empty channels are put to standard.
    kit::Image shifted_untexted = kit::build(untexted_disc(kit::conformant_disc()));
    kit::shift_first_access_entry_in(shifted_untexted.bytes, shifted_untexted.layout, 1);
    kit::save(shifted_untexted.bytes, dir / "shifted-untexted.iso");
    kit::Image damaged = kit::build(kit::conformant_disc());
    const kit::AreaLayout& stereo = damaged.layout.areas.at(0);
    kit::patch(damaged.bytes, (std::uint64_t{stereo.audio_start} + stereo.audio_sectors / 2) * kit::kSector,
               kit::Bytes(kit::kSector, 0));
    kit::save(damaged.bytes, dir / "damaged-audio.iso");
    kit::Image flipped = kit::build(kit::conformant_disc());
    flipped.bytes.at(510 * kit::kSector + 12) ^= 0x01;
    kit::save(flipped.bytes, dir / "flipped-mtoc.iso");
    kit::Image fs_code = kit::build(kit::conformant_disc());
    fs_code.bytes.at(fs_code.layout.area(false).toc1 * kit::kSector + 20) = 5;
    kit::save(fs_code.bytes, dir / "fs-code-toc1.iso");
    kit::Image unkept = kit::build(kit::conformant_disc());
    for (std::uint64_t copy : {0u, 1u, 2u}) unkept.bytes.at((510 + 10 * copy) * kit::kSector + 12 + copy) ^= 0x01;
    kit::save(unkept.bytes, dir / "unkept-mtoc.iso");
    const std::filesystem::path library = dir / "library";
    std::filesystem::create_directories(library / "more");
    kit::write(untitled_disc(), library / "a untitled.iso");
    kit::write(kit::sample_disc(), library / "b titled.iso");
    kit::write(untitled_disc(), library / "more" / "c untitled.iso");
    kit::write(kit::sample_disc(), library / MARKUP_FILE);
    std::ofstream(library / "broken.iso", std::ios::binary | std::ios::trunc) << "no disc at all";

    std::ofstream zeros(dir / "not-sacd.iso", std::ios::binary | std::ios::trunc);
    zeros.seekp(600 * kit::kSector - 1);
    zeros.put('\0');
    if (!zeros) throw std::runtime_error("not-sacd.iso could not be written");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvisk_gui_discs: %s\n", e.what());
    return 1;
  }
  return 0;
}
