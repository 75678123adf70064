// End-to-end rows for the program's entry: usage, version, language option,
// unknown commands.
#include <gtest/gtest.h>

#include "orvisk/i18n.hpp"
#include "run_cli.hpp"

using cli_test::run_cli;
using orvisk::i18n::t_in;

namespace {
const std::string MISSING = "--lang needs a language code: en or ru\n--lang ждёт код языка: en или ru\n";
const std::string TWICE = "--lang is given twice - give it once\n--lang задан дважды - оставьте один\n";
std::string unknown_lang(const std::string& v) {
  return "--lang: the program has no language \"" + v + "\" - it speaks en and ru\n--lang: языка «" + v +
         "» в программе нет - есть en и ru\n";
}
}  // namespace

TEST(CliEntry, Rows) {
  const std::string usage_en = t_in("en", "cli.usage");
  const std::string usage_ru = t_in("ru", "cli.usage");
  ASSERT_NE(usage_en, "cli.usage");
  ASSERT_NE(usage_en, usage_ru);
  struct Row {
    std::vector<std::string> args;
    std::string out, err;
    int code;
  };
  const Row rows[] = {
      {{}, usage_en, "", 0},
      {{"--help"}, usage_en, "", 0},
      {{"-h", "whatever"}, usage_en, "", 0},
      {{"--lang", "ru"}, usage_ru, "", 0},
      {{"--lang=ru"}, usage_ru, "", 0},
      {{"--lang", "en"}, usage_en, "", 0},
      {{"--version"}, "orvisk-cli 2.12.0\n", "", 0},
      {{"-v"}, "orvisk-cli 2.12.0\n", "", 0},
      {{"-V", "x"}, "orvisk-cli 2.12.0\n", "", 0},
      {{"--lang"}, "", MISSING, 2},
      {{"--lang", "--json"}, "", MISSING, 2},
      {{"--lang", ""}, "", MISSING, 2},
      {{"--lang="}, "", MISSING, 2},
      {{"--lang", "de"}, "", unknown_lang("de"), 2},
      {{"--lang", "EN"}, "", unknown_lang("EN"), 2},
      {{"--lang", "en", "--lang", "en"}, "", TWICE, 2},
      {{"--lang", "en", "--lang", "xx"}, "", unknown_lang("xx"), 2},
      {{"Describe", "x.iso"}, usage_en, t_in("en", "cli.unknown_command") + ": Describe\n\n", 2},
      {{"--lang", "ru", "frobnicate"}, usage_ru, t_in("ru", "cli.unknown_command") + ": frobnicate\n\n", 2},
      // Outside text in a refusal reaches the terminal only in its safe form.
      {{"bad\x1b[2J"}, usage_en, t_in("en", "cli.unknown_command") + ": bad[ESC][2J\n\n", 2},
  };
  for (const auto& row : rows) {
    auto r = run_cli(row.args);
    std::string name = row.args.empty() ? "(none)" : row.args[0];
    EXPECT_EQ(r.code, row.code) << name;
    EXPECT_EQ(r.out, row.out) << name;
    EXPECT_EQ(r.err, row.err) << name;
  }
}

TEST(CliMasks, PrintsTheVariablesInEitherLanguage) {
  auto en = run_cli({"masks"});
  EXPECT_EQ(en.code, 0);
  EXPECT_EQ(en.err, "");
  EXPECT_NE(en.out.find("\n    %albumartist%   album artist\n"), std::string::npos) << en.out;
  EXPECT_NE(en.out.find("\n    %totaltracks%   how many tracks in total\n"), std::string::npos);
  EXPECT_TRUE(en.out.starts_with("The variables a name mask can hold:\n\n  for the whole album\n")) << en.out;
  EXPECT_TRUE(en.out.ends_with("\nA mask goes in the --folder-mask and --file-mask options of extract.\n"));

  auto ru = run_cli({"masks", "--lang", "ru"});
  EXPECT_EQ(ru.code, 0);
  EXPECT_TRUE(ru.out.starts_with(t_in("ru", "cli.masks.head") + "\n\n  " + t_in("ru", "cli.masks.album_group") + "\n"));
  EXPECT_NE(ru.out.find("    %albumartist%   " + t_in("ru", "cli.masks.albumartist") + "\n"), std::string::npos);

  auto extra = run_cli({"masks", "one", "two"});
  EXPECT_EQ(extra.code, 2);
  EXPECT_EQ(extra.out, "");
  EXPECT_EQ(extra.err, "masks: extra argument: one\n");
  auto help = run_cli({"masks", "--help"});
  EXPECT_EQ(help.code, 2);
  EXPECT_EQ(help.err, "masks: extra argument: --help\n");
}

TEST(CliMasks, DiscIsTheDiscsNumberInItsSet) {
  // %disc% is filled with the disc's number within its album set, not a title.
  auto en = run_cli({"masks"});
  EXPECT_NE(en.out.find("\n    %disc%          the disc's number within its set\n"), std::string::npos) << en.out;
  auto ru = run_cli({"--lang", "ru", "masks"});
  EXPECT_NE(ru.out.find("\n    %disc%          номер диска в комплекте\n"), std::string::npos) << ru.out;
}
