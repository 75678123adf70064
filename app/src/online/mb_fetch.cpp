/*
 * Turns a MusicBrainz release reply into the program's ReleaseInfo. fetch_release() leads the way:
 * it takes the id from what was typed, requests the release, has parse_release_reply() read the
 * JSON into plain Mb structs, and passes those to build_release(). Parsing keeps the values as
 * they were sent; trimming, choosing and sorting happen in build_release(). Credits travel from a
 * recording's relations through credit_calls() into each track.
 */
#include <algorithm>

#include "orvisk/online/hosts.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "orvisk/online/release_apply.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::musicbrainz {
namespace {

namespace sj = strict_json;
using sacd_desktop::unicode::trim_white_space;

std::string trimmed(std::string_view s) { return std::string(trim_white_space(s)); }

// Declared ahead because a relation can hold a work, which holds relations again: read_relations()
// and read_relation() call each other, as deep as the reply nests them.
MbRelation read_relation(const sj::Value& v);

std::vector<MbRelation> read_relations(const sj::Value& owner) {
  return sj::list<MbRelation>(owner.find("relations"), read_relation);
}

MbRelation read_relation(const sj::Value& v) {
  const sj::Value& rel = sj::record(v, "MbRelation");
  MbRelation out;
  out.type = sj::string_or_null(rel.find("type"));
  if (const sj::Value* a = rel.find("artist"); sj::present(a, "MbRelArtist")) {
    out.artist = MbRelArtist{sj::string_or_null(a->find("name"))};
  }
  if (const sj::Value* w = rel.find("work"); sj::present(w, "MbWork")) out.work = MbWork{read_relations(*w)};
  out.attributes = sj::list<std::string>(rel.find("attributes"), [](const sj::Value& s) {
    if (s.kind != sj::Value::Kind::String) sj::wrong_type(s, "a string");
    return s.text;
  });
  return out;
}

MbTrack read_track(const sj::Value& v) {
  const sj::Value& t = sj::record(v, "MbTrack");
  MbTrack out;
  out.position = sj::u32(t.find("position"));
  out.title = sj::string_or_null(t.find("title"));
  if (const sj::Value* r = t.find("recording"); sj::present(r, "MbRecording")) {
    out.recording = MbRecording{read_relations(*r)};
  }
  return out;
}

}  // namespace

std::expected<MbReleaseFull, sj::ReadError> parse_release_reply(std::string_view text) {
  return sj::bind(text, [](const sj::Value& root) {
    const sj::Value& r = sj::record(root, "MbReleaseFull");
    MbReleaseFull out;
    out.id = sj::string_or_null(r.find("id"));
    out.title = sj::string_or_null(r.find("title"));
    out.date = sj::string_or_null(r.find("date"));
    out.barcode = sj::string_or_null(r.find("barcode"));
    out.country = sj::string_or_null(r.find("country"));
    out.artist_credit = sj::list<MbArtistCredit>(r.find("artist-credit"), [](const sj::Value& v) {
      const sj::Value& c = sj::record(v, "MbArtistCredit");
      return MbArtistCredit{sj::string_or_null(c.find("name")), sj::string_or_null(c.find("joinphrase"))};
    });
    // Blank numbers are not filtered here; build_release() looks for the first usable one.
    out.catalog_numbers = sj::list<std::string>(r.find("label-info"), [](const sj::Value& v) {
      return sj::string_or_null(sj::record(v, "MbLabelInfo").find("catalog-number"));
    });
    out.media = sj::list<MbMediaFull>(r.find("media"), [](const sj::Value& v) {
      const sj::Value& m = sj::record(v, "MbMediaFull");
      return MbMediaFull{sj::u32(m.find("position")), sj::list<MbTrack>(m.find("tracks"), read_track)};
    });
    return out;
  });
}

// Flattens a recording's relations into role, name and instrument, in reply order. Artists on a
// performed work are added without an instrument. Only that one level is followed: works inside
// the work's own relations are ignored.
std::vector<CreditCall> credit_calls(const MbRecording& recording) {
  std::vector<CreditCall> calls;
  for (const MbRelation& rel : recording.relations) {
    if (rel.artist) {
      std::string instrument;
      // Blank attributes are passed over, so "violin", " " and "viola" become "violin and viola".
      // If none is left, the call has no instrument rather than an empty one.
      for (const std::string& attribute : rel.attributes) {
        const std::string_view a = trim_white_space(attribute);
        if (a.empty()) continue;
        if (!instrument.empty()) instrument += " and ";
        instrument += a;
      }
      calls.push_back({rel.type, trimmed(rel.artist->name),
                       instrument.empty() ? std::nullopt : std::optional<std::string>(instrument)});
    }
    // Tested separately from the artist above, since one relation may carry both.
    if (rel.type == "performance" && rel.work) {
      for (const MbRelation& inner : rel.work->relations) {
        if (inner.artist) calls.push_back({inner.type, trimmed(inner.artist->name), std::nullopt});
      }
    }
  }
  return calls;
}

