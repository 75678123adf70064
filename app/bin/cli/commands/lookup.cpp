/*
 * Searches an online release database for the disc held in an image file and prints the releases
 * found. Control runs one way: the command line becomes either a Parsed or a Refusal, the image is
 * read, its first master text entry and its catalogue numbers form the query, and the chosen
 * service returns hits that result_lines turns into text. Exit code 2 stands for a bad command
 * line or a missing Discogs token, 1 for an image that cannot be used or a failed search, and 0
 * for a finished search, even one with no hits.
 */
#include <string>
#include <variant>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/disc_map.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/lookup.hpp"
#include "orvisk/online/discogs.hpp"
#include "orvisk/online/hosts.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "orvisk/settings.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk_cli::commands::lookup {
namespace {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
using sacd_desktop::unicode::trim_white_space;

enum class Source { Discogs, MusicBrainz };

// An empty `token` means the flag was not given, which sends run to the saved settings; a token
// given as an empty string is still a given one.
struct Parsed {
  std::string path;
  Source source = Source::Discogs;
  std::optional<std::string> token;
};

// One refusal of the command line, as its line; `usage` when the usage
// text follows.
struct Refusal {
  std::string line;
  bool usage = false;
};

// Stops at the first refusal. Repeated flags are looked for before any value is read, so `--source
// x --source discogs` is refused for the repetition, not for the unknown `x`.
std::variant<Parsed, Refusal> parse(const Args& args) {
  if (auto twice = repeated_flag(args, {{"--source"}, {"--discogs-token"}})) {
    return Refusal{given_twice_line("lookup", *twice)};
  }
  const Refusal no_path{"lookup: " + t("cli.lookup_no_path") + "\n", true};
  if (args.empty()) return no_path;
  Parsed p;
  // Kept apart from `path`, so that an empty argument still counts as the path and a second one is
  // refused as extra.
  bool have_path = false;
  auto missing = [](std::string_view flag) {
    return Refusal{"lookup: " + t("cli.flag_key") + " " + std::string(flag) + " " + t("cli.flag_requires_value")};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--source" || a == "--discogs-token") {
      // A word that starts with a dash is not accepted as a value: `--source --discogs-token abc`
      // reports `--source` as lacking one.
      if (i + 1 >= args.size() || args[i + 1].starts_with('-')) return missing(a);
      // Stepping `i` consumes the value; otherwise the next round would take it for the path.
      const std::string& v = args[++i];
      if (a == "--discogs-token") {
        p.token = v;
      } else if (v == "musicbrainz") {
        p.source = Source::MusicBrainz;
      } else if (v == "discogs") {
        p.source = Source::Discogs;
      } else {
        return Refusal{t_args("cli.lookup_bad_source", {{"other", v}})};
      }
    } else if (a.starts_with('-')) {
      return Refusal{"lookup: " + t("cli.lookup_unknown_flag") + ": " + a};
    } else if (!have_path) {
      p.path = a;
      have_path = true;
    } else {
      return Refusal{"lookup: " + t("cli.lookup_extra_argument") + ": " + a};
    }
  }
  if (!have_path) return no_path;
  // Checked after the loop because the two flags may come in either order.
  if (p.token && p.source == Source::MusicBrainz) return Refusal{"lookup: " + t("cli.lookup_discogs_token_needs_discogs")};
  return p;
}

std::string or_dash(std::string_view s) {
  const std::string_view v = trim_white_space(s);
  return v.empty() ? std::string("-") : std::string(v);
}

// Does not return, which is what lets run dereference a result right after its failure check.
[[noreturn]] void fail(const std::string& text, int code) {
  err_line("lookup: " + text);
  exit_with(code);
}

}  // namespace

