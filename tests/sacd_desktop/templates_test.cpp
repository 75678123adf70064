/*
 * Checks the filling of message templates. interpolate replaces {name} with an argument's text and
 * {n:form|form} or {n:form|form|form} with the form that fits the count in n, two forms following
 * English rules and three following Russian ones. A construct it cannot resolve stays in the
 * output as written, so mistakes in a template remain visible. The parameterised table covers
 * syntax and edge cases, one test per row; the later tests cover the choice of form, finally
 * against ICU for 0 to 10000.
 */
#include "sacd_desktop/templates.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

using sacd_desktop::templates::Args;
using sacd_desktop::templates::interpolate;

// args is a list of pairs and not a map, since its order matters: the first of two equal names
// wins.
struct Case {
  const char* name;
  const char* text;
  Args args;
  const char* expected;
};

// Shown by its row name: the default printer shows the raw bytes, pointers
// included, which would give the test a new name on every discovery.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Interpolate : public testing::TestWithParam<Case> {};

TEST_P(Interpolate, Fills) {
  const Case& c = GetParam();
  EXPECT_EQ(interpolate(c.text, c.args), c.expected);
}

// Inserted values are never scanned again, so a value of "{x}" stays literal. A construct ends at
// the first closing brace: in "{n:one {what}|many {what}}" that leaves a single form, which is
// kept as text, and just the second {what} is filled. A count is an optional plus sign and digits
// that fit in 64 bits. 18446744073709551615 ends in 15 and takes the third form; one more
// overflows, and the construct is kept.
const Case CASES[] = {
    {"no_braces", "plain text", {{"a", "1"}}, "plain text"},
    {"placeholder", "not a folder: {dir}", {{"dir", "music"}}, "not a folder: music"},
    {"placeholder_twice", "{a}-{a}", {{"a", "x"}}, "x-x"},
    {"first_of_same_name_wins", "{a}", {{"a", "first"}, {"a", "second"}}, "first"},
    {"missing_argument_kept", "{a} {b}", {{"a", "1"}}, "1 {b}"},
    {"names_case_sensitive", "{Name}", {{"name", "x"}}, "{Name}"},
    {"value_not_reexpanded", "title: {t}", {{"t", "{x}"}, {"x", "BAD"}}, "title: {x}"},
    {"value_with_plural_syntax_literal", "{t}", {{"t", "{n:a|b}"}, {"n", "1"}}, "{n:a|b}"},
    {"unclosed_brace_copies_rest", "a {b} c {d", {{"b", "B"}, {"d", "D"}}, "a B c {d"},
    {"unclosed_brace_in_plural_pass", "{n:x|y} {n", {{"n", "1"}}, "x {n"},
    {"inner_open_brace_is_part_of_name", "{a{b} {b}", {{"b", "B"}, {"a{b", "odd"}}, "odd B"},
    {"inner_open_brace_no_match", "{a{b}", {{"b", "B"}}, "{a{b}"},
    {"stray_closing_brace", "a } {b}", {{"b", "B"}}, "a } B"},
    {"count_and_noun", "{n} {n:track|tracks}", {{"n", "1"}}, "1 track"},
    {"count_and_noun_plural", "{n} {n:track|tracks}", {{"n", "0"}}, "0 tracks"},
    {"choice_follows_other_number", "{shown} {bytes:byte|bytes}", {{"shown", "2 KB"}, {"bytes", "2048"}}, "2 KB bytes"},
    {"brace_inside_forms_closes_construct", "{n:one {what}|many {what}}", {{"n", "3"}, {"what", "file"}}, "{n:one {what}|many file}"},
    {"form_clause", "{sectors:It is empty|They are empty}", {{"sectors", "1"}}, "It is empty"},
    {"empty_forms_allowed", "[{n:|s}]", {{"n", "1"}}, "[]"},
    {"form_may_hold_colon", "{n:a:b|c:d}", {{"n", "1"}}, "a:b"},
    {"plural_missing_argument", "{n:a|b}", {{"m", "1"}}, "{n:a|b}"},
    {"one_form_kept", "{n:a}", {{"n", "1"}}, "{n:a}"},
    {"four_forms_kept", "{n:a|b|c|d}", {{"n", "1"}}, "{n:a|b|c|d}"},
    {"plus_sign", "{n:a|b}", {{"n", "+1"}}, "a"},
    {"plus_sign_three", "{n:a|b|c}", {{"n", "+21"}}, "a"},
    {"leading_zeros", "{n:a|b}", {{"n", "0001"}}, "a"},
    {"minus_not_count", "{n:a|b}", {{"n", "-1"}}, "{n:a|b}"},
    {"lone_plus", "{n:a|b}", {{"n", "+"}}, "{n:a|b}"},
    {"lone_minus", "{n:a|b}", {{"n", "-"}}, "{n:a|b}"},
    {"two_plus", "{n:a|b}", {{"n", "++1"}}, "{n:a|b}"},
    {"empty_value", "{n:a|b}", {{"n", ""}}, "{n:a|b}"},
    {"inner_blank", "{n:a|b}", {{"n", "1 000"}}, "{n:a|b}"},
    {"leading_blank", "{n:a|b}", {{"n", " 1"}}, "{n:a|b}"},
    {"decimal_point", "{n:a|b}", {{"n", "1.0"}}, "{n:a|b}"},
    {"group_separator", "{n:a|b}", {{"n", "1,000"}}, "{n:a|b}"},
    {"first_same_name_not_count_no_retry", "{n:a|b}", {{"n", "x"}, {"n", "1"}}, "{n:a|b}"},
    {"u64_max_is_count", "{n:a|b|c}", {{"n", "18446744073709551615"}}, "c"},
    {"u64_max_two_forms", "{n:a|b}", {{"n", "18446744073709551615"}}, "b"},
    {"u64_overflow", "{n:a|b|c}", {{"n", "18446744073709551616"}}, "{n:a|b|c}"},
    {"u64_long_overflow", "{n:a|b}", {{"n", "99999999999999999999"}}, "{n:a|b}"},
    {"u64_zeros_then_max", "{n:a|b|c}", {{"n", "00018446744073709551615"}}, "c"},
    {"russian_sentence", "Готово: всего {n} {n:файл|файла|файлов}.", {{"n", "22"}}, "Готово: всего 22 файла."},
};

