/*
 * Turns the program's records into the JSON objects sent over the wire. Small helpers for lists,
 * optional values and keyed texts are combined into one function per record, and larger records
 * call the functions of the smaller ones inside them. Missing optional values are mostly written
 * as null under their usual key, so an object keeps the same keys whatever it holds. The key
 * strings are the contract with the reader of the JSON; dump() makes the final text.
 */
#include "orvisk/wire.hpp"

#include <array>
#include <string_view>

namespace orvisk::wire {
namespace {

using sacd_core::disc_model::AreaInfo;

// Calls each on every item in order. The result starts as an array, so an empty vector gives []
// and not null.
template <class T, class F>
Json list(const std::vector<T>& items, F each) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(each(item));
  return out;
}

// An unset value becomes null rather than a missing key, so a reader can tell "not set" from 0 or
// an empty text.
template <class T>
Json optional(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json texts(const std::vector<std::string>& items) {
  return list(items, [](const std::string& s) { return Json(s); });
}

Json messages(const std::vector<loc_msg::LocMsg>& items) {
  return list(items, [](const loc_msg::LocMsg& m) { return loc_msg::to_json(m); });
}

// The JSON library reads a braced list of pairs that each begin with a string as an object, which
// is the form used throughout this code.
Json locale(const disc_map::LocaleInfo& l) { return Json{{"language", l.language}, {"charSet", l.char_set}}; }

Json genre(const disc_map::GenreSlot& g) { return Json{{"table", g.table}, {"index", g.index}, {"name", g.name}}; }

// The sixteen texts of a record under their keys, in their order.
template <std::size_t N>
void put_texts(Json& out, const std::array<std::string_view, N>& keys, const std::array<std::string, N>& values) {
  // Keys and values are paired by index alone. Both arrays share the size N, so a table of the
  // wrong length does not compile, but a wrong order would go unnoticed.
  for (std::size_t i = 0; i < N; ++i) out[std::string(keys[i])] = values[i];
}

// The order must match the texts of the record: index 4 is the disc title and index 8 starts the
// phonetic forms, so each plain text has its phonetic one eight places on.
constexpr std::array<std::string_view, 16> MASTER_KEYS = {
    "albumTitle",         "albumArtist",         "albumPublisher",         "albumCopyright",
    "discTitle",          "discArtist",          "discPublisher",          "discCopyright",
    "albumTitlePhonetic", "albumArtistPhonetic", "albumPublisherPhonetic", "albumCopyrightPhonetic",
    "discTitlePhonetic",  "discArtistPhonetic",  "discPublisherPhonetic",  "discCopyrightPhonetic"};

// Laid out like the master keys, with the phonetic forms from index 8: index 1 is the performer
// and index 9 its phonetic form.
constexpr std::array<std::string_view, 16> TRACK_KEYS = {
    "title",         "performer",         "songwriter",         "composer",
    "arranger",      "message",           "extraMessage",       "copyright",
    "titlePhonetic", "performerPhonetic", "songwriterPhonetic", "composerPhonetic",
    "arrangerPhonetic", "messagePhonetic", "extraMessagePhonetic", "copyrightPhonetic"};

Json master_text(const disc_map::MasterTextRecord& r) {
  Json out{{"locale", r.locale}};
  put_texts(out, MASTER_KEYS, r.texts);
  // Added after the sixteen texts and written even when nothing is damaged, as an empty list.
  out["damaged"] = list(r.damaged, [](const disc_map::DamagedField& d) {
    return Json{{"field", d.field}, {"position", d.position}};
  });
  return out;
}

// The three track text figures may each be null on their own, so a reader has to test them one at
// a time.
Json area_readonly(const disc_map::AreaReadonly& a) {
  return Json{{"kind", a.kind},
              {"channelCount", a.channel_count},
              {"trackCount", a.track_count},
              {"trackOffset", a.track_offset},
              {"locales", list(a.locales, locale)},
              {"trackTextCap", optional(a.track_text_cap)},
              {"trackTextUsed", optional(a.track_text_used)},
              {"trackTextRoom", optional(a.track_text_room)},
              {"trackTextUnreadable", a.track_text_unreadable}};
}

Json track(const disc_map::TrackEditable& t) {
  // One object per locale, each with its locale beside the sixteen texts, so a reader matches
  // records by that field and not by a key.
  return Json{{"textByLocale", list(t.text_by_locale,
                                    [](const disc_map::TrackTextRecord& r) {
                                      Json out{{"locale", r.locale}};
                                      put_texts(out, TRACK_KEYS, r.texts);
                                      return out;
                                    })},
              {"genre", genre(t.genre)},
              {"isrc", t.isrc},
              {"indexMarks", t.index_marks},
              {"lengthFrames", t.length_frames}};
}

Json area_text(const disc_map::AreaTextDto& a) {
  return Json{{"description", optional(a.description)},
              {"copyright", optional(a.copyright)},
              {"descriptionPhonetic", optional(a.description_phonetic)},
              {"copyrightPhonetic", optional(a.copyright_phonetic)}};
}

// Gives an array of arrays: the outer index is the area, the inner one the item. An area without
// items still takes its place as [], which keeps the later areas at their index.
template <class T, class F>
Json per_area(const std::vector<std::vector<T>>& areas, F each) {
  return list(areas, [&](const std::vector<T>& items) { return list(items, each); });
}

}  // namespace

// Any kind other than Stereo is written as "multichannel", so a further kind would need its own
// case here.
Json area_info(const AreaInfo& a) {
  return Json{{"kind", a.kind == sacd_core::area_toc::AreaKind::Stereo ? "stereo" : "multichannel"},
              {"frameFormat", a.frame_format},
              {"willReencodeDst", a.will_reencode_dst},
              {"channelCount", a.channel_count},
              {"layout", optional(a.layout)},
              {"trackCount", a.track_count},
              {"tocLsn", a.toc_lsn},
              {"tocMirrorLsn", a.toc_mirror_lsn},
              {"tocSize", a.toc_size},
              {"trackStartLsn", a.track_start_lsn},
              {"trackEndLsn", a.track_end_lsn},
              {"hasTrackText", a.has_track_text},
              {"freeSectors", a.free_sectors},
              {"tracks", texts(a.tracks)}};
}

Json disc_warning(const sacd_core::disc_model::DiscWarning& w) {
  Json out{{"kind", std::string(w.name())}};
  using W = sacd_core::disc_model::DiscWarning;
  // The one warning with extra data: it adds the channel, and the others go out with just their
  // kind.
  if (const auto* text = std::get_if<W::MasterTextCrossCopyMismatch>(&w.value)) out["channel"] = text->channel;
  return out;
}

Json conformance_finding(const model::ConformanceFinding& f) {
  static constexpr std::string_view LETTERS[] = {"A", "B", "C"};
  // The number of the category picks the letter, 0 for A and 2 for C. A category numbered above 2
  // would read past the array, so a new one needs a letter here too.
  return Json{{"category", LETTERS[static_cast<std::size_t>(f.category)]},
              {"code", std::string(sacd_core::conformance::name(f.code))},
              {"title", f.title},
              {"detail", f.detail},
              {"titleSpec", loc_msg::to_json(f.title_spec)},
              {"detailSpec", loc_msg::to_json(f.detail_spec)},
              {"repairable", f.repairable},
              {"repairLocale", optional(f.repair_locale)},
              {"damage", f.damage}};
}

// The two areas and the conformant verdict are null when unset. Warnings and failed checks go out
// twice, as plain texts and as message specs, in two separate lists.
Json album(const model::Album& a) {
  const auto area = [](const std::optional<AreaInfo>& info) { return info ? area_info(*info) : Json(nullptr); };
  return Json{{"isoPath", a.iso_path},
              {"isoSize", a.iso_size},
              {"isMch", a.is_mch},
              {"artist", a.artist},
              {"album", a.album},
              {"publisher", a.publisher},
              {"copyright", a.copyright},
              {"catalog", a.catalog},
              {"hasGenre", a.has_genre},
              {"year", a.year},
              {"discNumber", a.disc_number},
              {"discTotal", a.disc_total},
              {"stereo", area(a.stereo)},
              {"mch", area(a.mch)},
              {"tracks", texts(a.tracks)},
              {"areaRelationship", std::string(sacd_core::area_match::relationship_name(a.area_relationship))},
              {"warnings", texts(a.warnings)},
              {"warningSpecs", messages(a.warning_specs)},
              {"discWarnings", list(a.disc_warnings, disc_warning)},
              {"conformance", list(a.conformance, conformance_finding)},
              {"failedChecks", texts(a.failed_checks)},
              {"failedCheckSpecs", messages(a.failed_check_specs)},
              {"audioDamaged", a.audio_damaged},
              {"conformant", a.conformant ? Json(*a.conformant) : Json(nullptr)}};
}

// A missing error is an empty text here, while a missing errorSpec is null; a reader has to test
// the two differently.
Json scan_entry(const model::ScanEntry& e) {
  return Json{{"path", e.path},
              {"name", e.name},
              {"artist", e.artist},
              {"album", e.album},
              {"isMch", e.is_mch},
              {"trackCount", e.track_count},
              {"mchTrackCount", e.mch_track_count},
              {"hasTrackText", e.has_track_text},
              {"hasGenre", e.has_genre},
              {"isRepairable", e.is_repairable},
              {"hasCaps", e.has_caps},
              {"error", e.error.value_or("")},
              {"errorSpec", e.error_spec ? loc_msg::to_json(*e.error_spec) : Json(nullptr)}};
}

// Tracks, area texts and track links are nested by area, with the area as the outer index. A track
// without a link holds null in its place, and so does an entry without an index list count, so
// positions still line up with the source lists.
Json editable_meta(const disc_map::EditableMeta& m) {
  return Json{
      {"locales", list(m.locales, locale)},
      {"masterText", list(m.master_text, master_text)},
      {"albumCatalog", m.album_catalog},
      {"discCatalog", m.disc_catalog},
      {"date", Json{{"year", m.date.year}, {"month", m.date.month}, {"day", m.date.day}}},
      {"albumSet", Json{{"sequence", m.album_set.sequence}, {"size", m.album_set.size}}},
      {"albumGenre", list(m.album_genre, genre)},
      {"discGenre", list(m.disc_genre, genre)},
      {"areas", list(m.areas, area_readonly)},
      {"tracks", per_area(m.tracks, track)},
      {"areaText", per_area(m.area_text, area_text)},
      {"discWeblink", optional(m.disc_weblink)},
      {"trackWeblinks", per_area(m.track_weblinks, [](const std::optional<std::string>& l) { return optional(l); })},
      {"overCapTracks", list(m.over_cap_tracks,
                             [](const disc_map::OverCapTrack& o) {
                               return Json{{"area", o.area}, {"track", o.track}, {"nItems", o.n_items}};
                             })},
      {"discVersion", m.disc_version},
      {"indexListSectors", list(m.index_list_sectors, [](const std::optional<std::uint32_t>& n) { return optional(n); })},
      {"indexMarksUnread", list(m.index_marks_unread, [](bool b) { return Json(b); })}};
}

// An indent of -1 puts everything on one line, and non-ASCII characters stay as UTF-8 instead of
// being escaped. Invalid UTF-8 is replaced by U+FFFD; with the library's default handler a single
// bad byte in a text would throw and lose the whole message.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace orvisk::wire
