/*
 * Finds releases on MusicBrainz by catalogue number, barcode, artist and title. search_releases()
 * tries the queries from search_queries() in turn, and the first one that yields hits ends the
 * search. parse_search_response() turns each reply into hits without duplicates, and rank() moves
 * those that match the wanted codes to the front. norm_catno() reduces both sides of that
 * comparison to the same form.
 */
#include <algorithm>
#include <unordered_set>

#include "orvisk/online/hosts.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::musicbrainz {
namespace {

namespace sj = strict_json;
using sacd_desktop::unicode::trim_white_space;

std::string trimmed(std::string_view s) { return std::string(trim_white_space(s)); }

// Takes 8 to 14 digits and nothing else, so a code with spaces or hyphens counts as a catalogue
// number.
bool is_barcode(std::string_view code) {
  return code.size() >= 8 && code.size() <= 14 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string phrase(std::string_view s) { return "\"" + lucene_escape(s) + "\""; }

// The first trimmed non-empty catalogue number of "label-info" entries.
std::vector<std::string> catalog_numbers(const sj::Value* label_info) {
  // Gives the numbers as sent, blanks included; the caller looks for the first usable one.
  return sj::list<std::string>(label_info, [](const sj::Value& v) {
    return sj::string_or_null(sj::record(v, "MbLabelInfo").find("catalog-number"));
  });
}

}  // namespace

// Escapes the two characters that have a meaning inside a quoted phrase: a"b becomes a\"b. Outside
// quotes other characters would count as syntax too, which is why titles in parentheses go through
// lucene_bare_tokens().
std::string lucene_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Keeps letters and digits and turns each run of anything else into one space: "Op. 5: No-1"
// becomes "Op 5 No 1". A gap is written only when another token follows, so no space stands at
// either end.
std::string lucene_bare_tokens(std::string_view text) {
  std::string out;
  bool gap = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto d = sacd_desktop::unicode::decode_at(text, pos);
    if (d.valid && sacd_desktop::unicode::is_alphanumeric(d.cp)) {
      if (gap && !out.empty()) out.push_back(' ');
      gap = false;
      out.append(text.substr(pos, d.len));
    } else {
      gap = true;
    }
    // Invalid bytes are stepped over by the same length, so decode_at() must report at least 1 for
    // them or the loop would not end.
    pos += d.len;
  }
  return out;
}

