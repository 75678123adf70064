/*
 * Pulls the --lang option out of the command words and hands back the rest in their order,
 * together with the chosen language if one was given. Both "--lang en" and "--lang=en" are
 * understood. The first mistake stops the scan and is returned as an error that can word itself in
 * English and Russian.
 */
#include "sacd_core/base/cli_lang.hpp"

namespace sacd_core::cli_lang {

std::pair<std::string, std::string> LangFlagError::lines() const {
  switch (kind) {
    case Kind::MissingValue:
      return {"--lang needs a language code: en or ru", "--lang ждёт код языка: en или ru"};
    case Kind::UnknownLanguage:
      return {"--lang: the program has no language \"" + value + "\" - it speaks en and ru",
              "--lang: языка «" + value + "» в программе нет - есть en и ru"};
    case Kind::GivenTwice:
      return {"--lang is given twice - give it once", "--lang задан дважды - оставьте один"};
  }
  return {};
}

std::expected<LangChoice, LangFlagError> take_lang_option(const std::vector<std::string>& words) {
  LangChoice out;
  auto check = [&](const std::string& v) -> std::optional<LangFlagError> {
    // The language is tested before repetition, so "--lang en --lang fr" is reported as unknown,
    // not as given twice.
    if (v != "en" && v != "ru") return LangFlagError{LangFlagError::Kind::UnknownLanguage, v};
    if (out.lang) return LangFlagError{LangFlagError::Kind::GivenTwice, {}};
    out.lang = v;
    return std::nullopt;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--lang") {
      // A next word that starts with a dash is taken as another option, so the value counts as
      // missing.
      if (i + 1 >= words.size() || words[i + 1].empty() || words[i + 1][0] == '-')
        return std::unexpected(LangFlagError{LangFlagError::Kind::MissingValue, {}});
      ++i;
      if (auto e = check(words[i])) return std::unexpected(*e);
    } else if (w.size() > 6 && w.starts_with("--lang=")) {
      // The prefix is seven characters long, so a bare "--lang=" leaves an empty value.
      std::string v = w.substr(7);
      if (v.empty()) return std::unexpected(LangFlagError{LangFlagError::Kind::MissingValue, {}});
      if (auto e = check(v)) return std::unexpected(*e);
    } else {
      out.words.push_back(w);
    }
  }
  return out;
}

}  // namespace sacd_core::cli_lang
