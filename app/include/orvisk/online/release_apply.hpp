#pragma once
// Small pure text functions shared by the release builders: the typographic
// punctuation fold, the whole-release fold, the release-date reader, the
// digit filter and the credit-role piece normaliser. None can fail.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/online/model.hpp"

namespace orvisk::release_apply {

// Every character of the fold table replaced (quotes, dashes, ellipsis,
// numero sign, no-break space, wave dash); idempotent.
std::string normalize_external_punctuation(std::string_view text);

// Folds the artist, album, catalogue and every track's title and credit
// texts in place; identifiers, addresses, barcode, country and the
// structured performer credits stay as they are.
void normalize_release_info(model::ReleaseInfo& release);

struct ReleaseDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  bool operator==(const ReleaseDate&) const = default;
};

// "YYYY", "YYYY-M(M)" or "YYYY-M(M)-D(D)" after trimming; a piece that does
// not read leaves it and every later piece 0. No calendar check.
ReleaseDate parse_release_date(std::string_view text);

// The ASCII digits 0-9 of the text, in order.
std::string digits_only(std::string_view text);

// Lower-cased (full Unicode mapping), hyphens made spaces, white-space runs
// collapsed to one space, trimmed.
std::string normalize_part(std::string_view text);

// ---- Track credits ----

enum class CreditField : std::uint8_t { Performer, Songwriter, Composer, Arranger };

// The 82 instrument names a credit role is compared with, word by word.
extern const std::vector<std::string_view> INSTRUMENT_WORDS;

// The text without its square-bracketed parts (nested ones included); an
// unmatched ']' goes too. Nothing is trimmed.
std::string strip_bracketed(std::string_view text);
// Equal after the punctuation fold, case kept.
bool same_on_disc(std::string_view a, std::string_view b);
// The field one normalised role piece feeds, or none.
std::optional<CreditField> map_credit_role(std::string_view piece);
// "name (instrument)" pieces joined with "; ".
std::string format_performer(const std::vector<PerformerCredit>& credits);
// The names alone, each once, folded.
std::string format_performer_names_only(const std::vector<PerformerCredit>& credits);

// One track's credited names by field, each name once (see same_on_disc);
// a performer may stand once per distinct instrument and once without.
struct TrackCredits {
  std::vector<PerformerCredit> performers;
  std::vector<std::string> songwriters;
  std::vector<std::string> composers;
  std::vector<std::string> arrangers;

  void add(std::string_view role, std::string_view name, std::optional<std::string_view> instrument);
  // Fills the track's empty credit fields from what was collected.
  void fill_missing(model::ReleaseTrack& track) const;

 private:
  // The folded forms already taken, per list, so that a release with
  // thousands of credits is collated in one pass rather than name by name.
  std::set<std::string, std::less<>> songwriter_keys_, composer_keys_, arranger_keys_;
  // Performer keys: folded name, then a mark and the folded instrument when there is one.
  std::set<std::string, std::less<>> performer_keys_;
};

}  // namespace orvisk::release_apply
