#pragma once
// The catalog lint: rules every row of the message catalogs must follow.
// Each check returns one line per problem (empty when all is well), so that a
// failing test shows every bad row at once.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/i18n.hpp"

namespace catalog_lint {

using orvisk::i18n::CatalogRow;

// Key syntax and family, repeated keys, missing or empty texts, placeholders
// (well formed, the same names in both languages) and plural choices (two
// forms in English, three in Russian, no ":" inside a form).
std::vector<std::string> check_rows(std::span<const CatalogRow> rows);

// Key syntax alone (for the committed key list).
std::vector<std::string> check_key(std::string_view key);

// The keys of the rows against the list of expected keys. With
// `all_families` every listed key must have a row; otherwise only the keys of
// the families that have at least one row are required.
std::vector<std::string> check_key_set(std::span<const CatalogRow> rows, const std::vector<std::string>& expected,
                                       bool all_families);

// The rows whose texts begin or end with spaces still have them.
std::vector<std::string> check_kept_spaces(std::span<const CatalogRow> rows);

// The committed key list, one key per line.
std::vector<std::string> read_key_list(const std::string& path);

}  // namespace catalog_lint
