#pragma once
// Every sentence the programs show, in English or Russian, looked up by key.
//
// The catalogs are constant data compiled into the program from the tables
// under app/i18n/catalog/ (one row per key: key, English, Russian).
#include <span>
#include <string>
#include <string_view>

#include "sacd_desktop/templates.hpp"

namespace orvisk::i18n {

using Args = sacd_desktop::templates::Args;

// The process-wide user-interface language code. "ru" selects Russian, "en"
// English, and anything else (the initial empty code included) behaves as
// English. Nothing checks the code when it is stored.
struct ActiveLanguage {
  // A copy of the stored code, taken under the read lock.
  std::string get() const;
  // Replaces the whole code under the write lock.
  void set(std::string code) const;
};
inline constexpr ActiveLanguage ACTIVE{};

// The text of `key` in the active language (see t_in).
std::string t(std::string_view key);

// The text of `key` in the language `lang`: the Russian text for exactly "ru",
// the English text for exactly "en"; when that has no row, or for any other
// code, the English text; when English has none either, the key itself.
std::string t_in(std::string_view lang, std::string_view key);

// t(key) with its placeholders and plural choices filled from `args`.
std::string t_args(std::string_view key, const Args& args);

// A copy of the stored language code, which may be empty.
std::string active_code();

// One catalog row. An empty text means the row has no text in that language.
struct CatalogRow {
  std::string_view key;
  std::string_view en;
  std::string_view ru;
};

// Every row of the catalogs, sorted by key (rows with the same key keep the
// order of the tables; lookups take the last). For the catalog lint.
std::span<const CatalogRow> catalog_rows();

namespace detail {
// t_in over a given set of sorted rows (the catalogs, or rows made by a test).
std::string lookup(std::span<const CatalogRow> rows, std::string_view lang, std::string_view key);
}  // namespace detail

}  // namespace orvisk::i18n
