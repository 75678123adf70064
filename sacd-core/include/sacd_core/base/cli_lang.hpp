#pragma once
// The command line's "--lang" option, taken out of the words before any
// command runs. Its refusals are built here in both languages because no
// language has been chosen yet when they are needed.
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sacd_core::cli_lang {

struct LangFlagError {
  enum class Kind { MissingValue, UnknownLanguage, GivenTwice };
  Kind kind;
  std::string value;  // UnknownLanguage: the value exactly as typed

  // (English line, Russian line).
  std::pair<std::string, std::string> lines() const;
};

struct LangChoice {
  std::optional<std::string> lang;  // "en" or "ru" when the option was given
  std::vector<std::string> words;   // every other word, in order
};

// Scans every word (the program path included), removing "--lang <v>" and
// "--lang=<v>". The first refusal ends the scan.
std::expected<LangChoice, LangFlagError> take_lang_option(const std::vector<std::string>& words);

}  // namespace sacd_core::cli_lang
