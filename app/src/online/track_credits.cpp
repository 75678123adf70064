/*
 * Sorts free-text credits into songwriters, composers, arrangers and performers, and writes the
 * collected names into a track's empty fields. A role text loses its bracketed remarks, is split
 * at commas and normalised, and each piece is matched by whole words against the lists here in a
 * fixed order of precedence. Names stay in order of arrival, with repeats dropped by their folded
 * spelling. Credits are collected with add() first; fill_missing() then reads the lists without
 * changing them.
 */
#include <algorithm>
#include <set>

#include "orvisk/online/release_apply.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::release_apply {
namespace {

using sacd_desktop::unicode::trim_white_space;

// Tested before all other lists, so "piano technician" gives no credit although "piano" is an
// instrument.
constexpr std::string_view IGNORED_ROLES[] = {"technician", "technicians", "tuner", "tuning", "coach"};
constexpr std::string_view COMPOSER_ROLES[] = {"composer", "composed"};
constexpr std::string_view SONGWRITER_WORDS[] = {"songwriter", "lyricist", "librettist", "writer",
                                                 "written",    "lyrics",   "words"};
constexpr std::string_view ARRANGER_ROLES[] = {"arranger", "arranged", "orchestrator", "orchestrated"};
constexpr std::string_view PERFORMER_WORDS[] = {"performer", "performed", "conductor", "conducted", "orchestra",
                                                "ensemble",  "soloist",   "vocals",    "vocal",     "vocalist",
                                                "voice",     "instrument", "instruments", "choir",  "chorus"};

// The words are views into the argument, which must outlive them. Runs of spaces give no empty
// words.
std::vector<std::string_view> words_of(std::string_view normalised) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= normalised.size()) {
    const std::size_t space = normalised.find(' ', start);
    const std::string_view w = normalised.substr(start, space == std::string_view::npos ? std::string_view::npos
                                                                                         : space - start);
    if (!w.empty()) out.push_back(w);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return out;
}

// Whole words are compared exactly, so "drumming" does not match "drum".
template <class List>
bool any_word_in(const std::vector<std::string_view>& words, const List& list) {
  return std::ranges::any_of(words, [&](std::string_view w) { return std::ranges::find(list, w) != std::end(list); });
}

}  // namespace

// Entries must be single words: a role is split at spaces before the comparison, so an entry with
// a space could not match.
const std::vector<std::string_view> INSTRUMENT_WORDS = {
    "accordion",  "bagpipes",   "balalaika",   "bandoneon",    "banjo",      "bass",       "bassoon",
    "bells",      "bongos",     "bouzouki",    "brass",        "celesta",    "cello",      "cimbalom",
    "clarinet",   "clavichord", "clavinet",    "congas",       "contrabass", "cornet",     "cymbals",
    "dobro",      "drum",       "drums",       "dulcimer",     "euphonium",  "fiddle",     "flugelhorn",
    "flute",      "fortepiano", "glockenspiel", "guitar",      "guitars",    "harmonica",  "harmonium",
    "harp",       "harpsichord", "horn",       "horns",        "keyboard",   "keyboards",  "koto",
    "lute",       "mandolin",   "marimba",     "martenot",     "mellotron",  "oboe",       "ocarina",
    "ondes",      "organ",      "oud",         "percussion",   "piano",      "piccolo",    "recorder",
    "sax",        "saxophone",  "shakuhachi",  "sitar",        "strings",    "synth",      "synthesizer",
    "synthesizers", "tabla",    "tambourine",  "theorbo",      "theremin",   "timpani",    "trombone",
    "trumpet",    "tuba",       "ukulele",     "vibraphone",   "viol",       "viola",      "violin",
    "violins",    "violoncello", "whistle",    "xylophone",    "zither"};

// Counts nesting, so "Lead [a [b] c]Vocals" gives "Lead Vocals". A stray closing bracket is
// dropped, and an opening one that is never closed drops the rest of the text.
std::string strip_bracketed(std::string_view text) {
  std::string out;
  std::size_t depth = 0;
  for (const char c : text) {
    if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      out.push_back(c);
    }
  }
  return out;
}

// Two texts are the same when they differ only in folded punctuation, such as a curly and a
// straight apostrophe; a difference in case still counts.
bool same_on_disc(std::string_view a, std::string_view b) {
  return normalize_external_punctuation(a) == normalize_external_punctuation(b);
}