// Makes spellings comparable: "AB-12 3" and "ab123" both become "ab123". Text without ASCII
// letters or digits gives an empty key, which rank() treats as no number at all.
std::string norm_catno(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

// The order is the priority, since the caller stops at the first query with hits: codes first,
// then artist with title, then the title alone.
std::vector<std::string> search_queries(std::string_view artist_in, std::string_view title_in,
                                        const std::vector<std::string>& codes) {
  const std::string artist = trimmed(artist_in);
  const std::string title = trimmed(title_in);
  std::vector<std::string> base;
  for (const std::string& raw : codes) {
    const std::string code = trimmed(raw);
    if (code.empty()) continue;
    const std::string barcode = "barcode:" + lucene_escape(code);
    const std::string catno = "catno:" + phrase(code);
    // A code is tried in both fields; its shape only decides which one goes first.
    if (is_barcode(code)) {
      base.push_back(barcode);
      base.push_back(catno);
    } else {
      base.push_back(catno);
      base.push_back(barcode);
    }
  }
  const std::string tokens = lucene_bare_tokens(title);
  if (!artist.empty() && !title.empty()) {
    base.push_back("artist:" + phrase(artist) + " AND release:" + phrase(title));
    base.push_back("artist:" + phrase(artist) + " AND release:(" + tokens + ")");
  }
  if (!title.empty()) base.push_back("release:(" + tokens + ")");
  std::vector<std::string> expanded;
  // Each query is tried on SACD media first and then on any format. One code with artist and title
  // makes 2 + 2 + 1 = 5 base queries, so 10 in all.
  for (const std::string& q : base) {
    expanded.push_back(q + " AND format:*sacd*");
    expanded.push_back(q);
  }
  return expanded;
}

std::expected<std::vector<model::SearchHit>, sj::ReadError> parse_search_response(std::string_view text) {
  return sj::bind(text, [](const sj::Value& root) {
    const sj::Value& search = sj::record(root, "MbSearch");
    std::vector<model::SearchHit> hits;
    std::unordered_set<std::string> seen;
    // The list helper serves as a loop here and again for the media: the hits are gathered by the
    // lambda, and the zeros it returns are discarded.
    sj::list<int>(search.find("releases"), [&](const sj::Value& v) {
      const sj::Value& release = sj::record(v, "MbRelease");
      model::SearchHit hit;
      hit.id = trimmed(sj::string_or_null(release.find("id")));
      hit.title = trimmed(sj::string_or_null(release.find("title")));
      hit.country = trimmed(sj::string_or_null(release.find("country")));
      hit.year = year_from_date(sj::string_or_null(release.find("date")));
      for (const std::string& number : catalog_numbers(release.find("label-info"))) {
        if (!trim_white_space(number).empty()) {
          hit.catalog = trimmed(number);
          break;
        }
      }
      std::vector<std::string> formats;
      // The set filters repeats while the vector keeps the order of the reply, so media "SACD",
      // "CD", "CD" read "SACD, CD".
      std::unordered_set<std::string> seen_formats;
      sj::list<int>(release.find("media"), [&](const sj::Value& m) {
        std::string format = trimmed(sj::string_or_null(sj::record(m, "MbMedia").find("format")));
        if (!format.empty() && seen_formats.insert(format).second) formats.push_back(std::move(format));
        return 0;
      });
      for (std::size_t i = 0; i < formats.size(); ++i) hit.format += (i ? ", " : "") + formats[i];
      hit.source = model::HitSource::MusicBrainz;
      // Judged from the joined text, so it has to come after the loop above.
      hit.sacdMatch = model::SearchHit::format_is_sacd(hit.format);
      // A release without an id is dropped, and of several with the same id the first is kept.
      if (!hit.id.empty() && seen.insert(hit.id).second) hits.push_back(std::move(hit));
      return 0;
    });
    return hits;
  });
}

// Marks each hit whose catalogue number equals a whole code, or failing that one of its parts, and
// then sorts. Flags are cleared first, so marks from an earlier ranking do not survive.
std::vector<model::SearchHit> rank(std::vector<model::SearchHit> hits, const std::vector<std::string>& codes) {
  std::vector<std::string> exact, parts;
  for (const std::string& code : codes) {
    if (std::string key = norm_catno(code); !key.empty()) exact.push_back(std::move(key));
    for (const std::string& piece : model::SearchHit::catalog_parts(code)) {
      if (std::string key = norm_catno(piece); !key.empty()) parts.push_back(std::move(key));
    }
  }
  auto holds = [](const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  for (model::SearchHit& hit : hits) {
    hit.catalogMatch = false;
    hit.catalogPartial = false;
    if (exact.empty()) continue;
    const std::string key = norm_catno(hit.catalog);
    if (key.empty()) continue;
    hit.catalogMatch = holds(exact, key);
    hit.catalogPartial = !hit.catalogMatch && holds(parts, key);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const model::SearchHit& a, const model::SearchHit& b) {
    // false sorts before true, so the negated flags put catalogue matches first and SACDs first
    // within each group. Partial matches do not affect the order. The sort is stable, so equal
    // hits stay in the order of the reply.
    return std::pair(!a.catalogMatch, !a.sacdMatch) < std::pair(!b.catalogMatch, !b.sacdMatch);
  });
  return hits;
}

std::expected<std::vector<model::SearchHit>, std::string> search_releases(std::string_view artist,
                                                                          std::string_view title,
                                                                          const std::vector<std::string>& codes,
                                                                          Client& client) {
  for (const std::string& query : search_queries(artist, title, codes)) {
    const std::string address = "https://" + std::string(online::MUSICBRAINZ_HOST) +
                                "/ws/2/release/?query=" + url_encode(query) + "&fmt=json&limit=25";
    auto hits = get_json(client, address, parse_search_response);
    // An error ends the search at once without trying the remaining queries. An empty result is
    // returned only when every query was answered and none had hits.
    if (!hits) return std::unexpected(std::move(hits.error()));
    if (!hits->empty()) return rank(std::move(*hits), codes);
  }
  return std::vector<model::SearchHit>{};
}

}  // namespace orvisk::musicbrainz
