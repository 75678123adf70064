/*
 * Checks a catalogue of English and Russian texts and returns each problem as a sentence, so an
 * empty result means that nothing was found. The checks collect problems instead of stopping at
 * the first, and hold no state between calls. check_rows judges each row by itself, running
 * check_key on its key and comparing the placeholders of both texts, while check_key_set compares
 * the rows with a list of keys such as read_key_list returns. check_kept_spaces guards texts whose
 * outer whitespace matters.
 */
#include "catalog_lint.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace catalog_lint {
namespace {

// The 36 families; "gui" holds the desktop program's own sentences; the last
// three write their segments in lower camel case.
const std::set<std::string_view> FAMILIES = {
    "lang",     "test",    "cli",     "conf",     "verify",    "audio",     "discogs",      "mb",    "writeback",
    "grow",     "restore", "iso2064", "main",     "detect",    "dialog",    "startup",      "save",  "extract",
    "release",  "describe", "diag",   "meta",     "charset",   "report",    "extracted",    "edit",  "reflow",
    "num",      "fs",      "gate",    "writer",   "scan",      "gui",       "charsetShort", "editor",    "area"};
// A name here must stand in FAMILIES too, because check_key looks there first. The style covers
// all segments of the key, including the family itself.
const std::set<std::string_view> CAMEL_FAMILIES = {"charsetShort", "editor", "area"};

// Compares plain ASCII ranges, so the result does not depend on the locale and bytes of non-ASCII
// characters fail.
bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool alnum(char c) { return lower_or_digit(c) || (c >= 'A' && c <= 'Z'); }

// Lower-case words of letters and digits joined by single "_".
bool snake_segment(std::string_view s) {
  if (s.empty() || s.front() == '_' || s.back() == '_') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      // i is at least 1 here, since a leading "_" was refused above, so s[i - 1] stays in range.
      // This refuses "a__b".
      if (s[i - 1] == '_') return false;
    } else if (!lower_or_digit(s[i])) {
      return false;
    }
  }
  return true;
}

bool camel_segment(std::string_view s) {
  // A digit may come first but a capital may not, and "_" is refused, as alnum does not accept it.
  return !s.empty() && lower_or_digit(s.front()) && std::all_of(s.begin(), s.end(), alnum);
}

// Returns at least one part and keeps empty ones: "a..b" gives "a", "" and "b", so a doubled dot
// shows up as a bad segment. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool placeholder_name(std::string_view s) {
  // An empty name is refused, so "{}" is reported as a bad placeholder.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return lower_or_digit(c) || c == '_'; });
}

// A key without a dot is its own family, because substr then takes the whole of it.
std::string_view family_of(std::string_view key) { return key.substr(0, key.find('.')); }

// Placeholder names of `text`, checking its constructs on the way.
std::set<std::string> names_of(std::string_view key, const char* lang, std::string_view text, std::size_t forms,
                               std::vector<std::string>& problems) {
  // For "{n:track|tracks}" the name is "n" and the choice has 2 forms, right for English, where
  // `forms` is 2; Russian needs 3. The set drops repeats and order, so a translation may use a
  // placeholder twice or elsewhere in the sentence. There is no escape for a literal brace.
  std::set<std::string> names;
  std::size_t pos = 0;
  for (;;) {
    const auto open = text.find_first_of("{}", pos);
    if (open == std::string_view::npos) break;
    if (text[open] == '}') {
      problems.push_back(fmt::format("{} ({}): closing brace without an opening one", key, lang));
      pos = open + 1;
      continue;
    }
    const auto close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      problems.push_back(fmt::format("{} ({}): brace never closed", key, lang));
      // Without a closing brace nothing after this point can be paired, so the scan ends here.
      break;
    }
    const std::string_view content = text.substr(open + 1, close - open - 1);
    // Moves on before the tests below, so each `continue` resumes after this placeholder and the
    // loop cannot stall.
    pos = close + 1;
    if (content.find('{') != std::string_view::npos) {
      problems.push_back(fmt::format("{} ({}): brace inside {{{}}}", key, lang, content));
      continue;
    }
    const auto colon = content.find(':');
    const std::string_view name = content.substr(0, colon);
    if (!placeholder_name(name)) {
      problems.push_back(fmt::format("{} ({}): bad placeholder name \"{}\"", key, lang, name));
      continue;
    }
    // The name is recorded even if its plural forms turn out wrong, so that fault does not also
    // appear as a difference between the languages.
    names.emplace(name);
    if (colon == std::string_view::npos) continue;
    const auto choice = split(content.substr(colon + 1), '|');
    if (choice.size() != forms) {
      problems.push_back(
          fmt::format("{} ({}): plural choice {{{}}} has {} forms, expected {}", key, lang, content, choice.size(), forms));
    }
    // The content was split at its first colon, so a further one would end up inside a form.
    for (const auto form : choice) {
      if (form.find(':') != std::string_view::npos) {
        problems.push_back(fmt::format("{} ({}): plural form \"{}\" holds a colon", key, lang, form));
      }
    }
  }
  return names;
}