// The first matching list wins, so a piece holding both "composer" and "lyricist" gives Composer
// alone. No match gives nothing.
std::optional<CreditField> map_credit_role(std::string_view piece) {
  const auto words = words_of(piece);
  if (any_word_in(words, IGNORED_ROLES)) return std::nullopt;
  if (any_word_in(words, COMPOSER_ROLES)) return CreditField::Composer;
  if (any_word_in(words, SONGWRITER_WORDS)) return CreditField::Songwriter;
  if (any_word_in(words, ARRANGER_ROLES)) return CreditField::Arranger;
  if (any_word_in(words, PERFORMER_WORDS)) return CreditField::Performer;
  // An instrument word counts only without "by": "piano" is a performance, "piano supplied by" is
  // not.
  if (std::ranges::find(words, std::string_view("by")) == words.end() && any_word_in(words, INSTRUMENT_WORDS)) {
    return CreditField::Performer;
  }
  return std::nullopt;
}

// Files one name under each field its role text maps to. A blank name, or a role that maps to
// nothing, leaves the lists unchanged.
void TrackCredits::add(std::string_view role, std::string_view name, std::optional<std::string_view> instrument) {
  const std::string who(trim_white_space(name));
  if (who.empty()) return;
  std::optional<std::string> what;
  // A blank instrument is treated as none, so it cannot make a second credit for the same
  // performer.
  if (instrument && !trim_white_space(*instrument).empty()) what = std::string(trim_white_space(*instrument));

  std::vector<CreditField> fields;
  // Brackets go before the split, so the comma in "Vocals [Lead, Backing]" does not cut the role
  // in two.
  const std::string stripped = strip_bracketed(role);
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = stripped.find(',', start);
    const std::string_view piece(stripped.data() + start,
                                 (comma == std::string::npos ? stripped.size() : comma) - start);
    // Each field is taken once, so "Composer, Composed By" does not file the name twice.
    if (const auto field = map_credit_role(normalize_part(strip_bracketed(piece)));
        field && std::ranges::find(fields, *field) == fields.end()) {
      fields.push_back(*field);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }

  if (fields.empty()) return;
  // Repeats are recognised by the folded name, but the list keeps the spelling that came first.
  const std::string key = normalize_external_punctuation(who);
  auto once = [&](std::vector<std::string>& list, std::set<std::string, std::less<>>& keys) {
    if (keys.insert(key).second) list.push_back(who);
  };
  for (const CreditField field : fields) {
    switch (field) {
      case CreditField::Songwriter: once(songwriters, songwriter_keys_); break;
      case CreditField::Composer: once(composers, composer_keys_); break;
      case CreditField::Arranger: once(arrangers, arranger_keys_); break;
      case CreditField::Performer: {
        // A NUL cannot occur in either folded text, so it keeps name and instrument apart.
        std::string performer_key = key;
        // With the instrument in the key, one player on piano and on organ stays as two credits.
        if (what) performer_key += '\0' + normalize_external_punctuation(*what);
        if (performer_keys_.insert(std::move(performer_key)).second) performers.push_back({who, what});
        break;
      }
    }
  }
}

// Gives, for example, "A (piano); B" when B has no instrument.
std::string format_performer(const std::vector<PerformerCredit>& credits) {
  std::string out;
  for (const PerformerCredit& c : credits) {
    if (!out.empty()) out += "; ";
    out += c.name;
    if (c.instrument) out += " (" + *c.instrument + ")";
  }
  return out;
}

// A on piano, A on organ and B give "A; B". Unlike format_performer, the result itself is folded.
std::string format_performer_names_only(const std::vector<PerformerCredit>& credits) {
  std::set<std::string> taken;
  std::vector<PerformerCredit> names;
  for (const PerformerCredit& c : credits) {
    if (taken.insert(normalize_external_punctuation(c.name)).second) names.push_back({c.name, std::nullopt});
  }
  return normalize_external_punctuation(format_performer(names));
}

// Fills only fields that are still empty, so text the track already has is kept. These names are
// joined with ", ", performers with "; ".
void TrackCredits::fill_missing(model::ReleaseTrack& track) const {
  auto joined = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
  };
  // The text and the credit list are set together so that they describe the same performers.
  if (track.performer.empty() && !performers.empty()) {
    track.performer = format_performer(performers);
    track.performerCredits = performers;
  }
  if (track.songwriter.empty() && !songwriters.empty()) track.songwriter = joined(songwriters);
  if (track.composer.empty() && !composers.empty()) track.composer = joined(composers);
  if (track.arranger.empty() && !arrangers.empty()) track.arranger = joined(arrangers);
}

}  // namespace orvisk::release_apply
