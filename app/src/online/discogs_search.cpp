/*
 * Searches Discogs with a list of queries, from the most telling to the loosest, and stops at the
 * first that finds something. Codes come before artist and title, and each query is tried with the
 * SACD format filter and then without it. Every reply goes through the shared client, the JSON
 * decoding and the hit parser, and the hits are ranked against the codes. An error at any step
 * ends the search, so later queries are not tried.
 */
#include <algorithm>
#include <unordered_set>

#include "orvisk/online/discogs.hpp"
#include "orvisk/online/hosts.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "orvisk/online/release_apply.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::discogs {
namespace {

namespace sj = strict_json;
using sacd_desktop::unicode::trim_white_space;

std::string trimmed(std::string_view s) { return std::string(trim_white_space(s)); }

// "year" may be a string or a number; anything unreadable is 0.
std::uint16_t year_of(const sj::Value* v) {
  if (v == nullptr) return 0;
  using K = sj::Value::Kind;
  if (v->kind == K::String) {
    std::string_view s = trim_white_space(v->text);
    if (s.starts_with('+')) s.remove_prefix(1);
    // Five digits at most, and digits only, so stoul can neither throw nor overflow.
    if (s.empty() || s.size() > 5 || release_apply::digits_only(s).size() != s.size()) return 0;
    const unsigned long n = std::stoul(std::string(s));
    // A text above 65535 counts as unreadable, while a JSON number above it is clamped below.
    return n > 65535 ? 0 : static_cast<std::uint16_t>(n);
  }
  if (v->kind == K::Unsigned) return static_cast<std::uint16_t>(std::min<std::uint64_t>(v->unsigned_integer, 65535));
  if (v->kind == K::Integer && v->integer >= 0) {
    return static_cast<std::uint16_t>(std::min<std::int64_t>(v->integer, 65535));
  }
  return 0;
}

// A release number: a non-negative integer.
std::uint64_t id_of(const sj::Value* v) {
  if (v == nullptr) return 0;
  if (v->kind == sj::Value::Kind::Unsigned) return v->unsigned_integer;
  if (v->kind == sj::Value::Kind::Integer && v->integer >= 0) return static_cast<std::uint64_t>(v->integer);
  // Stricter than year_of: an id of the wrong type is an error for the reply, whereas a missing
  // one gives 0 and costs only that hit.
  sj::wrong_type(*v, "u64");
}

}  // namespace

// The order of the result is the order of the search. For the code "12345678", the title "T" and
// no artist, the base sets are barcode, catno and release_title, and the SACD doubling makes six.
// An artist without a title adds nothing, and blank codes are skipped.
std::vector<ParamSet> search_param_sets(std::string_view artist_in, std::string_view title_in,
                                        const std::vector<std::string>& codes) {
  const std::string artist = trimmed(artist_in);
  const std::string title = trimmed(title_in);
  std::vector<ParamSet> base;
  for (const std::string& raw : codes) {
    const std::string code = trimmed(raw);
    if (code.empty()) continue;
    // Decides only which field is asked first. Both are tried in either case, since a catalogue
    // number can consist of digits alone.
    const bool barcode_like =
        code.size() >= 8 && code.size() <= 14 && release_apply::digits_only(code).size() == code.size();
    if (barcode_like) {
      base.push_back({{"barcode", code}});
      base.push_back({{"catno", code}});
    } else {
      base.push_back({{"catno", code}});
      base.push_back({{"barcode", code}});
    }
  }
  if (!title.empty()) {
    if (!artist.empty()) base.push_back({{"artist", artist}, {"release_title", title}});
    base.push_back({{"release_title", title}});
  }
  std::vector<ParamSet> expanded;
  for (const ParamSet& set : base) {
    // The filtered copy goes directly before its plain set, so a plain code query still comes
    // ahead of every title query.
    ParamSet sacd = set;
    sacd.emplace_back("format", "SACD");
    expanded.push_back(std::move(sacd));
    expanded.push_back(set);
  }
  return expanded;
}

std::string search_address(const ParamSet& set) {
  std::string address = "https://" + std::string(online::DISCOGS_API_HOST) + "/database/search?type=release&per_page=25";
  // Only the values are encoded; the keys are the fixed words set in search_param_sets.
  for (const auto& [key, value] : set) address += "&" + key + "=" + musicbrainz::url_encode(value);
  return address;
}

std::expected<std::vector<model::SearchHit>, sj::ReadError> parse_search_response(std::string_view text) {
  return sj::bind(text, [](const sj::Value& root) {
    const sj::Value& search = sj::record(root, "ApiSearch");
    std::vector<model::SearchHit> hits;
    std::unordered_set<std::string> seen;
    // Used for its walk over the results: the callback adds to `hits` itself, and the list of
    // zeros it returns is dropped.
    sj::list<int>(search.find("results"), [&](const sj::Value& v) {
      const sj::Value& result = sj::record(v, "ApiSearchHit");
      const std::uint64_t id = id_of(result.find("id"));
      model::SearchHit hit;
      hit.source = model::HitSource::Discogs;
      hit.title = trimmed(sj::string_only(result.find("title")));
      hit.catalog = trimmed(sj::string_only(result.find("catno")));
      hit.country = trimmed(sj::string_only(result.find("country")));
      hit.thumb = sj::string_only(result.find("thumb"));
      hit.year = year_of(result.find("year"));
      const auto formats = sj::list<std::string>(result.find("format"), [](const sj::Value& f) { return sj::string_only(&f); });
      for (std::size_t i = 0; i < formats.size(); ++i) hit.format += (i ? ", " : "") + formats[i];
      // Needs the joined format text, so it has to follow the loop above.
      hit.sacdMatch = model::SearchHit::format_is_sacd(hit.format);
      // Without an id there is nothing to fetch the release by, so the hit is dropped.
      if (id != 0) {
        hit.id = std::to_string(id);
        // The id goes into the set before the hit is moved away, and a repeated id keeps its first
        // hit.
        if (seen.insert(hit.id).second) hits.push_back(std::move(hit));
      }
      return 0;
    });
    return hits;
  });
}

std::expected<std::vector<model::SearchHit>, std::string> search_releases(std::string_view artist,
                                                                          std::string_view title,
                                                                          const std::vector<std::string>& codes,
                                                                          std::string_view token, Client& client) {
  for (const ParamSet& set : search_param_sets(artist, title, codes)) {
    auto reply = client.get(search_address(set), token);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto text = read_json_body(std::move(*reply));
    if (!text) return std::unexpected(std::move(text.error()));
    auto hits = parse_search_response(*text);
    if (!hits) return std::unexpected(unexpected_response(hits.error()));
    if (!hits->empty()) return musicbrainz::rank(std::move(*hits), codes);
  }
  // Reached when no query found anything or there was nothing to ask: an empty list, not an error.
  return std::vector<model::SearchHit>{};
}

}  // namespace orvisk::discogs
