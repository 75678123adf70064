/*
 * Holds the active interface language and turns text keys into text from the generated catalog.
 * The t functions read the language code, look the key up by binary search and, for t_args, fill
 * in the arguments. The language code is the only state that changes, and a reader-writer lock
 * guards it.
 */
#include "orvisk/i18n.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace orvisk::i18n {

namespace detail {
// Defined by the generated catalog source.
std::span<const CatalogRow> generated_rows();
}  // namespace detail

namespace {

struct ActiveState {
  std::shared_mutex mutex;
  std::string code;
};

ActiveState& active_state() {
  // Built on first use, so it is ready even for a call made while other globals are still being
  // initialised.
  static ActiveState state;
  return state;
}

// The row of `key`; with repeated keys, the last one.
const CatalogRow* find_row(std::span<const CatalogRow> rows, std::string_view key) {
  // Needs the rows sorted by key. The search lands one past the last equal key, so only the row
  // before it can match.
  const auto it = std::upper_bound(rows.begin(), rows.end(), key,
                                   [](std::string_view k, const CatalogRow& row) { return k < row.key; });
  if (it == rows.begin()) return nullptr;
  const CatalogRow& row = *std::prev(it);
  return row.key == key ? &row : nullptr;
}

}  // namespace

std::string ActiveLanguage::get() const {
  ActiveState& state = active_state();
  std::shared_lock lock(state.mutex);
  // The copy is made under the lock, so a later set cannot change the text the caller holds.
  return state.code;
}

void ActiveLanguage::set(std::string code) const {
  ActiveState& state = active_state();
  std::unique_lock lock(state.mutex);
  state.code = std::move(code);
}

std::string active_code() { return ACTIVE.get(); }

std::string detail::lookup(std::span<const CatalogRow> rows, std::string_view lang, std::string_view key) {
  const CatalogRow* row = find_row(rows, key);
  if (row == nullptr) return std::string(key);
  // An empty Russian text falls back to English, and an empty English one to the key itself.
  if (lang == "ru" && !row->ru.empty()) return std::string(row->ru);
  if (!row->en.empty()) return std::string(row->en);
  return std::string(key);
}

std::string t_in(std::string_view lang, std::string_view key) {
  return detail::lookup(detail::generated_rows(), lang, key);
}

std::string t(std::string_view key) { return t_in(ACTIVE.get(), key); }

std::string t_args(std::string_view key, const Args& args) {
  return sacd_desktop::templates::interpolate(t(key), args);
}

std::span<const CatalogRow> catalog_rows() { return detail::generated_rows(); }

}  // namespace orvisk::i18n
