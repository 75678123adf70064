/*
 * Holds the message catalogs to the lint rules, then holds the lint itself to a table of known
 * mistakes. The first tests feed the real catalog rows and the committed key list to the checks
 * and expect no problem lines. The later ones start from a small set of sound rows, add one bad
 * row at a time and look for a known fragment among the resulting lines. Problem lines are joined
 * into the failure message, so one run shows them all.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "catalog_lint.hpp"

namespace {

using catalog_lint::CatalogRow;

const std::string KEY_LIST = std::string(ORVISK_SOURCE_DIR) + "/app/i18n/keys.txt";

// Streamed after an expectation, so it runs only when that expectation has failed; an empty list
// gives an empty string.
std::string show(const std::vector<std::string>& problems) { return fmt::format("{}", fmt::join(problems, "\n")); }

TEST(CatalogLint, KeyListIsWellFormed) {
  const auto keys = catalog_lint::read_key_list(KEY_LIST);
  // An empty list would satisfy everything below: no repeats, and no key to find fault with.
  ASSERT_FALSE(keys.empty());
  // A set drops repeats, so the sizes agree only if no key is listed twice: a, b, a gives 2
  // against 3.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  std::vector<std::string> problems;
  for (const auto& key : keys) {
    for (auto& p : catalog_lint::check_key(key)) problems.push_back(std::move(p));
  }
  EXPECT_TRUE(problems.empty()) << show(problems);
}

TEST(CatalogLint, RowsFollowTheRules) {
  const auto problems = catalog_lint::check_rows(orvisk::i18n::catalog_rows());
  EXPECT_TRUE(problems.empty()) << show(problems);
}

TEST(CatalogLint, SpacesAtEitherEndAreKept) {
  const auto problems = catalog_lint::check_kept_spaces(orvisk::i18n::catalog_rows());
  EXPECT_TRUE(problems.empty()) << show(problems);
}

TEST(CatalogLint, CatalogsHoldExactlyTheListedKeys) {
  const auto rows = orvisk::i18n::catalog_rows();
  const auto keys = catalog_lint::read_key_list(KEY_LIST);
  // The plain count also shows a repeated row: rows a, a, b against keys a, b gives 3 against 2.
  EXPECT_EQ(rows.size(), keys.size());
  // With true every listed key needs a row, so a whole family without rows is reported too.
  const auto problems = catalog_lint::check_key_set(rows, keys, true);
  EXPECT_TRUE(problems.empty()) << show(problems);
}

// Rows that pass every check; each planted fault below changes one of them.
const std::vector<CatalogRow> GOOD = {
    {"cli.list_and", " and ", " и "},
    {"cli.what.folder", "a folder", "папку"},
    {"conf.master_toc_copy_drift.detail.fixable", "{n} {n:copy|copies}", "копий: {n}"},
    {"editor.albumTitlePh", "Album title (phonetic)", "Название альбома (фонетика)"},
    {"extracted.facts_undecided", " · {n} undecided", " · не удалось решить {n}"},
    {"cli.verify_extracted.nested_more", "…and {n} more", "…и ещё {n}"},
    {"num.thousands_sep", ",", "\u00a0"},
    {"scan.not_a_folder", "not a folder: {dir}", "это не папка: {dir}"},
    {"cli.extract_done", "Done: {total_files} {total_files:file|files} total in {mm}:{ss}.",
     "Готово: всего {total_files} {total_files:файл|файла|файлов} за {mm}:{ss}."},
};

// Runs both row checks, so a planted row may be caught by either one. The key set check is left
// out because these sample rows are no full catalog.
std::vector<std::string> all_problems(const std::vector<CatalogRow>& rows) {
  auto problems = catalog_lint::check_rows(rows);
  for (auto& p : catalog_lint::check_kept_spaces(rows)) problems.push_back(std::move(p));
  return problems;
}

// The planted cases depend on this: a problem in a sound row could otherwise be taken for the
// planted one.
TEST(CatalogLint, GoodRowsPass) { EXPECT_TRUE(all_problems(GOOD).empty()) << show(all_problems(GOOD)); }

// The name also becomes the suffix of the generated test name, so it must be unique in the table
// and use only letters, digits and underscores.
struct Planted {
  const char* name;
  CatalogRow row;
  const char* expected;  // a part of the problem line
};

// Shown by its row name: the default printer shows the raw bytes, pointers
// included, which would give the test a new name on every discovery.
void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

class CatalogLintCatches : public testing::TestWithParam<Planted> {};

TEST_P(CatalogLintCatches, PlantedBadRow) {
  // The planted row is added after the sound ones and replaces none, which is how the "duplicate"
  // case comes to have its key twice.
  std::vector<CatalogRow> rows = GOOD;
  rows.push_back(GetParam().row);
  const auto problems = all_problems(rows);
  ASSERT_FALSE(problems.empty()) << GetParam().name;
  // One matching line is enough, since a row can break several rules at once: "trimmed_spaces"
  // also repeats the key cli.list_and.
  const bool found = std::any_of(problems.begin(), problems.end(), [](const std::string& p) {
    return p.find(GetParam().expected) != std::string::npos;
  });
  EXPECT_TRUE(found) << show(problems);
}

// The expected texts are fragments of the lint's own messages, so rewording a message means
// changing this table as well.
INSTANTIATE_TEST_SUITE_P(
    Table, CatalogLintCatches,
    testing::Values(
        Planted{"one_segment", {"cli", "x", "x"}, "segments"},
        Planted{"five_segments", {"cli.a.b.c.d", "x", "x"}, "segments"},
        Planted{"unknown_family", {"clix.word", "x", "x"}, "unknown family"},
        Planted{"upper_case_snake", {"cli.wordX", "x", "x"}, "bad key segment"},
        Planted{"camel_in_snake_family", {"report.albumTitle", "x", "x"}, "bad key segment"},
        Planted{"empty_segment", {"cli..x", "x", "x"}, "bad key segment"},
        Planted{"double_underscore", {"cli.a__b", "x", "x"}, "bad key segment"},
        Planted{"dash_in_key", {"cli.a-b", "x", "x"}, "bad key segment"},
        Planted{"non_ascii_key", {"cli.ключ", "x", "x"}, "not ASCII"},
        Planted{"camel_family_underscore", {"editor.album_title", "x", "x"}, "bad key segment"},
        Planted{"duplicate", {"cli.what.folder", "a folder", "папку"}, "more than once"},
        Planted{"missing_russian", {"cli.what.file", "a file", ""}, "no Russian text"},
        Planted{"missing_english", {"cli.what.file", "", "файл"}, "no English text"},
        Planted{"placeholder_only_in_english", {"cli.what.file", "a file {x}", "файл"}, "placeholders differ"},
        Planted{"placeholder_renamed", {"cli.what.file", "{path}", "{file}"}, "placeholders differ"},
        Planted{"plural_name_differs", {"cli.a", "{n:a|b}", "{m:а|б|в}"}, "placeholders differ"},
        Planted{"english_three_forms", {"cli.a", "{n:a|b|c}", "{n:а|б|в}"}, "has 3 forms, expected 2"},
        Planted{"russian_two_forms", {"cli.a", "{n:a|b}", "{n:а|б}"}, "has 2 forms, expected 3"},
        Planted{"form_with_colon", {"cli.a", "{n:a:x|b}", "{n:а|б|в}"}, "holds a colon"},
        Planted{"bad_placeholder_name", {"cli.a", "{Path}", "{Path}"}, "bad placeholder name"},
        Planted{"unclosed_brace", {"cli.a", "{path", "{path}"}, "never closed"},
        Planted{"stray_closing_brace", {"cli.a", "path}", "путь"}, "closing brace"},
        Planted{"brace_inside", {"cli.a", "{a{b}", "{b}"}, "brace inside"},
        Planted{"non_ascii_english", {"cli.a", "naïve", "наивно"}, "non-ASCII"},
        Planted{"trimmed_spaces", {"cli.list_and", "and", " и "}, "lost its spaces"},
        Planted{"trimmed_nbsp", {"num.thousands_sep", ",", ""}, "lost its spaces"}),
    [](const testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

TEST(CatalogLint, KeySetCheckCatchesMissingAndUnlistedKeys) {
  const std::vector<std::string> listed = {"cli.a", "cli.b", "scan.x"};
  const std::vector<CatalogRow> rows = {{"cli.a", "a", "а"}, {"cli.c", "c", "ц"}};
  // The rows cover only the family "cli", so with false the listed key scan.x is not required. The
  // exact comparison also fixes the order: unlisted rows first, then listed keys without a row.
  const auto present = catalog_lint::check_key_set(rows, listed, false);
  EXPECT_EQ(present, (std::vector<std::string>{"cli.c: row for a key not in the key list",
                                               "cli.b: listed key has no row"}));
  // Now scan.x is required too, which adds one problem to the two above.
  const auto all = catalog_lint::check_key_set(rows, listed, true);
  EXPECT_EQ(all.size(), 3u) << show(all);
}

}  // namespace
