/*
 * Pins the JSON text that the page receives for an album and for the editable data of a disc. Each
 * test fills a model record by hand, turns it into JSON with wire::album or wire::editable_meta,
 * and writes it out with wire::dump. Two tests compare the whole text, so a renamed, moved, added
 * or dropped key fails them, as does a changed form for an absent value. The remaining one looks
 * only at how a byte that is not UTF-8 is written. The tests share no state.
 */
#include "orvisk/wire.hpp"

#include <gtest/gtest.h>

namespace {

namespace wire = orvisk::wire;
using orvisk::loc_msg::LocMsg;
using sacd_core::disc_model::AreaInfo;
using sacd_core::disc_model::DiscWarning;
namespace conf = sacd_core::conformance;

// Every key present, optional values both ways, in the one order the page
// reads: one record of each kind, written by hand.
TEST(Wire, AlbumKeysValuesAndOrder) {
  // Only the multichannel area is filled; the stereo one stays unset and must appear as
  // "stereo":null instead of being left out.
  AreaInfo mch;
  mch.kind = sacd_core::area_toc::AreaKind::Multichannel;
  mch.frame_format = 0;
  mch.channel_count = 6;
  mch.layout = "5.1";
  mch.track_count = 2;
  mch.toc_lsn = 600;
  mch.toc_mirror_lsn = 0;
  mch.toc_size = 5;
  mch.track_start_lsn = 620;
  mch.track_end_lsn = 700;
  mch.has_track_text = true;
  // A negative count has to keep its sign on the way out, so this value must not pass through an
  // unsigned type.
  mch.free_sectors = -3;
  mch.tracks = {"Un", "Deux"};

  orvisk::model::ConformanceFinding f;
  // The category is written as a letter, here "A", while the code is written under its
  // enumerator's name.
  f.category = conf::Category::Repairable;
  f.code = conf::FindingCode::EmptyDeclaredTextChannel;
  f.title = "T";
  f.detail = "D";
  f.title_spec = LocMsg::keyed("conf.empty_declared_text_channel.title");
  // A message is written as {"t":form,"c":content}. Arguments become a list of [name, message]
  // pairs, each message in the same form again, and a keyed message without arguments, like the
  // title above, still writes "args":[].
  f.detail_spec = LocMsg::keyed("k", {{"n", LocMsg::raw("2")}});
  f.repairable = true;
  f.repair_locale = 1;

  orvisk::model::Album a;
  a.iso_path = "/discs/<img src=x onerror=alert(1)>.iso";
  // Above 4294967295, the largest 32-bit unsigned value, so a narrower size anywhere on the way
  // would change the number.
  a.iso_size = 5000000000ULL;
  a.is_mch = true;
  a.artist = "Ансамбль";
  a.album = "\"Quoted\"\n";
  a.catalog = "ORV-1";
  a.has_genre = true;
  a.year = 2024;
  a.disc_number = 1;
  a.disc_total = 2;
  a.mch = mch;
  a.tracks = {"Un", "Deux"};
  a.area_relationship = sacd_core::area_match::AreaRelationship::IdenticalNameless;
  a.warnings = {"w"};
  a.warning_specs = {LocMsg::raw("w")};
  // Each warning is an object with its kind; only the kind that carries a channel adds that key,
  // here 3.
  a.disc_warnings = {DiscWarning{DiscWarning::MasterTocCrossCopyMismatch{}},
                     DiscWarning{DiscWarning::MasterTextCrossCopyMismatch{3}}};
  a.conformance = {f};
  a.failed_checks = {"line"};
  a.failed_check_specs = {LocMsg::raw("line")};
  a.audio_damaged = true;

  // The pieces are joined without anything between them, so each must bring its own commas.
  // Members not set above show their empty form: "publisher" is an empty string, "conformant" is
  // null.
  EXPECT_EQ(wire::dump(wire::album(a)),
            R"({"isoPath":"/discs/<img src=x onerror=alert(1)>.iso","isoSize":5000000000,"isMch":true,)"
            R"("artist":"Ансамбль","album":"\"Quoted\"\n","publisher":"","copyright":"","catalog":"ORV-1",)"
            R"("hasGenre":true,"year":2024,"discNumber":1,"discTotal":2,"stereo":null,)"
            R"("mch":{"kind":"multichannel","frameFormat":0,"willReencodeDst":false,"channelCount":6,"layout":"5.1",)"
            R"("trackCount":2,"tocLsn":600,"tocMirrorLsn":0,"tocSize":5,"trackStartLsn":620,"trackEndLsn":700,)"
            R"("hasTrackText":true,"freeSectors":-3,"tracks":["Un","Deux"]},)"
            R"("tracks":["Un","Deux"],"areaRelationship":"identical_nameless","warnings":["w"],)"
            R"("warningSpecs":[{"t":"raw","c":"w"}],)"
            R"("discWarnings":[{"kind":"master_toc_cross_copy_mismatch"},)"
            R"({"kind":"master_text_cross_copy_mismatch","channel":3}],)"
            R"("conformance":[{"category":"A","code":"EmptyDeclaredTextChannel","title":"T","detail":"D",)"
            R"("titleSpec":{"t":"keyed","c":{"key":"conf.empty_declared_text_channel.title","args":[]}},)"
            R"("detailSpec":{"t":"keyed","c":{"key":"k","args":[["n",{"t":"raw","c":"2"}]]}},)"
            R"("repairable":true,"repairLocale":1,"damage":false}],)"
            R"("failedChecks":["line"],"failedCheckSpecs":[{"t":"raw","c":"line"}],"audioDamaged":true,"conformant":null})");
}