// Gives a count line, one line per hit in the order received, and, when some hits are marked as
// partial catalogue matches, an empty line and a closing note. With no hits there is a single line
// saying so.
std::vector<std::string> result_lines(const std::vector<orvisk::model::SearchHit>& hits) {
  if (hits.empty()) return {t("cli.lookup_nothing_found")};
  std::vector<std::string> out{t_args("cli.lookup_releases_found", {{"count", std::to_string(hits.size())}})};
  std::vector<std::string> partial_numbers;
  std::size_t partial_hits = 0;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const auto& h = hits[i];
    // A first catalogue match with id 42, no year and no country reads `*1. 42  Title  (-)
    // [ABC-1]  SACD -`; a year of 0 counts as unknown. Other hits start with a space in place of
    // the star, which keeps the numbers aligned.
    std::string line = (h.catalogMatch ? "*" : " ") + std::to_string(i + 1) + ". " + h.id + "  " + h.title + "  (" +
                       (h.year == 0 ? std::string("-") : std::to_string(h.year)) + ")  [" + or_dash(h.catalog) +
                       "]  " + or_dash(h.format) + " " + or_dash(h.country) + (h.sacdMatch ? " (SACD)" : "");
    // A blank id gets no link, since the address would name no release.
    if (const std::string_view id = trim_white_space(h.id); !id.empty()) {
      const std::string_view host = h.source == orvisk::model::HitSource::MusicBrainz ? orvisk::online::MUSICBRAINZ_HOST
                                                                                      : orvisk::online::DISCOGS_WEB_HOST;
      line += "  https://" + std::string(host) + "/release/" + std::string(id);
    }
    out.push_back(std::move(line));
    if (h.catalogPartial) {
      ++partial_hits;
      const std::string number(trim_white_space(h.catalog));
      // The linear search drops duplicates while keeping the order of first appearance. A hit with
      // a blank number still counts in `partial_hits` but adds nothing to the list.
      if (!number.empty() && std::ranges::find(partial_numbers, number) == partial_numbers.end()) {
        partial_numbers.push_back(number);
      }
    }
  }
  if (partial_hits > 0) {
    std::string numbers;
    for (const std::string& n : partial_numbers) numbers += (numbers.empty() ? "" : ", ") + n;
    out.emplace_back();
    // `n` and `m` tell one from several and are not counts: three partial hits sharing one number
    // pass n = 2 and m = 1.
    out.push_back(t_args("cli.lookup_catalog_partial", {{"numbers", numbers},
                                                        {"n", partial_hits == 1 ? "1" : "2"},
                                                        {"m", partial_numbers.size() == 1 ? "1" : "2"}}));
  }
  return out;
}

void run(const Args& args) {
  auto parsed = parse(args);
  if (const auto* refusal = std::get_if<Refusal>(&parsed)) {
    err_line(refusal->line);
    if (refusal->usage) print_usage();
    exit_with(2);
  }
  const Parsed& p = std::get<Parsed>(parsed);

  auto imported = sacd_core::read::import_iso(p.path);
  if (!imported) {
    fail(t_args("cli.search_could_not_read_image", {{"e", orvisk::diag_render::render_error(imported.error())}}), 1);
  }
  if (imported->is_not_an_image()) fail(t("cli.search_not_sacd"), 1);
  const auto meta = orvisk::disc_map::editable_meta(*imported);
  if (!meta) fail(t("cli.search_metadata_unreadable"), 1);

  // Both stay empty when the disc has no master text; the search then has only the catalogue
  // numbers to go by.
  std::string artist, title;
  if (!meta->master_text.empty()) {
    using sacd_core::master_text::MasterField;
    artist = meta->master_text.front().texts[static_cast<std::size_t>(MasterField::AlbumArtist)];
    title = meta->master_text.front().texts[static_cast<std::size_t>(MasterField::AlbumTitle)];
  }
  const std::vector<std::string> codes = orvisk::lookup::search_catalogs({meta->album_catalog, meta->disc_catalog});

  std::expected<std::vector<orvisk::model::SearchHit>, std::string> hits;
  if (p.source == Source::MusicBrainz) {
    hits = orvisk::musicbrainz::search_releases(artist, title, codes);
  } else {
    // The flag wins over the settings, which are loaded only when it is absent. A blank token from
    // either place ends the command here, before any search is sent.
    const std::string token = p.token ? *p.token : orvisk::settings::load().discogsToken;
    if (trim_white_space(token).empty()) fail(t("cli.lookup_search_needs_token"), 2);
    hits = orvisk::discogs::search_releases(artist, title, codes, token);
  }
  if (!hits) fail(hits.error(), 1);
  for (const std::string& line : result_lines(*hits)) out_line(line);
  exit_with(0);
}

}  // namespace orvisk_cli::commands::lookup