// Row names become part of the test names, so they must be unique and made of ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Interpolate, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Interpolate, TwoAndThreeFormsTable) {
  for (const char* n : {"1"}) EXPECT_EQ(interpolate("{n:a|b}", {{"n", n}}), "a") << n;
  // 21 takes the second of two forms but the first of three: the English rule singles out the
  // number 1, the Russian one looks at the last digits.
  for (const char* n : {"0", "2", "11", "21"}) EXPECT_EQ(interpolate("{n:a|b}", {{"n", n}}), "b") << n;
  for (const char* n : {"1", "21", "101", "1001"}) EXPECT_EQ(interpolate("{n:a|b|c}", {{"n", n}}), "a") << n;
  for (const char* n : {"2", "3", "4", "22", "34", "104"}) EXPECT_EQ(interpolate("{n:a|b|c}", {{"n", n}}), "b") << n;
  // 11 to 14 take the third form although they end in 1 to 4, and so do 111 and 112: the last two
  // digits are looked at before the last one.
  for (const char* n : {"0", "5", "11", "12", "13", "14", "111", "112"}) {
    EXPECT_EQ(interpolate("{n:a|b|c}", {{"n", n}}), "c") << n;
  }
}

// ICU's plural rules are an independent statement of the English and Russian
// rules: English one/other, Russian one/few/many for whole numbers.
TEST(Interpolate, PluralChoiceMatchesIcu) {
  // ICU functions do nothing when handed a failed status, so the same variable serves both calls
  // and is checked after each, before the pointer is used.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> ru(icu::PluralRules::forLocale(icu::Locale("ru"), status));
  ASSERT_TRUE(U_SUCCESS(status));
  std::unique_ptr<icu::PluralRules> en(icu::PluralRules::forLocale(icu::Locale("en"), status));
  ASSERT_TRUE(U_SUCCESS(status));
  // The range runs through each pair of last digits many times over. ASSERT stops at the first
  // mismatch instead of printing thousands.
  for (int n = 0; n <= 10000; ++n) {
    // Declared inside the loop because toUTF8String appends to the string it is given.
    std::string ru_category;
    ru->select(static_cast<double>(n)).toUTF8String(ru_category);
    std::string en_category;
    en->select(static_cast<double>(n)).toUTF8String(en_category);
    const Args args{{"n", std::to_string(n)}};
    // The forms are ICU's own category names, so the chosen form can be compared directly with
    // what select returns.
    ASSERT_EQ(interpolate("{n:one|few|many}", args), ru_category) << n;
    ASSERT_EQ(interpolate("{n:one|other}", args), en_category) << n;
  }
}

}  // namespace