TEST(Wire, TextThatIsNotUtf8IsWrittenNotThrown) {
  orvisk::model::Album a;
  // E9 opens a three-byte UTF-8 sequence, but the text ends there. The dump must put U+FFFD, the
  // bytes EF BF BD, in its place and keep the letters before it.
  a.artist = std::string("caf\xE9");
  const std::string json = wire::dump(wire::album(a));
  EXPECT_NE(json.find("\"artist\":\"caf\xEF\xBF\xBD\""), std::string::npos) << json;
}

// Gives neighbouring fields different values wherever it can, so that two keys mixed up in the
// converter show as a wrong value under a right name.
TEST(Wire, EditableMetaKeysValuesAndOrder) {
  namespace dm = orvisk::disc_map;
  dm::EditableMeta m;
  m.locales = {{"en", "Iso8859_1"}};
  dm::MasterTextRecord mt;
  mt.locale = 0;
  // Letter i marks position i: texts[4] is "e" and must come out as discTitle, texts[8] is "i" and
  // must be albumTitlePhonetic. The first eight positions are the plain texts, the last eight
  // their phonetic forms in the same order.
  for (std::size_t i = 0; i < 16; ++i) mt.texts[i] = std::string(1, static_cast<char>('a' + i));
  mt.damaged = {{"DiscTitle", 7}};
  m.master_text = {mt};
  m.album_catalog = "AC";
  m.disc_catalog = "DC";
  m.date = {2024, 5, 17};
  m.album_set = {1, 2};
  m.album_genre = {{1, 7, "Country"}};
  // An empty list is written as [] and not as null.
  m.disc_genre = {};
  // Filled by position: kind, channels, tracks, track offset, locales, then the text cap, used and
  // room. The expected "trackTextUnreadable":false is not given here and comes from the member's
  // default.
  m.areas = {{"Stereo", 2, 1, 3, {{"en", "Iso8859_1"}}, 6144, 84, 2016}};
  dm::TrackEditable t;
  dm::TrackTextRecord tt;
  tt.locale = 0;
  for (std::size_t i = 0; i < 16; ++i) tt.texts[i] = std::string(1, static_cast<char>('A' + i));
  t.text_by_locale = {tt};
  t.genre = {0, 0, ""};
  t.isrc = "XXORV2400001";
  t.index_marks = {0, 750};
  t.length_frames = 1500;
  // Two levels, areas outside and tracks inside, so one track comes out within double brackets.
  // The area texts and the track links below nest in the same way.
  m.tracks = {{t}};
  m.area_text = {{{std::string("Desc"), std::nullopt, std::nullopt, std::string("CP")}}};
  m.disc_weblink = std::nullopt;
  m.track_weblinks = {{std::string("https://example.org/1")}};
  m.over_cap_tracks = {{0, 1, 11}};
  m.disc_version = "1.30";
  // One entry without a value and one with: the gap is written as null, so later entries keep
  // their position in the list.
  m.index_list_sectors = {std::nullopt, 1};
  m.index_marks_unread = {false};

  EXPECT_EQ(wire::dump(wire::editable_meta(m)),
            R"({"locales":[{"language":"en","charSet":"Iso8859_1"}],)"
            R"("masterText":[{"locale":0,"albumTitle":"a","albumArtist":"b","albumPublisher":"c","albumCopyright":"d",)"
            R"("discTitle":"e","discArtist":"f","discPublisher":"g","discCopyright":"h",)"
            R"("albumTitlePhonetic":"i","albumArtistPhonetic":"j","albumPublisherPhonetic":"k",)"
            R"("albumCopyrightPhonetic":"l","discTitlePhonetic":"m","discArtistPhonetic":"n",)"
            R"("discPublisherPhonetic":"o","discCopyrightPhonetic":"p","damaged":[{"field":"DiscTitle","position":7}]}],)"
            R"("albumCatalog":"AC","discCatalog":"DC","date":{"year":2024,"month":5,"day":17},)"
            R"("albumSet":{"sequence":1,"size":2},"albumGenre":[{"table":1,"index":7,"name":"Country"}],"discGenre":[],)"
            R"("areas":[{"kind":"Stereo","channelCount":2,"trackCount":1,"trackOffset":3,)"
            R"("locales":[{"language":"en","charSet":"Iso8859_1"}],"trackTextCap":6144,"trackTextUsed":84,"trackTextRoom":2016,"trackTextUnreadable":false}],)"
            R"("tracks":[[{"textByLocale":[{"locale":0,"title":"A","performer":"B","songwriter":"C","composer":"D",)"
            R"("arranger":"E","message":"F","extraMessage":"G","copyright":"H","titlePhonetic":"I",)"
            R"("performerPhonetic":"J","songwriterPhonetic":"K","composerPhonetic":"L","arrangerPhonetic":"M",)"
            R"("messagePhonetic":"N","extraMessagePhonetic":"O","copyrightPhonetic":"P"}],)"
            R"("genre":{"table":0,"index":0,"name":""},"isrc":"XXORV2400001","indexMarks":[0,750],"lengthFrames":1500}]],)"
            R"("areaText":[[{"description":"Desc","copyright":null,"descriptionPhonetic":null,"copyrightPhonetic":"CP"}]],)"
            R"("discWeblink":null,"trackWeblinks":[["https://example.org/1"]],)"
            R"("overCapTracks":[{"area":0,"track":1,"nItems":11}],"discVersion":"1.30",)"
            R"("indexListSectors":[null,1],"indexMarksUnread":[false]})");
}

}  // namespace