// English texts are ASCII apart from the middle dot and the ellipsis.
bool english_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
    } else if (text.substr(i).starts_with("·")) {
      // Steps over the whole UTF-8 sequence, so its later bytes are not judged by themselves.
      i += std::string_view("·").size();
    } else if (text.substr(i).starts_with("…")) {
      i += std::string_view("…").size();
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> check_key(std::string_view key) {
  std::vector<std::string> problems;
  if (!std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    problems.push_back(fmt::format("{}: key is not ASCII", key));
    // One message is enough here, as the segment checks would fail on the same characters again.
    return problems;
  }
  const auto segments = split(key, '.');
  if (segments.size() < 2 || segments.size() > 4) {
    problems.push_back(fmt::format("{}: key has {} segments, expected 2 to 4", key, segments.size()));
  }
  if (!FAMILIES.contains(segments.front())) {
    problems.push_back(fmt::format("{}: unknown family \"{}\"", key, segments.front()));
    // The family decides which spelling the segments must follow, so with an unknown one they
    // cannot be judged.
    return problems;
  }
  const bool camel = CAMEL_FAMILIES.contains(segments.front());
  for (const auto segment : segments) {
    if (!(camel ? camel_segment(segment) : snake_segment(segment))) {
      problems.push_back(fmt::format("{}: bad key segment \"{}\"", key, segment));
    }
  }
  return problems;
}

std::vector<std::string> check_rows(std::span<const CatalogRow> rows) {
  std::vector<std::string> problems;
  std::set<std::string_view> seen;
  for (const CatalogRow& row : rows) {
    for (auto& p : check_key(row.key)) problems.push_back(std::move(p));
    // insert reports false for a key already seen, so a key in three rows is reported twice.
    if (!seen.insert(row.key).second) problems.push_back(fmt::format("{}: key occurs more than once", row.key));
    if (row.en.empty()) problems.push_back(fmt::format("{}: no English text", row.key));
    if (row.ru.empty()) problems.push_back(fmt::format("{}: no Russian text", row.key));
    // The usage text is the one key excused from the character rule.
    if (row.key != "cli.usage" && !english_characters(row.en)) {
      problems.push_back(fmt::format("{}: English text holds non-ASCII characters other than \"·\" and \"…\"", row.key));
    }
    // The numbers are the plural forms a choice must offer in each language. Both calls also add
    // their own problems to the list.
    const auto en = names_of(row.key, "English", row.en, 2, problems);
    const auto ru = names_of(row.key, "Russian", row.ru, 3, problems);
    // When one text is missing, that has been reported above, and a difference in placeholders
    // would only repeat it.
    if (!row.en.empty() && !row.ru.empty() && en != ru) {
      problems.push_back(fmt::format("{}: placeholders differ: English {{{}}}, Russian {{{}}}", row.key,
                                     fmt::join(en, ","), fmt::join(ru, ",")));
    }
  }
  return problems;
}

std::vector<std::string> check_key_set(std::span<const CatalogRow> rows, const std::vector<std::string>& expected,
                                       bool all_families) {
  std::vector<std::string> problems;
  const std::set<std::string_view> listed(expected.begin(), expected.end());
  std::set<std::string_view> present;
  std::set<std::string_view> families;
  for (const CatalogRow& row : rows) {
    present.insert(row.key);
    families.insert(family_of(row.key));
    if (!listed.contains(row.key)) problems.push_back(fmt::format("{}: row for a key not in the key list", row.key));
  }
  for (const auto key : listed) {
    // Without `all_families`, a missing key counts only if its family has at least one row. Rows
    // for "cli" alone then bring no complaint about listed "gui" keys, which lets part of a
    // catalogue be checked.
    if (!present.contains(key) && (all_families || families.contains(family_of(key)))) {
      problems.push_back(fmt::format("{}: listed key has no row", key));
    }
  }
  return problems;
}

std::vector<std::string> check_kept_spaces(std::span<const CatalogRow> rows) {
  struct Kept {
    std::string_view key;
    bool russian;
    std::string_view prefix;
    std::string_view suffix;
  };
  // The languages are separate entries because they can differ: the thousands separator is listed
  // for Russian alone. Its text may be a single no-break space, which satisfies prefix and suffix
  // at once.
  static constexpr Kept KEPT[] = {
      {"cli.list_and", false, " ", " "},
      {"cli.list_and", true, " ", " "},
      {"cli.extract_progress_subset", false, "  ", ""},
      {"cli.extract_progress_subset", true, "  ", ""},
      {"cli.extract_progress_all", false, "  ", ""},
      {"cli.extract_progress_all", true, "  ", ""},
      {"cli.cover.size", false, "  ", ""},
      {"cli.cover.size", true, "  ", ""},
      {"cli.cover.where", false, "  ", ""},
      {"cli.cover.where", true, "  ", ""},
      {"cli.cover.size_limited", false, "  ", ""},
      {"cli.cover.size_limited", true, "  ", ""},
      {"cli.usage", false, "", "\n"},
      {"cli.usage", true, "", "\n"},
      {"diag.technical_detail_line", false, "      ", ""},
      {"diag.technical_detail_line", true, "      ", ""},
      {"extracted.facts_undecided", false, " ", ""},
      {"extracted.facts_undecided", true, " ", ""},
      {"num.thousands_sep", true, "\u00a0", "\u00a0"},
  };
  std::vector<std::string> problems;
  for (const Kept& kept : KEPT) {
    for (const CatalogRow& row : rows) {
      // A key without a row passes silently here; finding missing rows is the work of
      // check_key_set.
      if (row.key != kept.key) continue;
      const std::string_view text = kept.russian ? row.ru : row.en;
      if (!text.starts_with(kept.prefix) || !text.ends_with(kept.suffix)) {
        problems.push_back(fmt::format("{} ({}): lost its spaces at either end", row.key,
                                       kept.russian ? "Russian" : "English"));
      }
    }
  }
  return problems;
}

std::vector<std::string> read_key_list(const std::string& path) {
  std::vector<std::string> keys;
  // If the file cannot be opened, the first getline fails and the list is empty, and check_key_set
  // then reports each row as unlisted. Blank lines are skipped; other lines are kept as they are,
  // without trimming.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) keys.push_back(line);
  }
  return keys;
}

}  // namespace catalog_lint