// Accepts a bare id or any text with "release/" in it: "x/release/abc?d" gives "abc". Without the
// mark the trimmed input is returned unchecked, and nothing after the mark gives an empty string.
std::string mbid_from_input(std::string_view input) {
  const std::string_view in = trim_white_space(input);
  static constexpr std::string_view MARK = "release/";
  const std::size_t at = in.find(MARK);
  if (at == std::string_view::npos) return std::string(in);
  std::string_view rest = in.substr(at + MARK.size());
  // Cuts at a second mark, so "release/abcrelease/def" gives "abc". When nothing is found, npos as
  // the length leaves the text whole.
  rest = rest.substr(0, rest.find(MARK));
  rest = rest.substr(0, rest.find_first_of("/?#"));
  return trimmed(rest);
}

// Returns 0 for an unknown year: "1999-05" gives 1999, while "199" and "19?9" give 0. Four digits
// reach 9999 at most, which fits the 16 bits.
std::uint16_t year_from_date(std::string_view date) {
  const std::string_view d = trim_white_space(date);
  if (d.size() < 4) return 0;
  std::uint16_t year = 0;
  for (char c : d.substr(0, 4)) {
    if (c < '0' || c > '9') return 0;
    year = static_cast<std::uint16_t>(year * 10 + (c - '0'));
  }
  return year;
}

model::ReleaseInfo build_release(const MbReleaseFull& reply, std::string_view mbid) {
  model::ReleaseInfo info;
  // Album artist: names with their join phrases; a phrase left dangling
  // after the last usable name goes.
  std::string artist;
  // Join phrases are added untrimmed because they carry their own spaces: "A" with " & ", then
  // "B", gives "A & B". A blank name is dropped together with its phrase.
  for (const MbArtistCredit& credit : reply.artist_credit) {
    const std::string_view name = trim_white_space(credit.name);
    if (name.empty()) continue;
    artist += name;
    artist += credit.joinphrase;
  }
  std::string_view joined = trim_white_space(artist);
  // If the last name was blank, "A & " is left over; trimmed, it is "A &", and this loop takes off
  // the "&". The space then left at the end goes in the trim below.
  while (!joined.empty() && std::string_view("&,/;").find(joined.back()) != std::string_view::npos) {
    joined.remove_suffix(1);
  }
  info.artist = std::string(trim_white_space(joined));  // the start is already trimmed
  info.album = trimmed(reply.title);
  info.year = year_from_date(reply.date);
  // Month and day are taken only when this parser agrees on the year, so that the date is not
  // mixed from two different readings.
  if (const auto date = release_apply::parse_release_date(reply.date); date.year == info.year) {
    info.month = date.month;
    info.day = date.day;
  }
  for (const std::string& number : reply.catalog_numbers) {
    if (!trim_white_space(number).empty()) {
      info.catalog = trimmed(number);
      break;
    }
  }
  info.barcode = release_apply::digits_only(reply.barcode);
  info.country = trimmed(reply.country);
  // The release link uses the id from the reply and is left unset when that is blank. The cover
  // address below uses the id that was asked for.
  if (const std::string id = trimmed(reply.id); !id.empty()) {
    info.releaseUrl = "https://" + std::string(online::MUSICBRAINZ_HOST) + "/release/" + id;
  }
  for (const MbMediaFull& medium : reply.media) {
    // The position is kept beside each track as its sort key and dropped once the order is
    // settled.
    std::vector<std::pair<std::uint32_t, model::ReleaseTrack>> tracks;
    for (const MbTrack& track : medium.tracks) {
      model::ReleaseTrack t;
      t.title = trimmed(track.title);
      if (track.recording) {
        // Each recording gets a fresh collector. All its credits are added before fill_missing()
        // passes them to the track in one step.
        release_apply::TrackCredits credits;
        for (const CreditCall& call : credit_calls(*track.recording)) {
          credits.add(call.role, call.name,
                      call.instrument ? std::optional<std::string_view>(*call.instrument) : std::nullopt);
        }
        credits.fill_missing(t);
      }
      tracks.emplace_back(track.position, std::move(t));
    }
    // Stable, so tracks that share a position stay in the order of the reply. The discs are sorted
    // the same way by number.
    std::stable_sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    model::DiscTracks disc;
    disc.number = medium.position;
    for (auto& [position, t] : tracks) disc.tracks.push_back(std::move(t));
    info.discs.push_back(std::move(disc));
  }
  std::stable_sort(info.discs.begin(), info.discs.end(),
                   [](const model::DiscTracks& a, const model::DiscTracks& b) { return a.number < b.number; });
  // Runs once all discs are in place and in order. The cover address is set afterwards, so this
  // step does not see it.
  release_apply::normalize_release_info(info);
  info.coverUrl = "https://" + std::string(online::COVERARTARCHIVE_HOST) + "/release/" + url_encode(mbid) + "/front";
  return info;
}

std::expected<model::ReleaseInfo, std::string> fetch_release(std::string_view input, Client& client) {
  const std::string mbid = mbid_from_input(input);
  // Encoding keeps whatever was typed inside one path segment: a "/" becomes %2F and a "?" becomes
  // %3F, so neither can alter the path or the query.
  const std::string address = "https://" + std::string(online::MUSICBRAINZ_HOST) + "/ws/2/release/" +
                              url_encode(mbid) +
                              "?inc=recordings+artist-credits+labels+artist-rels+recording-level-rels+work-rels+"
                              "work-level-rels&fmt=json";
  auto release = get_json(client, address, parse_release_reply);
  if (!release) return std::unexpected(std::move(release.error()));
  return build_release(*release, mbid);
}

}  // namespace orvisk::musicbrainz
