/*
 * Compares the help text of the command line tool in English and Russian by its shape, not its
 * wording. Both texts come from the message catalog and are matched line by line, and a small
 * scanner collects their option words so that the two sets can be compared. The search for command
 * names reads the English text alone, as the first test ties the Russian command lines to it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/i18n.hpp"

namespace {

using orvisk::i18n::t_in;

// The final newline adds no empty line at the end: "a\n" gives one line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every option word ("--name", "-o", "-f"...) the text mentions.
std::set<std::string> options_of(const std::string& text) {
  // The bytes of Russian letters are negative where char is signed, and isalnum is undefined for
  // such values, hence the cast.
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
  std::set<std::string> options;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // A dash counts only at the start or after one of these separators, so the dash inside
    // "verify-extracted" starts no option.
    const bool starts = text[i] == '-' && (i == 0 || std::string_view(" ([|\n").find(text[i - 1]) != std::string_view::npos);
    if (!starts) continue;
    const std::size_t name = text[i + 1] == '-' ? i + 2 : i + 1;
    // Skips a dash used as punctuation, as in "orvisk-cli - read".
    if (name >= text.size() || !std::isalpha(static_cast<unsigned char>(text[name]))) continue;
    std::size_t end = name;
    while (end < text.size() && word_char(text[end])) ++end;
    options.insert(text.substr(i, end - i));
    // The loop then steps over the separator, and the test above looks back at it: in "[-o|--out]"
    // the scan goes on at the first dash of "--out".
    i = end;
  }
  return options;
}

TEST(CliUsage, BothLanguagesHaveTheSameShape) {
  const std::string en = t_in("en", "cli.usage");
  const std::string ru = t_in("ru", "cli.usage");
  ASSERT_TRUE(en.ends_with("\n"));
  ASSERT_TRUE(ru.ends_with("\n"));
  EXPECT_TRUE(en.starts_with("orvisk-cli - read and extract data from a SACD image\n\nUsage:\n"));
  EXPECT_TRUE(ru.starts_with("orvisk-cli - чтение и извлечение данных SACD-образа\n\nИспользование:\n"));

  const auto en_lines = lines_of(en);
  const auto ru_lines = lines_of(ru);
  ASSERT_EQ(en_lines.size(), ru_lines.size());
  std::size_t differing_commands = 0;
  for (std::size_t i = 0; i < en_lines.size(); ++i) {
    // Sections start and end at the same lines.
    EXPECT_EQ(en_lines[i].empty(), ru_lines[i].empty()) << "line " << i + 1;
    // Synopsis and example command lines are the same, save the example
    // that transliterates a Cyrillic name.
    if (en_lines[i].starts_with("  orvisk-cli ") && en_lines[i] != ru_lines[i]) {
      // Lines that go straight on with an option after the program name may differ and are not
      // counted.
      if (!en_lines[i].starts_with("  orvisk-cli --")) ++differing_commands;
    }
  }
  // Exactly one is expected: a second translated command line fails, and so does losing the
  // transliteration example.
  EXPECT_EQ(differing_commands, 1u);
  EXPECT_EQ(options_of(en), options_of(ru));
}

TEST(CliUsage, SynopsisNamesEveryCommand) {
  const std::string en = t_in("en", "cli.usage");
  for (const char* command : {"describe", "extract", "edit", "lookup", "convert", "restore", "verify", "backup",
                              "delete-backup", "scan", "conformance", "verify-extracted", "disc-doc", "check-text",
                              "masks", "cover"}) {
    // The newline and the indent tie the match to the start of a line, so a command mentioned only
    // in running text does not count.
    EXPECT_NE(en.find(std::string("\n  orvisk-cli ") + command), std::string::npos) << command;
  }
}

}  // namespace
