#pragma once
// Small pure text functions shared by the release builders: the typographic
// punctuation fold, the whole-release fold, the release-date reader, the
// digit filter and the credit-role piece normaliser. None can fail.
#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace orvisk::release_apply
