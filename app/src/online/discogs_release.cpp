/*
 * Turns a Discogs release reply into the program's release record. The JSON is first bound to
 * plain structs, then the nested tracklist is flattened, with headings and credits carried down to
 * each track. Disc numbers come from the position texts; the tracks are grouped by them, the discs
 * sorted, and the finished record normalised last. fetch_release chains request, decoding and
 * parsing, and stops at the first error sentence.
 */
#include <algorithm>

#include "orvisk/online/discogs.hpp"
#include "orvisk/online/hosts.hpp"
#include "orvisk/online/release_apply.hpp"
#include "sacd_core/match/area_match.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::discogs {
namespace {

namespace sj = strict_json;
namespace ra = release_apply;
using sacd_desktop::unicode::trim_white_space;

std::string trimmed(std::string_view s) { return std::string(trim_white_space(s)); }

// True for empty text as well, so a caller that needs at least one digit has to test for that
// itself, as number_word does.
bool ascii_digits(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An integer of at most `max`: a whole non-negative number, nothing else.
std::uint64_t whole(const sj::Value* v, std::uint64_t max, std::string_view kind) {
  // A missing field reads as 0, which parse_release_response takes as "no id" when it decides on
  // the release link.
  if (v == nullptr) return 0;
  if (v->kind == sj::Value::Kind::Unsigned && v->unsigned_integer <= max) return v->unsigned_integer;
  if (v->kind == sj::Value::Kind::Integer && v->integer >= 0 && static_cast<std::uint64_t>(v->integer) <= max) {
    return static_cast<std::uint64_t>(v->integer);
  }
  // No return follows, so this relies on wrong_type never coming back.
  sj::wrong_type(*v, kind);
}

ApiCredit read_credit(const sj::Value& v) {
  const sj::Value& c = sj::record(v, "ApiCredit");
  return {sj::string_only(c.find("name")), sj::string_only(c.find("anv")), sj::string_only(c.find("role")),
          sj::string_only(c.find("tracks"))};
}

std::vector<ApiCredit> read_credits(const sj::Value& owner) {
  return sj::list<ApiCredit>(owner.find("extraartists"), read_credit);
}

ApiTrack read_track(const sj::Value& v) {
  const sj::Value& t = sj::record(v, "ApiTrack");
  ApiTrack out;
  out.position = sj::string_only(t.find("position"));
  out.type = sj::string_only(t.find("type_"));
  out.title = sj::string_only(t.find("title"));
  // Calls itself for the nested entries, so sub-tracks may have sub-tracks of their own.
  out.sub_tracks = sj::list<ApiTrack>(t.find("sub_tracks"), read_track);
  out.extraartists = read_credits(t);
  return out;
}

struct ApiIdentifier {
  std::string type, value, description;
};

struct ApiRelease {
  std::uint64_t id = 0;
  std::string title, released, country;
  std::uint32_t year = 0;
  std::vector<std::pair<std::string, std::string>> artists;  // name, join
  std::vector<std::string> label_catnos;
  std::vector<std::pair<std::string, std::string>> images;  // type, uri
  std::vector<ApiTrack> tracklist;
  std::vector<ApiIdentifier> identifiers;
  std::vector<ApiCredit> extraartists;
};

std::expected<ApiRelease, sj::ReadError> read_release(std::string_view text) {
  return sj::bind(text, [](const sj::Value& root) {
    const sj::Value& r = sj::record(root, "ApiRelease");
    ApiRelease out;
    out.id = whole(r.find("id"), UINT64_MAX, "u64");
    out.title = sj::string_only(r.find("title"));
    // The limit makes the cast lossless: a larger year fails the read instead of wrapping.
    out.year = static_cast<std::uint32_t>(whole(r.find("year"), UINT32_MAX, "u32"));
    out.released = sj::string_only(r.find("released"));
    out.country = sj::string_only(r.find("country"));
    out.artists = sj::list<std::pair<std::string, std::string>>(r.find("artists"), [](const sj::Value& v) {
      const sj::Value& a = sj::record(v, "ApiArtist");
      return std::pair{sj::string_only(a.find("name")), sj::string_only(a.find("join"))};
    });
    out.label_catnos = sj::list<std::string>(r.find("labels"), [](const sj::Value& v) {
      return sj::string_only(sj::record(v, "ApiLabel").find("catno"));
    });
    out.images = sj::list<std::pair<std::string, std::string>>(r.find("images"), [](const sj::Value& v) {
      const sj::Value& i = sj::record(v, "ApiImage");
      return std::pair{sj::string_only(i.find("type")), sj::string_only(i.find("uri"))};
    });
    out.tracklist = sj::list<ApiTrack>(r.find("tracklist"), read_track);
    out.identifiers = sj::list<ApiIdentifier>(r.find("identifiers"), [](const sj::Value& v) {
      const sj::Value& i = sj::record(v, "ApiIdentifier");
      return ApiIdentifier{sj::string_only(i.find("type")), sj::string_only(i.find("value")),
                           sj::string_only(i.find("description"))};
    });
    out.extraartists = read_credits(r);
    return out;
  });
}

// Each artist's join text is held back until another name follows, so the last one is dropped.
// Commas, slashes and semicolons sit tight against the name before them, other joins get a space
// on both sides, and an empty join becomes a comma. A with "&", B with "," and then C gives "A &
// B, C".
std::string album_artist(const std::vector<std::pair<std::string, std::string>>& artists) {
  std::string out;
  std::string previous_join;
  bool first = true;
  for (const auto& [raw_name, raw_join] : artists) {
    const std::string name = clean_artist(raw_name);
    // An artist without a name is skipped before its join is stored, so the join of the last
    // printed artist still applies.
    if (name.empty()) continue;
    if (!first) {
      if (previous_join.empty()) {
        out += ", ";
      } else if (previous_join.front() == ',' || previous_join.front() == '/' || previous_join.front() == ';') {
        out += previous_join + " ";
      } else {
        out += " " + previous_join + " ";
      }
    }
    out += name;
    previous_join = trimmed(raw_join);
    first = false;
  }
  return out;
}

// Ranks the barcode entries in one pass, the first entry winning within each rank: 8 to 14 digits
// and described as scanned, then that length alone, then scanned alone, then whatever barcode
// there is. An unscanned entry of 13 digits therefore beats a scanned one of 5. The result is
// empty when there is no barcode entry.
std::string chosen_barcode(const std::vector<ApiIdentifier>& identifiers) {
  const ApiIdentifier* well_scanned = nullptr;
  const ApiIdentifier* well = nullptr;
  const ApiIdentifier* scanned = nullptr;
  const ApiIdentifier* any = nullptr;
  for (const ApiIdentifier& id : identifiers) {
    if (lower_ascii(id.type) != "barcode") continue;
    const std::size_t digits = ra::digits_only(id.value).size();
    const bool is_well = digits >= 8 && digits <= 14;
    const bool is_scanned = lower_ascii(id.description).find("scanned") != std::string::npos;
    if (is_well && is_scanned && !well_scanned) well_scanned = &id;
    if (is_well && !well) well = &id;
    if (is_scanned && !scanned) scanned = &id;
    if (!any) any = &id;
  }
  for (const ApiIdentifier* c : {well_scanned, well, scanned, any}) {
    if (c) return ra::digits_only(c->value);
  }
  return {};
}

// Words: maximal runs of letters and digits.
std::vector<std::string> heading_words(std::string_view h) {
  // The text is decoded by code point, so accented letters stay inside their word. "cd 2: live"
  // gives "cd", "2" and "live".
  std::vector<std::string> out;
  std::string current;
  std::size_t pos = 0;
  while (pos < h.size()) {
    const auto d = sacd_desktop::unicode::decode_at(h, pos);
    if (d.valid && sacd_desktop::unicode::is_alphanumeric(d.cp)) {
      current.append(h.substr(pos, d.len));
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      // A moved-from string has no promised content; clearing it makes it a sound start for the
      // next word.
      current.clear();
    }
    // The loop relies on a length of at least one here, for invalid bytes too; a zero would keep
    // it from ending.
    pos += d.len;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Looks at letters and length only, not at whether the numeral is well formed, and takes lower
// case only.
bool roman_small(std::string_view s) {
  return !s.empty() && s.size() <= 6 && std::ranges::all_of(s, [](char c) { return c == 'i' || c == 'v' || c == 'x'; });
}

bool number_word(std::string_view w) { return (!w.empty() && ascii_digits(w)) || roman_small(w); }

// Whether a heading, normalised for testing, clears the heading instead of
// becoming one.
bool clears_heading(std::string_view title) {
  std::string_view t = trim_white_space(title);
  while (t.ends_with(':')) t.remove_suffix(1);
  // Trimmed a second time because removing the colon can expose a space, as in "Bonus :".
  const std::string h = sacd_core::area_match::norm(trim_white_space(t));
  // An empty title, or one of only spaces and hyphens, clears the heading too, since all_of holds
  // for no characters.
  return std::ranges::all_of(h, [](char c) { return c == ' ' || c == '-'; }) || is_section_heading(h);
}

// A non-blank `anv` is preferred to `name`; either way a trailing number in brackets is removed.
std::string credit_name(const ApiCredit& c) {
  return clean_artist(trim_white_space(c.anv).empty() ? c.name : c.anv);
}

}  // namespace

// Removes one trailing number in brackets that follows a space: "Name (2)" becomes "Name", while
// "Name (UK)" and "Name(2)" keep their text. Surrounding white space goes in every case.
std::string clean_artist(std::string_view name) {
  const std::string_view t = trim_white_space(name);
  if (t.empty() || !t.ends_with(')')) return std::string(t);
  const std::size_t open = t.rfind(" (");
  if (open == std::string_view::npos) return std::string(t);
  // The length cannot wrap: the text ends in ')', so the two characters found lie wholly before
  // it. For "Name (2)" the match is at 4, and one character is taken from 6.
  const std::string_view inside = t.substr(open + 2, t.size() - 1 - (open + 2));
  if (open + 2 <= t.size() - 1 && ascii_digits(inside)) return std::string(t.substr(0, open));
  return std::string(t);
}

// The disc number stands before the first hyphen: "2-05" and "CD2-5" both give 2. A position that
// has text but no usable number means disc 1, whatever the fallback; the fallback counts only for
// a blank position, and a fallback of 0 becomes 1. The result is therefore never 0.
std::uint32_t disc_of_or(std::string_view position, std::uint32_t fallback) {
  if (trim_white_space(position).empty()) return fallback == 0 ? 1 : fallback;
  const std::size_t dash = position.find('-');
  if (dash == std::string_view::npos || dash == 0) return 1;
  const std::string digits = ra::digits_only(position.substr(0, dash));
  // Ten digits are enough for any 32-bit number, and the limit keeps stoull from throwing on a
  // long run; the range is tested afterwards.
  if (digits.empty() || digits.size() > 10) return 1;
  const std::uint64_t n = std::stoull(digits);
  return n == 0 || n > UINT32_MAX ? 1 : static_cast<std::uint32_t>(n);
}

// Tells a divider between parts of a release from the title of a work. The text should be lower
// case already, since the listed words are compared as they stand. Some words decide wherever they
// occur; the others must come first and mostly need a number after them: "cd 2", "disc iv", "cd2"
// and "side b" are dividers, "cd" alone and "side effects" are not.
bool is_section_heading(std::string_view h) {
  const auto words = heading_words(h);
  if (std::ranges::any_of(words, [](const std::string& w) {
        return w == "outtakes" || w == "bonus" || w == "demos" || w == "layer";
      })) {
    return true;
  }
  if (h.find("out-takes") != std::string_view::npos || h == "the original album") return true;
  // Text made up of punctuation has no words, and words[0] below needs one.
  if (words.empty()) return false;
  const std::string& first = words[0];
  const std::string second = words.size() > 1 ? words[1] : std::string{};
  if ((first == "cd" || first == "vol" || first == "volume" || first == "disc" || first == "disk") &&
      number_word(second)) {
    return true;
  }
  if (first == "disque") return true;
  for (const std::string_view stem : {"cd", "disc"}) {
    // Strictly longer, because ascii_digits accepts an empty rest and a bare "cd" would pass.
    if (first.size() > stem.size() && first.starts_with(stem)) {
      const std::string_view rest = std::string_view(first).substr(stem.size());
      if (ascii_digits(rest) || roman_small(rest)) return true;
    }
  }
  if (first == "side" && (number_word(second) || (second.size() == 1 && ((second[0] >= 'a' && second[0] <= 'z') ||
                                                                         (second[0] >= 'A' && second[0] <= 'Z'))))) {
    return true;
  }
  return false;
}

// Returns the whole normalised part of the role in which a listed word occurs, not just that word.
// Instrument words are tried on every part before vocal words are tried on one, and within each
// list the bracketed parts come before the comma-separated pieces. So if the instrument list holds
// "violin", "Vocals, Violin" yields the violin piece although vocals stand first.
std::optional<std::string> instrument_of(std::string_view role) {
  std::vector<std::string> parts;
  // Only the outermost brackets delimit a part; inner ones are kept as text, so "[a [b] c]" gives
  // "a [b] c". An unclosed bracket takes the rest of the role, and a stray closing one outside
  // brackets is ignored.
  std::size_t depth = 0;
  for (const char c : role) {
    if (c == '[') {
      if (depth == 0) {
        parts.emplace_back();
      } else {
        parts.back().push_back(c);
      }
      ++depth;
    } else if (c == ']' && depth > 0) {
      --depth;
      if (depth > 0) parts.back().push_back(c);
    } else if (depth > 0) {
      parts.back().push_back(c);
    }
  }
  std::vector<std::string> pieces;
  const std::string stripped = ra::strip_bracketed(role);
  // Splits what is left outside the brackets, so commas inside them do not cut a part in two. Even
  // an empty text gives one piece.
  for (std::size_t start = 0;;) {
    const std::size_t comma = stripped.find(',', start);
    pieces.push_back(stripped.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  static const std::vector<std::string_view> VOCAL_WORDS = {"vocals", "vocal", "vocalist", "voice", "choir", "chorus"};
  // Compares whole words between spaces, so a listed word inside a longer one does not count.
  auto words_in = [](const std::string& normalised, const std::vector<std::string_view>& list) {
    bool by = false, listed = false;
    std::size_t start = 0;
    while (start <= normalised.size()) {
      const std::size_t space = normalised.find(' ', start);
      const std::string_view w = std::string_view(normalised).substr(start, space == std::string::npos ? std::string::npos : space - start);
      by = by || w == "by";
      listed = listed || std::ranges::find(list, w) != list.end();
      if (space == std::string::npos) break;
      start = space + 1;
    }
    return std::pair{by, listed};
  };
  for (const auto* list : {&ra::INSTRUMENT_WORDS, &VOCAL_WORDS}) {
    for (const std::string& part : parts) {
      const std::string n = ra::normalize_part(part);
      if (words_in(n, *list).second) return n;
    }
    for (const std::string& piece : pieces) {
      const std::string n = ra::normalize_part(piece);
      const auto [by, listed] = words_in(n, *list);
      // A piece such as "vocals recorded by" holds a listed word but credits someone other than
      // the performer. Bracketed parts are not put to this test.
      if (by) continue;
      if (listed) return n;
    }
  }
  return std::nullopt;
}

// Walks the entries in order and appends one output per track, paired with its disc number. A
// titled heading applies to the tracks after it until the next one: "Suite" followed by "Prelude"
// gives "Suite - Prelude". An index entry instead passes its title and credits to its sub-tracks
// through a recursive call.
void collect_flat(const std::vector<ApiTrack>& entries, const std::string& heading_in,
                  const std::vector<ApiCredit>& credits, std::uint32_t disc,
                  const std::vector<ApiCredit>& release_credits,
                  std::vector<std::pair<std::uint32_t, model::ReleaseTrack>>& out) {
  // Heading and context are local copies, so a heading met inside an index entry ends with that
  // entry and does not reach the tracks after it.
  std::string heading = heading_in;
  std::vector<ApiCredit> context = credits;
  auto followed = [](const std::vector<ApiCredit>& own, const std::vector<ApiCredit>& rest) {
    std::vector<ApiCredit> all = own;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  for (const ApiTrack& e : entries) {
    if (e.type == "track") {
      model::ReleaseTrack track;
      track.title = heading.empty() ? e.title : heading + " - " + e.title;
      ra::TrackCredits collected;
      // Nearest first: the track's own credits, then those of its heading or index entry, then
      // those of the whole release.
      const std::vector<ApiCredit>* lists[] = {&e.extraartists, &context, &release_credits};
      for (const std::vector<ApiCredit>* list : lists) {
        for (const ApiCredit& c : *list) {
          const auto instrument = instrument_of(c.role);
          collected.add(c.role, credit_name(c),
                        instrument ? std::optional<std::string_view>(*instrument) : std::nullopt);
        }
      }
      collected.fill_missing(track);
      out.emplace_back(disc_of_or(e.position, disc), std::move(track));
    } else if (e.type == "index" && !e.sub_tracks.empty()) {
      // The index title replaces the outer heading instead of being joined to it, and an untitled
      // index keeps the outer one. Sub-tracks with a blank position take the disc found for the
      // index entry.
      collect_flat(e.sub_tracks, e.title.empty() ? heading : e.title, followed(e.extraartists, context),
                   disc_of_or(e.position, disc), release_credits, out);
    } else if (!e.title.empty()) {
      // Titled entries of other types end up here, as does a titled index without sub-tracks. A
      // divider such as "CD 2" empties the heading, so the tracks after it keep their plain
      // titles.
      heading = clears_heading(e.title) ? std::string{} : e.title;
      // Built from `credits`, not from `context`, so the previous heading's credits stop here. A
      // divider's own credits still reach the tracks below it.
      context = followed(e.extraartists, credits);
    }
  }
}

std::expected<model::ReleaseInfo, std::string> parse_release_response(std::string_view text) {
  auto read = read_release(text);
  if (!read) return std::unexpected(unexpected_response(read.error()));
  const ApiRelease& r = *read;
  model::ReleaseInfo info;
  info.artist = album_artist(r.artists);
  info.album = r.title;
  // Clamped before the narrowing cast: 70000 becomes 65535 instead of wrapping to 4464.
  info.year = static_cast<std::uint16_t>(std::min<std::uint32_t>(r.year, 65535));
  // Month and day are taken only if the full date agrees with the year field; otherwise they would
  // be attached to a different year.
  if (const auto date = ra::parse_release_date(r.released); date.year == info.year) {
    info.month = date.month;
    info.day = date.day;
  }
  if (!r.label_catnos.empty()) info.catalog = trimmed(r.label_catnos.front());
  info.barcode = chosen_barcode(r.identifiers);
  // The first image marked primary wins; without one, the first image in the list serves.
  const auto primary = std::ranges::find_if(r.images, [](const auto& i) { return i.first == "primary"; });
  if (primary != r.images.end()) {
    info.coverUrl = primary->second;
  } else if (!r.images.empty()) {
    info.coverUrl = r.images.front().second;
  }
  info.country = trimmed(r.country);
  if (r.id != 0) info.releaseUrl = "https://" + std::string(online::DISCOGS_WEB_HOST) + "/release/" + std::to_string(r.id);

  std::vector<ApiCredit> release_credits;
  // Credits with a `tracks` text are left out here, because collect_flat gives this list to every
  // track of the release.
  std::ranges::copy_if(r.extraartists, std::back_inserter(release_credits),
                       [](const ApiCredit& c) { return trim_white_space(c.tracks).empty(); });
  std::vector<std::pair<std::uint32_t, model::ReleaseTrack>> flat;
  collect_flat(r.tracklist, {}, {}, 0, release_credits, flat);
  for (auto& [number, track] : flat) {
    // Searches all groups, not just the last, so a disc whose tracks are scattered over the list
    // still gets a single entry. Tracks keep their listed order within it.
    auto group = std::ranges::find_if(info.discs, [n = number](const model::DiscTracks& d) { return d.number == n; });
    if (group == info.discs.end()) {
      info.discs.push_back({number, {}});
      group = std::prev(info.discs.end());
    }
    group->tracks.push_back(std::move(track));
  }
  std::ranges::stable_sort(info.discs, {}, &model::DiscTracks::number);
  ra::normalize_release_info(info);
  return info;
}

// The address is on the API host, so a non-empty token is sent with it. read_json_body has to come
// before the parser, since it is the step that turns redirects away.
std::expected<model::ReleaseInfo, std::string> fetch_release(std::uint64_t id, std::string_view token,
                                                             Client& client) {
  const std::string address = "https://" + std::string(online::DISCOGS_API_HOST) + "/releases/" + std::to_string(id);
  auto reply = client.get(address, token);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto text = read_json_body(std::move(*reply));
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_release_response(*text);
}

}  // namespace orvisk::discogs
