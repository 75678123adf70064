/*
 * Takes a --lang option out of a command line and checks the words left over, the uses that are
 * refused and the text of a refusal in English and Russian. take_lang_option() answers with the
 * language, if one was given, and the other words in their order, or with an error.
 */
#include "sacd_core/base/cli_lang.hpp"

#include <gtest/gtest.h>

using namespace sacd_core::cli_lang;
using K = LangFlagError::Kind;

TEST(CliLang, TakesTheOptionOutWherever) {
  struct Case {
    std::vector<std::string> in;
    std::optional<std::string> lang;
    std::vector<std::string> rest;
  };
  // The name is matched exactly, so --language and --LANG stay among the words.
  const Case cases[] = {
      {{"cli"}, std::nullopt, {"cli"}},
      {{"cli", "--lang", "ru"}, "ru", {"cli"}},
      {{"cli", "describe", "x.iso", "--lang", "ru"}, "ru", {"cli", "describe", "x.iso"}},
      {{"cli", "--lang=ru", "describe", "x.iso"}, "ru", {"cli", "describe", "x.iso"}},
      {{"cli", "--language", "--LANG", "x"}, std::nullopt, {"cli", "--language", "--LANG", "x"}},
      {{"--lang", "en", "cli"}, "en", {"cli"}},
  };
  for (const auto& c : cases) {
    auto r = take_lang_option(c.in);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->lang, c.lang);
    EXPECT_EQ(r->words, c.rest);
  }
}

TEST(CliLang, Refusals) {
  struct Case {
    std::vector<std::string> in;
    K kind;
    std::string value;
  };
  // A separate word that starts with a dash counts as a missing value, but after an equals sign it
  // is the value and is refused as unknown. A second value is judged before the repetition, so en
  // followed by xx reports xx.
  const Case cases[] = {
      {{"cli", "--lang"}, K::MissingValue, ""},
      {{"cli", "--lang", "--json"}, K::MissingValue, ""},
      {{"cli", "--lang", ""}, K::MissingValue, ""},
      {{"cli", "--lang="}, K::MissingValue, ""},
      {{"cli", "--lang=-ru"}, K::UnknownLanguage, "-ru"},
      {{"cli", "--lang", "de"}, K::UnknownLanguage, "de"},
      {{"cli", "--lang", "EN"}, K::UnknownLanguage, "EN"},
      {{"cli", "--lang", "en", "--lang", "en"}, K::GivenTwice, ""},
      {{"cli", "--lang", "en", "--lang", "xx"}, K::UnknownLanguage, "xx"},
  };
  for (const auto& c : cases) {
    auto r = take_lang_option(c.in);
    ASSERT_FALSE(r.has_value()) << c.in.back();
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().value, c.value);
  }
}

TEST(CliLang, Lines) {
  const LangFlagError unknown{K::UnknownLanguage, "de"}, missing{K::MissingValue, ""}, twice{K::GivenTwice, ""};
  EXPECT_EQ(unknown.lines().first, "--lang: the program has no language \"de\" - it speaks en and ru");
  EXPECT_EQ(unknown.lines().second, "--lang: языка «de» в программе нет - есть en и ru");
  EXPECT_EQ(missing.lines().first, "--lang needs a language code: en or ru");
  EXPECT_EQ(twice.lines().second, "--lang задан дважды - оставьте один");
}
