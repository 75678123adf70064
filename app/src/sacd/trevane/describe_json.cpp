// The disc description as one JSON document, keys in the model's order.
#include "orvisk/sacd/trevane/describe_render.hpp"
#include "sacd/trevane/pretty_json.hpp"

namespace orvisk::sacd::trevane::describe_render {
namespace {

namespace d = sacd_core::describe;
using pretty_json::Writer;

// Writes the two numeric codes only, with no lookup of a name. A 0/0 pair is written like any
// other, whereas the report's genre_list drops it.
void write_genre(Writer& w, const d::GenreRef& g) {
  w.begin_object();
  w.key("table");
  w.number(g.table);
  w.key("index");
  w.number(g.index);
  w.end_object();
}

// An empty list still yields an array with no elements, so the key never disappears.
void write_genres(Writer& w, const std::vector<d::GenreRef>& genres) {
  w.begin_array();
  for (const auto& g : genres) write_genre(w, g);
  w.end_array();
}

// Used for the disc's own locales and again for each area's. The index comes from the locale
// itself, not from the loop position, because the text entries name their locale by that value.
// char_set is the stored name, not the display form that the report makes with charset_display.
void write_locales(Writer& w, const std::vector<d::DescLocale>& locales) {
  w.begin_array();
  for (const auto& l : locales) {
    w.begin_object();
    w.key("index");
    w.number(l.index);
    w.key("language");
    w.string(l.language);
    w.key("char_set");
    w.string(l.char_set);
    w.end_object();
  }
  w.end_array();
}

// The array type fixes the length, so exactly four booleans come out, with flag 0 first.
void write_flags(Writer& w, const std::array<bool, 4>& flags) {
  w.begin_array();
  for (const bool f : flags) w.boolean(f);
  w.end_array();
}

// Writes the disc-level fields only; the locales, the Master Text and the areas are siblings of
// this object and are added by render_json. Each key is written whether or not its optional holds
// a value, so the set of keys is the same for every disc.
void write_disc(Writer& w, const d::DiscDescription& desc) {
  w.begin_object();
  w.key("spec_version");
  w.string(desc.spec_version);
  w.key("set_size");
  w.number(desc.set_size);
  w.key("set_sequence");
  w.number(desc.set_sequence);
  w.key("album_catalog");
  w.optional_string(desc.album_catalog);
  w.key("disc_catalog");
  w.optional_string(desc.disc_catalog);
  w.key("album_genre");
  write_genres(w, desc.album_genre);
  w.key("disc_genre");
  write_genres(w, desc.disc_genre);
  w.key("date");
  w.optional_string(desc.date);
  w.key("hybrid");
  w.boolean(desc.hybrid);
  w.key("weblink");
  w.optional_string(desc.weblink);
  w.key("has_extension_area");
  w.boolean(desc.has_extension_area);
  w.key("has_ekb1");
  w.boolean(desc.has_ekb1);
  w.key("has_ekb2");
  w.boolean(desc.has_ekb2);
  w.key("has_revocation_data");
  w.boolean(desc.has_revocation_data);
  w.end_object();
}

void write_master_text(Writer& w, const d::DescMasterTextLocale& mt) {
  w.begin_object();
  w.key("locale");
  w.number(mt.locale);
  // The key name and the value are paired purely by k, so kMasterTextFieldNames and field() must
  // keep the same field order. Reordering one alone would file texts under the wrong key.
  for (std::size_t k = 0; k < d::kMasterTextFieldNames.size(); ++k) {
    w.key(d::kMasterTextFieldNames[k]);
    w.optional_string(mt.field(k));
  }
  w.key("damaged");
  w.begin_array();
  // Damage is listed apart from the sixteen texts, by field name and position; an undamaged locale
  // gets an empty array.
  for (const auto& dm : mt.damaged) {
    w.begin_object();
    w.key("field");
    w.string(sacd_core::master_text::name(dm.field));
    w.key("position");
    w.number(dm.position);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

void write_track(Writer& w, const d::DescTrack& t) {
  w.begin_object();
  w.key("index");
  w.number(t.index);
  // These are the track's own optional texts, directly in the track object. The same key names
  // come back below inside each text_by_locale entry, where they hold the text of one locale.
  for (std::size_t k = 0; k < d::kTrackTextFieldNames.size(); ++k) {
    w.key(d::kTrackTextFieldNames[k]);
    w.optional_string(t.field(k));
  }
  w.key("text_by_locale");
  w.begin_array();
  for (const auto& tt : t.text_by_locale) {
    w.begin_object();
    w.key("locale");
    w.number(tt.locale);
    w.key("n_items");
    w.number(tt.n_items);
    for (std::size_t k = 0; k < d::kTrackTextFieldNames.size(); ++k) {
      w.key(d::kTrackTextFieldNames[k]);
      // Unlike the track-level field, the per-locale one is a plain string, so a text that is
      // missing in this locale appears as an empty string.
      w.string(tt.field(k));
    }
    w.end_object();
  }
  w.end_array();
  // The two time texts are passed on as the description holds them, and nothing here derives them
  // from the frame counts. The frame counts follow under keys of their own for readers that need
  // to calculate.
  w.key("start_time");
  w.string(t.start_time);
  w.key("duration");
  w.string(t.duration);
  w.key("start_frames");
  w.number(t.start_frames);
  w.key("duration_frames");
  w.number(t.duration_frames);
  w.key("pause_frames");
  w.number(t.pause_frames);
  w.key("lsn_start");
  w.number(t.lsn_start);
  w.key("lsn_length");
  w.number(t.lsn_length);
  w.key("isrc");
  w.optional_string(t.isrc);
  w.key("isrc_components");
  // The key is already written at this point, so one value has to follow in either branch. A track
  // without components gets null instead of an object with blank members.
  if (t.isrc_components) {
    w.begin_object();
    w.key("country_code");
    w.string(t.isrc_components->country_code);
    w.key("owner_code");
    w.string(t.isrc_components->owner_code);
    w.key("recording_year");
    w.string(t.isrc_components->recording_year);
    w.key("designation_code");
    w.string(t.isrc_components->designation_code);
    w.end_object();
  } else {
    w.null();
  }
  w.key("genre");
  if (t.genre) {
    write_genre(w, *t.genre);
  } else {
    w.null();
  }
  w.key("dst_coded");
  w.boolean(t.dst_coded);
  w.key("index_list_present");
  w.boolean(t.index_list_present);
  w.key("index_marks");
  w.begin_array();
  // Marks are frame counts, the same unit that the report hands to format_time.
  for (const std::uint32_t m : t.index_marks) w.number(m);
  w.end_array();
  w.key("track_mute_flags");
  write_flags(w, t.track_mute_flags);
  w.key("extra_use");
  w.number(t.extra_use);
  w.end_object();
}

void write_area(Writer& w, const d::DescArea& a) {
  w.begin_object();
  w.key("index");
  w.number(a.index);
  w.key("kind");
  // Only MultiChannel is tested, so any other kind comes out as "Stereo". A new AreaKind value
  // would need its own case here.
  w.string(a.kind == d::AreaKind::MultiChannel ? "MultiChannel" : "Stereo");
  w.key("channel_count");
  w.number(a.channel_count);
  w.key("max_available_channels");
  w.number(a.max_available_channels);
  w.key("loudspeaker_config");
  w.string(a.loudspeaker_config);
  w.key("extra_setting");
  w.number(a.extra_setting);
  w.key("frame_format");
  w.number(a.frame_format);
  w.key("dst_coded");
  w.boolean(a.dst_coded);
  w.key("track_count");
  w.number(a.track_count);
  w.key("track_offset");
  // Track indexes are written without this offset. The report adds the two to get the number it
  // shows, for example index 3 with offset 12 gives track 15.
  w.number(a.track_offset);
  w.key("first_bonus_track_number");
  w.number(a.first_bonus_track_number);
  w.key("area_mute_flags");
  write_flags(w, a.area_mute_flags);
  w.key("track_attribute");
  w.number(a.track_attribute);
  w.key("total_area_play_time");
  w.string(a.total_area_play_time);
  w.key("total_area_play_time_frames");
  w.number(a.total_area_play_time_frames);
  w.key("audio_lsn_start");
  w.number(a.audio_lsn_start);
  w.key("audio_lsn_end");
  w.number(a.audio_lsn_end);
  w.key("audio_sectors");
  w.number(a.audio_sectors);
  w.key("area_text");
  w.begin_object();
  w.key("channels");
  w.begin_array();
  // The objects carry no locale key. A reader has to go by array position, which is how push_area
  // uses them: it takes the channel at locale.index.
  for (const auto& ch : a.area_text.channels) {
    w.begin_object();
    w.key("description");
    w.optional_string(ch.description);
    w.key("copyright");
    w.optional_string(ch.copyright);
    w.key("description_phonetic");
    w.optional_string(ch.description_phonetic);
    w.key("copyright_phonetic");
    w.optional_string(ch.copyright_phonetic);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.key("locales");
  write_locales(w, a.locales);
  w.key("track_weblinks");
  w.begin_array();
  // Tracks without a link still get an element. Skipping them would shift later links, since the
  // position is what ties a link to its track.
  for (const auto& link : a.track_weblinks) w.optional_string(link);
  w.end_array();
  w.key("playlists");
  w.begin_array();
  for (const auto& p : a.playlists) {
    w.begin_object();
    w.key("name");
    w.optional_string(p.name);
    w.key("entries");
    w.begin_array();
    for (const auto& e : p.entries) {
      w.begin_object();
      w.key("track");
      w.number(e.track);
      w.key("index");
      w.number(e.index);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  // The three unread flags let a reader tell a list that is empty from one that could not be read,
  // which look alike in the arrays themselves.
  w.key("track_weblinks_unread");
  w.boolean(a.track_weblinks_unread);
  w.key("playlists_unread");
  w.boolean(a.playlists_unread);
  w.key("index_marks_unread");
  w.boolean(a.index_marks_unread);
  w.key("over_cap_tracks");
  w.begin_array();
  for (const auto& oc : a.over_cap_tracks) {
    w.begin_object();
    w.key("track");
    w.number(oc.track);
    w.key("n_items");
    w.number(oc.n_items);
    w.end_object();
  }
  w.end_array();
  w.key("tracks");
  w.begin_array();
  for (const auto& t : a.tracks) write_track(w, t);
  w.end_array();
  w.end_object();
}

}  // namespace

// Builds the document with a single Writer that every helper appends to, so the order of the calls
// is the order of the keys. The helpers return nothing and check nothing; whether the text is
// usable is decided once, at finish().
std::expected<std::string, JsonError> render_json(const d::DiscDescription& desc) {
  Writer w;
  w.begin_object();
  w.key("disc");
  write_disc(w, desc);
  w.key("locales");
  write_locales(w, desc.locales);
  w.key("master_text");
  w.begin_array();
  for (const auto& mt : desc.master_text) write_master_text(w, mt);
  w.end_array();
  w.key("areas");
  w.begin_array();
  for (const auto& a : desc.areas) write_area(w, a);
  w.end_array();
  w.end_object();
  // finish() is called on an rvalue, so the writer is used up here and must not be written to
  // afterwards.
  auto doc = std::move(w).finish();
  if (!doc) return std::unexpected(JsonError{"the description holds a text that is not valid UTF-8"});
  // *doc is not a plain local name, so without the move the whole document would be copied into
  // the result.
  return std::move(*doc);
}

}  // namespace orvisk::sacd::trevane::describe_render
